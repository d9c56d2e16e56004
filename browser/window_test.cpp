/*
 * Serves page queries. Window moves and minimises act at once on the root window of the asking
 * browser. Any other request goes to the view listener as a MessageEvent, after its channel gains
 * an extra reference in QueryReferences. That reference is dropped by the answer or by
 * OnQueryCanceled, which first tells the shell so it can drop work for the channel.
 */
#include "browser/window_test.h"

#include "common/app_globals.h"
#include "browser/message_event.h"
#include "browser/query_references.h"

namespace window_test {

bool Handler::OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64 query_id,
                      const CefString& request, bool persistent, CefRefPtr<Callback> callback) {
  // The local reference keeps the client handler alive for the whole query.
  CefRefPtr<ClientHandler> handler = clientHandler;
  if (!handler || !browser) return true;
  const std::string text = request.ToString();
  // Each query points the main window handle at the root of the asking browser's window, so the
  // commands below act on that window.
  handler->SetMainWindowHandle(GetAncestor(browser->GetHost()->GetWindowHandle(), GA_ROOT));

  const QueryKind kind = ClassifyQuery(text);
  if (kind == QueryKind::MoveWindow) {
    const std::vector<int> n = ParseMoveNumbers(text);
    // With any count but four, nothing moves and no answer is sent.
    if (n.size() == 4) {
      MoveRootWindow(handler->MainWindowHandle(), n[0], n[1], n[2], n[3]);
      callback->Success("");
    }
    return true;
  }
  if (kind == QueryKind::MinimiseWindow) {
    if (shellHooks().writeModifiedFiles) shellHooks().writeModifiedFiles();
    MinimizeRootWindow(handler->MainWindowHandle());
    callback->Success("");
    return true;
  }
  if (ClientHandler::Listener* listener = handler->ViewListener()) {
    // This reference belongs to the answer, or to the cancel when no answer comes first.
    QueryReferences::instance().take(this, query_id, callback.get());
    // Set first: the listener may serve the request before the hand-over returns.
    listener->browser = browser;
    listener->OnMessageEvent(new MessageEvent(request.ToQString(), callback));
  }
  return true;
}

void Handler::OnQueryCanceled(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64 query_id) {
  // Work still waiting to answer the query (a page file read) goes with it.
  QueryReferences::Channel* channel = QueryReferences::instance().channel(this, query_id);
  if (channel && shellHooks().queryCancelled) shellHooks().queryCancelled(channel);
  QueryReferences::instance().cancel(this, query_id);
}

}  // namespace window_test

void CreateQueryHandler(ClientHandler::MessageHandlerSet& handlers) { handlers.insert(new window_test::Handler); }

// When the root window's placement already shows command, the window is restored instead.
void ShowRootWindow(HWND window, int command) {
  HWND root = GetAncestor(window, GA_ROOT);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(root, &placement);
  ShowWindow(root, int(placement.showCmd) == command ? SW_RESTORE : command);
}

void MinimizeRootWindow(HWND window) { ShowRootWindow(window, SW_SHOWMINNOACTIVE); }

void MoveRootWindow(HWND window, int dx, int dy, int width, int height) {
  HWND root = GetAncestor(window, GA_ROOT);
  RECT rect{};
  GetWindowRect(root, &rect);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(root, &placement);
  // A maximised or minimised window gets a normal rectangle at its current corner with the new
  // size, ignoring dx and dy, and is then restored. Otherwise it moves by dx and dy: left 100, top
  // 50, dx 10 and dy -5 give 110, 45.
  if (placement.showCmd == UINT(SW_SHOWMAXIMIZED) || placement.showCmd == UINT(SW_MINIMIZE)) {
    placement.rcNormalPosition.left = rect.left;
    placement.rcNormalPosition.top = rect.top;
    placement.rcNormalPosition.right = rect.left + width;
    placement.rcNormalPosition.bottom = rect.top + height;
    SetWindowPlacement(root, &placement);
    ShowWindow(root, SW_RESTORE);
  } else {
    SetWindowPos(root, nullptr, rect.left + dx, rect.top + dy, width, height, SWP_NOZORDER);
  }
}
