/*
 * Drives the Qt main window TForm1 through its controls. Each test gets a temporary folder holding
 * the settings file and a fake home, with HOME and KDT_UPDATE_SERVER pointed at test values. The
 * window it opens sends error messages into errors_ instead of dialogs. Tests check the design
 * layout and texts, tab order, Return handling, link clicks, how start-up loads updater.ini into
 * the list, folder and check boxes without writing, and how saving writes them back. They also
 * cover shortened drive roots, kept unrelated keys, and refused writes. TForm1Access sets and
 * reads the folders that only later commands fill.
 */
#include "app/MainWindow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/QtPrompt.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "tests/app/QtTestSupport.h"
#include "tests/support/TempDir.h"

namespace kdt::app {

// Reaches the window's private state, which only its commands of later work set.
class TForm1Access {
public:
  // Returns references, so a test can set a folder before saving and then read what the save left
  // there; this works only because TForm1 lets this class reach those members.
  static QString& DownloadFolder(TForm1& form) { return form.DownloadFolder; }
  static QString& UnpackFolder(TForm1& form) { return form.UnpackFolder; }
};

namespace {

namespace fs = std::filesystem;

// SetUp puts this address, with a trailing slash, into KDT_UPDATE_SERVER, and DesignUrl is built
// on it as the first list item of a new window.
constexpr const char* Server = "http://updates.test:8081";
constexpr const char* DesignUrl = "http://updates.test:8081/files/MAIN.zip";

// Reads the file's raw bytes, so a test can prove start-up left the file exactly as stored.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Lists file names only, to show that the window created no file in the test folder.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Collects the item texts in index order, so comparisons see both order and duplicates.
QStringList Items(const QComboBox& combo) {
  QStringList items;
  for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
  return items;
}

// Text in code page 1251, as the settings file holds it.
std::string Ansi(const QString& text) {
  // Goes through UTF-16, so the test stores the same code-page bytes that the window is expected
  // to decode.
  return platform::Utf16ToAnsi(text.toStdU16String());
}

// Records the pages the window asks the desktop to open.
class UrlRecorder : public QObject {
  Q_OBJECT

public:
  // Filled in call order, so the test checks both which pages opened and the order they opened in.
  QList<QUrl> opened;

public slots:
  // Named as a string in QDesktopServices::setUrlHandler; Q_OBJECT and the moc include at the end
  // of the file make it callable that way.
  void Open(const QUrl& url) { opened << url; }
};

class MainWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    // HOME points at an empty folder inside the test folder, so the folder shown when the file
    // names none is known in advance.
    fs::create_directory(Home());
    qputenv("HOME", QByteArray::fromStdString(Home().string()));
    qputenv("KDT_UPDATE_SERVER", QByteArray(Server) + "/");
  }
  void TearDown() override {
    // savedHome_ was captured when the fixture was built, before SetUp changed HOME.
    qputenv("HOME", savedHome_);
    qunsetenv("KDT_UPDATE_SERVER");
  }

  fs::path Home() const { return dir_.Path() / "home"; }
  fs::path SettingsPath() const { return dir_.Path() / "updater.ini"; }
  void StoreSettings(const std::string& text) const {
    std::ofstream(SettingsPath(), std::ios::binary) << text;
  }
  // Opens the same file separately, so checks read what was really written, not the window's own
  // state.
  TIniFile Settings() const { return TIniFile(dir_.Wide("updater.ini")); }

  std::unique_ptr<TForm1> Open() {
    // The first callback appends each message to errors_ instead of showing it; the second ignores
    // its widget and returns no string.
    return std::make_unique<TForm1>(
        dir_.Wide("updater.ini"), [this](QWidget*, const QString& message) { errors_ << message; },
        [](QWidget*) { return std::optional<QString>(); });
  }

  // The command as a user starts it, once an unpack has enabled the button.
  static void Save(TForm1& form) {
    // Button5 starts disabled, and click() does nothing on a disabled button, so it is enabled
    // first.
    form.Button5->setEnabled(true);
    form.Button5->click();
  }

  test::TempDir dir_;
  // Messages in the order reported; tests check both how many there are and what they say.
  QStringList errors_;

private:
  QByteArray savedHome_ = qgetenv("HOME");
};

