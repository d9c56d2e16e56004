// The update dialog as the user sees it: built with the program's style sheet and built-in images and
// rendered, then read back pixel by pixel: every image it names exists, the close button shows its
// cross, and every text stands out from what lies behind it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextEdit>

#include "common/app_globals.h"

#include "resources/resources_init.h"
#include "tests/support/ink_contrast.h"
#include "tests/support/program_look.h"
#include "update/update_dlg.h"
#include "update/updater_handover.h"

namespace {

// Kept as the settings view keeps it ("WriteConf").
void writeConf(const QString& path, const char* language) {
  QSettings conf(path, QSettings::IniFormat);
  conf.setValue("info/Language", language);
}

class UpdateDialogLook : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startApplicationWithProgramLook("test_update_dlg")); }
};

TEST_F(UpdateDialogLook, EveryImageItNamesIsDrawn) {
  const struct {
    const char* name;
    QSize size;
  } images[] = {
      {"bg_update", {375, 304}},   {"close_normal", {15, 15}}, {"close_hover", {15, 15}},
      {"close_press", {15, 15}},   {"cancel_n", {94, 30}},     {"cancel_h", {94, 30}},
      {"cancel_p", {94, 30}},      {"uninstall_n", {94, 30}},  {"uninstall_h", {94, 30}},
      {"uninstall_p", {94, 30}},   {"textEditbackground", {345, 100}},
  };
  for (const auto& i : images) {
    const QImage image(QStringLiteral(":/image/") + i.name);
    ASSERT_FALSE(image.isNull()) << i.name;
    EXPECT_EQ(image.size(), i.size) << i.name;
    EXPECT_GT(inkContrast(image, image.rect()), 1.2) << i.name << " is one flat colour";
  }
}

TEST_F(UpdateDialogLook, TextsAndTheCloseButtonStandOut) {
  // The texts as the update check takes them from the service's answer.
  setUpdateTexts(QStringLiteral("Starts faster.\nThe lighting follows music."), QStringLiteral("V2.1.0"));
  // No updater in the program folder: the upgrade button's message shows too.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  setAppDirPath(folder.path() + "/");
  setDataDirPath(folder.path() + "/");
  updateDlg dialog;
  dialog.setUpdateInfo(QJsonObject{{"package", "PKG"}}, QStringLiteral("258A1001"));
  dialog.show();
  dialog.findChild<QPushButton*>("uninstallButton")->click();
  const QImage shot = dialog.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  // Kept for a reviewer to look at.
  shot.save(QStringLiteral("update_dialog.png"));
  auto area = [&](const char* objectName) {
    QWidget* w = dialog.findChild<QWidget*>(QString::fromLatin1(objectName));
    EXPECT_NE(w, nullptr) << objectName;
    return w ? QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size()) : QRect();
  };
  const struct {
    const char* widget;
    double least;  // 4.5 for text, 3 for drawings and large text
  } parts[] = {
      {"btn_closeSetuper", 3.0}, {"lb_text", 4.5},         {"textEdit", 4.5},   {"cancelButton", 4.5},
      {"uninstallButton", 3.0},  {"lb_title", 4.5},        {"lb_message", 4.5},
  };
  for (const auto& p : parts) {
    const QRect r = area(p.widget);
    ASSERT_TRUE(shot.rect().contains(r)) << p.widget;
    EXPECT_GE(inkContrast(shot, r), p.least) << p.widget;
  }
  // The heading, the message and the buttons are whole in either language: nothing is cut off.
  for (const char* language : {"en", "zh"}) {
    writeConf(folder.filePath("conf.ini"), language);
    updateDlg shown;
    shown.show();
    for (const char* name : {"lb_title", "lb_message", "cancelButton", "uninstallButton"}) {
      const QWidget* widget = shown.findChild<QWidget*>(name);
      ASSERT_NE(widget, nullptr) << name;
      const auto* label = qobject_cast<const QLabel*>(widget);
      const QString text = label ? label->text() : qobject_cast<const QPushButton*>(widget)->text();
      const bool wraps = label && label->wordWrap();
      const QRect needed =
          widget->fontMetrics().boundingRect(QRect(0, 0, widget->width(), 1000), wraps ? Qt::TextWordWrap : 0, text);
      EXPECT_LE(needed.width(), widget->width() - (label ? 0 : 8)) << language << " " << name;
      EXPECT_LE(needed.height(), widget->height()) << language << " " << name;
    }
  }
  // The two image buttons keep the size of their images.
  EXPECT_EQ(area("cancelButton").size(), QSize(94, 30));
  EXPECT_EQ(area("uninstallButton").size(), QSize(94, 30));
}

}  // namespace
