#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char* argv[]) {
  // The window tests never need a display; CTest sets the same, this serves direct runs.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // Tests close windows and go on with others.
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