TEST_F(MainWindowTest, WithoutSettingsFileTheWindowKeepsItsDesignStateAndWritesNothing) {
  const auto form = Open();
  EXPECT_TRUE(form->Edit1->text().isEmpty());
  EXPECT_TRUE(form->Button2->isEnabled());
  EXPECT_TRUE(form->Button4->isEnabled());
  EXPECT_FALSE(form->Button1->isEnabled());
  EXPECT_FALSE(form->Button3->isEnabled());
  EXPECT_FALSE(form->Button5->isEnabled());
  EXPECT_FALSE(form->CheckBox1->isChecked());
  EXPECT_FALSE(form->CheckBox2->isChecked());
  EXPECT_EQ(Items(*form->ComboBox1), QStringList{DesignUrl});
  EXPECT_EQ(form->ComboBox1->currentIndex(), 0);
  // Only the home folder made by SetUp exists, so no settings file was created.
  EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"home"});
  EXPECT_TRUE(errors_.isEmpty());
}

struct PlaceRow {
  // A null caption means the text is not checked, while an empty string means the text must be
  // empty.
  const char* name;
  QRect place;
  const char* caption;
};

TEST_F(MainWindowTest, TheWindowAndItsControlsHaveTheirDesignedPlacesAndTexts) {
  const auto form = Open();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Updater KDT 1.1"));
  EXPECT_EQ(form->minimumSize(), QSize(268, 268));
  EXPECT_EQ(form->maximumSize(), QSize(268, 268));
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(form->font().pixelSize(), 11);
  EXPECT_TRUE(QStringList({"Verdana", "DejaVu Sans"}).contains(QFontInfo(form->font()).family()));

  // Each place is in its parent's coordinates, so the buttons and the status panels count from
  // their own container's corner.
  const std::vector<PlaceRow> rows = {
      {"Image1", {0, 0, 268, 62}, ""},
      {"Label1", {101, -1, 165, 13}, nullptr},
      {"Panel1", {0, 65, 268, 86}, nullptr},
      {"Button2", {5, 2, 130, 25}, "Путь сохранения"},
      {"Button1", {5, 30, 130, 25}, "Загрузить базу"},
      {"Button4", {143, 2, 120, 25}, "Выход"},
      {"Button3", {143, 30, 120, 25}, "Распаковать базу"},
      {"Button5", {5, 58, 258, 25}, "Запомнить настройки"},
      {"CheckBox1", {5, 154, 265, 17}, "Удалить zip-архив после распаковки"},
      {"CheckBox2", {5, 171, 256, 17}, "Изменить пути загрузки и распаковки"},
      {"ComboBox1", {0, 190, 268, 21}, nullptr},
      {"Edit1", {1, 212, 266, 21}, ""},
      {"ProgressBar1", {0, 235, 268, 17}, nullptr},
      {"StatusBar1", {0, 254, 268, 14}, nullptr},
      {"StatusPanel0", {0, 0, 270, 14}, ""},
      {"StatusPanel1", {270, 0, 50, 14}, ""},
  };
  for (const PlaceRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Controls are looked up by object name, so each must keep its design name.
    const auto* control = form->findChild<QWidget*>(QString::fromLatin1(row.name));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), row.place);
    // isVisibleTo is relative to the form, so it works before the form is shown.
    EXPECT_TRUE(control->isVisibleTo(form.get()));
    if (row.caption != nullptr) {
      EXPECT_EQ(control->property("text").toString(), QString::fromUtf8(row.caption));
    }
  }
  EXPECT_EQ(form->Image1->pixmap().size(), QSize(268, 62));
  EXPECT_FALSE(form->Label1->text().isEmpty());
  EXPECT_TRUE(form->Edit1->isReadOnly());
  EXPECT_FALSE(form->ComboBox1->isEditable());
  EXPECT_EQ(form->ProgressBar1->minimum(), 0);
  EXPECT_EQ(form->ProgressBar1->maximum(), 100);
  EXPECT_EQ(form->ProgressBar1->value(), 0);
}

TEST_F(MainWindowTest, TabWalksTheFolderTheURLsTheButtonsAndTheOptionsInDesignOrder) {
  const auto form = Open();
  const std::vector<QWidget*> expected = {form->Edit1,   form->ComboBox1, form->Button2,
                                          form->Button1, form->Button4,   form->Button3,
                                          form->Button5, form->CheckBox1, form->CheckBox2};
  std::vector<QWidget*> walked;
  // Follows the circular focus chain from Edit1, keeping widgets that accept Tab, until as many
  // have been collected as expected; a chain with fewer such widgets would repeat some and fail
  // the comparison.
  for (QWidget* next = form->Edit1; walked.size() < expected.size();
       next = next->nextInFocusChain()) {
    if (next->focusPolicy() & Qt::TabFocus) walked.push_back(next);
  }
  EXPECT_EQ(walked, expected);
  // The window starts with Edit1 focused.
  EXPECT_EQ(form->focusWidget(), form->Edit1);
}

