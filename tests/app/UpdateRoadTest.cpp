// The road of one update through the window: folder choice, update check,
// download and unpack, against an update server on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWindow.h"
#include "platform/CodePage.h"
#include "tests/app/QtTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolArchives.h"

namespace kdt::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadFileBytes;
using test::WriteFileBytes;

// The update server's name: resolved by the client's own table, so no test asks a name server.
constexpr const char* ServerHost = "updates.test";
// The most bytes the server writes in one call, so the archive arrives in many writes and the
// progress bar moves several times.
constexpr std::size_t Block = 16 * 1024;
// 15 March 2024 as a day number.
constexpr std::int32_t PublishedDay = 45366;
// The date line of the default page; its day must equal PublishedDay.
constexpr const char* PublishedLine = "<p>Дата обновления базы: [15.03.2024 10:30]</p>";

// A gate the server's handlers wait at until the test opens it.
class Gate {
public:
  // Sets the flag under the lock before notifying, so a waiter cannot miss it between its check
  // and its wait.
  void Open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    // Returns once the gate is open or after 20 seconds, so a handler never holds the server
    // forever.
    opened_.wait_for(lock, 20s, [this] { return open_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// The update server on a free loopback port: the update page, the archive in
// blocks, and archives that go wrong in the ways a network does.
class UpdateServer {
public:
  explicit UpdateServer(std::string archive) : archive_(std::move(archive)) {
    // Counts every request path before routing, including paths with no handler; returning
    // Unhandled lets routing go on.
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
      const std::lock_guard lock(mutex_);
      ++hits_[request.path];
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // Read under the mutex because SetPage runs on the test's thread while handlers run on the
    // server's.
    server_.Get("/kdtfiles.htm", [this](const httplib::Request&, httplib::Response& response) {
      const std::lock_guard lock(mutex_);
      if (page_) {
        response.set_content(*page_, "text/html");
      } else {
        response.status = 404;
      }
    });
    // Sends the whole archive.
    server_.Get("/files/MAIN.zip", [this](const httplib::Request&, httplib::Response& response) {
      SendInBlocks(response, archive_.size());
    });
    server_.Get("/hold/MAIN.zip", [this](const httplib::Request&, httplib::Response& response) {
      // Waits at the gate first, which lets a test act while a download is known to be running.
      gate_.Wait();
      SendInBlocks(response, archive_.size());
    });
    server_.Get("/cut/MAIN.zip", [this](const httplib::Request&, httplib::Response& response) {
      // Announces the full length but sends only half of the archive.
      SendInBlocks(response, archive_.size() / 2);
    });
    server_.Get("/chunked/MAIN.zip", [this](const httplib::Request&, httplib::Response& response) {
      // A chunked response carries no length; each call writes up to Block bytes from offset and
      // calls done() once the archive is used up.
      response.set_chunked_content_provider(
          "application/zip", [this](std::size_t offset, httplib::DataSink& sink) {
            if (offset < archive_.size()) {
              sink.write(archive_.data() + offset, std::min(Block, archive_.size() - offset));
            } else {
              sink.done();
            }
            return true;
          });
    });
    // Binds to a free port on loopback, serves from its own thread, and spins until the server
    // runs, so the first request is not refused.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;
  ~UpdateServer() {
    // Opening the gate first releases any /hold handler; otherwise stop() and join() could wait
    // out its 20 seconds.
    gate_.Open();
    server_.stop();
    thread_.join();
  }

  // Uses the test host name rather than the address; Open maps that name to loopback for the
  // client.
  std::string Origin() const { return std::string("http://") + ServerHost + ":" + Port(); }
  std::string Port() const { return std::to_string(port_); }
  const std::string& Archive() const { return archive_; }
  // The update page, or a 404 for it when none.
  void SetPage(std::optional<std::string> page) {
    const std::lock_guard lock(mutex_);
    page_ = std::move(page);
  }
  int Hits(const std::string& path) {
    const std::lock_guard lock(mutex_);
    // operator[] adds a zero count for a path never requested.
    return hits_[path];
  }
  void Release() { gate_.Open(); }

private:
  // Announces the whole archive and sends its first `sent` bytes, then closes.
  void SendInBlocks(httplib::Response& response, std::size_t sent) {
    // Announces archive_.size() bytes, but returns false once offset reaches sent, which ends the
    // connection early; for /cut, sent is half the size.
    response.set_content_provider(
        archive_.size(), "application/zip",
        [this, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (offset >= sent) return false;
          // Writes no more than asked for, no more than Block, and nothing beyond sent.
          sink.write(archive_.data() + offset, std::min({length, Block, sent - offset}));
          return true;
        });
  }

  // Everything the handlers touch is declared before server_ and thread_.
  const std::string archive_;
  std::mutex mutex_;
  std::optional<std::string> page_;
  std::map<std::string, int> hits_;
  Gate gate_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// An update page of the server's shape: the date line is the 25th.
std::string PageWith(const std::string& dateLine, const std::string& lineEnd = "\r\n") {
  std::string page;
  for (int line = 1; line < 25; ++line) page += "<p>" + std::to_string(line) + "</p>" + lineEnd;
  return page + dateLine + lineEnd + "</html>" + lineEnd;
}

// Gives the path's bytes in the ANSI code page, the form the settings file stores, going through
// UTF-16; the folder names are Cyrillic.
std::string Ansi(const fs::path& path) {
  return platform::Utf16ToAnsi(QString::fromStdString(path.string()).toStdU16String());
}

QString Text(const fs::path& path) {
  return QString::fromStdString(path.string());
}

// Sorted, so comparisons do not depend on the order of the directory listing.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Clicks the button and answers the modal box the click opens; gives the
// box's caption and text.
QString ClickAnsweringBox(QPushButton* button, QMessageBox::StandardButton answer) {
  // The click runs the box's exec(), so seen has been filled before click() returns; a box without
  // the answer button is closed and seen stays empty.
  QString seen;
  test::WhenModalShown([&seen, answer](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr || box->button(answer) == nullptr) {
      modal->close();
      return;
    }
    seen = box->windowTitle() + QStringLiteral(": ") + box->text();
    box->button(answer)->click();
  });
  button->click();
  return seen;
}

// The boxes that do not block the window, closed once read.
QStringList TakeWarningBoxes() {
  // Collects the visible message boxes among the top-level widgets, checks that each is a
  // non-modal warning, and closes it; processEvents lets the closes take effect.
  QStringList texts;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box == nullptr || !box->isVisible()) continue;
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    texts << box->text();
    box->close();
  }
  QApplication::processEvents();
  return texts;
}

// The bar's maximum at the moment each value change happened.
struct BarState {
  int maximum;
  int value;
};

class UpdateRoadTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Skips the test when the zip tool is absent.
    KDT_SKIP_WITHOUT_TOOL("zip");
    for (const fs::path& folder : {Home(), Download(), Unpack(), Source()}) {
      fs::create_directories(folder);
    }
    WriteFileBytes(Source() / "readme.txt", "Демонстрационная база\r\n");
    // Bytes that do not compress, so the archive comes in many blocks.
    std::mt19937 noise(20240315);
    std::string data(300 * 1024, '\0');
    for (char& byte : data) byte = static_cast<char>(noise() & 0xFF);
    WriteFileBytes(Source() / "base" / "kdt.dat", data);
    WriteFileBytes(Source() / "base" / "lists" / "regions.txt", std::string(5000, 'r'));
    // An empty folder, so the archive also holds a directory entry, which ExpectUnpackedFiles
    // checks.
    fs::create_directories(Source() / "docs");
    // Run in Source(), this writes main.zip into the temporary folder's root.
    const auto made = test::RunTool(Source(), "zip -qr ../main.zip .");
    ASSERT_EQ(made.status, 0) << made.output;

    server_ = std::make_unique<UpdateServer>(ReadFileBytes(dir_.Path() / "main.zip"));
    server_->SetPage(PageWith(PublishedLine));
    // HOME points into the temporary folder, so the home-folder fallback lands in Home(), and the
    // window is pointed at the loopback server.
    qputenv("HOME", QByteArray::fromStdString(Home().string()));
    qputenv("KDT_UPDATE_SERVER", QByteArray::fromStdString(server_->Origin()));
  }
  void TearDown() override {
    // Closes leftover warning boxes so they cannot reach the next test.
    TakeWarningBoxes();
    qputenv("HOME", savedHome_);
    qunsetenv("KDT_UPDATE_SERVER");
  }

