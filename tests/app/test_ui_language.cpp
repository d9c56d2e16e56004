// The language code the pages get for the user's interface language, over a table of locales.

#include <gtest/gtest.h>

#include <QSettings>
#include <QLocale>
#include <QTemporaryDir>

#include "app/ui_language.h"
#include "common/app_globals.h"

namespace {

TEST(UiLanguage, LocalesMapToThePagesLanguageCodes) {
  struct Row {
    const char* locale;
    const char* code;
  };
  const Row rows[] = {
      {"zh_CN", "zh"}, {"zh_TW", "zh"}, {"zh_HK", "zh"}, {"de_DE", "de"}, {"de_AT", "de"},
      {"en_US", "en"}, {"en_GB", "en"}, {"es_ES", "es"}, {"es_MX", "es"}, {"fr_FR", "fr"},
      {"fr_CA", "fr"}, {"it_IT", "it"}, {"ja_JP", "jp"}, {"pt_BR", "en"}, {"ru_RU", "en"},
      {"ko_KR", "en"}, {"C", "en"},
  };
  for (const Row& row : rows) EXPECT_EQ(languageCode(QLocale(row.locale).language()), row.code) << row.locale;
}

// Dialogs take the pages' language: the one chosen in the settings view, kept in conf.ini, or else
// Chinese for a Chinese interface language and English for every other.
TEST(UiLanguage, TheSessionsLanguageIsTheChoiceKeptInTheSettings) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  setAppDirPath(folder.path() + "/");
  const QString system = userLanguageCode() == "zh" ? "zh" : "en";
  EXPECT_EQ(sessionLanguageCode(), system) << "no conf.ini";
  struct Row {
    const char* kept;  // as "WriteConf" keeps it; nullptr: the key is not there
    QString code;
  } rows[] = {{"zh", "zh"}, {"en", "en"}, {"system", system}, {nullptr, system}};
  for (const Row& row : rows) {
    QSettings conf(folder.filePath("conf.ini"), QSettings::IniFormat);
    if (row.kept)
      conf.setValue("info/Language", row.kept);
    else
      conf.remove("info/Language");
    conf.sync();
    EXPECT_EQ(sessionLanguageCode(), row.code) << (row.kept ? row.kept : "no choice");
  }
}

}  // namespace
