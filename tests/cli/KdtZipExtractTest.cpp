/*
 * Runs the kdtzip command-line tool through Kdtzip and checks its extract, test and cat commands
 * against archives built in a temporary folder. Before each test, SetUp writes two archives. The
 * first is a plain one with a folder entry, a stored file, a deflated file and a top-level file.
 * The second is a damaged one whose second item has a wrong central CRC and whose third is flagged
 * encrypted. Each test compares exit status, stderr, stdout and the folder tree that TreeOf
 * captures. Status 0 follows a clean run, 1 a failed or skipped item, and 2 a usage or setup
 * error.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/KdtZip.h"
#include "tests/cli/KdtzipRun.h"
#include "engine/ZipRecords.h"
#include "platform/Prompt.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolArchives.h"
#include "tests/support/ZipBuilder.h"

namespace kdt::test {
namespace {

namespace fs = std::filesystem;

// Maps each path under root, taken relative to it, to its bytes; folders get a trailing slash and
// an empty value, so an empty folder still shows. Example: root/docs/a.txt yields "docs/a.txt" ->
// "alpha" and also "docs/" -> "". The sorted map makes comparisons independent of iteration order.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      tree[name + "/"] = "";
    } else {
      tree[name] = ReadFileBytes(entry.path());
    }
  }
  return tree;
}

// Expected stderr text for an item whose data fails its check, shared by the extract, test and cat
// cases.
const std::string CorruptMessage =
    "Invalid size or check sum of file or unsupported compression format - Native error: 00008";

// Sizes, offsets and the directory's place are all carried by Zip64 records.
std::string Zip64Archive(const std::string& content) {
  // Zip64 extra values in their field order: uncompressed size, compressed size, local header
  // offset, the last 0 because the item is the first in the archive.
  std::vector<std::uint8_t> values;
  for (const std::uint64_t value :
       {std::uint64_t{content.size()}, std::uint64_t{content.size()}, std::uint64_t{0}}) {
    // Shifting by 8*i emits the least significant byte first, the little-endian order ZIP uses.
    for (int i = 0; i < 8; ++i) values.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  ZipBuilder builder;
  builder.Item({.name = "docs/z64.txt",
                .content = content,
                .versionNeeded = 45,
                .centralExtra = ExtraBlock(ExtraHeaderId::Zip64, values)});
  // Putting the marker into the 32-bit fields forces a reader to take the real sizes and offset
  // from the Zip64 extra block.
  TZAZipCentralDir& central = builder.Central(0);
  central.CompressedSize = Marker32;
  central.UncompressedSize = Marker32;
  central.LocalHeaderOffset = Marker32;
  builder.CentralDirectory();
  // Taken after the central directory is written, so it is the offset where the Zip64 end record
  // is about to start; the locator that follows records it.
  const auto recordOffset = static_cast<std::uint64_t>(builder.Size());
  builder.Zip64End(builder.Zip64EndRecord()).Zip64Locator(recordOffset);
  // The classic end record also carries markers in every count, size and offset field, so only the
  // Zip64 end record gives usable values.
  TZAZipCentralDirEnd end = builder.EndRecord();
  end.EntriesOnDisk = Marker16;
  end.TotalEntries = Marker16;
  end.CentralDirSize = Marker32;
  end.CentralDirOffset = Marker32;
  return builder.End(end).Bytes();
}

// Each test gets a fresh TempDir, so archives and outputs never leak between tests.
class KdtZipExtractTest : public ::testing::Test {
protected:
  void SetUp() override {
    ZipBuilder builder;
    // 0x10 is the MS-DOS directory attribute marking docs/ as a folder entry; b.log is deflated so
    // both stored and deflated items are read.
    builder.Item({.name = "docs/", .externalAttributes = 0x10})
        .Item({.name = "docs/a.txt", .content = "alpha"})
        .Item({.name = "docs/b.log", .content = std::string(3000, 'b'), .method = MethodDeflated})
        .Item({.name = "top.txt", .content = "top"});
    archive_ = Write("main.zip", builder.Finish().Bytes());

    ZipBuilder damaged;
    damaged.Item({.name = "good.txt", .content = "good"});
    damaged.Item({.name = "bad.txt", .content = "bad data"});
    // The encrypted flag makes secret.txt unreadable without a password, so runs without one
    // report it as skipped.
    damaged.Item({.name = "secret.txt",
                  .content = "hidden",
                  .packed = std::string(18, 's'),
                  .flags = GeneralFlag::Encrypted});
    // Flipping one bit of bad.txt's central CRC makes its check fail while its stored data stay
    // intact, which --keep-corrupted later shows.
    damaged.Central(1).Crc32 ^= 1;
    damaged_ = Write("damaged.zip", damaged.Finish().Bytes());
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir_.Path() / name, bytes);
    return (dir_.Path() / name).string();
  }

  std::string Path(const std::string& relative) const { return (dir_.Path() / relative).string(); }

  TempDir dir_;
  std::string archive_;
  std::string damaged_;
};

TEST_F(KdtZipExtractTest, ExtractMakesAMissingDestinationAndFillsIt) {
  const KdtzipRun run = Kdtzip({"extract", "-d", Path("new/deeper"), archive_});

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(TreeOf(Path("new/deeper")),
            (std::map<std::string, std::string>{{"docs/", ""},
                                                {"docs/a.txt", "alpha"},
                                                {"docs/b.log", std::string(3000, 'b')},
                                                {"top.txt", "top"}}));
}

TEST_F(KdtZipExtractTest, WithoutADestinationExtractsIntoTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::create_directories(Path("here"));
  fs::current_path(Path("here"));
  // Only top.txt is asked for, so no docs folder appears.
  const KdtzipRun run = Kdtzip({"extract", archive_, "top.txt"});
  // Restored right after the run so later code and the TempDir cleanup do not work from inside the
  // folder.
  fs::current_path(before);

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(TreeOf(Path("here")), (std::map<std::string, std::string>{{"top.txt", "top"}}));
}

// options go before the archive, masks after it, and tree is the expected content of out.
struct SelectionRow {
  const char* sentence;
  std::vector<std::string> options;
  std::vector<std::string> masks;
  std::map<std::string, std::string> tree;
};

TEST_F(KdtZipExtractTest, MasksExclusionsAndOptionsChooseWhatIsWritten) {
  // A pre-seeded top.txt holding "earlier" shows an item was not written, as with the exclusion,
  // -o never and -o prompt rows.
  const std::vector<SelectionRow> rows = {
      {"masks select by name in every folder",
       {},
       {"*.txt"},
       {{"docs/", ""}, {"docs/a.txt", "alpha"}, {"top.txt", "top"}}},
      {"an exclusion leaves items out of the whole archive",
       {"-x", "*.log", "-x", "top.*"},
       {},
       {{"docs/", ""}, {"docs/a.txt", "alpha"}, {"top.txt", "earlier"}}},
      {"--no-dirs puts every file straight into the destination",
       {"--no-dirs", "-x", "*.log"},
       {},
       {{"a.txt", "alpha"}, {"top.txt", "top"}}},
      {"-o never leaves an existing file", {"-o", "never"}, {"top.txt"}, {{"top.txt", "earlier"}}},
      {"-o always replaces an existing file", {"-o", "always"}, {"top.txt"}, {{"top.txt", "top"}}},
      {"-o prompt without a terminal leaves an existing file",
       {"-o", "prompt"},
       {"top.txt"},
       {{"top.txt", "earlier"}}},
  };
  for (const SelectionRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    // Each row starts from an out folder holding only top.txt with "earlier", so overwrite
    // behaviour is visible.
    fs::remove_all(Path("out"));
    WriteFileBytes(Path("out/top.txt"), "earlier");
    std::vector<std::string> args = {"extract", "-d", Path("out")};
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.push_back(archive_);
    args.insert(args.end(), row.masks.begin(), row.masks.end());
    const KdtzipRun run = Kdtzip(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(TreeOf(Path("out")), row.tree);
  }
}

TEST_F(KdtZipExtractTest, FailedAndSkippedItemsAreToldAndTheRestIsExtracted) {
  // The earlier bad.txt must survive: a failed item is not written over an existing file, while
  // good.txt still is.
  WriteFileBytes(Path("out/bad.txt"), "earlier");

  const KdtzipRun run = Kdtzip({"extract", "-d", Path("out"), damaged_});

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "bad.txt: " + CorruptMessage + "\nsecret.txt: skipped, needs a password\n");
  EXPECT_EQ(TreeOf(Path("out")),
            (std::map<std::string, std::string>{{"bad.txt", "earlier"}, {"good.txt", "good"}}));

  // With --keep-corrupted the failed data are written and the run succeeds; secret.txt is not
  // named, so nothing is skipped.
  const KdtzipRun kept =
      Kdtzip({"extract", "-d", Path("kept"), "--keep-corrupted", damaged_, "good.txt", "bad.txt"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(ReadFileBytes(Path("kept/bad.txt")), "bad data");
}

TEST_F(KdtZipExtractTest, APasswordFromTheCommandLineOrAFileOpensEncryptedItems) {
  // Needs the external zip tool, whose -P option makes a password-protected entry.
  KDT_SKIP_WITHOUT_TOOL("zip");
  WriteFileBytes(dir_.Path() / "in" / "plain.txt", "encrypted words");
  ASSERT_EQ(RunTool(dir_.Path() / "in", "zip -q -P secret ../locked.zip plain.txt").status, 0);
  // The CRLF and second line check that only the text before the line break becomes the password.
  WriteFileBytes(dir_.Path() / "password.txt", "secret\r\nignored second line\n");
  const std::string locked = Path("locked.zip");
  struct Row {
    const char* sentence;
    std::vector<std::string> passwordArgs;
  };
  const Row rows[] = {
      {"-p gives the password", {"-p", "secret"}},
      {"--password-file takes the file's first line", {"--password-file", Path("password.txt")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sentence);
    std::vector<std::string> args{"cat"};
    args.insert(args.end(), row.passwordArgs.begin(), row.passwordArgs.end());
    args.insert(args.end(), {locked, "plain.txt"});
    const KdtzipRun run = Kdtzip(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "encrypted words");
  }
  // Skipped for want of a password, or failed when the wrong one passes the check
  // byte (once in 256): a failure either way.
  const KdtzipRun wrong = Kdtzip({"test", "-p", "wrong", locked});
  EXPECT_EQ(wrong.status, 1);
  // rfind at position 0 checks that stderr starts with the item name.
  EXPECT_EQ(wrong.err.rfind("plain.txt: ", 0), 0u) << wrong.err;
  const KdtzipRun missing = Kdtzip({"test", "--password-file", Path("absent.txt"), locked});
  // An unreadable password file is a setup error with status 2, not an item failure.
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("cannot read a password from"), std::string::npos) << missing.err;
}

TEST_F(KdtZipExtractTest, TestVerifiesWithoutWritingAnything) {
  const fs::path before = fs::current_path();
  fs::create_directories(Path("here"));
  fs::current_path(Path("here"));
  const KdtzipRun good = Kdtzip({"test", archive_});
  const KdtzipRun bad = Kdtzip({"test", damaged_});
  // Excluding bad.txt and naming only good.txt leaves nothing to fail, so status is 0.
  const KdtzipRun chosen = Kdtzip({"test", "-x", "bad.txt", damaged_, "good.txt"});
  fs::current_path(before);

  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "bad.txt: " + CorruptMessage + "\nsecret.txt: skipped, needs a password\n");
  EXPECT_EQ(chosen.status, 0) << chosen.err;
  // All three runs leave the current folder empty.
  EXPECT_TRUE(fs::is_empty(Path("here")));
}

TEST_F(KdtZipExtractTest, CatWritesOneItemAndSaysWhetherItVerified) {
  // Lookup matches docs/a.txt despite the backslash and the different case.
  const KdtzipRun good = Kdtzip({"cat", archive_, "docs\\A.TXT"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, "alpha");

  const KdtzipRun bad = Kdtzip({"cat", damaged_, "bad.txt"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "bad.txt: " + CorruptMessage + "\n");

  const KdtzipRun secret = Kdtzip({"cat", damaged_, "secret.txt"});
  EXPECT_EQ(secret.status, 1);
  // Nothing goes to stdout for an item that could not be read.
  EXPECT_EQ(secret.out, "");

  const KdtzipRun absent = Kdtzip({"cat", archive_, "absent.txt"});
  EXPECT_EQ(absent.status, 2);
  EXPECT_EQ(absent.err, "kdtzip: File \"absent.txt\" not found - Native error: 00015\n");

  EXPECT_EQ(Kdtzip({"cat", Path("missing.zip"), "a.txt"}).status, 2);
}

TEST_F(KdtZipExtractTest, Zip64RecordsCarryAnItemThrough) {
  // Both extract and cat must follow the Zip64 records to find and size the item.
  const std::string archive = Write("z64.zip", Zip64Archive("carried by Zip64 records"));

  const KdtzipRun extracted = Kdtzip({"extract", "-d", Path("out"), archive});
  const KdtzipRun cat = Kdtzip({"cat", archive, "docs/z64.txt"});

  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(ReadFileBytes(Path("out/docs/z64.txt")), "carried by Zip64 records");
  EXPECT_EQ(cat.out, "carried by Zip64 records");
}

TEST_F(KdtZipExtractTest, ADestinationBelowAFileIsOneClearError) {
  WriteFileBytes(Path("plain-file"), "x");
  // The destination lies under a regular file, so its folders cannot be created.
  const KdtzipRun belowAFile = Kdtzip({"extract", "-d", Path("plain-file/out"), archive_});
  EXPECT_EQ(belowAFile.status, 2);
  EXPECT_EQ(belowAFile.err, "kdtzip: cannot create the folder " + Path("plain-file/out") + "\n");
}

TEST_F(KdtZipExtractTest, AFolderWithoutWritePermissionIsOneClearError) {
  // The superuser ignores permission bits, so the check cannot fail for it.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  fs::create_directories(Path("locked"));
  fs::permissions(Path("locked"), fs::perms(0555));
  const KdtzipRun locked = Kdtzip({"extract", "-d", Path("locked"), archive_});
  // Write permission is restored before the expectations so TempDir can delete the folder even
  // when one fails.
  fs::permissions(Path("locked"), fs::perms(0755));
  EXPECT_EQ(locked.status, 2);
  EXPECT_EQ(locked.err,
            "kdtzip: cannot write into the folder " + Path("locked") + ": Permission denied\n");
  // No item is partly written before the error.
  EXPECT_TRUE(fs::is_empty(Path("locked")));
}

TEST_F(KdtZipExtractTest, MistakesInTheNewCommandsExitWithStatusTwo) {
  const std::string tryHelp = "\nTry 'kdtzip --help'.\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
      {{"extract", "-o", "sometimes", archive_}, "kdtzip: unknown overwrite mode 'sometimes'"},
      {{"extract", archive_, "-d"}, "kdtzip: option -d needs a dir"},
      {{"test", "-d", Path("out"), archive_}, "kdtzip: unknown option '-d'"},
      {{"cat", archive_}, "kdtzip: usage: kdtzip cat [-p PASSWORD] [--no-oem-names] ARCHIVE NAME"},
  };
  for (const auto& [args, message] : rows) {
    SCOPED_TRACE(message);
    const KdtzipRun run = Kdtzip(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, message + tryHelp);
  }
  // Every row fails while its arguments are parsed, so no run creates the out folder.
  EXPECT_FALSE(fs::exists(Path("out")));
}

}  // namespace
}  // namespace kdt::test
