// Archives collected from other ZIP readers' test suites, opened as the updater
// opens its download.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ZAExcept.h"
#include "engine/ZipArchiver.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"

namespace kdt::test {
namespace {

// Root of the fixture tree; names in index.tsv and in the rows below are paths relative to it,
// with forward slashes.
const std::filesystem::path PeerZips = KDT_PEER_ZIPS;

// How an open ended: "directory" (read from the central directory), "rebuild"
// (rebuilt from local headers) or "native<N>" / the message of a stream error.
struct ListedItem {
  // Name, uncompressed size and header CRC-32 of each listed item; the defaulted == lets split
  // sets be compared item by item with their twins.
  std::string name;
  std::uint64_t size;
  std::uint32_t crc;
  bool operator==(const ListedItem&) const = default;
};

// After a failed open only path is set; count, stubLength, spanning and items keep their defaults.
struct Outcome {
  std::string path;
  std::int32_t count = 0;
  std::int64_t stubLength = 0;
  TZASpanningMode spanning = smNone;
  std::vector<ListedItem> items;
};

Outcome OpenPeer(const std::filesystem::path& file) {
  TZipArchiver archiver("ZipArchiver1");
  archiver.SetFileName(platform::FromNativePath(file.string()));
  Outcome outcome;
  try {
    // Shared fixtures: other tests may read the same file at the same time.
    archiver.OpenArchive(platform::OpenMode::fmOpenRead | platform::OpenMode::fmShareDenyWrite);
  } catch (const EZAException& error) {
    // Engine errors are recorded as native plus the code, e.g. native40; stream errors are
    // recorded by their message.
    outcome.path = "native" + std::to_string(error.NativeError());
    return outcome;
  } catch (const platform::EStreamError& error) {
    outcome.path = error.Message();
    return outcome;
  }
  const TZADirManager& manager = *archiver.DirManager();
  // A central directory that starts at the very end of the archive is counted as a rebuild from
  // local headers.
  outcome.path = manager.CentralDirStart() == archiver.ArchiveSize() ? "rebuild" : "directory";
  outcome.count = manager.Directory().GetCount();
  outcome.stubLength = manager.StubLength();
  outcome.spanning = archiver.SpanningMode();
  for (std::int32_t i = 0; i < outcome.count; ++i) {
    const TDirItem& item = manager.Directory().GetItemPtr(i);
    outcome.items.push_back(
        {platform::Utf16ToUtf8(item.StoredName), item.UncompressedSize(), item.Header.Crc32});
  }
  // The updater's selection must reach every item the open produced.
  archiver.TagFiles(u"*.*", 10431, u"");
  for (std::int32_t i = 0; i < outcome.count; ++i) {
    EXPECT_TRUE(manager.Directory().GetItemPtr(i).IsTagged)
        << outcome.items[static_cast<std::size_t>(i)].name;
  }
  // FileCount may be lower than the number of directory items but never higher.
  EXPECT_LE(archiver.FileCount(), outcome.count);
  return outcome;
}

class PeerZipsTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::filesystem::is_directory(PeerZips)) {
      GTEST_SKIP() << "no peer fixtures at " << PeerZips;
    }
  }
};

// index.tsv: file, size, peer outcome, password, the path the engine should take, ...
std::map<std::string, std::string> IndexedPaths() {
  std::map<std::string, std::string> paths;
  std::ifstream index(PeerZips / "index.tsv");
  std::string line;
  // The first line is the header row and is skipped.
  std::getline(index, line);
  while (std::getline(index, line)) {
    std::istringstream fields(line);
    std::vector<std::string> columns;
    // Fields are split on tabs, so a line of go/test.zip, 1234, ok, an empty password and
    // directory maps go/test.zip to directory; lines with fewer than five columns are skipped.
    for (std::string column; std::getline(fields, column, '\t');) columns.push_back(column);
    if (columns.size() > 4) paths[columns[0]] = columns[4];
  }
  return paths;
}

struct Departure {
  const char* sentence;
  std::string file;
  std::string path;
};

