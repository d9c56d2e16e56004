/*
 * Declares the interfaces through which the engine calls a browser's client for context menus,
 * file and JavaScript dialogs, display changes, downloads, drag and drop, focus, geolocation,
 * keys, browser life span, loading, rendering and requests, together with the data and callback
 * objects handed to them. Data and callback objects are pure interfaces. Every handler method has
 * a default body that returns false, nullptr or nothing, except OnBeforeDownload, which is pure
 * virtual. Callbacks arrive as reference-counted pointers, so a client can keep one and answer
 * through it after returning.
 */
#pragma once
// The interfaces through which the engine calls a browser's client back. Every operation has the
// engine's default behaviour as its body; a client overrides the ones it cares about.

#include <vector>

#include "platform/cef/cef_base.h"
#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_request.h"
#include "platform/cef/cef_resource_handler.h"
#include "platform/cef/cef_string.h"
#include "platform/cef/cef_types.h"

// Declared ahead only for OnBeforePopup, whose client parameter is a reference to a
// CefRefPtr<CefClient> that an override can replace for the new pop-up.
class CefClient;

// ---- context menus ----

class CefContextMenuParams : public virtual CefBase {
 public:
  // The x and y stored with the menu data in this program's implementation.
  virtual int GetXCoord() = 0;
  virtual int GetYCoord() = 0;
  virtual TypeFlags GetTypeFlags() = 0;
  virtual CefString GetLinkUrl() = 0;
  // Answers with the same URL as GetLinkUrl in this program's implementation, which keeps a single
  // link URL.
  virtual CefString GetUnfilteredLinkUrl() = 0;
  virtual CefString GetSourceUrl() = 0;
  virtual bool HasImageContents() = 0;
  virtual CefString GetPageUrl() = 0;
  // GetFrameUrl and GetFrameCharset answer with empty strings in this program's implementation.
  virtual CefString GetFrameUrl() = 0;
  virtual CefString GetFrameCharset() = 0;
  virtual cef_context_menu_media_type_t GetMediaType() = 0;
  virtual CefString GetSelectionText() = 0;
  virtual bool IsEditable() = 0;
};

// A menu as an ordered list of entries; most getters and setters exist twice, once by command id
// and once by zero-based index. The command-id forms act on the first non-separator entry with
// that id, and fail or answer an empty value when there is none.
class CefMenuModel : public virtual CefBase {
 public:
  // Returns a new, empty menu.
  static CefRefPtr<CefMenuModel> Create();

  virtual bool Clear() = 0;
  virtual int GetCount() = 0;
  virtual bool AddSeparator() = 0;
  virtual bool AddItem(int command_id, const CefString& label) = 0;
  virtual bool AddCheckItem(int command_id, const CefString& label) = 0;
  // Radio items sharing group_id form a set in which checking one unchecks the others at the same
  // menu level.
  virtual bool AddRadioItem(int command_id, const CefString& label, int group_id) = 0;
  // Returns the nested menu just added, to be filled with its own items.
  virtual CefRefPtr<CefMenuModel> AddSubMenu(int command_id, const CefString& label) = 0;
  // For both insert methods, an index equal to GetCount() appends; anything outside 0..GetCount()
  // returns false.
  virtual bool InsertSeparatorAt(int index) = 0;
  virtual bool InsertItemAt(int index, int command_id, const CefString& label) = 0;
  virtual bool Remove(int command_id) = 0;
  virtual bool RemoveAt(int index) = 0;
  // Answers -1 when no non-separator entry has the id, so the id-based methods then fail on that
  // invalid index.
  virtual int GetIndexOf(int command_id) = 0;
  virtual int GetCommandIdAt(int index) = 0;
  virtual CefString GetLabel(int command_id) = 0;
  virtual CefString GetLabelAt(int index) = 0;
  virtual MenuItemType GetType(int command_id) = 0;
  virtual MenuItemType GetTypeAt(int index) = 0;
  virtual int GetGroupId(int command_id) = 0;
  virtual int GetGroupIdAt(int index) = 0;
  virtual CefRefPtr<CefMenuModel> GetSubMenu(int command_id) = 0;
  virtual CefRefPtr<CefMenuModel> GetSubMenuAt(int index) = 0;
  virtual bool IsEnabled(int command_id) = 0;
  virtual bool IsEnabledAt(int index) = 0;
  virtual bool SetEnabled(int command_id, bool enabled) = 0;
  virtual bool SetEnabledAt(int index, bool enabled) = 0;
  virtual bool IsChecked(int command_id) = 0;
  virtual bool IsCheckedAt(int index) = 0;
  // Only check and radio items accept a checked state; the other types return false.
  virtual bool SetChecked(int command_id, bool checked) = 0;
  virtual bool SetCheckedAt(int index, bool checked) = 0;
};