TEST_F(MainWindowTest, TheArchiveComponentHasItsDesignValuesAndAsksInQtDialogs) {
  const auto form = Open();
  // A reference to the window's own component, so its design values are checked where the window
  // keeps them.
  const TZipArchiver& archiver = form->ZipArchiver1;
  EXPECT_EQ(archiver.Name(), "ZipArchiver1");
  EXPECT_EQ(archiver.Zip64Mode(), zmDisabled);
  EXPECT_FALSE(archiver.ExtractCorruptedFiles());
  EXPECT_EQ(archiver.CompressionLevel(), clFastest);
  EXPECT_EQ(archiver.CompressionMode(), 1);
  EXPECT_EQ(archiver.SpanningMode(), smNone);
  EXPECT_FALSE(archiver.SpanningOptions().AdvancedNaming);
  EXPECT_EQ(archiver.SpanningOptions().VolumeSize, vsAutoDetect);
  EXPECT_TRUE(archiver.Options().FlushBuffers);
  EXPECT_TRUE(archiver.Options().OEMFileNames);
  EXPECT_FALSE(archiver.InMemory());
  EXPECT_FALSE(archiver.UnicodeFilenames());
  EXPECT_EQ(archiver.EncryptionMethod(), caPkzipClassic);
  EXPECT_NE(dynamic_cast<TQtPrompt*>(&archiver.Prompt()), nullptr);
}

struct StartRow {
  // One start-up case: the stored file text, then the folder, list items and check-box states
  // expected afterwards; unpackEnabled is the expected state of Button3.
  const char* sentence;
  std::string settings;
  QString folder;
  QStringList urls;
  bool deleteArchive;
  bool selectDirectory;
  bool unpackEnabled;
};

