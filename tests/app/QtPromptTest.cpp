/*
 * Drives TQtPrompt's Confirm and Password dialogs through real modal event loops. Before each
 * blocking call, WhenModalShown schedules an action that finds the modal widget, records what it
 * shows and answers it with a click or a key. Table rows run in a loop under SCOPED_TRACE, so a
 * failure names its sentence. The layout test converts dialog units into pixels from an owner's
 * font and compares the dialog's geometry against them. Each action closes any modal of the wrong
 * kind, so the prompt's exec() returns and the checks report the mismatch instead of the test
 * hanging.
 */
#include "app/QtPrompt.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/QtTestSupport.h"

namespace kdt::app {
namespace {

using platform::PromptAnswer;
using platform::PromptButtons;
using test::WhenModalShown;

// One Confirm case: the button kind passed in, the standard buttons the box must show, the button
// to click, and the answer Confirm must return.
struct ConfirmRow {
  const char* sentence;
  PromptButtons buttons;
  QMessageBox::StandardButtons offered;
  // Esc when none.
  std::optional<QMessageBox::StandardButton> clicked;
  PromptAnswer expected;
};

TEST(QtPromptTest, ConfirmOffersTheButtonSetAndReturnsTheAnswer) {
  using B = QMessageBox;
  // The four standard-button sets the box must show, one for each PromptButtons kind used below.
  const auto overwrite = B::Yes | B::No | B::NoToAll | B::YesToAll;
  const auto failure = B::Abort | B::Retry | B::Ignore;
  const auto longName = B::Abort | B::Ignore;
  const auto volume = B::Ok | B::Cancel;
  // The Esc rows fix the answer each kind falls back to when the box is dismissed without a click:
  // No, Abort, Abort and Cancel.
  const std::vector<ConfirmRow> rows = {
      {"Yes to All answers the overwrite question for all files",
       PromptButtons::YesNoNoToAllYesToAll, overwrite, B::YesToAll, PromptAnswer::YesToAll},
      {"No to All answers the overwrite question for all files",
       PromptButtons::YesNoNoToAllYesToAll, overwrite, B::NoToAll, PromptAnswer::NoToAll},
      {"Esc declines the overwrite", PromptButtons::YesNoNoToAllYesToAll, overwrite, std::nullopt,
       PromptAnswer::No},
      {"Retry answers a failed item", PromptButtons::AbortRetryIgnore, failure, B::Retry,
       PromptAnswer::Retry},
      {"Esc aborts after a failed item", PromptButtons::AbortRetryIgnore, failure, std::nullopt,
       PromptAnswer::Abort},
      {"Ignore answers a name too long", PromptButtons::AbortIgnore, longName, B::Ignore,
       PromptAnswer::Ignore},
      {"Esc aborts after a name too long", PromptButtons::AbortIgnore, longName, std::nullopt,
       PromptAnswer::Abort},
      {"OK answers a volume request", PromptButtons::OkCancel, volume, B::Ok, PromptAnswer::Ok},
      {"Esc cancels a volume request", PromptButtons::OkCancel, volume, std::nullopt,
       PromptAnswer::Cancel},
  };
  for (const ConfirmRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    // The callback fills these while the box is open; they are compared only after Confirm has
    // returned.
    QMessageBox::StandardButtons offered;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Must be scheduled before Confirm, because Confirm blocks in the box's event loop until
    // something answers it.
    WhenModalShown([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      // A modal of another kind is closed so that Confirm returns and the mismatch shows up in the
      // checks below.
      if (box == nullptr) {
        modal->close();
        return;
      }
      offered = box->standardButtons();
      text = box->text();
      icon = box->icon();
      if (row.clicked) {
        // Clicking the box's own standard button checks that Confirm maps that button to the
        // expected PromptAnswer.
        box->button(*row.clicked)->click();
      } else {
        QTest::keyClick(box, Qt::Key_Escape);
      }
    });
    // The text mixes ASCII quotes, Cyrillic letters and guillemets, so the comparison at the text
    // check catches any lossy conversion into the QString.
    EXPECT_EQ(TQtPrompt().Confirm("Overwrite file \"b.txt\" с «a.txt»", row.buttons), row.expected);
    EXPECT_EQ(offered, row.offered);
    EXPECT_EQ(text, QStringLiteral("Overwrite file \"b.txt\" с «a.txt»"));
    EXPECT_EQ(icon, QMessageBox::Question);
  }
}

// Types any text, Cyrillic too, one key at a time.
void Type(QWidget* widget, const QString& text) {
  // Each character travels in the event's text with Key_unknown as its key, so the edit inserts it
  // from the text alone.
  for (const QChar c : text) {
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

// What a user does in the password dialog, and what the prompt then returns.
struct PasswordRow {
  const char* sentence;
  // Receives the dialog and its line edit named "Edit"; an expected nullopt means the prompt
  // reported a cancel.
  std::function<void(QDialog&, QLineEdit&)> act;
  std::optional<std::string> expected;
};

// Finds a button by object name; any other name gives null.
QPushButton* ButtonOf(QDialog& dialog, const char* name) {
  return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

TEST(QtPromptTest, PasswordDialogReturnsWhatWasTypedOnlyWhenConfirmed) {
  const std::vector<PasswordRow> rows = {
      {"OK returns the typed text as UTF-8",
       [](QDialog& dialog, QLineEdit& edit) {
         // Seven Cyrillic and Latin characters must come back as the same string in UTF-8, which
         // takes more bytes than characters.
         Type(&edit, QStringLiteral("пароль1"));
         ButtonOf(dialog, "OK")->click();
       },
       "пароль1"},
      {"Enter in the edit presses the default OK",
       [](QDialog&, QLineEdit& edit) {
         QTest::keyClicks(&edit, QStringLiteral("secret"));
         // No button is clicked here; Return only finishes the dialog because OK is its default
         // button.
         QTest::keyClick(&edit, Qt::Key_Return);
       },
       "secret"},
      {"OK with an empty edit returns the empty text, not a cancel",
       [](QDialog& dialog, QLineEdit&) { ButtonOf(dialog, "OK")->click(); }, ""},
      {"Cancel returns nothing",
       [](QDialog& dialog, QLineEdit& edit) {
         QTest::keyClicks(&edit, QStringLiteral("typed"));
         ButtonOf(dialog, "Cancel")->click();
       },
       std::nullopt},
      {"Esc returns nothing",
       [](QDialog&, QLineEdit& edit) {
         QTest::keyClicks(&edit, QStringLiteral("typed"));
         QTest::keyClick(&edit, Qt::Key_Escape);
       },
       std::nullopt},
      {"the edit keeps at most 255 characters",
       [](QDialog& dialog, QLineEdit& edit) {
         // insert() bypasses the keyboard, yet the edit still keeps 255 of the 300 characters, and
         // OK returns exactly those.
         edit.insert(QString(300, QLatin1Char('x')));
         ButtonOf(dialog, "OK")->click();
       },
       std::string(255, 'x')},
  };
  for (const PasswordRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    // Capturing the row by reference is sound because Password blocks until the action has run.
    WhenModalShown([&row](QWidget* modal) {
      auto* dialog = qobject_cast<QDialog*>(modal);
      auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("Edit"));
      if (dialog == nullptr || edit == nullptr) {
        modal->close();
        return;
      }
      row.act(*dialog, *edit);
    });
    EXPECT_EQ(TQtPrompt().Password("Password for \"a.txt\"", "Enter password: "), row.expected);
  }
}

// displayText() shows the echo characters while text() holds the input: five characters, a space
// and two Cyrillic letters among them, give five stars.
TEST(QtPromptTest, PasswordDialogMasksEveryCharacterWithAStar) {
  QString shown;
  QString masked;
  WhenModalShown([&](QWidget* modal) {
    auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("Edit"));
    Type(edit, QStringLiteral("ab цд"));
    shown = edit->displayText();
    masked = edit->text();
    // Esc ends the dialog; Password's result does not matter here.
    QTest::keyClick(edit, Qt::Key_Escape);
  });
  TQtPrompt().Password("title", "prompt");
  EXPECT_EQ(shown, QStringLiteral("*****"));
  EXPECT_EQ(masked, QStringLiteral("ab цд"));
}

// Converts a measure in dialog units into pixels, rounded to the nearest pixel: with unit 6 and
// divisor 4, 180 units become 180 * 6 / 4 = 270.
int Rounded(int measure, int unit, int divisor) {
  return static_cast<int>(std::lround(static_cast<double>(measure) * unit / divisor));
}

TEST(QtPromptTest, PasswordDialogIsLaidOutInDialogUnitsOfTheOwnersFont) {
  QWidget owner;
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  owner.setFont(font);
  const QFontMetrics metrics(font);
  // The average character width is the advance of the 52 letters divided by 52 with integer
  // division, and y is the font's height.
  const int x = metrics.horizontalAdvance(
                    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                52;
  const int y = metrics.height();
  // A horizontal dialog unit is a quarter of x and a vertical one an eighth of y.
  const auto h = [x](int measure) { return Rounded(measure, x, 4); };
  const auto v = [y](int measure) { return Rounded(measure, y, 8); };

  QString title;
  QSize client;
  QRect label;
  QString prompt;
  QRect edit;
  QRect ok;
  QRect cancel;
  bool okIsDefault = false;
  bool editHasFocus = false;
  // Everything is read while the dialog is open; then the dialog is closed so Password returns.
  WhenModalShown([&](QWidget* modal) {
    title = modal->windowTitle();
    client = modal->size();
    const auto* promptLabel = modal->findChild<QLabel*>(QStringLiteral("Prompt"));
    label = promptLabel->geometry();
    prompt = promptLabel->text();
    auto* editBox = modal->findChild<QLineEdit*>(QStringLiteral("Edit"));
    edit = editBox->geometry();
    editHasFocus = modal->focusWidget() == editBox;
    auto* okButton = modal->findChild<QPushButton*>(QStringLiteral("OK"));
    ok = okButton->geometry();
    okIsDefault = okButton->isDefault();
    cancel = modal->findChild<QPushButton*>(QStringLiteral("Cancel"))->geometry();
    modal->close();
  });
  // The owner carries the font the dialog must measure with.
  TQtPrompt(&owner).Password("Password for \"данные.txt\"", "Enter password: ");

  // If x were zero, every horizontal expectation would be zero too and the comparisons would prove
  // nothing.
  ASSERT_GT(x, 0);
  EXPECT_EQ(title, QStringLiteral("Password for \"данные.txt\""));
  EXPECT_EQ(client, QSize(h(180), v(63)));
  EXPECT_EQ(label.topLeft(), QPoint(h(8), v(8)));
  // Only the label's position is exact; its width need only fit the prompt text.
  EXPECT_GE(label.width(), metrics.horizontalAdvance(QStringLiteral("Enter password: ")));
  EXPECT_EQ(prompt, QStringLiteral("Enter password: "));
  EXPECT_EQ(edit.topLeft(), QPoint(h(8), v(19)));
  EXPECT_EQ(edit.width(), h(164));
  // OK and Cancel share one size; Cancel starts 4 units after OK's right edge, at 38 + 50 + 4 =
  // 92.
  EXPECT_EQ(ok, QRect(h(38), v(41), h(50), v(14)));
  EXPECT_EQ(cancel, QRect(h(92), v(41), h(50), v(14)));
  EXPECT_TRUE(okIsDefault);
  EXPECT_TRUE(editHasFocus);
}

}  // namespace
}  // namespace kdt::app