class CefContextMenuHandler : public virtual CefBase {
 public:
  // Gets the mutable menu model, so an override can add, remove, disable or check its entries.
  virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {}
  // command_id is the id of the chosen entry of the model; the default false leaves the command to
  // the engine.
  virtual bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefContextMenuParams> params, int command_id,
                                    EventFlags event_flags) {
    return false;
  }
  virtual void OnContextMenuDismissed(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {}
};

// ---- file dialogs ----

class CefFileDialogCallback : public virtual CefBase {
 public:
  // file_paths carries the chosen paths; Cancel ends the dialog with no selection.
  virtual void Continue(const std::vector<CefString>& file_paths) = 0;
  virtual void Cancel() = 0;
};

class CefDialogHandler : public virtual CefBase {
 public:
  // An override that handles the dialog answers through callback with Continue or Cancel.
  virtual bool OnFileDialog(CefRefPtr<CefBrowser> browser, FileDialogMode mode, const CefString& title,
                            const CefString& default_file_name, const std::vector<CefString>& accept_types,
                            CefRefPtr<CefFileDialogCallback> callback) {
    return false;
  }
};

// ---- display ----

class CefDisplayHandler : public virtual CefBase {
 public:
  virtual void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url) {}
  virtual void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {}
  // text is passed by non-const reference, so an override may rewrite the tooltip text in place.
  virtual bool OnTooltip(CefRefPtr<CefBrowser> browser, CefString& text) { return false; }
  virtual void OnStatusMessage(CefRefPtr<CefBrowser> browser, const CefString& value) {}
  // line is the line within source that produced message.
  virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message, const CefString& source,
                                int line) {
    return false;
  }
};

// ---- downloads ----

class CefDownloadItem : public virtual CefBase {
 public:
  virtual bool IsValid() = 0;
  virtual bool IsInProgress() = 0;
  virtual bool IsComplete() = 0;
  virtual bool IsCanceled() = 0;
  virtual int64 GetCurrentSpeed() = 0;
  virtual int GetPercentComplete() = 0;
  virtual int64 GetTotalBytes() = 0;
  virtual int64 GetReceivedBytes() = 0;
  virtual CefString GetFullPath() = 0;
  virtual uint32 GetId() = 0;
  virtual CefString GetURL() = 0;
  virtual CefString GetSuggestedFileName() = 0;
  virtual CefString GetContentDisposition() = 0;
  virtual CefString GetMimeType() = 0;
};

class CefBeforeDownloadCallback : public virtual CefBase {
 public:
  // Must be called from OnBeforeDownload itself; a download not continued there is cancelled.
  virtual void Continue(const CefString& download_path, bool show_dialog) = 0;
};

class CefDownloadItemCallback : public virtual CefBase {
 public:
  // Stops the download that the current update is about.
  virtual void Cancel() = 0;
};

class CefDownloadHandler : public virtual CefBase {
 public:
  // Pure virtual, unlike every other handler method here, so a class derived from
  // CefDownloadHandler stays abstract until it overrides this.
  virtual void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) = 0;
  // callback lets the client cancel the download from any of these updates.
  virtual void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                 CefRefPtr<CefDownloadItemCallback> callback) {}
};