  fs::path Home() const { return dir_.Path() / "home"; }
  fs::path Download() const { return dir_.Path() / "загрузка"; }
  fs::path Unpack() const { return dir_.Path() / "распаковка"; }
  fs::path Source() const { return dir_.Path() / "source"; }
  fs::path SettingsPath() const { return dir_.Path() / "updater.ini"; }
  TIniFile Settings() const { return TIniFile(dir_.Wide("updater.ini")); }

  // Settings that take both folders from the file.
  std::string FolderSettings(bool deleteArchive = false) const {
    return "[PathDownloadUnpack]\r\nPathDownload=" + Ansi(Download()) +
           "\r\nPathUnpack=" + Ansi(Unpack()) +
           "\r\n[Settings]\r\nDeleteArchive=" + (deleteArchive ? "1" : "0") +
           "\r\nSelectDirectory=0\r\n";
  }
  void StoreSettings(const std::string& text) const { WriteFileBytes(SettingsPath(), text); }

  // Error messages go into errors_ instead of a box. The folder browser pops the queued answers
  // and gives nullopt, a cancel, once the queue is empty.
  std::unique_ptr<TForm1> Open() {
    auto form = std::make_unique<TForm1>(
        dir_.Wide("updater.ini"), [this](QWidget*, const QString& message) { errors_ << message; },
        [this](QWidget*) {
          ++browserCalls_;
          if (browserAnswers_.empty()) return std::optional<QString>();
          std::optional<QString> answer = browserAnswers_.front();
          browserAnswers_.pop_front();
          return answer;
        });
    // Day-month-year order with '.' and ':' lets the page's "15.03.2024 10:30" be read.
    form->RegionalSettings = {DateOrder::DMY, '.', ':', 50};
    // With the system resolver off, the override maps the test host and port to 127.0.0.1.
    form->IdHTTP1->UseSystemResolver = false;
    form->IdHTTP1->ResolveOverrides = {std::string(ServerHost) + ":" + server_->Port() +
                                       ":127.0.0.1"};
    return form;
  }

