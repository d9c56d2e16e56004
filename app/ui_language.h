#pragma once
// The user's interface language as the pages name it: "zh", "de", "en", "es", "fr", "it" or "jp";
// every other language is "en".

#include <QLocale>
#include <QString>

// The code for one language.
QString languageCode(QLocale::Language language);
// The code for the user's interface language: the first of the system's user interface languages
// (LANGUAGE, then LC_ALL, LC_MESSAGES and LANG).
QString userLanguageCode();
// The pages' language, "zh" or "en": the user's choice kept in the settings file ("Language" of its group
// "info", "zh" or "en"), otherwise Chinese when the user's interface language is Chinese, else English.
QString pageLanguageCode(const QString& confIniPath);

// The same for this session: the settings file of the application folder.
QString sessionLanguageCode();

// Qt's own texts (the file dialog's labels and buttons, the standard buttons) follow the session's
// language: Qt's Chinese translations for a Chinese session, Qt's built-in English otherwise. Call
// again before a dialog: the settings view may have changed the language since. False when Chinese is
// wanted and the translations are not installed (the texts stay English).
bool followSessionLanguageInQtTexts();