// ---- drag and drop ----

class CefDragData : public virtual CefBase {
 public:
  // Returns new, empty drag data; in this program it is writable and IsReadOnly answers false.
  static CefRefPtr<CefDragData> Create();
  virtual CefRefPtr<CefDragData> Clone() = 0;
  virtual bool IsReadOnly() = 0;
  virtual bool IsLink() = 0;
  virtual bool IsFragment() = 0;
  virtual bool IsFile() = 0;
  virtual CefString GetLinkURL() = 0;
  virtual CefString GetLinkTitle() = 0;
  virtual CefString GetFragmentText() = 0;
  virtual CefString GetFragmentHtml() = 0;
  virtual CefString GetFileName() = 0;
  // Clears names first, then fills it with every file path; returns whether there was any file.
  virtual bool GetFileNames(std::vector<CefString>& names) = 0;
  virtual void SetLinkURL(const CefString& url) = 0;
  virtual void SetFragmentText(const CefString& text) = 0;
  virtual void AddFile(const CefString& path, const CefString& display_name) = 0;
};

class CefDragHandler : public virtual CefBase {
 public:
  // True refuses the drag.
  virtual bool OnDragEnter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData, DragOperationsMask mask) {
    return false;
  }
};

// ---- focus ----

class CefFocusHandler : public virtual CefBase {
 public:
  enum FocusSource { FOCUS_SOURCE_NAVIGATION = 0, FOCUS_SOURCE_SYSTEM };
  virtual void OnTakeFocus(CefRefPtr<CefBrowser> browser, bool next) {}
  virtual bool OnSetFocus(CefRefPtr<CefBrowser> browser, FocusSource source) { return false; }
  virtual void OnGotFocus(CefRefPtr<CefBrowser> browser) {}
};

// ---- geolocation ----

class CefGeolocationCallback : public virtual CefBase {
 public:
  // allow grants or refuses the request this callback was handed for.
  virtual void Continue(bool allow) = 0;
};

class CefGeolocationHandler : public virtual CefBase {
 public:
  virtual bool OnRequestGeolocationPermission(CefRefPtr<CefBrowser> browser, const CefString& requesting_url,
                                              int request_id, CefRefPtr<CefGeolocationCallback> callback) {
    return false;
  }
  // Takes the same kind of request_id as OnRequestGeolocationPermission, by which a client can
  // pair the two calls.
  virtual void OnCancelGeolocationPermission(CefRefPtr<CefBrowser> browser, const CefString& requesting_url,
                                             int request_id) {}
};

// ---- JavaScript dialogs ----

class CefJSDialogCallback : public virtual CefBase {
 public:
  // success tells whether the dialog was accepted; user_input carries the text entered into a
  // prompt.
  virtual void Continue(bool success, const CefString& user_input) = 0;
};

class CefJSDialogHandler : public virtual CefBase {
 public:
  // suppress_message is passed by reference, so an override can set it as an out-parameter.
  virtual bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& origin_url, const CefString& accept_lang,
                          JSDialogType dialog_type, const CefString& message_text,
                          const CefString& default_prompt_text, CefRefPtr<CefJSDialogCallback> callback,
                          bool& suppress_message) {
    return false;
  }
  virtual bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser> browser, const CefString& message_text, bool is_reload,
                                    CefRefPtr<CefJSDialogCallback> callback) {
    return false;
  }
  virtual void OnResetDialogState(CefRefPtr<CefBrowser> browser) {}
  virtual void OnDialogClosed(CefRefPtr<CefBrowser> browser) {}
};

// ---- keyboard ----

class CefKeyboardHandler : public virtual CefBase {
 public:
  // True swallows the key before the page sees it.
  virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                             bool* is_keyboard_shortcut) {
    // By default the key goes on; an override can also set *is_keyboard_shortcut through the
    // pointer.
    return false;
  }
  virtual bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event) {
    return false;
  }
};

