/*
 * Tests the kdtzip command line from end to end through Kdtzip. Kdtzip runs cli::RunKdtZip on an
 * argument list with string streams and a non-interactive prompt, and returns the exit status and
 * both outputs. Each test writes its archive into the fixture's temporary directory, mostly built
 * byte by byte with ZipBuilder, then compares stdout and stderr as exact text. The tests cover
 * help, the tab-separated listing, how names without the UTF-8 flag are decoded, and the status 2
 * and message for each kind of mistake.
 */
#include "cli/KdtZip.h"
#include "tests/cli/KdtzipRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Prompt.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolArchives.h"
#include "tests/support/ZipBuilder.h"

namespace kdt::test {
namespace {

// "Привет.txt" as a DOS program on Russian Windows stores it: CP866, bit 11 clear.
const std::string Cp866Name = "\x8F\xE0\xA8\xA2\xA5\xE2.txt";

// gtest builds this fixture anew for each test, so every test gets its own TempDir object and file
// names such as main.zip can repeat between tests.
class KdtZipTest : public ::testing::Test {
protected:
  // Writes the bytes under the temporary directory and returns the full path as a string, the form
  // the command line takes as its ARCHIVE argument.
  std::string Write(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir_.Path() / name, bytes);
    return (dir_.Path() / name).string();
  }

