#pragma once
// The program's page query handler: serves the window commands that must act at once on the native
// window of the asking page (move/resize, minimise) and hands every other request to the current view.

#include "browser/client_handler.h"
#include "browser/window_commands.h"
#include "platform/cef/cef_message_router.h"
#include "platform/win/window.h"

namespace window_test {

class Handler : public CefMessageRouterBrowserSide::Handler {
 public:
  bool OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64 query_id, const CefString& request,
               bool persistent, CefRefPtr<Callback> callback) override;
  // A request handed on and never answered gives its channel's extra reference back here.
  void OnQueryCanceled(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64 query_id) override;
};

}  // namespace window_test

// Puts one new window_test::Handler into the set.
void CreateQueryHandler(ClientHandler::MessageHandlerSet& handlers);

void ShowRootWindow(HWND window, int command);
void MinimizeRootWindow(HWND window);
void MoveRootWindow(HWND window, int dx, int dy, int width, int height);