  // Clicks "Загрузить базу" and waits for the download's end; false when none ended.
  static bool Download(TForm1& form) {
    // The spy exists before the click, so a DownloadDone sent at once is still caught; wait()
    // gives false after 15 seconds.
    QSignalSpy done(&form, &TForm1::DownloadDone);
    form.Button1->click();
    return done.wait(15000);
  }

  static QString Status(const TForm1& form) { return form.StatusPanels[0]->text(); }

  void ExpectUnpackedFiles() const {
    for (const char* name : {"readme.txt", "base/kdt.dat", "base/lists/regions.txt"}) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(fs::exists(Unpack() / name));
      EXPECT_EQ(ReadFileBytes(Unpack() / name), ReadFileBytes(Source() / name));
    }
    EXPECT_TRUE(fs::is_directory(Unpack() / "docs"));
  }

  test::TempDir dir_;
  std::unique_ptr<UpdateServer> server_;
  QStringList errors_;
  std::deque<std::optional<QString>> browserAnswers_;
  int browserCalls_ = 0;

private:
  // Read when the fixture is built, before SetUp changes HOME.
  QByteArray savedHome_ = qgetenv("HOME");
};

TEST_F(UpdateRoadTest, ANewerDatabaseIsDownloadedAndUnpackedAndThenNoLongerOffered) {
  // The stored day is one before PublishedDay, so the page offers an update, and DeleteArchive is
  // set.
  StoreSettings(FolderSettings(true) + "UpdateBase=45365\r\n");
  std::vector<BarState> bar;
  const auto form = Open();
  // The form is the context object, so the connection ends with the window.
  QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, form.get(),
                   [&bar, &form](int value) {
                     bar.push_back({form->ProgressBar1->maximum(), value});
                   });

  // With the option clear, the stored download folder is shown without the browser.
  form->Button2->click();
  EXPECT_EQ(form->Edit1->text(), Text(Download()));
  EXPECT_FALSE(form->Button3->isEnabled());

  ASSERT_TRUE(Download(*form));
  EXPECT_EQ(Status(*form), QStringLiteral("Файл скачан"));
  EXPECT_TRUE(form->Button3->isEnabled());
  EXPECT_EQ(Entries(Download()), std::vector<std::string>{"main.zip"});
  EXPECT_EQ(ReadFileBytes(Download() / "main.zip"), server_->Archive());
  EXPECT_EQ(Settings().ReadInteger("Settings", "UpdateBase", 0), PublishedDay);

  const int size = static_cast<int>(server_->Archive().size());
  std::vector<int> archiveValues;
  for (const BarState& state : bar) {
    // Only changes made while the maximum is the archive's size are archive progress.
    if (state.maximum == size) archiveValues.push_back(state.value);
  }
  ASSERT_GT(archiveValues.size(), 3u) << "the bar moves block by block";
  // less_equal allows repeated values but no step backwards.
  EXPECT_TRUE(std::is_sorted(archiveValues.begin(), archiveValues.end(), std::less_equal<>()))
      << "work events are carried out in the order they occurred";
  EXPECT_EQ(archiveValues.back(), size);
  EXPECT_EQ(form->ProgressBar1->maximum(), size);
  EXPECT_EQ(form->ProgressBar1->value(), size);

  form->Button3->click();
  ExpectUnpackedFiles();
  EXPECT_EQ(Status(*form), QStringLiteral("Архив распакован, файл main.zip удалён"));
  EXPECT_FALSE(fs::exists(Download() / "main.zip"));
  EXPECT_FALSE(form->Button3->isEnabled());
  EXPECT_TRUE(form->Button5->isEnabled());

  // The stored day now equals the page's, so a second check answers "no update" and fetches
  // nothing.
  EXPECT_EQ(ClickAnsweringBox(form->Button1, QMessageBox::Ok),
            QStringLiteral("Сообщение: Обновлений на данный момент нет"));
  // Two page requests: the first check and this one.
  EXPECT_EQ(server_->Hits("/kdtfiles.htm"), 2);
  EXPECT_EQ(server_->Hits("/files/MAIN.zip"), 1) << "no second download starts";
  EXPECT_EQ(Settings().ReadInteger("Settings", "UpdateBase", 0), PublishedDay);
  EXPECT_EQ(browserCalls_, 0);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

