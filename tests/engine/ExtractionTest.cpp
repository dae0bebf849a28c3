/*
 * Drives TZipArchiver through whole extraction batches in real temporary folders and checks the
 * files, folders, stamps, permissions and event order that result. The ExtractionTest fixture
 * writes archive bytes to a.zip in a TempDir, opens them and points the base directory at "out".
 * RecordEvents hooks every event into events_ as short strings, and the fields answers_, decline_
 * and cancelAt_ steer failure answers, confirmations and cancels. Archives come either from
 * ZipBuilder, often damaged at offsets counted from the 30-byte local header, or from outside zip
 * tools run over a fixed source tree. Table-driven tests run their rows one after another on the
 * same fixture, so each row first clears what the previous one left.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/ZAExcept.h"
#include "engine/ZipArchiver.h"
#include "platform/DosDateTime.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/MemoryStream.h"
#include "platform/Utf8.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolArchives.h"
#include "tests/support/ZipBuilder.h"

namespace kdt::test {
namespace {

namespace fs = std::filesystem;

// Passed as the attribute argument of every batch call below.
constexpr std::int32_t AnyItem = 10431;
// DOS directory attribute bit, as kept in the low byte of an item's external attributes.
constexpr std::uint32_t Folder = 0x10;
// DOS read-only attribute bit.
constexpr std::uint32_t ReadOnly = 0x01;
// Zip version value with host byte 3 (Unix) in the high byte and 20 in the low byte.
constexpr std::uint16_t MadeOnUnix = 3 << 8 | 20;
// The stamp ZipBuilder gives every item: 2017-01-01 13:34:30.
constexpr platform::DosDateTime ItemStamp{0x4A21, 0x6C4F};

// The umask can only be read by setting it, so a throwaway 022 is set and the old mask is put
// straight back; the value predicts the permission bits of extracted files.
mode_t CurrentUmask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

std::string Text(const std::u16string& text) {
  return platform::Utf16ToUtf8(text);
}

bool IsLink(const fs::path& path) {
  // symlink_status does not follow the link, so a link whose target is missing still counts.
  return fs::is_symlink(fs::symlink_status(path));
}

// Every entry below root: files with their bytes, folders with a trailing
// "/", links with "->" and where they point.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
  // Keyed by the path relative to root, so two trees compare equal when layout and bytes match;
  // e.g. a folder "d" holding "ro.txt" gives "d/" -> "" and "d/ro.txt" -> its bytes.
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    // The link test comes first because is_directory follows links, and a link to a folder would
    // otherwise be listed as a folder.
    if (entry.is_symlink()) {
      tree[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      tree[name + "/"] = "";
    } else {
      tree[name] = ReadFileBytes(entry.path());
    }
  }
  return tree;
}

std::string WithFlippedByte(std::string bytes, std::size_t at) {
  // XOR with 0x55 always changes the byte, whatever its value; at() throws when the offset lies
  // past the end.
  bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x55);
  return bytes;
}

std::string Phase(TZAProgressPhase phase) {
  // Any phase other than ppStart and ppProcess is reported as "end".
  return phase == ppStart ? "start" : phase == ppProcess ? "process" : "end";
}

class ExtractionTest : public ::testing::Test {
protected:
  void Open(const std::string& bytes) {
    // The archive always sits at a.zip and extraction always goes to "out" under the temporary
    // folder; the base directory is set only after the archive is open.
    WriteFileBytes(dir_.Path() / "a.zip", bytes);
    archiver_.SetFileName(dir_.Wide("a.zip"));
    archiver_.OpenArchive(0);
    archiver_.SetBaseDir(dir_.Wide("out"));
  }

  void OpenItems(const std::vector<ZipItem>& items) {
    ZipBuilder builder;
    for (const ZipItem& item : items) builder.Item(item);
    Open(builder.Finish().Bytes());
  }

  fs::path Out(const std::string& relative = {}) const {
    // With no argument this is the destination itself; otherwise it is a path below it.
    return relative.empty() ? dir_.Path() / "out" : dir_.Path() / "out" / relative;
  }

  // Writes every event into events_, leaving the per-chunk ones out unless asked.
  void RecordEvents(bool withChunks = false) {
    // The progress fraction is ignored, so expected lists name only phases.
    archiver_.OnOverallProgress = [this, withChunks](TZABaseArchiver&, double, TZAProcessOperation,
                                                     TZAProgressPhase phase, bool&) {
      if (phase != ppProcess || withChunks) events_.push_back("overall " + Phase(phase));
    };
    archiver_.OnFileProgress = [this, withChunks](TZABaseArchiver&, const std::u16string& name,
                                                  double, TZAProcessOperation,
                                                  TZAProgressPhase phase, bool& cancel) {
      if (phase != ppProcess || withChunks) {
        events_.push_back("file " + Phase(phase) + " " + Text(name));
      }
      // The cancel test runs for every phase, including ppProcess chunks that are not recorded;
      // e.g. "file start two.txt" cancels just as the second item begins.
      if (cancelAt_ == "file " + Phase(phase) + " " + Text(name)) cancel = true;
    };
    archiver_.OnConfirmProcessFile = [this](TZABaseArchiver&, const std::u16string& name,
                                            TZAProcessOperation, bool& confirm) {
      events_.push_back("confirm " + Text(name));
      // Only the item whose name equals decline_ is refused.
      confirm = Text(name) != decline_;
    };
    archiver_.OnExtractFile = [this](TZABaseArchiver&, std::u16string& name, std::uint32_t&,
                                     const std::string&) {
      events_.push_back("extract " + Text(name));
    };
    archiver_.OnProcessFileFailure =
        [this](TZABaseArchiver&, const std::u16string& name, TZAProcessOperation,
               std::int32_t nativeError, std::int32_t, const std::u16string&, TZAAction& action) {
          events_.push_back("failure " + Text(name) + " " + std::to_string(nativeError));
          // Answers are used in order, one per failure; once they run out, the action is left as
          // the archiver set it.
          if (!answers_.empty()) {
            action = answers_.front();
            answers_.erase(answers_.begin());
          }
        };
  }

  TempDir dir_;
  TZipArchiver archiver_{"ZipArchiver1"};
  std::vector<std::string> events_;
  // Answers for OnProcessFileFailure, consumed from the front.
  std::vector<TZAAction> answers_;
  // Name of the one item OnConfirmProcessFile refuses.
  std::string decline_;
  // Event text at which OnFileProgress sets cancel, written exactly as RecordEvents writes its
  // events.
  std::string cancelAt_;
};

// --- Archives made by other programs ------------------------------------------

struct ToolRow {
  std::string name;
  std::string program;
  // Run inside "src"; makes the archive ("../made.zip" and any volumes beside it).
  std::string commandLine;
  // The file opened after the command runs; the stub row opens made.exe instead.
  std::string archive = "made.zip";
};

class ToolArchiveTest : public ExtractionTest, public ::testing::WithParamInterface<ToolRow> {};

// Zip items keep DOS stamps, which count time in two-second steps, so only an even second comes
// back unchanged.
constexpr std::time_t EvenSecondStamp = 1623752430;  // 2021-06-15, an even second

void MakeSourceTree(const fs::path& src) {
  std::string big;
  // Builds at least 1536 × 1024 bytes of repetitive lines, so one item is large and compresses
  // well.
  for (int line = 0; big.size() < 1536 * 1024; ++line) {
    big += "line " + std::to_string(line) + " of a text that deflates well\n";
  }
  std::string noise;
  std::uint32_t state = 12345;
  // A linear congruential generator; the top byte of each state yields 64 KiB of bytes that
  // deflate poorly.
  for (int i = 0; i < 65536; ++i) {
    state = state * 1103515245 + 12345;
    noise.push_back(static_cast<char>(state >> 24));
  }
  const std::vector<std::pair<std::string, fs::perms>> files = {{"a.txt", fs::perms(0754)},
                                                                {"big.txt", fs::perms(0644)},
                                                                {"bin/noise.bin", fs::perms(0600)},
                                                                {"d/ro.txt", fs::perms(0444)},
                                                                {"zero.txt", fs::perms(0640)}};
  const std::map<std::string, std::string> contents = {{"a.txt", "hello\n"},
                                                       {"big.txt", big},
                                                       {"bin/noise.bin", noise},
                                                       {"d/ro.txt", "read only\n"},
                                                       {"zero.txt", ""}};
  // Bytes and stamp are written before the permissions are applied, since the 0444 file could not
  // be rewritten afterwards.
  for (const auto& [name, perms] : files) {
    WriteFileBytes(src / name, contents.at(name));
    const std::string native = (src / name).string();
    // Access and modification times are both set to the even-second stamp with zero nanoseconds.
    const timespec times[2] = {{EvenSecondStamp, 0}, {EvenSecondStamp, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), times, 0), 0);
    fs::permissions(src / name, perms);
  }
  fs::create_directories(src / "d/e");
  fs::create_directories(src / "empty");
  // A relative link to a.txt; a tool either stores it as a link or stores a.txt's bytes under the
  // link's name.
  fs::create_symlink("a.txt", src / "link");
}

TEST_P(ToolArchiveTest, ExtractsByteExactWithFoldersStampsAndPermissions) {
  const ToolRow& row = GetParam();
  KDT_SKIP_WITHOUT_TOOL(row.program);
  const fs::path src = dir_.Path() / "src";
  MakeSourceTree(src);
  // RunTool runs the command inside src, so "../made.zip" lands in the temporary folder beside src
  // and out.
  const ToolResult made = RunTool(src, row.commandLine);
  ASSERT_EQ(made.status, 0) << made.output;
  archiver_.SetFileName(dir_.Wide(row.archive));
  archiver_.OpenArchive(0);
  archiver_.SetBaseDir(dir_.Wide("out"));

  // "*.*" together with AnyItem selects every item in the archive.
  archiver_.ExtractFiles(u"*.*", AnyItem, u"");

  // The expected tree is src as read from disk; TreeOf records "link" as a link there, so that
  // entry is replaced by the bytes actually written.
  std::map<std::string, std::string> expected = TreeOf(src);
  // A stored link comes out as a file holding the link text; a tool that
  // follows links stores the file it points to.
  const std::string linkText = ReadFileBytes(Out("link"));
  EXPECT_TRUE(linkText == "a.txt" || linkText == "hello\n") << linkText;
  expected["link"] = linkText;
  EXPECT_EQ(TreeOf(Out()), expected);
  EXPECT_FALSE(IsLink(Out("link")));
  // Extracted files get the stored mode minus the current umask; e.g. a.txt at 0754 under umask
  // 022 stays 0754, while under umask 077 it would become 0700.
  const mode_t umask = CurrentUmask();
  for (const std::string name : {"a.txt", "big.txt", "bin/noise.bin", "d/ro.txt", "zero.txt"}) {
    struct stat before {};
    struct stat after {};
    ASSERT_EQ(::stat((src / name).c_str(), &before), 0);
    ASSERT_EQ(::stat(Out(name).c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, before.st_mode & 0777 & ~umask) << name;
    // The mtime must equal the source stamp exactly, which works only because that stamp falls on
    // an even second.
    EXPECT_EQ(after.st_mtime, EvenSecondStamp) << name;
  }
}

// Each row names the program that must be present, a shell command run in src and, for the stub
// row, the file to open. The split row writes 64 KiB volumes. The stub row puts 1000 copies of
// "MZ" (2000 bytes) before an ordinary archive and lets zip -A adjust its offsets. 7zz -snl stores
// links as links, and the Python zipfile writer reads through them. Each instantiation is named
// after its row.
INSTANTIATE_TEST_SUITE_P(
    Tools, ToolArchiveTest,
    ::testing::Values(ToolRow{"InfoZip", "zip", "zip -qry ../made.zip ."},
                      ToolRow{"InfoZipSplit", "zip", "zip -qry -s 64k ../made.zip ."},
                      ToolRow{
                          "InfoZipAfterAStub", "zip",
                          "zip -qry ../inner.zip . && printf 'MZ%.0s' $(seq 1000) >../made.exe && "
                          "cat ../inner.zip >>../made.exe && zip -qA ../made.exe",
                          "made.exe"},
                      ToolRow{"SevenZip", "7zz", "7zz a -tzip -snl ../made.zip . >/dev/null"},
                      ToolRow{"PythonZipfile", "python3",
                              "python3 -c \"import zipfile,os\n"
                              "with zipfile.ZipFile('../made.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
                              "  for root,dirs,files in os.walk('.'):\n"
                              "    for n in dirs+files: z.write(os.path.join(root,n))\""},
                      ToolRow{"Bsdtar", "bsdtar", "bsdtar --format zip -cf ../made.zip ."}),
    [](const ::testing::TestParamInfo<ToolRow>& tool) { return tool.param.name; });

// --- The batch ---------------------------------------------------------------

TEST_F(ExtractionTest, OneItemRaisesItsEventsInOrder) {
  OpenItems({{.name = "docs/a.txt", .content = "0123456789"}});
  // An existing file at the target makes the overwrite prompt appear under omPrompt.
  WriteFileBytes(Out("docs/a.txt"), "earlier");
  archiver_.Options().OverwriteMode = omPrompt;
  RecordEvents(true);
  archiver_.OnConfirmOverwrite = [this](TZABaseArchiver&, const std::u16string& name,
                                        std::u16string& target, bool& confirm) {
    // The target arrives as a full path, so it is made relative to the temporary folder to keep
    // the event text stable.
    events_.push_back("overwrite " + Text(name) + " at " +
                      fs::relative(Text(target), dir_.Path()).string());
    confirm = true;
  };

  archiver_.ExtractFiles(u"*.*", AnyItem, u"");

  // The order puts the confirmation before the file start, the OnExtractFile call before the
  // overwrite prompt, and the chunk progress between the prompt and the file end.
  EXPECT_EQ(events_, (std::vector<std::string>{"overall start", "confirm docs/a.txt",
                                               "file start docs/a.txt", "extract docs/a.txt",
                                               "overwrite docs/a.txt at out/docs/a.txt",
                                               "file process docs/a.txt", "overall process",
                                               "file end docs/a.txt", "overall end"}));
  EXPECT_EQ(ReadFileBytes(Out("docs/a.txt")), "0123456789");
  EXPECT_EQ(archiver_.ProcessedCount(), 1);
}

std::string CorruptStoredItemArchive() {
  ZipBuilder builder;
  builder.Item({.name = "one.txt", .content = "first"});
  // Offset of bad.txt's first data byte: its local header starts at the current builder size,
  // followed by 30 fixed header bytes and the 7 bytes of "bad.txt"; flipping that byte fails only
  // this item.
  const std::int64_t badData = builder.Size() + 30 + 7;
  builder.Item({.name = "bad.txt", .content = "second"});
  builder.Item({.name = "three.txt", .content = "third"});
  return WithFlippedByte(builder.Finish().Bytes(), static_cast<std::size_t>(badData));
}

struct AnswerRow {
  std::string sentence;
  std::vector<TZAAction> answers;
  std::vector<std::string> events;
  // The count ProcessedCount must report; failed items are not counted.
  std::int32_t processed;
};

TEST_F(ExtractionTest, FailureAnswersRetryIgnoreOrAbort) {
  // In every row bad.txt fails with native error 8. Answers are consumed one per failure, so the
  // retry row needs a second answer to end the repeat.
  const std::vector<AnswerRow> rows = {
      {"ignore goes on with the next item",
       {fxaIgnore},
       {"overall start", "confirm one.txt", "file start one.txt", "file end one.txt",
        "confirm bad.txt", "file start bad.txt", "failure bad.txt 8", "confirm three.txt",
        "file start three.txt", "file end three.txt", "overall end"},
       2},
      {"retry repeats the item from the confirmation on",
       {fxaRetry, fxaIgnore},
       {"overall start", "confirm one.txt", "file start one.txt", "file end one.txt",
        "confirm bad.txt", "file start bad.txt", "failure bad.txt 8", "confirm bad.txt",
        "file start bad.txt", "failure bad.txt 8", "confirm three.txt", "file start three.txt",
        "file end three.txt", "overall end"},
       2},
      {"abort stops the batch and still ends the overall progress",
       {fxaAbort},
       {"overall start", "confirm one.txt", "file start one.txt", "file end one.txt",
        "confirm bad.txt", "file start bad.txt", "failure bad.txt 8", "overall end"},
       1},
  };
  // The archive is opened once and reused by every row; only the destination is cleared between
  // rows.
  Open(CorruptStoredItemArchive());
  RecordEvents();
  // Cleared so no "extract" events appear, keeping the row lists to confirmations, progress and
  // failures.
  archiver_.OnExtractFile = nullptr;
  for (const AnswerRow& row : rows) {
    events_.clear();
    answers_ = row.answers;
    fs::remove_all(Out());
    archiver_.ExtractFiles(u"*.*", AnyItem, u"");
    EXPECT_EQ(events_, row.events) << row.sentence;
    EXPECT_EQ(archiver_.ProcessedCount(), row.processed) << row.sentence;
    EXPECT_FALSE(fs::exists(Out("bad.txt"))) << row.sentence;
    // Only abort stops the batch before three.txt, so the last answer decides whether it exists.
    EXPECT_EQ(fs::exists(Out("three.txt")), row.answers.back() != fxaAbort) << row.sentence;
  }
}

TEST_F(ExtractionTest, CancelFromAFileStartStopsBeforeTheItemIsTouched) {
  OpenItems({{.name = "one.txt", .content = "1"}, {.name = "two.txt", .content = "2"}});
  RecordEvents();
  cancelAt_ = "file start two.txt";

  archiver_.ExtractFiles(u"*.*", AnyItem, u"");

  // After the cancel, two.txt gets neither an extract event nor a file end, yet "overall end" is
  // still raised.
  EXPECT_EQ(events_,
            (std::vector<std::string>{"overall start", "confirm one.txt", "file start one.txt",
                                      "extract one.txt", "file end one.txt", "confirm two.txt",
                                      "file start two.txt", "overall end"}));
  EXPECT_TRUE(archiver_.CancelRequested());
  EXPECT_EQ(archiver_.ProcessedCount(), 1);
  EXPECT_FALSE(fs::exists(Out("two.txt")));
}

TEST_F(ExtractionTest, DeclinedItemsAreNotCountedButItemsLeftAloneAre) {
  OpenItems({{.name = "one.txt", .content = "1"},
             {.name = "two.txt", .content = "2"},
             {.name = "three.txt", .content = "3"}});
  // three.txt already exists and omNever leaves it in place. Such an item still counts as
  // processed while the declined two.txt does not, so the count is 2.
  WriteFileBytes(Out("three.txt"), "kept");
  archiver_.Options().OverwriteMode = omNever;
  RecordEvents();
  decline_ = "two.txt";

  archiver_.ExtractFiles(u"*.*", AnyItem, u"");

  EXPECT_EQ(archiver_.ProcessedCount(), 2);
  EXPECT_EQ(TreeOf(Out()),
            (std::map<std::string, std::string>{{"one.txt", "1"}, {"three.txt", "kept"}}));
}

TEST_F(ExtractionTest, SingleNameWithoutRecursionExtractsOnlyThatItemAndKeepsOtherTags) {
  OpenItems({{.name = "other.txt", .content = "o"}, {.name = "docs/readme.txt", .content = "r"}});
  archiver_.Options().Recurse = false;
  // Kept as a reference so tags can be set and read across the two batches.
  TZADirArray& directory = archiver_.DirManager()->Directory();
  RecordEvents();

  archiver_.ExtractFiles(u"absent.txt", AnyItem, u"");
  // A name that matches nothing raises no events at all, not even overall start.
  EXPECT_TRUE(events_.empty());

  // Item 0 is other.txt; tagging it beforehand shows that a single-name batch extracts only the
  // named item and leaves earlier tags alone.
  directory.GetItemPtr(0).IsTagged = true;
  // The backslash and the upper case still match "docs/readme.txt".
  archiver_.ExtractFiles(u"docs\\README.TXT", AnyItem, u"");

  EXPECT_EQ(TreeOf(Out()),
            (std::map<std::string, std::string>{{"docs/", ""}, {"docs/readme.txt", "r"}}));
  EXPECT_TRUE(directory.GetItemPtr(0).IsTagged);
  // TaggedCount 1 with other.txt still tagged means the extracted item ends untagged.
  EXPECT_EQ(archiver_.TaggedCount(), 1);
}

TEST_F(ExtractionTest, WithoutBaseDirTheFirstBatchFixesTheWorkingFolder) {
  OpenItems({{.name = "w.txt", .content = "w"}});
  // With an empty base directory, the working folder decides where items go.
  archiver_.SetBaseDir(u"");
  const fs::path before = fs::current_path();
  fs::create_directories(dir_.Path() / "first");
  fs::create_directories(dir_.Path() / "second");

  fs::current_path(dir_.Path() / "first");
  archiver_.ExtractFiles(u"*.*", AnyItem, u"");
  fs::current_path(dir_.Path() / "second");
  archiver_.ExtractFiles(u"*.*", AnyItem, u"");
  // The process directory is restored right after the batches, before any check.
  fs::current_path(before);

  // The first batch fixes the working folder; the second, run from "second", writes nothing there.
  EXPECT_EQ(archiver_.WorkingFolder(), dir_.Wide("first"));
  EXPECT_EQ(ReadFileBytes(dir_.Path() / "first/w.txt"), "w");
  EXPECT_FALSE(fs::exists(dir_.Path() / "second/w.txt"));
}

TEST_F(ExtractionTest, WithoutCreateDirsEveryFileLandsInTheDestinationAndFoldersMakeNothing) {
  OpenItems({{.name = "docs/", .externalAttributes = Folder},
             {.name = "docs/a.txt", .content = "a"},
             {.name = "b/c/d.txt", .content = "d"},
             {.name = "e.txt", .content = "e"}});
  archiver_.Options().CreateDirs = false;
  // The destination is created by the test, so the tree shows only what the items add.
  fs::create_directories(Out());

  archiver_.ExtractFiles(u"*.*", AnyItem, u"");

  // Folder parts of each name are dropped, so "b/c/d.txt" lands as "d.txt" and the folder item
  // "docs/" leaves nothing behind.
  EXPECT_EQ(TreeOf(Out()),
            (std::map<std::string, std::string>{{"a.txt", "a"}, {"d.txt", "d"}, {"e.txt", "e"}}));
}

TEST_F(ExtractionTest, FolderItemsMakeEmptyFoldersAndFilesTheirFolders) {
  // "flagless/" has no directory attribute, so only its trailing separator marks it as a folder.
  OpenItems({{.name = "empty/", .externalAttributes = Folder},
             {.name = "flagless/", .externalAttributes = 0},
             {.name = "x/y/z.txt", .content = "z"}});

  archiver_.ExtractFiles(u"*.*", AnyItem, u"");

  // "x/" and "x/y/" come from the file's own path, not from folder items.
  EXPECT_EQ(TreeOf(Out()),
            (std::map<std::string, std::string>{
                {"empty/", ""}, {"flagless/", ""}, {"x/", ""}, {"x/y/", ""}, {"x/y/z.txt", "z"}}));
}

TEST_F(ExtractionTest, AHandlerMayNameAFullPath) {
  OpenItems({{.name = "a.txt", .content = "a"}});
  const std::u16string elsewhere = dir_.Wide("elsewhere/deep/x.txt");
  // A full path set by the handler is taken as the target without confinement below the base
  // directory, and its missing folders elsewhere/deep are created.
  archiver_.OnExtractFile = [&elsewhere](TZABaseArchiver&, std::u16string& name, std::uint32_t&,
                                         const std::string&) { name = elsewhere; };

  archiver_.ExtractFiles(u"*.*", AnyItem, u"");

  EXPECT_EQ(ReadFileBytes(dir_.Path() / "elsewhere/deep/x.txt"), "a");
  EXPECT_FALSE(fs::exists(Out("a.txt")));
}

// --- Overwriting ---------------------------------------------------------------

struct OverwriteRow {
  std::string sentence;
  TZAOverwriteMode mode;
  // Offset of the existing file's stamp from the item's stamp, in seconds; 2 is the smallest step
  // a DOS stamp can express.
  int existingSecondsFromItem;
  bool existingReadOnly;
  // Value given to Options().ReplaceReadOnly.
  bool replaceReadOnly;
  bool replaced;
};

TEST_F(ExtractionTest, OverwriteModesDecideOnAnExistingFile) {
  const std::vector<OverwriteRow> rows = {
      {"always replaces", omAlways, 0, false, true, true},
      {"always replaces a read-only file when allowed", omAlways, 0, true, true, true},
      {"a read-only file stays when replacing it is not allowed", omAlways, 0, true, false, false},
      {"never leaves the file", omNever, -2, false, true, false},
      {"if-newer replaces an older file", omIfNewer, -2, false, true, true},
      {"if-newer leaves a file with an equal stamp", omIfNewer, 0, false, true, false},
      {"if-newer leaves a newer file", omIfNewer, 2, false, true, false},
      {"if-older replaces a newer file", omIfOlder, 2, false, true, true},
      {"if-older leaves a file with an equal stamp", omIfOlder, 0, false, true, false},
      {"if-older leaves an older file", omIfOlder, -2, false, true, false},
  };
  OpenItems({{.name = "t.txt", .content = "new"}});
  // The item's stamp as Unix time, the base that the row offsets are added to.
  const std::time_t itemTime = *platform::DosDateTimeToUnix(ItemStamp);
  for (const OverwriteRow& row : rows) {
    // Each row starts from a fresh destination that holds only the old t.txt.
    fs::remove_all(Out());
    WriteFileBytes(Out("t.txt"), "old");
    ASSERT_TRUE(
        platform::FileSetDate(dir_.Wide("out/t.txt"),
                              platform::UnixToDosDateTime(itemTime + row.existingSecondsFromItem)));
    if (row.existingReadOnly) fs::permissions(Out("t.txt"), fs::perms(0444));
    archiver_.Options().OverwriteMode = row.mode;
    archiver_.Options().ReplaceReadOnly = row.replaceReadOnly;

    archiver_.ExtractFiles(u"*.*", AnyItem, u"");

    EXPECT_EQ(ReadFileBytes(Out("t.txt")), row.replaced ? "new" : "old") << row.sentence;
    // A single entry shows that no temporary or backup file is left beside t.txt.
    EXPECT_EQ(TreeOf(Out()).size(), 1U) << row.sentence;
    if (row.replaced) {
      // The item carries no attributes, so a replaced file, even a formerly read-only one, ends
      // with none set.
      EXPECT_EQ(platform::FileGetAttr(dir_.Wide("out/t.txt")), 0U) << row.sentence;
    }
  }
}

TEST_F(ExtractionTest, ReadOnlyAttributeTakesTheWriteBitsAway) {
  // 0x20 is the DOS archive bit, set alongside read-only.
  OpenItems({{.name = "ro.txt", .content = "r", .externalAttributes = 0x20 | ReadOnly}});

  archiver_.ExtractFiles(u"*.*", AnyItem, u"");

  struct stat info {};
  ASSERT_EQ(::stat(Out("ro.txt").c_str(), &info), 0);
  // All three write bits (0222) must be cleared.
  EXPECT_EQ(info.st_mode & 0222, 0U);
  // The item's stamp is still applied even though the file is read-only.
  EXPECT_EQ(platform::FileGetDate(dir_.Wide("out/ro.txt")), ItemStamp);
}

// --- Confinement ------------------------------------------------------------------

TEST_F(ExtractionTest, NoStoredNameReachesOutsideTheDestination) {
  // Each pair gives a stored name and where it must land below out/inner. For example,
  // "d/../../../dd.txt" drops its ".." segments and keeps "d/dd.txt", and "c:\\x:y.txt" loses the
  // drive and turns the later colon into "_".
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"../../up.txt", "up.txt"},           {"/abs/root.txt", "abs/root.txt"},
      {"C:/drive.txt", "drive.txt"},        {"a//b.txt", "a/b.txt"},
      {"w\\in\\dows.txt", "w/in/dows.txt"}, {"d/../../../dd.txt", "d/dd.txt"},
      {"c:\\x:y.txt", "x_y.txt"},
  };
  std::vector<ZipItem> items;
  std::map<std::string, std::string> expected;
  for (const auto& [stored, landed] : rows) {
    items.push_back({.name = stored, .content = stored});
    expected[landed] = stored;
    // Every parent folder of a landing path is expected too, since TreeOf lists folders with a
    // trailing "/".
    for (fs::path folder = fs::path(landed).parent_path(); !folder.empty();
         folder = folder.parent_path()) {
      expected[folder.string() + "/"] = "";
    }
  }
  OpenItems(items);
  // The destination is one level below out, so a name that escaped by a single ".." would show up
  // in out and break the size checks.
  archiver_.SetBaseDir(dir_.Wide("out/inner"));

  archiver_.ExtractFiles(u"*.*", AnyItem, u"");

  EXPECT_EQ(TreeOf(Out("inner")), expected);
  // out holds only the expected entries plus the "inner/" folder.
  EXPECT_EQ(TreeOf(Out()).size(), expected.size() + 1);
  EXPECT_EQ(TreeOf(dir_.Path()).size(), expected.size() + 3);  // a.zip, out/, out/inner/
}

TEST_F(ExtractionTest, LinksOnDiskAreNeitherFollowedNorWrittenThrough) {
  OpenItems({{.name = "escape/evil.txt", .content = "evil"},
             {.name = "victim.txt", .content = "new"},
             {.name = "stored-link",
              .content = "../../outside/victim.txt",
              .versionNeeded = MadeOnUnix,
              .externalAttributes = 0120777U << 16}});
  const fs::path outside = dir_.Path() / "outside";
  WriteFileBytes(outside / "victim.txt", "precious");
  fs::create_directories(Out());
  // "escape" is a link to a folder outside the destination and victim.txt a link to a file there;
  // extraction must write through neither.
  fs::create_directory_symlink(outside, Out("escape"));
  fs::create_symlink(outside / "victim.txt", Out("victim.txt"));
  RecordEvents();

  archiver_.ExtractFiles(u"*.*", AnyItem, u"");

  EXPECT_EQ(TreeOf(outside), (std::map<std::string, std::string>{{"victim.txt", "precious"}}));
  // Writing below the linked folder is reported as a failure with native error 20 instead of
  // following the link.
  EXPECT_NE(std::find(events_.begin(), events_.end(), "failure escape/evil.txt 20"), events_.end());
  EXPECT_FALSE(IsLink(Out("victim.txt")));
  // The link at victim.txt is replaced by a regular file holding the new bytes.
  EXPECT_EQ(ReadFileBytes(Out("victim.txt")), "new");
  EXPECT_FALSE(IsLink(Out("stored-link")));
  // The stored link becomes a plain file whose bytes are the link text.
  EXPECT_EQ(ReadFileBytes(Out("stored-link")), "../../outside/victim.txt");
  struct stat info {};
  ASSERT_EQ(::stat(Out("stored-link").c_str(), &info), 0);
  // None of the execute bits from the stored 0777 mode survive.
  EXPECT_EQ(info.st_mode & 0111, 0U);
}

// --- No earlier file is lost ------------------------------------------------------

struct DamageRow {
  std::string sentence;
  std::function<std::string()> archive;
  std::vector<std::string> failures;
  // True when the damage makes ExtractFiles throw EReadError instead of reporting a failure
  // through the event.
  bool readErrorLeavesTheBatch;
};

std::string DeflatedItemArchive(const std::function<void(ZipItem&, std::string&)>& damage) {
  ZipItem item{
      .name = "t.txt", .content = std::string(5000, 'x') + "tail", .method = MethodDeflated};
  ZipBuilder plain;
  plain.Item(item);
  // A first build yields the deflated data: everything after the 30-byte local header and the
  // name.
  std::string packed = plain.Bytes().substr(30 + item.name.size());
  // The hook may change the packed bytes, or the item, before the real archive is built from them.
  damage(item, packed);
  item.packed = packed;
  ZipBuilder builder;
  builder.Item(item);
  return builder.Finish().Bytes();
}

TEST_F(ExtractionTest, AFailedItemLeavesTheEarlierFileAndNoTemporaryFile) {
  const std::string content = "new content";
  const std::vector<DamageRow> rows = {
      {"a flipped byte in a stored item",
       [&] {
         ZipBuilder builder;
         builder.Item({.name = "t.txt", .content = content});
         // 30 header bytes plus 5 for "t.txt" plus 3 reaches the fourth byte of "new content".
         return WithFlippedByte(builder.Finish().Bytes(), 30 + 5 + 3);
       },
       {"failure t.txt 8"},
       false},
      {"a flipped byte in a deflated item",
       [] {
         return DeflatedItemArchive([](ZipItem&, std::string& packed) {
           // Flips a byte halfway through the deflate stream.
           packed = WithFlippedByte(packed, packed.size() / 2);
         });
       },
       {"failure t.txt 8"},
       false},
      {"data after the deflate stream inside the compressed size",
       [] { return DeflatedItemArchive([](ZipItem&, std::string& packed) { packed += "junk"; }); },
       {"failure t.txt 8"},
       false},
      {"a stored size that claims the next item's bytes",
       [&] {
         ZipBuilder builder;
         builder.Item({.name = "t.txt", .content = content});
         builder.Item({.name = "u.txt", .content = "u"});
         // The first central record claims 40 more bytes than t.txt holds, which reaches into
         // u.txt's local header.
         builder.Central(0).CompressedSize += 40;
         return builder.Finish().Bytes();
       },
       {"failure t.txt 8"},
       false},
      {"an archive cut short inside the item",
       [&] {
         ZipBuilder builder;
         builder.Item({.name = "t.txt", .content = content});
         builder.Finish();
         ZipBuilder cut;
         // Keeps the header, the name and 4 of the 11 content bytes.
         cut.Raw(builder.Bytes().substr(0, 30 + 5 + 4));
         return cut.Bytes();
       },
       {"failure t.txt 8"},
       false},
      {"a local header cut off by the end of the file",
       [&] {
         ZipBuilder builder;
         builder.Item({.name = "t.txt", .content = content});
         std::string bytes = builder.Finish().Bytes();
         // The central header's offset field names a header 12 bytes before the end.
         const std::size_t offsetField = 30 + 5 + content.size() + 42;
         const auto offset = static_cast<std::uint32_t>(bytes.size() - 12);
         for (std::size_t i = 0; i < 4; ++i) {
           // The field is little-endian, lowest byte first.
           bytes[offsetField + i] = static_cast<char>(offset >> (8 * i));
         }
         return bytes;
       },
       {},
       true},
  };
  for (const DamageRow& row : rows) {
    // The archive is closed before a.zip is rewritten for the next row.
    archiver_.CloseArchive();
    fs::remove_all(Out());
    // An earlier t.txt that every row must leave untouched.
    WriteFileBytes(Out("t.txt"), "earlier");
    Open(row.archive());
    events_.clear();
    RecordEvents();
    // Cleared after RecordEvents so no extract events are recorded.
    archiver_.OnExtractFile = nullptr;
    // A single ignore answers the one expected failure.
    answers_ = {fxaIgnore};

    if (row.readErrorLeavesTheBatch) {
      EXPECT_THROW(archiver_.ExtractFiles(u"t.txt", AnyItem, u""), platform::EReadError)
          << row.sentence;
    } else {
      archiver_.ExtractFiles(u"t.txt", AnyItem, u"");
    }

    std::vector<std::string> failures;
    for (const std::string& event : events_) {
      // rfind at position 0 serves as a prefix test.
      if (event.rfind("failure", 0) == 0) failures.push_back(event);
    }
    EXPECT_EQ(failures, row.failures) << row.sentence;
    // Only the earlier file may remain: no half-written target and no temporary file beside it.
    EXPECT_EQ(TreeOf(Out()), (std::map<std::string, std::string>{{"t.txt", "earlier"}}))
        << row.sentence;
  }
}

TEST_F(ExtractionTest, CancelAndPasswordSkipLeaveTheEarlierFile) {
  // s.txt is flagged encrypted, with 15 filler bytes as its packed data.
  OpenItems({{.name = "t.txt", .content = "new"},
             {.name = "s.txt",
              .content = "new",
              .packed = std::string(15, 's'),
              .flags = GeneralFlag::Encrypted}});
  WriteFileBytes(Out("t.txt"), "earlier t");
  WriteFileBytes(Out("s.txt"), "earlier s");
  std::vector<std::string> asked;
  archiver_.OnPassword = [&asked](TZABaseArchiver&, const std::u16string& name, std::string&,
                                  bool& skip) {
    asked.push_back(Text(name));
    // Skipping the password leaves s.txt unextracted and the earlier file in place.
    skip = true;
  };
  archiver_.OnFileProgress = [](TZABaseArchiver&, const std::u16string& name, double,
                                TZAProcessOperation, TZAProgressPhase phase, bool& cancel) {
    // Cancels in the middle of writing t.txt, after the item has started.
    if (name == u"t.txt" && phase == ppProcess) cancel = true;
  };

  archiver_.ExtractFiles(u"s.txt", AnyItem, u"");
  archiver_.ExtractFiles(u"t.txt", AnyItem, u"");

  // Only s.txt prompts for a password; t.txt is not encrypted.
  EXPECT_EQ(asked, std::vector<std::string>{"s.txt"});
  EXPECT_TRUE(archiver_.CancelRequested());
  EXPECT_EQ(TreeOf(Out()),
            (std::map<std::string, std::string>{{"s.txt", "earlier s"}, {"t.txt", "earlier t"}}));
}

TEST_F(ExtractionTest, ACorruptItemIsKeptWhenCorruptFilesAreAccepted) {
  ZipBuilder builder;
  builder.Item({.name = "t.txt", .content = "abcdef"});
  // 30 + 5 is the first content byte, so the item fails its check.
  Open(WithFlippedByte(builder.Finish().Bytes(), 30 + 5));
  WriteFileBytes(Out("t.txt"), "earlier");
  // With corrupted files accepted, the damaged bytes replace the earlier file and no failure is
  // reported.
  archiver_.SetExtractCorruptedFiles(true);
  RecordEvents();

  archiver_.ExtractFiles(u"*.*", AnyItem, u"");

  EXPECT_EQ(ReadFileBytes(Out("t.txt")), WithFlippedByte("abcdef", 0));
  EXPECT_EQ(std::count_if(events_.begin(), events_.end(),
                          [](const std::string& e) { return e.rfind("failure", 0) == 0; }),
            0);
}

TEST_F(ExtractionTest, ATargetThatCannotBeCreatedNamesTheTarget) {
  OpenItems({{.name = "t.txt", .content = "t"}});
  // A folder already sitting at the target path prevents the file from being created.
  fs::create_directories(Out("t.txt"));
  std::string message;
  std::int32_t native = 0;
  archiver_.OnProcessFileFailure = [&](TZABaseArchiver&, const std::u16string&, TZAProcessOperation,
                                       std::int32_t nativeError, std::int32_t,
                                       const std::u16string& text, TZAAction& action) {
    native = nativeError;
    message = Text(text);
    action = fxaIgnore;
  };

  archiver_.ExtractFiles(u"*.*", AnyItem, u"");

  // Native error 19 is reported together with a message that names the full target path.
  EXPECT_EQ(native, 19);
  EXPECT_NE(message.find("Cannot create file \"" + Out("t.txt").string() + "\""), std::string::npos)
      << message;
  // The folder stays, and nothing else is written.
  EXPECT_EQ(TreeOf(Out()), (std::map<std::string, std::string>{{"t.txt/", ""}}));
}

// --- Test ---------------------------------------------------------------------------

TEST_F(ExtractionTest, TestingWritesNothingAndReportsEachCorruptItem) {
  Open(CorruptStoredItemArchive());
  RecordEvents();
  answers_ = {fxaIgnore};

  // Each item is checked without writing anything; out is never created.
  archiver_.TestFiles(u"*.*", AnyItem, u"");

  EXPECT_FALSE(fs::exists(Out()));
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "failure bad.txt 8"), 1);
  EXPECT_EQ(std::count_if(events_.begin(), events_.end(),
                          [](const std::string& e) { return e.rfind("extract", 0) == 0; }),
            0);
  // one.txt and three.txt pass and bad.txt does not, so the count is 2.
  EXPECT_EQ(archiver_.ProcessedCount(), 2);
}

// --- Into memory ---------------------------------------------------------------------

std::string HundredBytes() {
  std::string bytes;
  // A 50-character pattern from 'A' to 'r', repeated twice, so the window at offset 5 differs from
  // the one at 0.
  for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<char>('A' + i % 50));
  return bytes;
}

TEST_F(ExtractionTest, ExtractToBufferFillsTheWindowOfStoredAndDeflatedItems) {
  const std::string content = HundredBytes();
  OpenItems({{.name = "stored.bin", .content = content},
             {.name = "docs/deflated.bin", .content = content, .method = MethodDeflated}});
  // The backslash form still finds the item stored as "docs/deflated.bin".
  for (const std::u16string name : {u"stored.bin", u"docs\\deflated.bin"}) {
    std::string buffer(10, '\0');
    // Copies 10 bytes starting at offset 5 of the item's content.
    archiver_.ExtractToBuffer(name, buffer.data(), 10, 5);
    EXPECT_EQ(buffer, content.substr(5, 10)) << Text(name);
    std::string whole(10, '\0');
    archiver_.ExtractToBuffer(name, whole.data(), 10, 0);
    EXPECT_EQ(whole, content.substr(0, 10)) << Text(name);
    std::string beyond(10, '\0');
    // Offset 95 plus 10 bytes runs past the 100-byte end, so a read error is raised instead of a
    // short copy.
    EXPECT_THROW(archiver_.ExtractToBuffer(name, beyond.data(), 10, 95), platform::EReadError)
        << Text(name);
  }
}

TEST_F(ExtractionTest, ExtractToStringVerifiesAndMissingNamesRaise) {
  ZipBuilder builder;
  builder.Item({.name = "good.txt", .content = "good"});
  builder.Item({.name = "bad.txt", .content = "bad"});
  // Flipping bit 0 of the recorded CRC makes bad.txt fail its check after reading.
  builder.Central(1).Crc32 ^= 1;
  Open(builder.Finish().Bytes());
  archiver_.Options().Recurse = true;

  std::string text;
  archiver_.ExtractToString(u"good.txt", text);
  EXPECT_EQ(text, "good");
  // Returns the native error of the raised EZAException, or 0 when the call succeeds.
  const auto nativeErrorOf = [&](const std::u16string& name) {
    try {
      archiver_.ExtractToString(name, text);
    } catch (const EZAException& error) {
      return error.NativeError();
    }
    return 0;
  };
  EXPECT_EQ(nativeErrorOf(u"bad.txt"), 8);
  // A name that is not in the archive raises native error 15.
  EXPECT_EQ(nativeErrorOf(u"absent.txt"), 15);
  // Recurse, set beforehand, is unchanged after the calls.
  EXPECT_TRUE(archiver_.Options().Recurse);
}

TEST_F(ExtractionTest, ExtractToStreamWritesAtTheStreamPositionWithProgress) {
  OpenItems({{.name = "docs/a.txt", .content = "content"}});
  RecordEvents();
  const std::unique_ptr<platform::TMemoryStream> stream = MemoryStreamOf("head:");
  // The stream already holds "head:" and is positioned at its end, so the item must be appended
  // there.
  stream->Seek(0, platform::SeekOrigin::End);

  archiver_.ExtractToStream(u"docs/*.txt", *stream);

  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->Memory()),
                        static_cast<std::size_t>(stream->Size())),
            "head:content");
  // A stream target raises no confirmation or extract events, only start and end progress.
  EXPECT_EQ(events_, (std::vector<std::string>{"overall start", "file start docs/a.txt",
                                               "file end docs/a.txt", "overall end"}));
}

// --- Is it an archive? -----------------------------------------------------------------

TEST_F(ExtractionTest, IsValidArchiveFileTellsArchivesFromOtherFiles) {
  ZipBuilder builder;
  builder.Item({.name = "a.txt", .content = "a"});
  const std::string archive = builder.Finish().Bytes();
  const std::vector<std::tuple<std::string, std::string, bool>> rows = {
      {"an archive", archive, true},
      {"an archive without its end record but with local headers",
       archive.substr(0, static_cast<std::size_t>(archive.size() - TZAZipCentralDirEnd::Size)),
       true},
      {"text", std::string(200, 't'), false},
  };
  // AllowRepair is turned off to show that probing leaves it as it was.
  archiver_.SetAllowRepair(false);
  for (const auto& [sentence, bytes, valid] : rows) {
    WriteFileBytes(dir_.Path() / "probe.zip", bytes);
    archiver_.SetFileName(dir_.Wide("probe.zip"));
    EXPECT_EQ(archiver_.IsValidArchiveFile(), valid) << sentence;
    // Probing changes neither AllowRepair nor the spanning mode, and the archive stays inactive.
    EXPECT_FALSE(archiver_.AllowRepair()) << sentence;
    EXPECT_EQ(archiver_.SpanningMode(), smNone) << sentence;
    EXPECT_FALSE(archiver_.Active()) << sentence;
  }
  archiver_.SetFileName(dir_.Wide("missing.zip"));
  // A missing file gives false instead of throwing.
  EXPECT_FALSE(archiver_.IsValidArchiveFile());

  Open(archive);
  fs::remove(dir_.Path() / "a.zip");
  // Once the archive is open, the check still answers true after the file is removed from disk.
  EXPECT_TRUE(archiver_.IsValidArchiveFile());
}

}  // namespace
}  // namespace kdt::test
