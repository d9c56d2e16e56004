/*
 * Holds the details of a context-menu request in ContextMenuData, which defaults to a plain page
 * with no media, and turns them into the engine's parameter object.
 */
#pragma once
// Internal makers of the engine's simple objects.

#include <QString>

#include "platform/cef/cef_handlers.h"

namespace cef_internal {

struct ContextMenuData {
  int x = 0;
  int y = 0;
  int typeFlags = CM_TYPEFLAG_PAGE;
  QString linkUrl;
  QString sourceUrl;
  QString pageUrl;
  QString selectionText;
  bool editable = false;
  cef_context_menu_media_type_t mediaType = CM_MEDIATYPE_NONE;
};
CefRefPtr<CefContextMenuParams> createContextMenuParams(const ContextMenuData& data);

}  // namespace cef_internal
