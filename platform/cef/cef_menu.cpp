/*
 * Implements the menu model, context-menu parameters and drag data declared with the handler
 * interfaces, as reference-counted objects made by the Create functions and
 * createContextMenuParams. The menu model keeps its entries in one vector; the id-based methods
 * find an index with GetIndexOf and delegate to the index-based ones, whose range check makes a
 * missing id fail. The context-menu parameters answer from a copy of the menu data, and drag data
 * keeps its link, text, HTML and files as Qt strings.
 */
#include <QStringList>
#include <vector>

#include "platform/cef/cef_handlers.h"
#include "platform/cef/objects.h"

namespace {

class MenuModelImpl : public CefMenuModel {
 public:
  struct Entry {
    // Separators keep id -1, and GetIndexOf skips them, so they can only be reached by index.
    int id = -1;
    MenuItemType type = MENUITEMTYPE_NONE;
    CefString label;
    // Stays -1 for entries that are not radio items.
    int group = -1;
    bool enabled = true;
    bool checked = false;
    CefRefPtr<CefMenuModel> submenu;
  };

  bool Clear() override {
    entries_.clear();
    return true;
  }
  int GetCount() override { return int(entries_.size()); }
  bool AddSeparator() override { return add(-1, MENUITEMTYPE_SEPARATOR, CefString()); }
  bool AddItem(int command_id, const CefString& label) override { return add(command_id, MENUITEMTYPE_COMMAND, label); }
  bool AddCheckItem(int command_id, const CefString& label) override {
    return add(command_id, MENUITEMTYPE_CHECK, label);
  }
  bool AddRadioItem(int command_id, const CefString& label, int group_id) override {
    // add always appends, so back() is the entry just made; the group is set afterwards.
    add(command_id, MENUITEMTYPE_RADIO, label);
    entries_.back().group = group_id;
    return true;
  }
  CefRefPtr<CefMenuModel> AddSubMenu(int command_id, const CefString& label) override {
    add(command_id, MENUITEMTYPE_SUBMENU, label);
    // The entry's reference keeps the nested model alive as long as the entry stays in the menu.
    entries_.back().submenu = new MenuModelImpl;
    return entries_.back().submenu;
  }
  bool InsertSeparatorAt(int index) override {
    // index == GetCount() appends: with 3 entries, 0 to 3 are accepted and 4 is refused.
    if (index < 0 || index > GetCount()) return false;
    Entry e;
    e.type = MENUITEMTYPE_SEPARATOR;
    entries_.insert(entries_.begin() + index, e);
    return true;
  }
  bool InsertItemAt(int index, int command_id, const CefString& label) override {
    if (index < 0 || index > GetCount()) return false;
    Entry e;
    e.id = command_id;
    e.type = MENUITEMTYPE_COMMAND;
    e.label = label;
    entries_.insert(entries_.begin() + index, e);
    return true;
  }
  // A missing id gives index -1, which RemoveAt rejects with false; with duplicate ids only the
  // first entry goes.
  bool Remove(int command_id) override { return RemoveAt(GetIndexOf(command_id)); }
  bool RemoveAt(int index) override {
    if (!valid(index)) return false;
    entries_.erase(entries_.begin() + index);
    return true;
  }
  int GetIndexOf(int command_id) override {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].id == command_id && entries_[i].type != MENUITEMTYPE_SEPARATOR) return int(i);
    return -1;
  }
  int GetCommandIdAt(int index) override { return valid(index) ? entries_[size_t(index)].id : -1; }
  CefString GetLabel(int command_id) override { return GetLabelAt(GetIndexOf(command_id)); }
  // Out of range gives an empty label rather than a failure.
  CefString GetLabelAt(int index) override { return valid(index) ? entries_[size_t(index)].label : CefString(); }
  MenuItemType GetType(int command_id) override { return GetTypeAt(GetIndexOf(command_id)); }
  MenuItemType GetTypeAt(int index) override { return valid(index) ? entries_[size_t(index)].type : MENUITEMTYPE_NONE; }
  int GetGroupId(int command_id) override { return GetGroupIdAt(GetIndexOf(command_id)); }
  int GetGroupIdAt(int index) override { return valid(index) ? entries_[size_t(index)].group : -1; }
  CefRefPtr<CefMenuModel> GetSubMenu(int command_id) override { return GetSubMenuAt(GetIndexOf(command_id)); }
  CefRefPtr<CefMenuModel> GetSubMenuAt(int index) override {
    return valid(index) ? entries_[size_t(index)].submenu : nullptr;
  }
  bool IsEnabled(int command_id) override { return IsEnabledAt(GetIndexOf(command_id)); }
  bool IsEnabledAt(int index) override { return valid(index) && entries_[size_t(index)].enabled; }
  bool SetEnabled(int command_id, bool enabled) override { return SetEnabledAt(GetIndexOf(command_id), enabled); }
  bool SetEnabledAt(int index, bool enabled) override {
    if (!valid(index)) return false;
    entries_[size_t(index)].enabled = enabled;
    return true;
  }
  bool IsChecked(int command_id) override { return IsCheckedAt(GetIndexOf(command_id)); }
  bool IsCheckedAt(int index) override { return valid(index) && entries_[size_t(index)].checked; }
  bool SetChecked(int command_id, bool checked) override { return SetCheckedAt(GetIndexOf(command_id), checked); }
  bool SetCheckedAt(int index, bool checked) override {
    if (!valid(index)) return false;
    Entry& e = entries_[size_t(index)];
    // Command, separator and submenu entries cannot be checked; SetChecked on them returns false.
    if (e.type != MENUITEMTYPE_CHECK && e.type != MENUITEMTYPE_RADIO) return false;
    // One selected radio item per group.
    if (checked && e.type == MENUITEMTYPE_RADIO)
      for (Entry& other : entries_)
        if (other.type == MENUITEMTYPE_RADIO && other.group == e.group) other.checked = false;
    // The loop above clears every radio item of this menu level in the same group, this one
    // included, before it is set; submenus are not touched, and unchecking a radio item leaves the
    // others as they are.
    e.checked = checked;
    return true;
  }

 private:
  // -1, and any index from the size upward, is invalid.
  bool valid(int index) const { return index >= 0 && size_t(index) < entries_.size(); }
  bool add(int id, MenuItemType type, const CefString& label) {
    Entry e;
    e.id = id;
    e.type = type;
    e.label = label;
    entries_.push_back(e);
    return true;
  }

  std::vector<Entry> entries_;
  IMPLEMENT_REFCOUNTING(MenuModelImpl);
};