TEST_F(MainWindowTest, StartUpLoadsTheSettingsFileIntoTheControlsAndOnlyReadsIt) {
  // The home folder with native separators is what Edit1 shows when the file names no download
  // folder.
  const QString home = QDir::toNativeSeparators(QString::fromStdString(Home().string()));
  // A folder with a non-ASCII name holding a main.zip, used to show that a stored folder is
  // decoded from code page 1251 and that an archive there enables unpacking.
  const fs::path cyrillic = dir_.Path() / "загрузка";
  fs::create_directory(cyrillic);
  std::ofstream(cyrillic / "main.zip") << "PK";
  const QString stored = QString::fromStdString(cyrillic.string());

  // Once a settings file exists, missing options read as checked. The design URL stays first, and
  // stored URLs follow unless one matches an existing item ignoring letter case. URLCount decides
  // how many URLn keys are read, and a missing key gives "0".
  const std::vector<StartRow> rows = {
      {"a file with none of the keys gives the home folder, both options and the design URL",
       "; kept by hand\r\n[Other]\r\nKey=1\r\n",
       home,
       {DesignUrl},
       true,
       true,
       false},
      {"a file holding only UpdateBase counts as a settings file",
       "[Settings]\r\nUpdateBase=44000\r\n",
       home,
       {DesignUrl},
       true,
       true,
       false},
      {"URLCount 2 with only URL1 adds that URL and the default \"0\"",
       "[URLDownload]\r\nURLCount=2\r\nURL1=http://mirror.test/files/MAIN.zip\r\n",
       home,
       {DesignUrl, "http://mirror.test/files/MAIN.zip", "0"},
       true,
       true,
       false},
      {"a URL equal to one in the list but for letter case is not added twice",
       "[URLDownload]\r\nURLCount=3\r\nURL1=HTTP://UPDATES.TEST:8081/FILES/main.zip\r\n"
       "URL2=http://mirror.test/a.zip\r\nURL3=http://MIRROR.test/A.zip\r\n",
       home,
       {DesignUrl, "http://mirror.test/a.zip"},
       true,
       true,
       false},
      {"a count below 1 reads no URL",
       "[URLDownload]\r\nURLCount=-1\r\nURL1=http://x.test/\r\n",
       home,
       {DesignUrl},
       true,
       true,
       false},
      {"options stored as 0 leave the check boxes clear",
       "[Settings]\r\nDeleteArchive=0\r\nSelectDirectory=0\r\n",
       home,
       {DesignUrl},
       false,
       false,
       false},
      {"a stored folder in code page 1251 shows, and its main.zip enables unpacking",
       "[PathDownloadUnpack]\r\nPathDownload=" + Ansi(stored) + "\r\n",
       stored,
       {DesignUrl},
       true,
       true,
       true},
  };
  for (const StartRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    StoreSettings(row.settings);
    const auto form = Open();
    EXPECT_EQ(form->Edit1->text(), row.folder);
    // Every loaded file enables Button1, and Button5 stays off after start-up.
    EXPECT_TRUE(form->Button1->isEnabled());
    EXPECT_EQ(form->Button3->isEnabled(), row.unpackEnabled);
    EXPECT_FALSE(form->Button5->isEnabled());
    EXPECT_EQ(Items(*form->ComboBox1), row.urls);
    EXPECT_EQ(form->ComboBox1->currentIndex(), 0);
    EXPECT_EQ(form->CheckBox1->isChecked(), row.deleteArchive);
    EXPECT_EQ(form->CheckBox2->isChecked(), row.selectDirectory);
    // The bytes are unchanged, so start-up only read the file.
    EXPECT_EQ(Contents(SettingsPath()), row.settings);
  }
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(MainWindowTest, ExitClosesTheWindow) {
  const auto form = Open();
  form->show();
  // Waits until the window is really on screen, so closing it changes visible state.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  form->Button4->click();
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindowTest, EnterRunsTheFolderChoiceUnlessAnotherButtonHasTheFocus) {
  const auto form = Open();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  // Counts Button2's clicks; Return pressed in the line edit, combo box or check box must each add
  // one.
  const QSignalSpy folderChoice(form->Button2, &QPushButton::clicked);
  for (QWidget* focused : std::vector<QWidget*>{form->Edit1, form->ComboBox1, form->CheckBox1}) {
    SCOPED_TRACE(focused->objectName().toStdString());
    const auto before = folderChoice.count();
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key_Return);
    EXPECT_EQ(folderChoice.count(), before + 1);
  }
  // Return on the focused Exit button presses that button instead: the count stays at 3 and the
  // window closes.
  QTest::keyClick(form->Button4, Qt::Key_Return);
  EXPECT_EQ(folderChoice.count(), 3);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindowTest, TheLogoAndTheAuthorLabelOpenTheirPages) {
  UrlRecorder recorder;
  // Routes https links to the recorder instead of a browser; the handler is removed right after
  // the two clicks.
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "Open");
  const auto form = Open();
  // The point lies inside the logo's 268x62 picture.
  QTest::mouseClick(form->Image1, Qt::LeftButton, {}, QPoint(60, 40));
  QTest::mouseClick(form->Label1, Qt::LeftButton);
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl(QString::fromLatin1(TForm1::ForumUrl)),
                                          QUrl(QString::fromLatin1(TForm1::AuthorUrl))}));
}

