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

// The language of this session's pages and dialogs, "zh" or "en": the choice kept in the program's
// settings ("Language" in conf.ini), or else Chinese when the user's interface language is Chinese.
QString sessionLanguageCode();