struct CheckRow {
  const char* sentence;
  // The UpdateBase line of the settings file, if any.
  std::string storedBase;
  // The update page; a 404 when none.
  std::optional<std::string> page;
  enum Outcome { Downloads, NoUpdate, Fails } outcome;
  // Read with a default of 1, so a key that was never written reads as 1.
  std::int32_t baseAfter;
  // Part of the error's message.
  const char* error = "";
};

TEST_F(UpdateRoadTest, TheUpdateCheckComparesTheDayOfLine25WithTheStoredOne) {
  const std::vector<CheckRow> rows = {
      {"the stored day at any time of day is no update", "UpdateBase=45366\r\n",
       PageWith("<p>Дата: [15.03.2024 23:59:59]</p>"), CheckRow::NoUpdate, 45366},
      {"one day later is an update, stored at once", "UpdateBase=45365\r\n",
       PageWith("<p>Дата: [15.03.2024 00:00]</p>"), CheckRow::Downloads, 45366},
      {"without UpdateBase any day after 31 December 1899 is newer", "",
       PageWith("<p>Дата: [01.01.1900]</p>"), CheckRow::Downloads, 2},
      {"text after the closing bracket does not matter", "UpdateBase=45365\r\n",
       PageWith("<p>Дата: [15.03.2024]</p> обновлена [сегодня]"), CheckRow::Downloads, 45366},
      {"lines ended by LF alone read as lines ended by CR LF", "UpdateBase=45365\r\n",
       PageWith("<p>Дата: [15.03.2024]</p>", "\n"), CheckRow::Downloads, 45366},
      {"a date line that starts with its bracket has no second token", "UpdateBase=45365\r\n",
       PageWith("[15.03.2024]"), CheckRow::Fails, 45365, "holds no date in square brackets"},
      {"a page of 23 lines has no date line", "UpdateBase=45365\r\n",
       PageWith("").substr(0, PageWith("").find("<p>24</p>")), CheckRow::Fails, 45365,
       "has 23 lines"},
      {"a date the regional settings cannot read fails the check", "UpdateBase=45365\r\n",
       PageWith("<p>Дата: [2024-03-15]</p>"), CheckRow::Fails, 45365,
       "'2024-03-15' is not a valid date and time"},
      {"an update page the server does not have fails the check", "UpdateBase=45365\r\n",
       std::nullopt, CheckRow::Fails, 45365, "404"},
  };
  // Each row starts from a fresh window and settings file, with no archive left from the row
  // before.
  for (const CheckRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    fs::remove(Download() / "main.zip");
    errors_.clear();
    StoreSettings(FolderSettings() + row.storedBase);
    server_->SetPage(row.page);
    const int downloadsBefore = server_->Hits("/files/MAIN.zip");
    const auto form = Open();

    // Downloads waits for DownloadDone, NoUpdate answers the information box, and Fails expects
    // exactly one message through the error callback.
    switch (row.outcome) {
      case CheckRow::Downloads:
        ASSERT_TRUE(Download(*form));
        EXPECT_EQ(Status(*form), QStringLiteral("Файл скачан"));
        break;
      case CheckRow::NoUpdate:
        EXPECT_EQ(ClickAnsweringBox(form->Button1, QMessageBox::Ok),
                  QStringLiteral("Сообщение: Обновлений на данный момент нет"));
        break;
      case CheckRow::Fails:
        form->Button1->click();
        ASSERT_EQ(errors_.size(), 1);
        EXPECT_TRUE(errors_[0].contains(QString::fromUtf8(row.error))) << errors_[0].toStdString();
        break;
    }
    // Counts only the archive requests made by this row.
    EXPECT_EQ(server_->Hits("/files/MAIN.zip") - downloadsBefore,
              row.outcome == CheckRow::Downloads ? 1 : 0);
    EXPECT_EQ(Settings().ReadInteger("Settings", "UpdateBase", 1), row.baseAfter);
    if (row.outcome != CheckRow::Fails) {
      EXPECT_TRUE(errors_.isEmpty());
    }
  }
}

