/*
 * Turns the system locale and the settings file's choice into a language code, and keeps at most
 * one Qt translator installed to match it. The settings file is read again on every call, so a
 * change made while the program runs counts at the next call.
 */
#include "app/ui_language.h"

#include "common/app_globals.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QSettings>
#include <QTranslator>

QString languageCode(QLocale::Language language) {
  switch (language) {
    case QLocale::Chinese: return "zh";
    case QLocale::German: return "de";
    case QLocale::English: return "en";
    case QLocale::Spanish: return "es";
    case QLocale::French: return "fr";
    case QLocale::Italian: return "it";
    case QLocale::Japanese: return "jp";
    default: return "en";
  }
}

QString userLanguageCode() {
  const QStringList languages = QLocale::system().uiLanguages();
  if (languages.isEmpty()) return "en";
  // "zh-Hant-TW", "pt_BR", "C": the language part decides.
  return languageCode(QLocale(QString(languages.first()).replace('-', '_')).language());
}

QString pageLanguageCode(const QString& confIniPath) {
  QSettings conf(confIniPath, QSettings::IniFormat);
  conf.setIniCodec("UTF-8");
  const QString chosen = conf.value("info/Language").toString();
  // Any other stored value, including a missing key, falls back to the system: "de" stored on a
  // Chinese system gives "zh".
  if (chosen == QLatin1String("zh") || chosen == QLatin1String("en")) return chosen;
  return userLanguageCode() == QLatin1String("zh") ? "zh" : "en";
}

QString sessionLanguageCode() {
  return pageLanguageCode(appDirPath() + QStringLiteral("conf.ini"));
}

bool followSessionLanguageInQtTexts() {
  // Owned by the application object: gone with it.
  static QPointer<QTranslator> installed;
  if (!QCoreApplication::instance()) return false;
  const bool chineseWanted = sessionLanguageCode() == QLatin1String("zh");
  // An installed Chinese translator is kept, so the repeated calls before dialogs do not reload
  // it.
  if (chineseWanted && installed) return true;
  // When Chinese is wanted but none is installed yet, installed is null and nothing is deleted.
  delete installed;  // removes itself from the application
  if (!chineseWanted) return true;
  // A Taiwan or Hong Kong session gets the traditional script; a Chinese choice in an other session
  // the simplified one.
  const QLocale system = QLocale::system();
  const QLocale chinese =
      system.language() == QLocale::Chinese ? system : QLocale(QLocale::Chinese, QLocale::China);
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
    // Nothing stays installed on failure, so the next call tries the load again.
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
  return true;
}
