#pragma once
// The file dialogs and the desktop's URL opener of the page functions, in one small layer so a test can
// script what the user chooses: with QS_DIALOG_SCRIPT set to a file, each dialog takes (and removes) the
// first line of that file as the chosen path (an empty line or none: cancelled) and appends
// "caption|folder|filter" to that file's name plus ".log"; with QS_OPEN_URL_LOG set, addresses are
// appended to that file instead of opened.

#include <QString>
#include <QUrl>

class QWidget;

namespace page_dialogs {

// The chosen path, or an empty text when the user cancels.
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);
QString getOpenFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);
// Whether the user picked this file in an open dialog of this run: a page may hand such a path back
// (a firmware image kept anywhere), while any other path from a page stays inside the program folder.
bool chosenByUser(const QString& path);
// Hands the address to the desktop, which opens it in the user's browser.
bool openUrl(const QUrl& url);

}  // namespace page_dialogs
