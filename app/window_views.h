#pragma once
// Page functions that act on the program's windows: the tray, the login page, pop-up views, history
// and messages between pages. Rows of the dispatcher's table (window_dofunc.cpp).

#include <QVariantMap>

#include "app/window.h"

namespace window_views {

void trayFun(Window& w, const QVariantMap& args, const QueryCallback& cb);
void showMsgBox(Window& w, const QVariantMap& args, const QueryCallback& cb);
void loginMain(Window& w, const QVariantMap& args, const QueryCallback& cb);
void openView(Window& w, const QVariantMap& args, const QueryCallback& cb);
void closeView(Window& w, const QVariantMap& args, const QueryCallback& cb);
void goBack(Window& w, const QVariantMap& args, const QueryCallback& cb);
void goForward(Window& w, const QVariantMap& args, const QueryCallback& cb);
void sendMsgToMainBrowser(Window& w, const QVariantMap& args, const QueryCallback& cb);

}  // namespace window_views
