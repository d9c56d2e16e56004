#pragma once
// Page functions for the pages' own files: built-in resources, conf.ini, the cached XML page files,
// file dialogs, command files, and opening programs, local pages and web addresses.
// Every path a page gives is resolved inside the application folder; one that leaves it is refused.

#include <QVariantMap>

#include "app/window.h"

namespace page_files {

// The application folder, without a trailing "/".
QString applicationFolder();

void getLocalConf(Window& w, const QVariantMap& args, const QueryCallback& cb);
void readConf(Window& w, const QVariantMap& args, const QueryCallback& cb);
void writeConf(Window& w, const QVariantMap& args, const QueryCallback& cb);
void openExe(Window& w, const QVariantMap& args, const QueryCallback& cb);
void loadUrl(Window& w, const QVariantMap& args, const QueryCallback& cb);
void readFileToStr(Window& w, const QVariantMap& args, const QueryCallback& cb);
void modifyFileFromStr(Window& w, const QVariantMap& args, const QueryCallback& cb);
void saveXml(Window& w, const QVariantMap& args, const QueryCallback& cb);
void saveFileDialog(Window& w, const QVariantMap& args, const QueryCallback& cb);
void openFileDialog(Window& w, const QVariantMap& args, const QueryCallback& cb);
void openUrl(Window& w, const QVariantMap& args, const QueryCallback& cb);
void openFileDialogEx(Window& w, const QVariantMap& args, const QueryCallback& cb);
void saveCommand(Window& w, const QVariantMap& args, const QueryCallback& cb);
void loadCommand(Window& w, const QVariantMap& args, const QueryCallback& cb);

}  // namespace page_files
