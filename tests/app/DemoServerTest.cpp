// The demo update server, asked as the updater asks it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/HttpClient.h"
#include "app/LocaleDate.h"
#include "app/UpdatePage.h"
#include "engine/ZipArchiver.h"
#include "platform/FileStream.h"
#include "platform/MemoryStream.h"
#include "platform/UniqueFd.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolArchives.h"

// Passed to posix_spawnp so the server gets the test's own environment.
extern char** environ;

namespace kdt::app {
namespace {

namespace fs = std::filesystem;

// scripts/demo-server on a free loopback port, stopped by a signal at the end.
class DemoServer {
public:
  // Starts python3 on the server script with port 0 and rate 0 plus the given options, its
  // standard output piped back, and blocks until the first line arrives.
  explicit DemoServer(std::vector<std::string> options) {
    std::array<int, 2> pipe{};
    // With O_CLOEXEC neither end leaks into the child except as the standard output set up by the
    // dup2 action.
    if (::pipe2(pipe.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    const platform::UniqueFd readEnd(pipe[0]);
    platform::UniqueFd writeEnd(pipe[1]);

    std::vector<std::string> arguments = {"python3", KDT_DEMO_SERVER, "--port", "0", "--rate", "0"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // argv points into the strings of arguments, which must outlive the spawn.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO);
    const int failed = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start python3");
    // The parent's write end is closed so that, if the server dies before printing its address,
    // the read below ends at end of file instead of blocking.
    writeEnd.Reset();

    // The first line is the address, written once the server listens.
    char c = '\0';
    while (::read(readEnd.Get(), &c, 1) == 1 && c != '\n') address_ += c;
  }
  DemoServer(const DemoServer&) = delete;
  DemoServer& operator=(const DemoServer&) = delete;
  ~DemoServer() {
    // A server never stopped is killed; Stop sets pid_ to 0, so a stopped one is not signalled
    // again.
    if (pid_ > 0) Stop(SIGKILL);
  }

  std::string Url(const std::string& path) const { return address_ + path; }
  const std::string& Address() const { return address_; }

  // The exit status after the signal, or -1 when the process did not exit.
  int Stop(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    // Expecting 0 after SIGTERM or SIGINT means the server must handle the signal and exit
    // normally; death by the signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  pid_t pid_ = 0;
  std::string address_;
};

class DemoServerTest : public ::testing::Test {
protected:
  void SetUp() override { KDT_SKIP_WITHOUT_TOOL("python3"); }

  std::string PublishedDateText(const DemoServer& server) {
    platform::TMemoryStream page;
    client_.Get(server.Url("/kdtfiles.htm"), page);
    const char* bytes = reinterpret_cast<const char*>(page.Memory());
    return PageDateText(SplitPageLines({bytes, static_cast<std::size_t>(page.Size())}));
  }

  THttpClient client_;
};

// The chosen date must come back as the day.month.year text the page parser finds.
TEST_F(DemoServerTest, PagePublishesTheChosenDateOnLine25) {
  DemoServer server({"--date", "2024-02-29"});
  ASSERT_TRUE(server.Address().starts_with("http://127.0.0.1:")) << server.Address();
  const std::string dateText = PublishedDateText(server);
  EXPECT_EQ(dateText, "29.02.2024");
  EXPECT_EQ(DayNumber(StrToDateTime(dateText, RegionalDateSettings{}, 2025)), 45351);
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST_F(DemoServerTest, PagePublishesTodayByDefault) {
  const auto today = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return DayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  };
  // The day is taken before starting the server and again after the request, so a run across
  // midnight still passes with either date.
  const std::int32_t before = today();
  DemoServer server({});
  const std::int32_t published =
      DayNumber(StrToDateTime(PublishedDateText(server), RegionalDateSettings{}, CurrentYear()));
  EXPECT_GE(published, before);
  EXPECT_LE(published, today());
  EXPECT_EQ(server.Stop(SIGINT), 0);
}

TEST_F(DemoServerTest, UnknownPathsAreNotFound) {
  DemoServer server({});
  platform::TMemoryStream body;
  try {
    // A 404 must surface as EIdHTTPProtocolException, not as an empty body.
    client_.Get(server.Url("/files/OTHER.zip"), body);
    FAIL() << "an unknown path was served";
  } catch (const EIdHTTPProtocolException& error) {
    EXPECT_EQ(error.ErrorCode(), 404);
  }
}

TEST_F(DemoServerTest, ArchiveUnpacksWithItsRussianNames) {
  DemoServer server({});
  const test::TempDir dir;
  std::int64_t announced = -1;
  // The announced size must equal the size on disk, so the server has to send a length.
  client_.OnWorkBegin = [&](THttpClient&, TWorkMode, std::int64_t expected) {
    announced = expected;
  };
  {
    platform::TFileStream file(dir.Wide("main.zip"), platform::OpenMode::fmCreate);
    client_.Get(server.Url("/files/MAIN.zip"), file);
  }
  EXPECT_EQ(announced, static_cast<std::int64_t>(fs::file_size(dir.Path() / "main.zip")));
  EXPECT_GT(announced, 1 << 20);

  TZipArchiver archiver("ZipArchiver1");
  std::vector<std::u16string> failures;
  archiver.OnProcessFileFailure = [&](TZABaseArchiver&, const std::u16string& name,
                                      TZAProcessOperation, std::int32_t, std::int32_t,
                                      const std::u16string&, TZAAction& action) {
    failures.push_back(name);
    // Ignoring keeps extraction going, so every failing name is recorded rather than just the
    // first.
    action = fxaIgnore;
  };
  archiver.SetFileName(dir.Wide("main.zip"));
  archiver.OpenArchive(0);
  archiver.SetBaseDir(dir.Wide("out"));
  archiver.ExtractFiles(u"*.*", 10431, u"");
  archiver.CloseArchive();
  EXPECT_TRUE(failures.empty());

  const fs::path out = dir.Path() / "out";
  // Compared byte for byte, CR LF included.
  EXPECT_EQ(test::ReadFileBytes(out / "readme.txt"),
            "\xc4\xe5\xec\xee\xed\xf1\xf2\xf0\xe0\xf6\xe8\xee\xed\xed\xe0\xff \xe1\xe0\xe7\xe0 "
            "KDT.\r\n");
  // 1536 * 1024 = 1572864 bytes.
  EXPECT_EQ(fs::file_size(out / "База" / "kdt.dat"), 1536u * 1024u);
  // The Cyrillic folder and file names must come out of the archive as paths on disk.
  EXPECT_TRUE(fs::is_regular_file(out / "База" / "Справочники" / "Регионы.txt"));
  EXPECT_TRUE(fs::is_regular_file(out / "Документы" / "Описание базы.txt"));
}

}  // namespace
}  // namespace kdt::app
