#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ErrorDisplay.h"
#include "app/IniFile.h"
#include "engine/ZipArchiver.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace kdt::app {

// The updater's one window. Controls keep the names of the form's design.
class TForm1 : public QWidget {
  Q_OBJECT

public:
  // settingsFileName is the updater.ini the window reads and writes; failures
  // of its commands go to errorDisplay.
  explicit TForm1(std::u16string settingsFileName = SettingsFileName(),
                  TErrorDisplay errorDisplay = ShowErrorBox, QWidget* parent = nullptr);
  ~TForm1() override;

  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QFrame* Bevel2 = nullptr;
  QWidget* Panel1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button4 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button5 = nullptr;
  QFrame* Bevel3 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QFrame* Bevel4 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QFrame* Bevel1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  // The status bar's panels; only panel 0 ever receives text.
  std::array<QLabel*, 2> StatusPanels{};

  TZipArchiver ZipArchiver1{"ZipArchiver1"};

  // The pages the logo and the author label open.
  static constexpr const char* ForumUrl = "https://forum.kdt.example/";
  static constexpr const char* AuthorUrl = "https://forum.kdt.example/members/kdt-team/";

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  friend class TForm1Access;

  void CreateControls();
  void SetDesignValues();
  // Runs a handler through the error display.
  void Run(void (TForm1::*handler)());
  void ConnectClick(QPushButton* button, void (TForm1::*handler)());

  void FormCreate();
  void Button4Click();
  void Button5Click();
  void Image1Click();
  void Label1Click();

  // The stored download folder, as choosing the folder takes it when the
  // settings file exists and paths are not to be changed.
  void TakeStoredDownloadFolder();
  void SaveSettings();
  // DownloadFolder's main.zip.
  QString ArchiveFileName() const;
  // Text for the settings file; refuses what code page 1251 cannot hold.
  std::string ToSettingsText(const QString& text) const;

  std::u16string settingsFileName_;
  TErrorDisplay errorDisplay_;

  QString DownloadFolder;
  QString UnpackFolder;
  std::string ServerDateText;
  std::int32_t StoredUpdateBase = 0;
  bool UpdateAvailable = false;
  std::unique_ptr<TIniFile> SettingsFile;
  std::vector<std::string> PageLines;
};

}  // namespace kdt::app
