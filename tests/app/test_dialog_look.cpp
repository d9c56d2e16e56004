// The Qt dialogs that open over the pages, as the user sees them: the colour dialog a page's colour
// field opens and the file dialog of the page functions, built with the program's style sheet,
// rendered and read back pixel by pixel: every label stands out from what lies behind it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "resources/resources_init.h"
#include "tests/support/ink_contrast.h"
#include "tests/support/program_look.h"

namespace {

class DialogLook : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startApplicationWithProgramLook("test_dialog_look")); }
};

TEST_F(DialogLook, EveryLabelStandsOut) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const struct {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
  } dialogs[] = {
      // The engine opens this one for <input type="color">, over the page's window.
      {"colour", [] { return std::make_unique<QColorDialog>(QColor(0x00, 0xa0, 0xff)); }},
      // Where the desktop offers no dialog of its own, the page functions get Qt's.
      {"file",
       [&] {
         auto d = std::make_unique<QFileDialog>(nullptr, QStringLiteral("Open"), folder.path(),
                                                QStringLiteral("Command files (*.xml)"));
         d->setOption(QFileDialog::DontUseNativeDialog);
         return std::unique_ptr<QDialog>(std::move(d));
       }},
  };
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.name);
    const std::unique_ptr<QDialog> dialog = d.make();
    dialog->show();
    QCoreApplication::processEvents();
    const QImage shot = dialog->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Kept for a reviewer to look at.
    shot.save(QStringLiteral("%1_dialog.png").arg(d.name));
    int labels = 0;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      if (!label->isVisible() || label->text().trimmed().isEmpty()) continue;
      ++labels;
      const QRect area(label->mapTo(dialog.get(), QPoint(0, 0)), label->size());
      ASSERT_TRUE(shot.rect().contains(area)) << label->text().toStdString();
      EXPECT_GE(inkContrast(shot, area), 4.5) << label->text().toStdString();
    }
    EXPECT_GT(labels, 0);
    dialog->hide();
  }
}

}  // namespace
