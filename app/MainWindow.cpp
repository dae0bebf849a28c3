/*
 * Builds the updater's fixed-size window control by control at set coordinates and runs each user
 * action through Run, which hands it to RunCommand with the window's error display. FormCreate
 * loads the URLs, the folders and the check boxes from the INI file. ChooseDownloadFolder sets
 * DownloadFolder. Button1Click compares the date on the server page with the stored UpdateBase,
 * stores the newer day and starts the download thread through IdHTTP1, whose progress calls drive
 * the bar until DownloadEnded. Button3Click extracts main.zip with ZipArchiver1, and SaveSettings
 * writes everything back. Button1, Button3 and Button5 start disabled and are enabled as each of
 * these steps succeeds.
 */
#include "app/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>

#include "app/QtPrompt.h"
#include "app/UpdatePage.h"
#include "app/UpdateServer.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/MemoryStream.h"
#include "platform/PathNames.h"

// The window's pictures live in a static library, whose resources register
// only when asked; this must be called from the global namespace.
static void InitWindowResources() {
  // The static flag makes Q_INIT_RESOURCE run once, however many windows are made.
  static const bool registered = [] {
    Q_INIT_RESOURCE(resources);
    return true;
  }();
  static_cast<void>(registered);
}

namespace kdt::app {
namespace {

// Both width and height; every rectangle below is laid out for it.
constexpr int ClientSize = 268;

// A start-up guard: every URL key is read afresh from the file, and a damaged
// count must not keep the window from opening.
constexpr std::int32_t MaxUrlCount = 1000;

constexpr const char* UpdatePagePath = "/kdtfiles.htm";

// The INI sections of the settings file.
constexpr const char* SectionUrls = "URLDownload";
constexpr const char* SectionPaths = "PathDownloadUnpack";
constexpr const char* SectionSettings = "Settings";

// UrlKey(3) gives "URL3"; the numbers start at 1.
std::string UrlKey(std::int32_t number) {
  return "URL" + std::to_string(number);
}

// Settings text is 8-bit ANSI; ToSettingsText converts the other way.
QString FromSettingsText(const std::string& bytes) {
  return QString::fromStdU16String(platform::AnsiToUtf16(bytes));
}

// The folders that stand for a drive of Windows where there are no drives.
QString DefaultDownloadFolder() {
#ifdef _WIN32
  return QStringLiteral("C:\\");
#else
  // Elsewhere, the home folder with native separators.
  return QDir::toNativeSeparators(QDir::homePath());
#endif
}

QString DefaultUnpackFolder() {
#ifdef _WIN32
  return QStringLiteral("C:");
#else
  return DefaultDownloadFolder();
#endif
}

// "D:\" becomes "D:"; every other folder stays as it is.
QString ShortenDriveRoot(const QString& folder) {
  // Only an ASCII letter counts: "d:\" gives "d:", while "D:\x" and "/home" stay as they are.
  const bool driveRoot = folder.size() == 3 && folder[0].isLetter() && folder[0].unicode() < 0x80 &&
                         folder[1] == QLatin1Char(':') && folder[2] == QLatin1Char('\\');
  return driveRoot ? folder.left(2) : folder;
}

enum class BevelEdge { Top, Bottom };

// A bevel drawn as a single sunken line along one edge of its place.
QFrame* MakeBevel(QWidget* parent, const char* name, QRect place, BevelEdge edge) {
  constexpr int LineHeight = 2;
  auto* bevel = new QFrame(parent);
  bevel->setObjectName(QString::fromLatin1(name));
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  const int top = edge == BevelEdge::Top ? place.top() : place.bottom() + 1 - LineHeight;
  bevel->setGeometry(place.left(), top, place.width(), LineHeight);
  return bevel;
}

template <typename Control>
Control* Make(QWidget* parent, const char* name, QRect place) {
  auto* control = new Control(parent);
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(place);
  return control;
}

QPushButton* MakeButton(QWidget* parent, const char* name, QRect place, const char* caption) {
  auto* button = Make<QPushButton>(parent, name, place);
  button->setText(QString::fromUtf8(caption));
  // A focused button takes Enter, as the default button does otherwise.
  button->setAutoDefault(true);
  return button;
}

}  // namespace

// link_ exists before IdHTTP1 is made, because the client takes the link and reaches the window
// through it. Controls come first, then the design values, then FormCreate through Run, so a
// settings error goes to the error display. The flags leave out a maximize button, to suit the
// fixed size.
TForm1::TForm1(std::u16string settingsFileName, TErrorDisplay errorDisplay,
               TFolderBrowser folderBrowser, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      settingsFileName_(std::move(settingsFileName)),
      errorDisplay_(std::move(errorDisplay)),
      folderBrowser_(std::move(folderBrowser)),
      link_(std::make_shared<TReceiverLink>(*this, static_cast<TDownloadReceiver&>(*this))) {
  IdHTTP1 = std::make_shared<TLinkedHttpClient>(link_);
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromUtf8(ApplicationTitle));
  QFont font;
  font.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  setFont(font);
  setFixedSize(ClientSize, ClientSize);
  // Centers the window on the primary screen's free area; without a screen it stays where it is.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }

  InitWindowResources();
  CreateControls();
  SetDesignValues();
  Run(&TForm1::FormCreate);
}

// A download thread that still runs keeps its client and the link, but no
// longer reaches the window.
TForm1::~TForm1() {
  link_->Disconnect();
}

void TForm1::CreateControls() {
  // The event filter turns a left-button release on Image1 or Label1 into a click.
  Image1 = Make<QLabel>(this, "Image1", {0, 0, 268, 62});
  Image1->setPixmap(QPixmap(QStringLiteral(":/logo.png")));
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setCursor(Qt::PointingHandCursor);
  Image1->installEventFilter(this);

  // Made after Image1, so it stacks above the logo's top-right corner.
  Label1 = Make<QLabel>(this, "Label1", {101, -1, 165, 13});
  Label1->setText(QStringLiteral("Автор: команда KDT"));
  Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont bold = font();
  bold.setBold(true);
  Label1->setFont(bold);
  QPalette labelColours = Label1->palette();
  labelColours.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
  labelColours.setColor(QPalette::Window, QColor(0xFF, 0xFB, 0xF0));
  Label1->setPalette(labelColours);
  Label1->setAutoFillBackground(true);
  Label1->setCursor(Qt::PointingHandCursor);
  Label1->installEventFilter(this);

  Bevel2 = MakeBevel(this, "Bevel2", {0, 62, 268, 3}, BevelEdge::Bottom);

  // The buttons' rectangles are relative to Panel1.
  Panel1 = Make<QWidget>(this, "Panel1", {0, 65, 268, 86});
  Button2 = MakeButton(Panel1, "Button2", {5, 2, 130, 25}, "Путь сохранения");
  // keyPressEvent also sends Enter to Button2.
  Button2->setDefault(true);
  Button1 = MakeButton(Panel1, "Button1", {5, 30, 130, 25}, "Загрузить базу");
  Button4 = MakeButton(Panel1, "Button4", {143, 2, 120, 25}, "Выход");
  Button3 = MakeButton(Panel1, "Button3", {143, 30, 120, 25}, "Распаковать базу");
  Button5 = MakeButton(Panel1, "Button5", {5, 58, 258, 25}, "Запомнить настройки");

  Bevel3 = MakeBevel(this, "Bevel3", {0, 151, 268, 9}, BevelEdge::Top);
  CheckBox1 = Make<QCheckBox>(this, "CheckBox1", {5, 154, 265, 17});
  CheckBox1->setText(QStringLiteral("Удалить zip-архив после распаковки"));
  CheckBox2 = Make<QCheckBox>(this, "CheckBox2", {5, 171, 256, 17});
  CheckBox2->setText(QStringLiteral("Изменить пути загрузки и распаковки"));
  Bevel4 = MakeBevel(this, "Bevel4", {0, 185, 268, 5}, BevelEdge::Bottom);

  ComboBox1 = Make<QComboBox>(this, "ComboBox1", {0, 190, 268, 21});
  // The first item is always the built-in archive URL; FormCreate appends stored URLs that differ
  // from the listed ones.
  ComboBox1->addItem(QString::fromStdString(UpdateServer() + "/files/MAIN.zip"));
  ComboBox1->setCurrentIndex(0);

  Edit1 = Make<QLineEdit>(this, "Edit1", {1, 212, 266, 21});
  // Shows the download folder; ChooseDownloadFolder fills it and enables Button1 from its text.
  Edit1->setReadOnly(true);
  QPalette editColours = Edit1->palette();
  editColours.setColor(QPalette::Base, QColor(0xE3, 0xE3, 0xE3));
  Edit1->setPalette(editColours);

  ProgressBar1 = Make<QProgressBar>(this, "ProgressBar1", {0, 235, 268, 17});
  // This range holds until IdHTTP1WorkBegin sets the download's length.
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  Bevel1 = MakeBevel(this, "Bevel1", {0, 252, 268, 2}, BevelEdge::Bottom);

  StatusBar1 = Make<QStatusBar>(this, "StatusBar1", {0, 254, 268, 14});
  StatusBar1->setSizeGripEnabled(false);
  // Placed by hand: the bar's own layout would squeeze panel 0, which is wider than the window.
  constexpr std::array<int, 2> PanelWidths{270, 50};
  constexpr std::array<const char*, 2> PanelNames{"StatusPanel0", "StatusPanel1"};
  int panelLeft = 0;
  // Each panel starts where the previous one ends, at 0 and then 270.
  for (std::size_t i = 0; i < StatusPanels.size(); ++i) {
    StatusPanels[i] = Make<QLabel>(StatusBar1, PanelNames[i], {panelLeft, 0, PanelWidths[i], 14});
    StatusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panelLeft += PanelWidths[i];
  }

  // The chain starts at Edit1, which also takes the first focus.
  setTabOrder(Edit1, ComboBox1);
  setTabOrder(ComboBox1, Button2);
  setTabOrder(Button2, Button1);
  setTabOrder(Button1, Button4);
  setTabOrder(Button4, Button3);
  setTabOrder(Button3, Button5);
  setTabOrder(Button5, CheckBox1);
  setTabOrder(CheckBox1, CheckBox2);
  Edit1->setFocus();

  ConnectClick(Button1, &TForm1::Button1Click);
  ConnectClick(Button2, &TForm1::Button2Click);
  ConnectClick(Button3, &TForm1::Button3Click);
  ConnectClick(Button4, &TForm1::Button4Click);
  ConnectClick(Button5, &TForm1::Button5Click);
}

void TForm1::SetDesignValues() {
  // Button1 waits for a download folder, Button3 for an archive on disk or a delivered download,
  // and Button5 for an unpack folder.
  Button1->setEnabled(false);
  Button3->setEnabled(false);
  Button5->setEnabled(false);

  ZipArchiver1.SetExtractCorruptedFiles(false);
  ZipArchiver1.SetCompressionLevel(clFastest);
  ZipArchiver1.SetCompressionMode(1);
  ZipArchiver1.SetSpanningMode(smNone);
  ZipArchiver1.SpanningOptions().AdvancedNaming = false;
  ZipArchiver1.SpanningOptions().VolumeSize = vsAutoDetect;
  ZipArchiver1.Options().FlushBuffers = true;
  ZipArchiver1.Options().OEMFileNames = true;
  ZipArchiver1.SetInMemory(false);
  ZipArchiver1.SetZip64Mode(zmDisabled);
  ZipArchiver1.SetUnicodeFilenames(false);
  ZipArchiver1.SetEncryptionMethod(caPkzipClassic);
  // The archiver shares a TQtPrompt tied to this window.
  ZipArchiver1.SetPrompt(std::make_shared<TQtPrompt>(this));
}

void TForm1::Run(void (TForm1::*handler)()) {
  // Clicks, filtered mouse clicks and FormCreate all pass through here.
  RunCommand(errorDisplay_, this, [this, handler] { (this->*handler)(); });
}

void TForm1::ConnectClick(QPushButton* button, void (TForm1::*handler)()) {
  // With this window as context, Qt drops the connection when the window is destroyed.
  connect(button, &QPushButton::clicked, this, [this, handler] { Run(handler); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    const auto* widget = qobject_cast<const QWidget*>(watched);
    // The release must fall inside the widget, so pressing and dragging off it cancels the click.
    // The event still goes on to the base class.
    const bool clicked = mouse->button() == Qt::LeftButton && widget != nullptr &&
                         widget->rect().contains(mouse->position().toPoint());
    if (clicked && watched == Image1) Run(&TForm1::Image1Click);
    if (clicked && watched == Label1) Run(&TForm1::Label1Click);
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Enter anywhere in the window clicks Button2 while it is enabled.
  if (enter && Button2->isEnabled()) {
    Button2->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TForm1::FormCreate() {
  PageLines.clear();
  // Without a settings file, no folder is chosen, both boxes stay unchecked and only the built-in
  // URL is listed.
  if (!platform::FileExists(settingsFileName_)) return;
  SettingsFile = std::make_unique<TIniFile>(settingsFileName_);
  // Runs while CheckBox2 is still unchecked, so the stored PathDownload is used without asking.
  ChooseDownloadFolder();
  if (platform::FileExists(ArchiveFileName().toStdU16String())) Button3->setEnabled(true);

  const std::int32_t urlCount =
      std::min(SettingsFile->ReadInteger(SectionUrls, "URLCount", 0), MaxUrlCount);
  for (std::int32_t i = 1; i <= urlCount; ++i) {
    // A missing URL key reads "0" and is listed as such. MatchFixedString ignores case, so URLs
    // that differ only in case are listed once.
    const QString url = FromSettingsText(SettingsFile->ReadString(SectionUrls, UrlKey(i), "0"));
    if (ComboBox1->findText(url, Qt::MatchFixedString) < 0) ComboBox1->addItem(url);
  }
  ComboBox1->setCurrentIndex(0);

  // Both default to true, so a file without these keys checks both boxes.
  if (SettingsFile->ReadBool(SectionSettings, "DeleteArchive", true)) CheckBox1->setChecked(true);
  if (SettingsFile->ReadBool(SectionSettings, "SelectDirectory", true)) {
    CheckBox2->setChecked(true);
  }
}

TIniFile& TForm1::Settings() {
  // Creates the file object when FormCreate found no settings file.
  if (!SettingsFile) SettingsFile = std::make_unique<TIniFile>(settingsFileName_);
  return *SettingsFile;
}

QString TForm1::StoredFolder(const char* key, const QString& fallback) {
  // No value holds a line break, so this default tells a missing key from a stored one
  // and the home folder need not pass through code page 1251.
  constexpr const char* Missing = "\n";
  const std::string stored = Settings().ReadString(SectionPaths, key, Missing);
  // A stored empty value comes back empty rather than as the fallback.
  return stored == Missing ? fallback : FromSettingsText(stored);
}

QString TForm1::ArchiveFileName() const {
  return DownloadFolder + QChar(platform::PathDelimiter) + QStringLiteral("main.zip");
}

std::string TForm1::ToSettingsText(const QString& text) const {
  // Round-trips the text through the ANSI code page; any character that changes cannot be stored,
  // and the throw comes before anything is written.
  const std::u16string wide = text.toStdU16String();
  std::string bytes = platform::Utf16ToAnsi(wide);
  if (platform::AnsiToUtf16(bytes) != wide) {
    throw EIniWriteError(settingsFileName_,
                         platform::Format("the text \"%s\" has characters that code page 1251 "
                                          "cannot hold",
                                          {wide}));
  }
  return bytes;
}

bool TForm1::CheckForUpdate() {
  // The page is fetched synchronously; the scope guard clears PageLines on every exit, even on an
  // exception, while ServerDateText is kept.
  SettingsFile = std::make_unique<TIniFile>(settingsFileName_);
  platform::TMemoryStream page;
  IdHTTP1->Get(UpdateServer() + UpdatePagePath, page);
  PageLines = SplitPageLines(
      {reinterpret_cast<const char*>(page.Memory()), static_cast<std::size_t>(page.Size())});
  const auto clearLines = qScopeGuard([this] { PageLines.clear(); });
  ServerDateText = PageDateText(PageLines);

  StoredUpdateBase = SettingsFile->ReadInteger(SectionSettings, "UpdateBase", 1);
  // StrToDateTime throws EConvertError for a date it cannot read, and that ends the check before
  // UpdateBase changes.
  const std::int32_t day =
      DayNumber(StrToDateTime(ServerDateText, RegionalSettings, CurrentYear()));
  if (!IsNewerDatabase(day, StoredUpdateBase)) {
    UpdateAvailable = false;
    return false;
  }
  // Stored before the download starts: a failed download is not offered again.
  SettingsFile->WriteInteger(SectionSettings, "UpdateBase", day);
  UpdateAvailable = true;
  return true;
}

void TForm1::Button1Click() {
  // The check would need the one client the running download holds.
  if (downloadRunning_) {
    ShowMessage(QStringLiteral("Загрузка базы уже идёт. Дождитесь её окончания"));
    return;
  }
  // Refused before the check, which would store the new day for a download that cannot start.
  if (DownloadFolder.isEmpty()) {
    throw platform::Exception("Папка загрузки не выбрана: выберите её кнопкой «Путь сохранения»");
  }
  // next is built before the check and becomes DownloadData only after it passes, so a refused
  // attempt leaves the previous data.
  DOWNLOAD_DATA next;
  SetDownloadUrl(next, platform::Utf16ToAnsi(ComboBox1->currentText().toStdU16String()));
  next.Folder = DownloadFolder.toStdU16String();

  if (!CheckForUpdate()) {
    ShowMessage(QStringLiteral("Обновлений на данный момент нет"));
    return;
  }
  DownloadData = std::move(next);
  try {
    // If the thread cannot be created, downloadRunning_ stays false.
    StartDownloadThread(IdHTTP1, DownloadData);
  } catch (const std::system_error&) {
    QMessageBox(QMessageBox::NoIcon, QString::fromUtf8(ApplicationTitle),
                QStringLiteral("Error. Can't create thread."), QMessageBox::Ok, this)
        .exec();
    return;
  }
  downloadRunning_ = true;
}

void TForm1::IdHTTP1WorkBegin(TWorkMode mode, std::int64_t expected) {
  if (mode != TWorkMode::wmRead) return;
  // Shifts until the length fits in an int: for 5,000,000,000 bytes, a shift of 1 still gives more
  // than 2,147,483,647, so the shift becomes 2 (1,250,000,000). Later counts are shifted the same
  // way.
  progressShift_ = 0;
  while ((expected >> progressShift_) > std::numeric_limits<int>::max()) ++progressShift_;
  // Without an announced length the range 0 to 0 makes a busy bar.
  ProgressBar1->setRange(0, ProgressValue(expected));
}

void TForm1::IdHTTP1Work(TWorkMode mode, std::int64_t count) {
  // Only read progress moves the bar.
  if (mode == TWorkMode::wmRead) ProgressBar1->setValue(ProgressValue(count));
}

void TForm1::IdHTTP1WorkEnd(TWorkMode) {
  if (ProgressBar1->maximum() != 0) return;
  // A busy bar stops full.
  const int end = std::max(ProgressBar1->value(), 1);
  ProgressBar1->setRange(0, end);
  ProgressBar1->setValue(end);
}

int TForm1::ProgressValue(std::int64_t count) const {
  // A negative count shows as 0.
  return static_cast<int>(
      std::clamp<std::int64_t>(count >> progressShift_, 0, std::numeric_limits<int>::max()));
}

void TForm1::DownloadEnded(const TDownloadResult& result) {
  // Cleared first, so Button1 can start another download. Button3 is enabled only for a delivered
  // file that the check found newer.
  downloadRunning_ = false;
  if (result.Delivered && UpdateAvailable) {
    StatusPanels[0]->setText(QStringLiteral("Файл скачан"));
    Button3->setEnabled(true);
  }
  if (!result.Warning.empty()) {
    // Without an owner and without blocking the window; it deletes itself when
    // closed and does not keep the program running.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Ошибка"),
                                QString::fromStdString(result.Warning), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->setWindowModality(Qt::NonModal);
    box->show();
  }
  // Emitted after the window has been updated.
  emit DownloadDone();
}

void TForm1::ShowMessage(const QString& text) {
  // Modal: the handler waits here until the box is closed.
  QMessageBox(QMessageBox::Information, QStringLiteral("Сообщение"), text, QMessageBox::Ok, this)
      .exec();
}

void TForm1::Button2Click() {
  ChooseDownloadFolder();
}

void TForm1::ChooseDownloadFolder() {
  // show also keeps DownloadData.Folder in step with the edit.
  const auto show = [this] {
    DownloadData.Folder = DownloadFolder.toStdU16String();
    Edit1->setText(DownloadFolder);
  };
  if (platform::FileExists(settingsFileName_)) {
    // With CheckBox2 checked, a cancelled dialog empties the folder.
    DownloadFolder = CheckBox2->isChecked() ? folderBrowser_(this).value_or(QString())
                                            : StoredFolder("PathDownload", DefaultDownloadFolder());
    show();
  } else {
    DownloadFolder.clear();
    // Without a settings file, a cancelled dialog leaves the folder empty and the edit unchanged.
    if (const std::optional<QString> chosen = folderBrowser_(this)) {
      DownloadFolder = *chosen;
      show();
    }
  }
  // Button1 is enabled here but never disabled; Button1Click refuses an empty folder itself.
  if (!Edit1->text().isEmpty()) Button1->setEnabled(true);
}

void TForm1::Button3Click() {
  bool unpack = true;
  // Both folders come from the file, with DefaultUnpackFolder as the fallback for each. Because
  // ArchiveFileName uses DownloadFolder, this also chooses which archive is extracted.
  if (platform::FileExists(settingsFileName_) && !CheckBox2->isChecked()) {
    DownloadFolder = StoredFolder("PathDownload", DefaultUnpackFolder());
    UnpackFolder = StoredFolder("PathUnpack", DefaultUnpackFolder());
  } else {
    const std::optional<QString> chosen = folderBrowser_(this);
    UnpackFolder = chosen.value_or(QString());
    // A cancelled dialog leaves the unpack folder empty and unpacks nothing.
    unpack = chosen.has_value();
  }
  if (unpack) {
    if (!Extract()) {
      // The archive is all the user has of the items that did not come out.
      StatusPanels[0]->setText(
          QStringLiteral("Архив распакован с ошибками, файл main.zip сохранён"));
    } else if (CheckBox1->isChecked()) {
      // The archive is deleted only after a complete extraction and only if CheckBox1 asks for it.
      platform::DeleteFile(ArchiveFileName().toStdU16String());
      StatusPanels[0]->setText(QStringLiteral("Архив распакован, файл main.zip удалён"));
      Button3->setEnabled(false);
    } else {
      StatusPanels[0]->setText(QStringLiteral("Архив распакован"));
    }
  }
  if (!UnpackFolder.isEmpty()) Button5->setEnabled(true);
}

bool TForm1::Extract() {
  ZipArchiver1.SetFileName(ArchiveFileName().toStdU16String());
  ZipArchiver1.OpenArchive(0);
  ZipArchiver1.SetBaseDir(UnpackFolder.toStdU16String());
  ZipArchiver1.ExtractFiles(u"*.*", AnyItemAttributes, u"");
  // Complete means no item failed and no cancel was requested.
  const bool complete = ZipArchiver1.ItemFailures() == 0 && !ZipArchiver1.CancelRequested();
  ZipArchiver1.CloseArchive();
  return complete;
}

void TForm1::Button4Click() {
  close();
}

void TForm1::Button5Click() {
  SaveSettings();
}

void TForm1::Image1Click() {
  // Both links open in the desktop's default handler.
  QDesktopServices::openUrl(QUrl(QString::fromLatin1(ForumUrl)));
}

void TForm1::Label1Click() {
  QDesktopServices::openUrl(QUrl(QString::fromLatin1(AuthorUrl)));
}

void TForm1::SaveSettings() {
  // Each write rewrites the whole file, so a write that fails leaves the earlier ones in place.
  // URL keys above the new count stay in the file, but URLCount bounds what FormCreate reads.
  SettingsFile = std::make_unique<TIniFile>(settingsFileName_);
  // Every text is converted before the first write, so refused text leaves the file untouched.
  std::vector<std::string> urls;
  for (int i = 0; i < ComboBox1->count(); ++i)
    urls.push_back(ToSettingsText(ComboBox1->itemText(i)));
  // The shortened forms are also kept in the members.
  DownloadFolder = ShortenDriveRoot(DownloadFolder);
  UnpackFolder = ShortenDriveRoot(UnpackFolder);
  const std::string downloadFolder = ToSettingsText(DownloadFolder);
  const std::string unpackFolder = ToSettingsText(UnpackFolder);

  SettingsFile->WriteInteger(SectionUrls, "URLCount", static_cast<std::int32_t>(urls.size()));
  for (std::size_t i = 0; i < urls.size(); ++i) {
    SettingsFile->WriteString(SectionUrls, UrlKey(static_cast<std::int32_t>(i + 1)), urls[i]);
  }
  SettingsFile->WriteString(SectionPaths, "PathDownload", downloadFolder);
  SettingsFile->WriteString(SectionPaths, "PathUnpack", unpackFolder);
  SettingsFile->WriteBool(SectionSettings, "DeleteArchive", CheckBox1->isChecked());
  SettingsFile->WriteBool(SectionSettings, "SelectDirectory", CheckBox2->isChecked());
}

}  // namespace kdt::app