struct FailureRow {
  const char* sentence;
  // The archive URL after the server's origin, or a whole URL.
  std::string url;
  bool folderExists;
  // The warning box's text, or the start of it; none when empty.
  const char* warning;
};

TEST_F(UpdateRoadTest, AFailedDownloadAnnouncesNothingAndKeepsTheEarlierArchive) {
  const std::string port = server_->Port();
  const std::vector<FailureRow> rows = {
      {"an error status ends the download without a word", "/files/missing.zip", true, ""},
      {"a host that cannot be resolved is told as 11001",
       "http://nowhere.test:" + port + "/files/MAIN.zip", true,
       "Не удалось подключится к удалённому серверу. Проверьте подключение сети."},
      {"a server that never answers is told as 10060", "/hold/MAIN.zip", true,
       "Истёк таймаут ожидания запроса к серверу."},
      {"a transfer cut short is told and not taken for the archive", "/cut/MAIN.zip", true,
       "Архив не скачан: "},
      {"a download folder that is gone is told", "/files/MAIN.zip", false, "Архив не скачан: "},
  };
  const std::string earlier = "the earlier archive";
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    // Relative URLs get the server's origin. The whole URL with nowhere.test has no resolve
    // override, so its host cannot be resolved.
    const std::string url = row.url.starts_with("http") ? row.url : server_->Origin() + row.url;
    // Rows with folderExists put an earlier archive back, which the failure must leave untouched.
    fs::remove_all(Download());
    if (row.folderExists) WriteFileBytes(Download() / "main.zip", earlier);
    // The row's URL is stored as the only entry of the URL list, and index 1 of the combo box is
    // chosen below.
    StoreSettings(FolderSettings() + "UpdateBase=1\r\n[URLDownload]\r\nURLCount=1\r\nURL1=" + url +
                  "\r\n");
    const auto form = Open();
    // A short stall limit makes /hold, whose gate stays shut, end in a timeout quickly.
    form->IdHTTP1->StallTimeout = 300ms;
    form->ComboBox1->setCurrentIndex(1);
    // The failure must leave the unpack button as it was.
    const bool unpackEnabled = form->Button3->isEnabled();

    ASSERT_TRUE(Download(*form));
    const QStringList warnings = TakeWarningBoxes();
    if (*row.warning == '\0') {
      EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    } else {
      ASSERT_EQ(warnings.size(), 1);
      EXPECT_TRUE(warnings[0].startsWith(QString::fromUtf8(row.warning)))
          << warnings[0].toStdString();
    }
    EXPECT_TRUE(Status(*form).isEmpty());
    EXPECT_EQ(form->Button3->isEnabled(), unpackEnabled);
    if (row.folderExists) {
      EXPECT_EQ(Entries(Download()), std::vector<std::string>{"main.zip"}) << "no file is left";
      EXPECT_EQ(ReadFileBytes(Download() / "main.zip"), earlier);
    }
    // The check stores the page's day even though the download then fails.
    EXPECT_EQ(Settings().ReadInteger("Settings", "UpdateBase", 0), PublishedDay)
        << "the new day is stored before the download starts";
    EXPECT_TRUE(errors_.isEmpty());
  }
}

TEST_F(UpdateRoadTest, ATransferWithoutALengthShowsABusyBarAndReplacesTheArchive) {
  WriteFileBytes(Download() / "main.zip", "the earlier archive");
  StoreSettings(FolderSettings() + "UpdateBase=1\r\n[URLDownload]\r\nURLCount=1\r\nURL1=" +
                server_->Origin() + "/chunked/MAIN.zip\r\n");
  const auto form = Open();
  form->ComboBox1->setCurrentIndex(1);
  std::vector<BarState> bar;
  QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, form.get(),
                   [&bar, &form](int value) {
                     bar.push_back({form->ProgressBar1->maximum(), value});
                   });

  ASSERT_TRUE(Download(*form));
  EXPECT_EQ(Status(*form), QStringLiteral("Файл скачан"));
  EXPECT_EQ(ReadFileBytes(Download() / "main.zip"), server_->Archive());
  // Without a length, the bar runs with maximum 0 while data arrives, and it is full once the
  // download ends.
  EXPECT_TRUE(std::any_of(bar.begin(), bar.end(), [](const BarState& state) {
    return state.maximum == 0 && state.value > 0;
  })) << "a busy bar while the bytes came";
  EXPECT_GT(form->ProgressBar1->maximum(), 0);
  EXPECT_EQ(form->ProgressBar1->value(), form->ProgressBar1->maximum()) << "and a full one after";
}

