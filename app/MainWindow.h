#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/CheckedZipArchiver.h"
#include "app/DownloadWorker.h"
#include "app/ErrorDisplay.h"
#include "app/FolderBrowser.h"
#include "app/IniFile.h"
#include "app/LocaleDate.h"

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
class TForm1 : public QWidget, private TDownloadReceiver {
  Q_OBJECT

public:
  // settingsFileName is the updater.ini the window reads and writes; failures
  // of its commands go to errorDisplay; folders are asked of folderBrowser.
  explicit TForm1(std::u16string settingsFileName = SettingsFileName(),
                  TErrorDisplay errorDisplay = ShowErrorBox,
                  TFolderBrowser folderBrowser = BrowseForFolder, QWidget* parent = nullptr);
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

  TCheckedZipArchiver ZipArchiver1{"ZipArchiver1"};
  // Shared with the download threads, which may outlive the window.
  std::shared_ptr<TLinkedHttpClient> IdHTTP1;

  // How the update page's date is read: the user's, unless a test sets others.
  RegionalDateSettings RegionalSettings = SystemRegionalSettings();

  // The pages the logo and the author label open.
  static constexpr const char* ForumUrl = "https://forum.kdt.example/";
  static constexpr const char* AuthorUrl = "https://forum.kdt.example/members/kdt-team/";

signals:
  // A download has ended and the window has shown how.
  void DownloadDone();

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
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Image1Click();
  void Label1Click();

  bool CheckForUpdate();
  void ChooseDownloadFolder();
  void SaveSettings();
  // Unpacks main.zip into UnpackFolder; false when an item failed or the
  // batch was cancelled.
  bool Extract();

  void IdHTTP1WorkBegin(TWorkMode mode, std::int64_t expected) override;
  void IdHTTP1Work(TWorkMode mode, std::int64_t count) override;
  void IdHTTP1WorkEnd(TWorkMode mode) override;
  void DownloadEnded(const TDownloadResult& result) override;

  // The settings object, opened on the file when no command has opened it yet.
  TIniFile& Settings();
  // A folder stored in the settings file, or fallback when none is.
  QString StoredFolder(const char* key, const QString& fallback);
  // DownloadFolder's main.zip.
  QString ArchiveFileName() const;
  // A progress bar takes int: longer counts are scaled down to fit.
  int ProgressValue(std::int64_t count) const;
  void ShowMessage(const QString& text);
  // Text for the settings file; refuses what code page 1251 cannot hold.
  std::string ToSettingsText(const QString& text) const;

  std::u16string settingsFileName_;
  TErrorDisplay errorDisplay_;
  TFolderBrowser folderBrowser_;
  std::shared_ptr<TReceiverLink> link_;
  // Set while a download thread of this window runs; the client serves one
  // request at a time.
  bool downloadRunning_ = false;
  int progressShift_ = 0;

  QString DownloadFolder;
  QString UnpackFolder;
  std::string ServerDateText;
  std::int32_t StoredUpdateBase = 0;
  bool UpdateAvailable = false;
  std::unique_ptr<TIniFile> SettingsFile;
  std::vector<std::string> PageLines;
  DOWNLOAD_DATA DownloadData;
};

}  // namespace kdt::app