// The outcomes that differ from the path index.tsv names.
const std::vector<Departure>& Departures() {
  // Built once on first use; each entry replaces the indexed path for one file, and its sentence
  // gives the reason.
  static const std::vector<Departure> departures = {
      {"an empty name followed by another item fails the load and again the rebuild",
       "libzip/filename_duplicate_empty.zip", "native59"},
      {"a Zip64 count of 2^63 + 2^56 + 1 is taken by its low 32 bits, so the one entry reads whole",
       "libzip/incons-file-count-overflow.zip", "directory"},
      {"the directory on disk 0 of a set without its first disk asks for it, which nobody answers",
       "yauzl/failure__multi-disk_zip_files_are_not_supported_found_disk_number_1.zip", "native45"},
  };
  return departures;
}

// Files whose rebuild finds no local header at all, which the manifest notes as native 35.
const std::set<std::string>& WithoutLocalHeaders() {
  // Built once on first use, like the departures.
  static const std::set<std::string> files = {
      "commons-compress/invalid-zip.zip",
      "commons-compress/org__apache__commons__compress__COMPRESS-626__compress-626-pack200.jar",
      "libzip/bogus.zip",
      "libzip/short",
      "yauzl/failure__End_of_central_directory_record_signature_not_found_Either_not_a_zip_file_"
      "or_file_is_truncated_1.zip",
      "zip-rs/comment_garbage.zip",
      "zip-rs/misaligned_comment.zip",
  };
  return files;
}

std::string ExpectedPath(const std::string& file, const std::string& indexed) {
  for (const Departure& departure : Departures()) {
    // A departure wins over the list without local headers, and that list wins over the index.
    if (departure.file == file) return departure.path;
  }
  return WithoutLocalHeaders().contains(file) ? "native35" : indexed;
}

TEST_F(PeerZipsTest, EveryFixtureOpensOrFailsTheWayTheIndexSays) {
  const std::map<std::string, std::string> indexed = IndexedPaths();
  // More than 400 entries are required, so an index that is missing or fails to open leaves an
  // empty map and stops the test instead of checking nothing.
  ASSERT_GT(indexed.size(), 400u);
  std::size_t visited = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(PeerZips)) {
    if (!entry.is_regular_file()) continue;
    // Relative generic paths match the index keys on every platform.
    const std::string file = std::filesystem::relative(entry.path(), PeerZips).generic_string();
    const auto path = indexed.find(file);
    if (path == indexed.end()) continue;  // README, manifest, index
    SCOPED_TRACE(file);
    EXPECT_EQ(OpenPeer(entry.path()).path, ExpectedPath(file, path->second));
    ++visited;
  }
  // Each index key can be visited at most once, so equal counts mean every indexed file was found
  // on disk.
  EXPECT_EQ(visited, indexed.size());
  // A departure naming a file the index no longer lists would never be used, so each one must
  // still be indexed.
  for (const Departure& departure : Departures()) {
    SCOPED_TRACE(departure.sentence);
    EXPECT_TRUE(indexed.contains(departure.file));
  }
}

struct PeerRow {
  const char* sentence;
  std::string file;
  std::string path;
  std::int32_t count;
  std::vector<std::string> firstNames;
  std::int64_t stubLength;
};