class ContextMenuParamsImpl : public CefContextMenuParams {
 public:
  // Copies the menu data, so the object does not depend on the caller's copy staying alive.
  explicit ContextMenuParamsImpl(const cef_internal::ContextMenuData& d) : d_(d) {}
  int GetXCoord() override { return d_.x; }
  int GetYCoord() override { return d_.y; }
  TypeFlags GetTypeFlags() override { return d_.typeFlags; }
  CefString GetLinkUrl() override { return CefString(d_.linkUrl); }
  // The data holds one link URL, so both link getters answer with it.
  CefString GetUnfilteredLinkUrl() override { return CefString(d_.linkUrl); }
  CefString GetSourceUrl() override { return CefString(d_.sourceUrl); }
  // Derived from the media type rather than stored separately.
  bool HasImageContents() override { return d_.mediaType == CM_MEDIATYPE_IMAGE; }
  CefString GetPageUrl() override { return CefString(d_.pageUrl); }
  CefString GetFrameUrl() override { return CefString(); }
  CefString GetFrameCharset() override { return CefString(); }
  cef_context_menu_media_type_t GetMediaType() override { return d_.mediaType; }
  CefString GetSelectionText() override { return CefString(d_.selectionText); }
  bool IsEditable() override { return d_.editable; }

 private:
  cef_internal::ContextMenuData d_;
  IMPLEMENT_REFCOUNTING(ContextMenuParamsImpl);
};

class DragDataImpl : public CefDragData {
 public:
  // Builds a fresh, independent object with the same link, title, text, HTML and files.
  CefRefPtr<CefDragData> Clone() override {
    CefRefPtr<DragDataImpl> c = new DragDataImpl;
    c->link_ = link_;
    c->title_ = title_;
    c->text_ = text_;
    c->html_ = html_;
    c->files_ = files_;
    return c.get();
  }
  bool IsReadOnly() override { return false; }
  bool IsLink() override { return !link_.isEmpty(); }
  // A link or any file takes precedence: data with both a link and text counts as a link, not a
  // fragment.
  bool IsFragment() override { return link_.isEmpty() && files_.isEmpty() && (!text_.isEmpty() || !html_.isEmpty()); }
  bool IsFile() override { return !files_.isEmpty(); }
  CefString GetLinkURL() override { return CefString(link_); }
  CefString GetLinkTitle() override { return CefString(title_); }
  CefString GetFragmentText() override { return CefString(text_); }
  CefString GetFragmentHtml() override { return CefString(html_); }
  // The first file added, or empty when there is none.
  CefString GetFileName() override { return CefString(files_.isEmpty() ? QString() : files_.first()); }
  bool GetFileNames(std::vector<CefString>& names) override {
    names.clear();
    for (const QString& f : files_) names.push_back(CefString(f));
    return !files_.isEmpty();
  }
  void SetLinkURL(const CefString& url) override { link_ = url.ToQString(); }
  void SetFragmentText(const CefString& text) override { text_ = text.ToQString(); }
  void AddFile(const CefString& path, const CefString&) override { files_ << path.ToQString(); }

 private:
  QString link_, title_, text_, html_;
  QStringList files_;
  IMPLEMENT_REFCOUNTING(DragDataImpl);
};

}  // namespace

// Both Create functions return new objects with empty contents.
CefRefPtr<CefMenuModel> CefMenuModel::Create() { return new MenuModelImpl; }
CefRefPtr<CefDragData> CefDragData::Create() { return new DragDataImpl; }

namespace cef_internal {
CefRefPtr<CefContextMenuParams> createContextMenuParams(const ContextMenuData& data) {
  return new ContextMenuParamsImpl(data);
}
}  // namespace cef_internal