// ---- life span ----

class CefLifeSpanHandler : public virtual CefBase {
 public:
  // Called on the IO thread; true cancels the pop-up.
  virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                             const CefString& target_frame_name, const CefPopupFeatures& popupFeatures,
                             CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                             bool* no_javascript_access) {
    // Returning false lets the pop-up be created, with windowInfo, client and settings as an
    // override may have changed them through their references.
    return false;
  }
  virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) {}
  virtual bool RunModal(CefRefPtr<CefBrowser> browser) { return false; }
  virtual bool DoClose(CefRefPtr<CefBrowser> browser) { return false; }
  // The browser-side message router in this program has an OnBeforeClose of its own that drops the
  // closing browser's pending queries without telling the renderer; it acts only when a client
  // passes this call on to it.
  virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) {}
};

// ---- loading ----

class CefLoadHandler : public virtual CefBase {
 public:
  virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                    bool canGoForward) {}
  virtual void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {}
  virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) {}
  virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                           const CefString& errorText, const CefString& failedUrl) {}
};

// ---- off-screen rendering (never used: every browser is windowed) ----

class CefRenderHandler : public virtual CefBase {
 public:
  // These fill rect or the screen point through references and return whether they did; the
  // defaults fill nothing.
  virtual bool GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) { return false; }
  virtual bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) { return false; }
  virtual bool GetScreenPoint(CefRefPtr<CefBrowser> browser, int viewX, int viewY, int& screenX, int& screenY) {
    return false;
  }
  virtual void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) {}
  virtual void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) {}
  virtual void OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor) {}
};

// ---- requests ----

class CefQuotaCallback : public virtual CefBase {
 public:
  // allow grants or refuses the size asked for in OnQuotaRequest; Cancel drops the request.
  virtual void Continue(bool allow) = 0;
  virtual void Cancel() = 0;
};

class CefAllowCertificateErrorCallback : public virtual CefBase {
 public:
  virtual void Continue(bool allow) = 0;
};

class CefAuthCallback : public virtual CefBase {
 public:
  // username and password answer the challenge given to GetAuthCredentials; Cancel declines it.
  virtual void Continue(const CefString& username, const CefString& password) = 0;
  virtual void Cancel() = 0;
};

class CefRequestHandler : public virtual CefBase {
 public:
  // True cancels the navigation.
  virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefRequest> request, bool is_redirect) {
    // The default lets every navigation go on. The message router's OnBeforeBrowse ends all
    // pending queries of the browser when frame is the main frame, if a client forwards the call
    // to it.
    return false;
  }
  virtual bool OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request) {
    return false;
  }
  // Called on the IO thread; an empty answer lets the request go to the network.
  virtual CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                           CefRefPtr<CefRequest> request) {
    return nullptr;
  }
  // new_url is a non-const reference, so an override can change the redirect target.
  virtual void OnResourceRedirect(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& old_url,
                                  CefString& new_url) {}
  virtual bool GetAuthCredentials(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, bool isProxy,
                                  const CefString& host, int port, const CefString& realm, const CefString& scheme,
                                  CefRefPtr<CefAuthCallback> callback) {
    return false;
  }
  // Called on the IO thread.
  virtual bool OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& origin_url, int64 new_size,
                              CefRefPtr<CefQuotaCallback> callback) {
    return false;
  }
  // allow_os_execution is an out-parameter by reference, left untouched by the default.
  virtual void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url, bool& allow_os_execution) {}
  // Unlike the other request methods, it gets no browser or frame, only the error code and the
  // URL.
  virtual bool OnCertificateError(cef_errorcode_t cert_error, const CefString& request_url,
                                  CefRefPtr<CefAllowCertificateErrorCallback> callback) {
    return false;
  }
  virtual void OnPluginCrashed(CefRefPtr<CefBrowser> browser, const CefString& plugin_path) {}
  // The message router has a method of the same name that drops every pending query of the browser
  // without telling the renderer.
  virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) {}
};