TEST_F(UpdateRoadTest, AClickWhileADownloadRunsStartsNoSecondTransfer) {
  StoreSettings(FolderSettings() + "UpdateBase=1\r\n[URLDownload]\r\nURLCount=1\r\nURL1=" +
                server_->Origin() + "/hold/MAIN.zip\r\n");
  const auto form = Open();
  form->ComboBox1->setCurrentIndex(1);
  QSignalSpy done(form.get(), &TForm1::DownloadDone);
  form->Button1->click();
  // Waits until the server holds the first transfer, so the second click surely comes during it.
  ASSERT_TRUE(QTest::qWaitFor([this] { return server_->Hits("/hold/MAIN.zip") == 1; }, 5000));

  EXPECT_EQ(ClickAnsweringBox(form->Button1, QMessageBox::Ok),
            QStringLiteral("Сообщение: Загрузка базы уже идёт. Дождитесь её окончания"));
  // The second click makes no update check of its own.
  EXPECT_EQ(server_->Hits("/kdtfiles.htm"), 1) << "the running download keeps the client";

  // Opens the gate so the held transfer finishes.
  server_->Release();
  ASSERT_TRUE(done.wait(15000));
  EXPECT_EQ(Status(*form), QStringLiteral("Файл скачан"));
  EXPECT_EQ(ReadFileBytes(Download() / "main.zip"), server_->Archive());
  EXPECT_EQ(server_->Hits("/hold/MAIN.zip"), 1);
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(UpdateRoadTest, ClosingTheWindowDuringADownloadDropsWhatTheDownloadStillHasToSay) {
  StoreSettings(FolderSettings() + "UpdateBase=1\r\n[URLDownload]\r\nURLCount=1\r\nURL1=" +
                server_->Origin() + "/hold/MAIN.zip\r\n");
  auto form = Open();
  form->ComboBox1->setCurrentIndex(1);
  form->Button1->click();
  ASSERT_TRUE(QTest::qWaitFor([this] { return server_->Hits("/hold/MAIN.zip") == 1; }, 5000));
  // Destroys the window while the transfer waits at the gate.
  form.reset();

  server_->Release();
  // The thread goes on alone and still delivers the file; its events reach nobody.
  ASSERT_TRUE(QTest::qWaitFor([this] { return fs::exists(Download() / "main.zip"); }, 15000));
  // Gives late events time to arrive before checking that no warning box appeared.
  QTest::qWait(200);
  EXPECT_EQ(ReadFileBytes(Download() / "main.zip"), server_->Archive());
  EXPECT_TRUE(TakeWarningBoxes().isEmpty());
}

TEST_F(UpdateRoadTest, AnArchiveURLLongerThanTheRecordIsRefusedBeforeTheCheck) {
  const std::string origin = server_->Origin() + "/";
  for (const std::size_t length : {std::size_t{1023}, std::size_t{1024}}) {
    SCOPED_TRACE(length);
    errors_.clear();
    StoreSettings(FolderSettings() + "UpdateBase=1\r\n[URLDownload]\r\nURLCount=1\r\nURL1=" +
                  origin + std::string(length - origin.size(), 'a') + "\r\n");
    const auto form = Open();
    form->ComboBox1->setCurrentIndex(1);
    const int checks = server_->Hits("/kdtfiles.htm");
    // The length equal to MaxUrlLength is fetched. The other length is refused with a message
    // naming both numbers, before any page request and without touching UpdateBase.
    if (length == DOWNLOAD_DATA::MaxUrlLength) {
      ASSERT_TRUE(Download(*form)) << "the longest URL the record holds is fetched";
      EXPECT_TRUE(errors_.isEmpty());
      continue;
    }
    form->Button1->click();
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_TRUE(errors_[0].contains(QStringLiteral("1024"))) << errors_[0].toStdString();
    EXPECT_TRUE(errors_[0].contains(QStringLiteral("1023")));
    EXPECT_EQ(server_->Hits("/kdtfiles.htm"), checks);
    EXPECT_EQ(Settings().ReadInteger("Settings", "UpdateBase", 0), 1);
  }
}

// Replaces the first occurrence of a marker in the file by bytes of its length.
void Damage(const fs::path& file, const std::string& marker) {
  // Overwrites the marker with '#' bytes of equal length, so sizes and offsets stay the same but
  // the item's data no longer matches what the archive records for it.
  std::string bytes = ReadFileBytes(file);
  const auto at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, marker.size(), std::string(marker.size(), '#'));
  WriteFileBytes(file, bytes);
}

