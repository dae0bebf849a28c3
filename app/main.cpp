#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/ErrorDisplay.h"
#include "app/MainWindow.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("updater-kdt"));
  QApplication::setApplicationDisplayName(QString::fromUtf8(kdt::app::ApplicationTitle));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.png")));
  // The window speaks Russian; so do Qt's own dialogs (the folder browser's columns).
  QTranslator qtTexts;
  if (qtTexts.load(QStringLiteral("qtbase_ru"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qtTexts);
  }

  // A failure while the window is made or runs is shown, and then ends the program.
  int result = 1;
  kdt::app::RunCommand(kdt::app::ShowErrorBox, nullptr, [&result] {
    kdt::app::TForm1 form;
    form.show();
    result = QApplication::exec();
  });
  return result;
}