TEST_F(MainWindowTest, SaveSettingsWritesTheListTheFoldersAndTheOptions) {
  StoreSettings(
      "[URLDownload]\r\nURLCount=2\r\nURL1=http://a.test/1.zip\r\nURL2=http://b.test/2.zip\r\n"
      "URL5=http://old.test/5.zip\r\n[PathDownloadUnpack]\r\nPathDownload=E:\\\r\n"
      "[Settings]\r\nUpdateBase=44000\r\nDeleteArchive=0\r\nSelectDirectory=1\r\n");
  const auto form = Open();
  // Set directly, because only an unpack command would fill this folder.
  TForm1Access::UnpackFolder(*form) = QStringLiteral("F:\\");
  form->CheckBox1->setChecked(true);
  form->CheckBox2->setChecked(false);
  Save(*form);

  const TIniFile settings = Settings();
  // The three list items are written as URL1 to URL3 with URLCount 3, the design URL first; URL5,
  // above the new count, stays in the file, and UpdateBase keeps its stored value.
  EXPECT_EQ(settings.ReadInteger("URLDownload", "URLCount", 0), 3);
  EXPECT_EQ(settings.ReadString("URLDownload", "URL1", ""), DesignUrl);
  EXPECT_EQ(settings.ReadString("URLDownload", "URL2", ""), "http://a.test/1.zip");
  EXPECT_EQ(settings.ReadString("URLDownload", "URL3", ""), "http://b.test/2.zip");
  EXPECT_EQ(settings.ReadString("URLDownload", "URL5", ""), "http://old.test/5.zip");
  EXPECT_EQ(settings.ReadString("PathDownloadUnpack", "PathDownload", ""), "E:");
  EXPECT_EQ(settings.ReadString("PathDownloadUnpack", "PathUnpack", ""), "F:");
  EXPECT_EQ(settings.ReadString("Settings", "DeleteArchive", ""), "1");
  EXPECT_EQ(settings.ReadString("Settings", "SelectDirectory", ""), "0");
  EXPECT_EQ(settings.ReadInteger("Settings", "UpdateBase", 0), 44000);
  EXPECT_EQ(TForm1Access::DownloadFolder(*form), QStringLiteral("E:"));
  EXPECT_EQ(TForm1Access::UnpackFolder(*form), QStringLiteral("F:"));
  EXPECT_EQ(form->Edit1->text(), QStringLiteral("E:\\"));
  EXPECT_TRUE(errors_.isEmpty());
}

struct FolderRow {
  const char* sentence;
  QString folder;
  std::string stored;
};

TEST_F(MainWindowTest, SaveSettingsShortensOnlyAWindowsDriveRoot) {
  // Only the drive-root form is cut: /ab also has three characters but keeps them, and an empty
  // folder is still written as an empty value, not left to the default.
  const std::vector<FolderRow> rows = {
      {"a drive root loses its backslash", QStringLiteral("D:\\"), "D:"},
      {"a folder below a drive stays as it is", QStringLiteral("C:\\Data"), "C:\\Data"},
      {"a drive without backslash stays as it is", QStringLiteral("C:"), "C:"},
      {"a POSIX folder of three characters stays as it is", QStringLiteral("/ab"), "/ab"},
      {"a Cyrillic folder is stored in code page 1251", QStringLiteral("/данные"),
       "/\xe4\xe0\xed\xed\xfb\xe5"},
      {"no folder stays empty", QString(), ""},
  };
  for (const FolderRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    const auto form = Open();
    TForm1Access::DownloadFolder(*form) = row.folder;
    TForm1Access::UnpackFolder(*form) = row.folder;
    Save(*form);
    EXPECT_EQ(Settings().ReadString("PathDownloadUnpack", "PathDownload", "?"), row.stored);
    EXPECT_EQ(Settings().ReadString("PathDownloadUnpack", "PathUnpack", "?"), row.stored);
  }
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(MainWindowTest, ARefusedWriteIsShownAndTheWindowStaysUsable) {
  const std::string before = "[Settings]\r\nUpdateBase=44000\r\n";
  StoreSettings(before);
  const auto form = Open();
  // With owner read only, the save must fail with exactly one message that names the file, and the
  // bytes must stay as they were.
  fs::permissions(SettingsPath(), fs::perms::owner_read);
  Save(*form);
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].startsWith(QStringLiteral("Cannot write to file ")));
  EXPECT_TRUE(errors_[0].contains(QStringLiteral("updater.ini")));
  EXPECT_EQ(Contents(SettingsPath()), before);

  // With write permission back, the same window saves without another error; URLCount 1 is the
  // lone design URL.
  fs::permissions(SettingsPath(), fs::perms::owner_read | fs::perms::owner_write);
  Save(*form);
  EXPECT_EQ(errors_.size(), 1);
  EXPECT_EQ(Settings().ReadInteger("URLDownload", "URLCount", 0), 1);
}

TEST_F(MainWindowTest, TextOutsideCodePage1251IsRefusedBeforeAnythingIsWritten) {
  const auto form = Open();
  // The folder holds characters outside code page 1251; the message must name both the folder and
  // the code page.
  TForm1Access::DownloadFolder(*form) = QStringLiteral("/srv/データ");
  Save(*form);
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].contains(QStringLiteral("/srv/データ")));
  EXPECT_TRUE(errors_[0].contains(QStringLiteral("1251")));
  // The check happens before any write, so the settings file is not even created.
  EXPECT_FALSE(fs::exists(SettingsPath()));
}

}  // namespace
}  // namespace kdt::app

#include "MainWindowTest.moc"