TEST_F(UpdateRoadTest, AnUnpackThatLosesAnItemKeepsTheArchiveWhateverTheAnswer) {
  const std::string marker = "this item is damaged in the archive";
  WriteFileBytes(Source() / "base" / "broken.txt", marker + std::string(3000, '.'));
  // -0 stores items without compression, so the marker appears verbatim in the archive.
  ASSERT_EQ(test::RunTool(Source(), "zip -q0r ../stored.zip .").status, 0);
  // Both answers must lead to the same result.
  for (const QMessageBox::StandardButton answer : {QMessageBox::Ignore, QMessageBox::Abort}) {
    SCOPED_TRACE(answer);
    fs::remove_all(Unpack());
    fs::copy_file(dir_.Path() / "stored.zip", Download() / "main.zip",
                  fs::copy_options::overwrite_existing);
    Damage(Download() / "main.zip", marker);
    const std::string archive = ReadFileBytes(Download() / "main.zip");
    StoreSettings(FolderSettings(true));
    const auto form = Open();
    ASSERT_TRUE(form->Button3->isEnabled());

    const QString asked = ClickAnsweringBox(form->Button3, answer);
    EXPECT_TRUE(asked.contains(QStringLiteral("Native error: 00008"))) << asked.toStdString();
    EXPECT_EQ(Status(*form), QStringLiteral("Архив распакован с ошибками, файл main.zip сохранён"));
    EXPECT_EQ(ReadFileBytes(Download() / "main.zip"), archive);
    EXPECT_TRUE(form->Button3->isEnabled());
    EXPECT_TRUE(form->Button5->isEnabled());
    // The damaged item is not left in the unpack folder.
    EXPECT_FALSE(fs::exists(Unpack() / "base" / "broken.txt"));
    EXPECT_TRUE(errors_.isEmpty());
  }
}

TEST_F(UpdateRoadTest, ASecondUnpackReplacesTheFilesOfTheFirst) {
  fs::copy_file(dir_.Path() / "main.zip", Download() / "main.zip");
  StoreSettings(FolderSettings());
  const auto form = Open();
  form->Button3->click();
  ExpectUnpackedFiles();
  EXPECT_EQ(Status(*form), QStringLiteral("Архив распакован"));

  // The second unpack must overwrite the changed file and bring back the deleted one.
  WriteFileBytes(Unpack() / "base" / "kdt.dat", "changed by the user");
  fs::remove(Unpack() / "readme.txt");
  form->Button3->click();
  ExpectUnpackedFiles();
  EXPECT_TRUE(fs::exists(Download() / "main.zip"));
  EXPECT_TRUE(form->Button3->isEnabled());
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(UpdateRoadTest, AMissingArchiveFailsTheUnpackWithTheEnginesMessage) {
  StoreSettings(FolderSettings(true));
  const auto form = Open();
  // Enabled by hand; there is no archive in the download folder.
  form->Button3->setEnabled(true);
  form->Button3->click();
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].startsWith(QStringLiteral("ZipArchiver1: "))) << errors_[0].toStdString();
  EXPECT_TRUE(errors_[0].endsWith(QStringLiteral("Native error: 00012")));
  EXPECT_TRUE(Status(*form).isEmpty());
  EXPECT_FALSE(form->Button5->isEnabled());
}

struct CourseRow {
  const char* sentence;
  // The settings file, if there is one.
  std::optional<std::string> settings;
  // Answers queued for the folder browser, one per call; nullopt is a cancel.
  std::deque<std::optional<QString>> answers;
  QString edit;
  bool downloadEnabled;
  int browserCalls;
};