  TempDir dir_;
};

TEST_F(KdtZipTest, HelpShowsHowToListAnArchive) {
  // Both spellings must print the same top-level help with status 0, and only on stdout.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"-h"}}) {
    const KdtzipRun run = Kdtzip(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("kdtzip list [-p PASSWORD] [--no-oem-names] ARCHIVE"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "");
  }
  // Help given after a command prints only that command's usage line, followed by a newline and
  // nothing else.
  const KdtzipRun commandHelp = Kdtzip({"list", "--help"});
  EXPECT_EQ(commandHelp.status, 0);
  EXPECT_EQ(commandHelp.out, "usage: kdtzip list [-p PASSWORD] [--no-oem-names] ARCHIVE\n");
}

TEST_F(KdtZipTest, ListPrintsOneTabSeparatedLinePerItemInDirectoryOrder) {
  ZipBuilder builder;
  // The five items are a stored file, a directory entry, a deflated file with its own time and
  // date, an encrypted item whose packed bytes are 17 filler bytes, and a name flagged as UTF-8.
  builder.Item({.name = "a.txt", .content = "alpha\n"})
      .Item({.name = "dir/", .time = 0, .externalAttributes = 0x10})
      .Item({.name = "dir/packed.txt",
             .content = std::string(1000, 'a'),
             .method = MethodDeflated,
             .time = 0x28C4,
             .date = 0x5264,
             .externalAttributes = 0x21})
      .Item({.name = "secret.bin",
             .content = "hello",
             .packed = std::string(17, 'x'),
             .flags = GeneralFlag::Encrypted})
      .Item({.name = "\xE6\x97\xA5\xE6\x9C\xAC.txt",
             .content = "nihon\n",
             .flags = GeneralFlag::Utf8Name,
             .externalAttributes = 0x81a40020});
  // The deflated size depends on zlib's output, so it is read back from the third central header
  // and not written into the expected text.
  const std::string packed = std::to_string(builder.Central(2).CompressedSize);
  const std::string archive = Write("main.zip", builder.Finish().Bytes());

  const KdtzipRun run = Kdtzip({"list", archive});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The columns are the uncompressed size, the packed size, the CRC-32 and attributes as eight hex
  // digits, the date and time, E for an encrypted item or - otherwise, and the name. Items given
  // no time show the same stamp as a.txt, and the rows keep the order in which the items were
  // added.
  EXPECT_EQ(run.out,
            "6\t6\t9f606eec\t00000020\t2017-01-01 13:34:30\t-\ta.txt\n"
            "0\t0\t00000000\t00000010\t2017-01-01 00:00:00\t-\tdir/\n"
            "1000\t" +
                packed +
                "\t9a38da03\t00000021\t2021-03-04 05:06:08\t-\tdir/packed.txt\n"
                "5\t17\t3610a686\t00000020\t2017-01-01 13:34:30\tE\tsecret.bin\n"
                "6\t6\tb1ac2673\t81a40020\t2017-01-01 13:34:30\t-\t\xE6\x97\xA5\xE6\x9C\xAC.txt\n");
}

// One row of the name table: a sentence for the failure trace, options to put between the command
// and the archive, and the name the listing must print.
struct NameRow {
  const char* sentence;
  std::vector<std::string> options;
  std::string name;
};

TEST_F(KdtZipTest, OemNamesAreDecodedUnlessTurnedOff) {
  const std::string archive = Write(
      "ru.zip", ZipBuilder().Item({.name = Cp866Name, .content = "privet\n"}).Finish().Bytes());
  const std::vector<NameRow> rows = {
      {"by default a CP866 name reads as the DOS program wrote it",
       {},
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt"},
      {"--no-oem-names reads the same bytes as ANSI text",
       {"--no-oem-names"},
       "\xD0\x8F\xD0\xB0\xD0\x81\xD1\x9E\xD2\x90\xD0\xB2.txt"},
      {"a password changes nothing in the listing",
       {"-p", "secret"},
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt"},
  };
  for (const NameRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    // Options go after the command and before the archive, the order the usage line gives.
    std::vector<std::string> args = {"list"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.push_back(archive);
    const KdtzipRun run = Kdtzip(args);
    EXPECT_EQ(run.status, 0) << run.err;
    // Everything but the name is the same in every row: the seven bytes of content are stored, so
    // both sizes are 7.
    EXPECT_EQ(run.out, "7\t7\t080215c4\t00000020\t2017-01-01 13:34:30\t-\t" + row.name + "\n");
  }
}

// One mistake: a sentence for the trace, the whole argument list, and the exact stderr text
// expected.
struct ErrorRow {
  const char* sentence;
  std::vector<std::string> args;
  std::string err;
};

TEST_F(KdtZipTest, MistakesExitWithStatusTwoAndSayWhatWentWrong) {
  // A real one-item archive, so the rows that fail on their options cannot be failing on the file.
  const std::string archive = Write("main.zip", ZipBuilder().Item({.name = "a"}).Finish().Bytes());
  const std::string notes = Write("notes.txt", "These are notes, not an archive.\n");
  // Only a path; no file is written there.
  const std::string missing = (dir_.Path() / "missing.zip").string();
  // Usage mistakes end with this hint; failures in opening an archive end with the engine's native
  // error instead.
  const std::string tryHelp = "\nTry 'kdtzip --help'.\n";
  const std::vector<ErrorRow> rows = {
      {"a missing archive is named with the engine's message",
       {"list", missing},
       "kdtzip: " + missing + ": File \"" + missing + "\" not found - Native error: 00012\n"},
      {"a file that is not an archive says so",
       {"list", notes},
       "kdtzip: " + notes + ": Invalid archive file. - Native error: 00035\n"},
      {"an unknown option is named",
       {"list", "--bogus", archive},
       "kdtzip: unknown option '--bogus'" + tryHelp},
      {"an unknown command is named",
       {"explode", archive},
       "kdtzip: unknown command 'explode'" + tryHelp},
      {"no command at all", {}, "kdtzip: no command given" + tryHelp},
      {"a password option without its password",
       {"list", archive, "-p"},
       "kdtzip: option -p needs a password" + tryHelp},
      {"no archive",
       {"list"},
       "kdtzip: usage: kdtzip list [-p PASSWORD] [--no-oem-names] ARCHIVE" + tryHelp},
      {"two archives",
       {"list", archive, archive},
       "kdtzip: usage: kdtzip list [-p PASSWORD] [--no-oem-names] ARCHIVE" + tryHelp},
  };
  for (const ErrorRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    const KdtzipRun run = Kdtzip(row.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(run.out, "");
  }
  // Checks that the missing-archive row left no file behind at that path.
  EXPECT_FALSE(std::filesystem::exists(missing)) << "listing never creates an archive";
}

}  // namespace
}  // namespace kdt::test
