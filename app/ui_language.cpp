#include "app/ui_language.h"

#include "common/app_globals.h"

#include <QSettings>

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
  if (chosen == QLatin1String("zh") || chosen == QLatin1String("en")) return chosen;
  return userLanguageCode() == QLatin1String("zh") ? "zh" : "en";
}

QString sessionLanguageCode() {
  return pageLanguageCode(appDirPath() + QStringLiteral("conf.ini"));
}