TEST_F(PeerZipsTest, FixturesWithKnownContentsListIt) {
  // count is the number of listed items, firstNames checks only the leading names, and stubLength
  // is the byte count in front of the archive.
  const std::vector<PeerRow> rows = {
      {"a plain archive with a comment lists its items",
       "go/test.zip",
       "directory",
       2,
       {"test.txt", "gophercolor16x16.png"},
       0},
      {"an empty archive has no items and needs no rebuild",
       "yauzl/success__empty.zip",
       "directory",
       0,
       {},
       0},
      {"junk after the end record makes the engine rebuild from local headers",
       "go/test-trailing-junk.zip",
       "rebuild",
       2,
       {"test.txt", "gophercolor16x16.png"},
       0},
      {"a directory claiming more entries than it holds is rebuilt",
       "libzip/incons-file-count-high.zip",
       "rebuild",
       1,
       {"a"},
       0},
      {"an inner archive stored as the comment wins over the outer one",
       "libzip/zip-in-archive-comment.zip",
       "directory",
       1,
       {"testfile.txt"},
       0},
      {"a UTF-8 name decodes", "go/utf8-7zip.zip", "directory", 1, {"\xE4\xB8\x96\xE7\x95\x8C"}, 0},
      {"CP866 names decode through the OEM step",
       "libarchive/test_read_format_zip_filename_cp866.zip",
       "directory",
       2,
       {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2",
        "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
       0},
      {"a Zip64 archive lists its item", "go/zip64.zip", "directory", 1, {"README"}, 0},
      {"70000 entries come from the Zip64 count",
       "libzip/manyfiles-zip64.zip",
       "directory",
       70000,
       {"1", "2"},
       0},
      {"without Zip64 only the 16-bit count of 70000 entries is read",
       "libzip/manyfiles.zip",
       "directory",
       70000 % 65536,
       {"1", "2"},
       0},
      {"a program in front of the archive is the stub",
       "cpython/exe_with_zip",
       "directory",
       1,
       {"testdata_module_inside_zip.py"},
       713},
      {"a 1024-byte prefix is the stub",
       "libarchive/test_read_format_zip_sfx.bin",
       "directory",
       2,
       {"file0", "build.sh"},
       1024},
      {"a Zip64 locator whose record sits behind a stub is not followed",
       "cpython/exe_with_z64",
       "native40",
       0,
       {},
       0},
      {"a Zip64 end record with a wrong signature fails the open",
       "yauzl/failure__invalid_zip64_end_of_central_directory_record_signature.zip",
       "native40",
       0,
       {},
       0},
      {"an empty name followed by another item breaks the name index",
       "libzip/filename_duplicate_empty.zip",
       "native59",
       0,
       {},
       0},
      {"a single empty name at the end loads",
       "libzip/filename_empty.zip",
       "directory",
       1,
       {""},
       0},
  };
  for (const PeerRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    const Outcome outcome = OpenPeer(PeerZips / row.file);
    EXPECT_EQ(outcome.path, row.path);
    // For libzip/manyfiles.zip the expected count is 70000 % 65536, which is 4464.
    EXPECT_EQ(outcome.count, row.count);
    EXPECT_EQ(outcome.stubLength, row.stubLength);
    std::vector<std::string> first;
    // Only as many names are taken as the row lists; if the open listed fewer items, first comes
    // out shorter and the comparison fails.
    for (std::size_t i = 0; i < std::min(outcome.items.size(), row.firstNames.size()); ++i) {
      first.push_back(outcome.items[i].name);
    }
    EXPECT_EQ(first, row.firstNames);
  }
}

TEST_F(PeerZipsTest, SplitSetsListTheItemsOfTheirOneFileTwins) {
  const std::string folder = "commons-compress/COMPRESS-477/";
  // Each row pairs a split set with a single-file archive of the same contents.
  const std::vector<std::pair<const char*, std::pair<std::string, std::string>>> rows = {
      {"an Info-ZIP split set",
       {"split_zip_created_by_zip/split_zip_created_by_zip.zip",
        "split_zip_created_by_zip/zip_to_compare_created_by_zip.zip"}},
      {"an Info-ZIP split set with Zip64 records",
       {"split_zip_created_by_zip/split_zip_created_by_zip_zip64.zip",
        "split_zip_created_by_zip/zip_to_compare_created_by_zip_zip64.zip"}},
      {"a WinRAR split set",
       {"split_zip_created_by_winrar/split_zip_created_by_winrar.zip",
        "split_zip_created_by_winrar/zip_to_compare_created_by_winrar.zip"}},
  };
  for (const auto& [sentence, files] : rows) {
    SCOPED_TRACE(sentence);
    const Outcome split = OpenPeer(PeerZips / (folder + files.first));
    const Outcome twin = OpenPeer(PeerZips / (folder + files.second));
    // The split set must be recognized as splitting and be read through its central directory.
    EXPECT_EQ(split.spanning, smSplitting);
    EXPECT_EQ(split.path, "directory");
    // A twin with no items would let the equality below pass with nothing compared.
    EXPECT_GT(twin.count, 0);
    // Names, sizes and CRCs must match item by item and in the same order.
    EXPECT_EQ(split.items, twin.items);
  }
}

}  // namespace
}  // namespace kdt::test