TEST_F(UpdateRoadTest, ChoosingTheDownloadFolderTakesTheCourseTheSettingsFileAndTheOptionGive) {
  const QString home = Text(Home());
  const QString chosen = Text(Download());
  // A settings file without SelectDirectory, like the last row's, leaves the option set.
  const std::vector<CourseRow> rows = {
      {"without a settings file a confirmed folder is shown",
       std::nullopt,
       {chosen},
       chosen,
       true,
       1},
      {"without a settings file a cancel changes nothing",
       std::nullopt,
       {std::nullopt},
       QString(),
       false,
       1},
      {"with the option clear the stored folder is taken without asking",
       FolderSettings(),
       {},
       chosen,
       true,
       0},
      {"with the option clear and no folder stored the home folder is taken",
       "[Settings]\r\nSelectDirectory=0\r\n",
       {},
       home,
       true,
       0},
      {"with the option set a cancel empties the folder shown",
       "[Settings]\r\nUpdateBase=7\r\n",
       {std::nullopt},
       QString(),
       true,
       1},
  };
  for (const CourseRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    // Each row starts from its own settings file, or from none.
    fs::remove(SettingsPath());
    if (row.settings) StoreSettings(*row.settings);
    browserAnswers_ = row.answers;
    browserCalls_ = 0;
    const auto form = Open();
    form->Button2->click();
    EXPECT_EQ(form->Edit1->text(), row.edit);
    EXPECT_EQ(form->Button1->isEnabled(), row.downloadEnabled);
    EXPECT_EQ(browserCalls_, row.browserCalls);
  }
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(UpdateRoadTest, AfterACancelledChoiceTheDownloadIsRefusedUntilAFolderIsChosen) {
  // The first choice is confirmed and the second cancelled.
  browserAnswers_ = {Text(Download()), std::nullopt};
  const auto form = Open();
  form->Button2->click();
  form->Button2->click();
  EXPECT_EQ(form->Edit1->text(), Text(Download())) << "the earlier text stays";
  ASSERT_TRUE(form->Button1->isEnabled());
  form->Button1->click();
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].contains(QStringLiteral("Путь сохранения")));
  EXPECT_EQ(server_->Hits("/kdtfiles.htm"), 0);
  // The refused download writes no settings file.
  EXPECT_FALSE(fs::exists(SettingsPath()));
}

TEST_F(UpdateRoadTest, TheUnpackCommandTakesItsFoldersFromTheFileOrAsksForTheUnpackFolder) {
  const fs::path elsewhere = dir_.Path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::copy_file(dir_.Path() / "main.zip", Download() / "main.zip");

  {
    SCOPED_TRACE("with the option set only the unpack folder is asked for; a cancel does nothing");
    // Without SelectDirectory and without DeleteArchive, the unpack folder is asked for, and a
    // successful unpack deletes the archive.
    StoreSettings("[PathDownloadUnpack]\r\nPathDownload=" + Ansi(Download()) + "\r\n");
    browserAnswers_ = {std::nullopt};
    const auto form = Open();
    form->Button3->click();
    EXPECT_EQ(browserCalls_, 1);
    EXPECT_TRUE(Entries(Unpack()).empty());
    EXPECT_TRUE(Status(*form).isEmpty());
    EXPECT_FALSE(form->Button5->isEnabled());
    EXPECT_TRUE(fs::exists(Download() / "main.zip"));

    browserAnswers_ = {Text(Unpack())};
    form->Button3->click();
    ExpectUnpackedFiles();
    EXPECT_EQ(Status(*form), QStringLiteral("Архив распакован, файл main.zip удалён"));
    EXPECT_FALSE(fs::exists(Download() / "main.zip"));
    EXPECT_TRUE(form->Button5->isEnabled());
  }
  {
    SCOPED_TRACE("with the option clear both folders come from the file, the home folder if none");
    fs::remove(SettingsPath());
    // With no folders in the file, the unpack reads main.zip from the home folder and unpacks it
    // there.
    fs::copy_file(dir_.Path() / "main.zip", Home() / "main.zip");
    browserAnswers_ = {Text(elsewhere)};
    browserCalls_ = 0;
    const auto form = Open();
    form->Button2->click();
    EXPECT_EQ(form->Edit1->text(), Text(elsewhere));
    // Written after the window's choice, so the unpack reads a file that names no folders and has
    // the option clear.
    StoreSettings("[Settings]\r\nDeleteArchive=0\r\n");
    // As a finished download would.
    form->Button3->setEnabled(true);
    form->Button3->click();
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    EXPECT_EQ(browserCalls_, 1) << "no folder is asked for the unpack";

    EXPECT_EQ(ReadFileBytes(Home() / "readme.txt"), ReadFileBytes(Source() / "readme.txt"));
    EXPECT_EQ(form->Edit1->text(), Text(elsewhere)) << "the folder shown stays";
    EXPECT_EQ(Status(*form), QStringLiteral("Архив распакован"));
  }
  EXPECT_TRUE(errors_.isEmpty());
}

}  // namespace
}  // namespace kdt::app
