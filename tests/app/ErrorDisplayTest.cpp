/*
 * Tests the error display: ErrorBoxText adding a full stop, ShowErrorBox's message box caught
 * while modal and closed with its OK button, and RunCommand handing a failure's message to a
 * display callback.
 */
#include "app/ErrorDisplay.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <stdexcept>
#include <vector>

#include "tests/app/QtTestSupport.h"

namespace kdt::app {
namespace {

struct TextRow {
  const char* sentence;
  QString message;
  QString shown;
};

// The rule compares the last unit with '.' (0x2E): '!' (0x21), ')' (0x29) and ',' (0x2C) sort
// below it and get none, while '/' (0x2F), digits and letters sort above and get one.
TEST(ErrorDisplayTest, AFullStopEndsTheMessageUnlessItsLastCharacterSortsAtOrBelowIt) {
  const std::vector<TextRow> rows = {
      {"a message ending in a letter gets a full stop", QStringLiteral("Cannot open file x"),
       QStringLiteral("Cannot open file x.")},
      {"a message ending in a digit gets a full stop", QStringLiteral("Native error: 00012"),
       QStringLiteral("Native error: 00012.")},
      {"a message ending in a Cyrillic letter gets a full stop", QStringLiteral("Ошибка"),
       QStringLiteral("Ошибка.")},
      {"a message ending in a full stop gets no second one",
       QStringLiteral("Invalid archive file."), QStringLiteral("Invalid archive file.")},
      {"a message ending in '!' gets none", QStringLiteral("Stop!"), QStringLiteral("Stop!")},
      {"a message ending in ')' gets none", QStringLiteral("(busy)"), QStringLiteral("(busy)")},
      {"a message ending in ',' gets none", QStringLiteral("a,"), QStringLiteral("a,")},
      {"a message ending in '/' gets one, as '/' sorts above '.'", QStringLiteral("C:/"),
       QStringLiteral("C:/.")},
      {"the empty message stays empty", QString(), QString()},
  };
  for (const TextRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    EXPECT_EQ(ErrorBoxText(row.message), row.shown);
  }
}

TEST(ErrorDisplayTest, TheErrorBoxIsACriticalBoxWithTheApplicationTitleAndOK) {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  // Any modal that is not a message box is closed so the test cannot hang; clicking OK closes the
  // box ShowErrorBox shows.
  test::WhenModalShown([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) {
      modal->close();
      return;
    }
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = box->standardButtons();
    box->button(QMessageBox::Ok)->click();
  });
  ShowErrorBox(nullptr, QStringLiteral("Cannot write to file /tmp/updater.ini"));
  EXPECT_EQ(title, QStringLiteral("Updater KDT 1.1"));
  EXPECT_EQ(text, QStringLiteral("Cannot write to file /tmp/updater.ini."));
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons, QMessageBox::Ok);
}

TEST(ErrorDisplayTest, AFailureOfACommandGoesToTheDisplayAndNothingElseDoes) {
  std::vector<QString> shown;
  const TErrorDisplay record = [&shown](QWidget*, const QString& message) {
    shown.push_back(message);
  };
  // A standard exception's text is passed on, a thrown int gives an empty message, and a command
  // that does not throw calls the display not at all, hence two entries.
  RunCommand(record, nullptr, [] { throw std::runtime_error("Не удалось"); });
  RunCommand(record, nullptr, [] { throw 42; });
  RunCommand(record, nullptr, [] {});
  EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("Не удалось"), QString()}));
}

}  // namespace
}  // namespace kdt::app
