// The language code the pages get for the user's interface language, over a table of locales.

#include <gtest/gtest.h>

#include <QLocale>

#include "app/ui_language.h"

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

}  // namespace
