/*
 * Checks how TZADirManager reads a ZIP's directory from a stream. It covers finding the end record
 * behind any comment, reading the central directory and its Zip64 record, measuring a stub in
 * front of the ZIP data, rebuilding entries from local headers when the directory cannot be used,
 * and reporting failures as EZAException native codes. Archives are built in memory with
 * ZipBuilder, and each table row runs through the fixture, which gives every Open a fresh manager
 * over a stream it owns. Loaded entries are flattened to ItemView values so a whole directory
 * compares, and prints, in one expectation.
 */
#include "engine/ZADirManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/ZAExcept.h"
#include "engine/ZipArchiver.h"
#include "platform/Exception.h"
#include "platform/MemoryStream.h"
#include "platform/Utf8.h"
#include "tests/support/ZipBuilder.h"

namespace kdt::test {
namespace {

// External attribute values. Folder() puts FolderAttributes on its item, and Stored() expects
// FileAttributes by default for items made by File(), which sets no attributes itself.
constexpr std::uint32_t FileAttributes = 0x20;
constexpr std::uint32_t FolderAttributes = 0x10;

// What a test compares of a loaded item.
struct ItemView {
  std::u16string name;
  std::uint64_t offset = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint32_t crc = 0;
  std::uint32_t attributes = 0;
  std::string comment;

  // Defaulted equality compares every field, so a difference in name, offset, sizes, CRC,
  // attributes or comment fails the comparison.
  bool operator==(const ItemView&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print mismatching
// items; the UTF-16 name is converted to UTF-8 for the stream.
void PrintTo(const ItemView& item, std::ostream* out) {
  *out << "{" << platform::Utf16ToUtf8(item.name) << " @" << item.offset << " "
       << item.compressedSize << "/" << item.uncompressedSize << " crc " << item.crc << " attr "
       << item.attributes << " \"" << item.comment << "\"}";
}

// Copies entries in directory index order, so the vector is compared position by position against
// the expected list.
std::vector<ItemView> ItemsOf(const TZADirManager& manager) {
  std::vector<ItemView> items;
  const TZADirArray& directory = manager.Directory();
  for (std::int32_t i = 0; i < directory.GetCount(); ++i) {
    const TDirItem& item = directory.GetItemPtr(i);
    items.push_back({item.StoredName, item.LocalHeaderOffset(), item.CompressedSize(),
                     item.UncompressedSize(), item.Header.Crc32, item.Header.ExternalAttributes,
                     item.StoredComment});
  }
  return items;
}

// Designated initializers leave every other ZipItem field at its default.
ZipItem File(std::string name, std::string content, std::string comment = {}) {
  return {.name = std::move(name), .content = std::move(content), .comment = std::move(comment)};
}

ZipItem Folder(std::string name) {
  return {.name = std::move(name), .externalAttributes = FolderAttributes};
}

// A stored item as the directory should hold it.
ItemView Stored(std::u16string name, std::uint64_t offset, const std::string& content,
                std::uint32_t attributes = FileAttributes, std::string comment = {}) {
  // A stored item keeps its data unchanged, so compressed and uncompressed sizes are both the
  // content length and the CRC is taken over the content itself.
  return {std::move(name),  offset,     content.size(),    content.size(),
          Crc32Of(content), attributes, std::move(comment)};
}

// Local headers at 0, 40 and 72 behind the prefix; the central directory at 120.
ZipBuilder SampleItems(std::size_t prefix = 0) {
  // Each local header is 30 bytes plus the name plus the data. "a.txt" takes 30+5+5 = 40, "d/"
  // takes 30+2 = 32 and ends at 72, and "d/b.txt" takes 30+7+11 = 48 and ends at 120. Fill first
  // writes prefix 'S' bytes, so all of these move by the prefix.
  ZipBuilder zip;
  zip.Fill(prefix, 'S')
      .Item(File("a.txt", "alpha", "first"))
      .Item(Folder("d/"))
      .Item(File("d/b.txt", "bravo bravo"));
  return zip;
}

// The two shifts are separate because of the prepended-stub case: when offsets are counted from
// the ZIP data, the loaded file offsets move by the stub while the folder entry is expected to
// stay at 40.
std::vector<ItemView> SampleAt(std::uint64_t fileShift, std::uint64_t folderShift) {
  return {Stored(u"a.txt", fileShift, "alpha", FileAttributes, "first"),
          Stored(u"d/", 40 + folderShift, "", FolderAttributes),
          Stored(u"d/b.txt", 72 + fileShift, "bravo bravo")};
}

// What a scan of the sample's local headers finds: no comments.
std::vector<ItemView> SampleRebuilt() {
  // A rebuild takes offsets as positions in the file and sizes from the local headers, so the
  // entries match the sample with no shift.
  return {Stored(u"a.txt", 0, "alpha"), Stored(u"d/", 40, "", FolderAttributes),
          Stored(u"d/b.txt", 72, "bravo bravo")};
}

// One stored item whose data makes the whole file 1,000,000 bytes.
std::string MillionByteArchive() {
  // The 30-byte local header, 7-byte name and 999888 data bytes make 999925. The central entry is
  // 46 + 7 = 53 bytes and ends at 999978, and the 22-byte end record with no comment brings the
  // total to 1000000.
  return ZipBuilder().Item(File("big.bin", std::string(999888, 'x'))).Finish().Bytes();
}

// The long comment leaves room for reading an entry more than there are.
std::string WithEndRecord(ZipBuilder zip, const std::function<void(TZAZipCentralDirEnd&)>& change) {
  const std::string comment(100, 'c');
  // The central directory has to be written before EndRecord builds a record that describes it.
  zip.CentralDirectory();
  TZAZipCentralDirEnd end = zip.EndRecord(comment);
  // The edit reaches the bytes because it is applied to the record before End writes it with the
  // same comment.
  change(end);
  return zip.End(end, comment).Bytes();
}

std::vector<std::uint8_t> UnicodeNameData(std::u16string_view name) {
  std::vector<std::uint8_t> data{'N', 'U', 'C', 'X', static_cast<std::uint8_t>(name.size()),
                                 0,   0,   0};
  for (const char16_t unit : name) {
    data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    data.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return data;
}

template <typename T>
std::vector<T> Concat(std::vector<T> first, const std::vector<T>& second) {
  // Appends second to the by-value copy of first, so the caller's vectors are left unchanged.
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Hands out one byte per read, as a pipe may.
class TrickleStream : public platform::TStream {
public:
  // Reads are limited to one byte, so the manager must loop over short reads. Writes, seeks and
  // size calls pass through to the inner memory stream.
  explicit TrickleStream(std::string_view bytes) : inner_(MemoryStreamOf(bytes)) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    return inner_->Read(buffer, std::min<std::size_t>(count, 1));
  }
  std::size_t Write(const void* buffer, std::size_t count) override {
    return inner_->Write(buffer, count);
  }
  std::int64_t Seek(std::int64_t offset, platform::SeekOrigin origin) override {
    return inner_->Seek(offset, origin);
  }
  void SetSize(std::int64_t size) override { inner_->SetSize(size); }
  std::int64_t Size() override { return inner_->Size(); }

private:
  std::unique_ptr<platform::TMemoryStream> inner_;
};

class ZADirManagerTest : public ::testing::Test {
protected:
  TZADirManager& Open(std::string_view bytes) { return Attach(MemoryStreamOf(bytes)); }

  TZADirManager& Attach(std::unique_ptr<platform::TStream> stream) {
    // The manager holds a reference to *stream_, so the old manager is destroyed before its stream
    // is replaced.
    manager_.reset();
    stream_ = std::move(stream);
    // archiver_ is shared across managers, so settings a test changes on it, such as allowing
    // repair or the spanning mode, apply to the manager built here.
    manager_ = std::make_unique<TZADirManager>(*stream_, false, archiver_);
    return *manager_;
  }

  TZADirManager& Load(std::string_view bytes) {
    Open(bytes).LoadDir();
    return *manager_;
  }

  // This name is the prefix that LoadFailures expects exception messages not to start with.
  TZipArchiver archiver_{"ZipArchiver1"};
  std::unique_ptr<platform::TStream> stream_;
  std::unique_ptr<TZADirManager> manager_;
};

struct EndSearchRow {
  const char* sentence;
  std::string bytes;
  bool found;
  std::int64_t position;
  std::string comment;
};

TEST_F(ZADirManagerTest, EndRecordIsTheOneWhoseCommentEndsTheFile) {
  // The comment contains an end record signature, so a search that accepted any signature would
  // stop inside the comment. The explicit length of 9 keeps all four signature bytes.
  const std::string comment = std::string("note PK\x05\x06", 9) + std::string(30, 'n');
  const std::string commented = SampleItems().Finish(comment).Bytes();
  // In the second row the record starts 22 fixed bytes plus the comment length before the end of
  // the file. In the third, one trailing byte means no record's comment length reaches the end. In
  // the fourth, 14 bytes cannot hold a 22-byte record.
  const std::vector<EndSearchRow> rows = {
      {"a 1,000,000-byte archive has its end record 22 bytes before the end", MillionByteArchive(),
       true, 999978, ""},
      {"a signature inside the comment is passed over for the real record", commented, true,
       std::ssize(commented) - std::ssize(comment) - 22, comment},
      {"a byte behind the comment leaves no valid end record", commented + "!", false, -1, ""},
      {"a file shorter than an end record has none", std::string("PK\x05\x06", 4) + "0123456789",
       false, -1, ""},
  };
  for (const EndSearchRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    TZADirManager& manager = Open(row.bytes);
    // The stream is moved to 3 first to check that the search leaves it where it was.
    stream_->SetPosition(3);
    TZAZipCentralDirEnd record;
    std::int64_t position = 0;
    EXPECT_EQ(manager.GetCentralDirEnd(record, position, Signature::CentralDirEnd), row.found);
    EXPECT_EQ(position, row.position);
    EXPECT_EQ(manager.CommentBytes(), row.comment);
    EXPECT_EQ(stream_->Position(), 3);

    // With repair off, HasCentralDirEnd matches the search result; with repair on, it reports true
    // even for these files that have no valid record.
    archiver_.SetAllowRepair(false);
    EXPECT_EQ(manager.HasCentralDirEnd(), row.found);
    archiver_.SetAllowRepair(true);
    EXPECT_TRUE(manager.HasCentralDirEnd());
  }
}

struct LoadRow {
  const char* sentence;
  std::string bytes;
  std::vector<ItemView> items;
  std::int64_t stubLength;
  // -1: the end of the file, where a rebuild puts it.
  std::int64_t centralDirStart;
};

TEST_F(ZADirManagerTest, LoadedDirectoryAndPrefix) {
  ZipBuilder sizesDisagree = SampleItems();
  // Central sizes of 4 disagree with the 5 bytes of "alpha" in the local header; the rebuild row
  // expects the local values.
  sizesDisagree.Central(0).CompressedSize = 4;
  sizesDisagree.Central(0).UncompressedSize = 4;
  const std::string sample = SampleItems().Finish().Bytes();

  // Worked values: the million-byte archive's directory starts at 999978 - 53 = 999925, and the
  // 40000-byte stub puts the central directory at 40000 + 120. "f.txt" follows the 32-byte "e/"
  // header. ExtraBlock adds a 4-byte header to its data, so "x" has a 261-byte local extra and is
  // skipped, while "y" starts at 30 + 1 + 261 + 1 = 293.
  const std::vector<LoadRow> rows = {
      {"a 1,000,000-byte archive reads its directory back from the end record by its size",
       MillionByteArchive(),
       {Stored(u"big.bin", 0, std::string(999888, 'x'))},
       0,
       999978 - 53},
      {"an empty archive loads without items or stub", ZipBuilder().Finish().Bytes(), {}, 0, 0},
      {"100 bytes in front of an empty archive are its stub",
       ZipBuilder().Fill(100).Finish().Bytes(),
       {},
       100,
       0},
      {"a stub in front of offsets counted from the ZIP data moves every file's offset",
       std::string(40000, 'S') + sample, SampleAt(40000, 0), 40000, 40120},
      {"offsets counted from the start of the file are kept", SampleItems(40000).Finish().Bytes(),
       SampleAt(40000, 40000), 40000, 40120},
      {"a byte behind the comment makes a rebuild that takes the local headers' sizes",
       sizesDisagree.Finish("comment").Bytes() + "!", SampleRebuilt(), 0, -1},
      {"an end record claiming 0xFFFF entries without Zip64 is rebuilt",
       WithEndRecord(SampleItems(), [](TZAZipCentralDirEnd& end) { end.TotalEntries = 0xFFFF; }),
       SampleRebuilt(), 0, -1},
      {"an entry cut short by the end of the file is rebuilt when repair is allowed",
       WithEndRecord(SampleItems(), [](TZAZipCentralDirEnd& end) { end.TotalEntries = 4; }),
       SampleRebuilt(), 0, -1},
      {"an entry count the directory cannot hold is rebuilt",
       WithEndRecord(SampleItems(), [](TZAZipCentralDirEnd& end) { end.TotalEntries = 60000; }),
       SampleRebuilt(), 0, -1},
      {"a rebuilt empty item is a folder, one with bit 3 a file with its descriptor's values",
       ZipBuilder()
           .Item(Folder("e/"))
           .Item({.name = "f.txt", .content = "data", .flags = GeneralFlag::DataDescriptor})
           .Bytes(),
       {Stored(u"e/", 0, "", FolderAttributes), Stored(u"f.txt", 32, "data")},
       0,
       -1},
      {"the rebuild passes over a local extra field of 261 bytes and takes one of 260",
       ZipBuilder()
           .Item({.name = "x",
                  .content = "1",
                  .localExtra = ExtraBlock(0xCAFE, std::vector<std::uint8_t>(257))})
           .Item({.name = "y",
                  .content = "2",
                  .localExtra = ExtraBlock(0xCAFE, std::vector<std::uint8_t>(256))})
           .Bytes(),
       {Stored(u"y", 30 + 1 + 261 + 1, "2")},
       0,
       -1},
  };
  for (const LoadRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    const TZADirManager& manager = Load(row.bytes);
    EXPECT_EQ(ItemsOf(manager), row.items);
    EXPECT_EQ(manager.StubLength(), row.stubLength);
    // A rebuilt directory reports its start at the end of the file, so a negative row value is
    // replaced by the byte count.
    EXPECT_EQ(manager.CentralDirStart(),
              row.centralDirStart < 0 ? std::ssize(row.bytes) : row.centralDirStart);
  }
}

TEST_F(ZADirManagerTest, OneByteReadsLoadTheSameDirectory) {
  const std::string bytes = std::string(40000, 'S') + SampleItems().Finish().Bytes();
  // TrickleStream delivers one byte per Read, yet the same stub length and entries must come out
  // as from a memory stream.
  Attach(std::make_unique<TrickleStream>(bytes)).LoadDir();
  EXPECT_EQ(ItemsOf(*manager_), SampleAt(40000, 0));
  EXPECT_EQ(manager_->StubLength(), 40000);
}

TEST_F(ZADirManagerTest, Zip64RecordGivesTheEntryCount) {
  // 70000 entries exceed the 0xFFFF a 16-bit end record field can count, so FinishZip64 adds a
  // Zip64 record and the end record holds 0xFFFF.
  constexpr int count = 70000;
  ZipBuilder zip;
  char name[16];
  for (int i = 0; i < count; ++i) {
    // Names run from "f00000" to "f69999" and are all six characters long, so every local header
    // has the same size.
    std::snprintf(name, sizeof name, "f%05d", i);
    zip.Item(File(name, "x"));
  }
  const TZADirManager& manager = Load(zip.FinishZip64().Bytes());

  EXPECT_TRUE(manager.IsZip64());
  EXPECT_EQ(manager.EndRecord().TotalEntries, 0xFFFF);
  ASSERT_EQ(manager.Directory().GetCount(), count);
  // The 30-byte header, 6-byte name and 1 data byte make 37 bytes per item. The last item
  // therefore sits at 69999 * 37 = 2589963, and the central directory starts at 70000 * 37 =
  // 2590000.
  constexpr std::int64_t localSize = 30 + 6 + 1;
  EXPECT_EQ(ItemsOf(manager).back(), Stored(u"f69999", (count - 1) * localSize, "x"));
  EXPECT_EQ(manager.CentralDirStart(), count * localSize);
  EXPECT_EQ(manager.StubLength(), 0);
}

struct FailureRow {
  const char* sentence;
  std::string bytes;
  bool allowRepair;
  TZASpanningMode spanning;
  // 0: the stream's read error.
  std::int32_t native;
};

TEST_F(ZADirManagerTest, LoadFailures) {
  ZipBuilder wrongRecord = SampleItems();
  // This locator's offset 0 points at the first local header rather than at a Zip64 record; the
  // next locator points at 2^40, far past the end of the file.
  wrongRecord.CentralDirectory().Zip64Locator(0);
  ZipBuilder recordPastEnd = SampleItems();
  recordPastEnd.CentralDirectory().Zip64Locator(std::uint64_t{1} << 40);
  ZipBuilder oversized = SampleItems();
  // The third entry's central compressed size of 1000000 runs past the end of the file.
  oversized.Central(2).CompressedSize = 1000000;
  // An item with an empty name followed by a second item, built fresh for each row that uses it.
  const auto emptyNameFirst = [] {
    return ZipBuilder().Item(File("", "a")).Item(File("b", "b")).Finish().Bytes();
  };
  const std::string cutShort =
      WithEndRecord(SampleItems(), [](TZAZipCentralDirEnd& end) { end.TotalEntries = 4; });

  const std::vector<FailureRow> rows = {
      {"a Zip64 locator pointing at no Zip64 record fails with native 40",
       wrongRecord.End(wrongRecord.EndRecord()).Bytes(), true, smNone, 40},
      {"a Zip64 record that would lie past the end fails with native 40",
       recordPastEnd.End(recordPastEnd.EndRecord()).Bytes(), true, smNone, 40},
      {"compressed sizes beyond the file fail with native 57 when repair is off",
       oversized.Finish().Bytes(), false, smNone, 57},
      {"a 0-byte stream has no local header to rebuild from", "", true, smNone, 35},
      {"an empty name followed by another item fails with native 59 when repair is off",
       emptyNameFirst(), false, smNone, 59},
      {"an empty name followed by another item meets native 59 again in the rebuild",
       emptyNameFirst(), true, smNone, 59},
      {"an entry cut short rethrows the stream's read error when repair is off", cutShort, false,
       smNone, 0},
      {"an entry count the directory cannot hold is a read error when repair is off",
       WithEndRecord(SampleItems(), [](TZAZipCentralDirEnd& end) { end.TotalEntries = 60000; }),
       false, smNone, 0},
      {"a multi-volume archive cannot be rebuilt", SampleItems().Bytes(), true, smSpanning, 44},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    archiver_.SetAllowRepair(row.allowRepair);
    archiver_.SetSpanningMode(row.spanning);
    TZADirManager& manager = Open(row.bytes);
    // A native of 0 marks rows where LoadDir is expected to throw the stream's EReadError instead
    // of an EZAException.
    if (row.native == 0) {
      EXPECT_THROW(manager.LoadDir(), platform::EReadError);
      continue;
    }
    // Only EZAException is caught, so any other exception escapes and fails the test, as does a
    // load that returns normally.
    try {
      manager.LoadDir();
      ADD_FAILURE() << "loaded";
    } catch (const EZAException& e) {
      EXPECT_EQ(e.NativeError(), row.native);
      // The message must not begin with the archiver's name, even though the manager was given the
      // archiver.
      EXPECT_FALSE(e.Message().starts_with(archiver_.Name())) << "names no component";
    }
  }
}

struct ExtraFieldRow {
  const char* sentence;
  ZipItem item;
  std::function<void(TZAZipCentralDir&)> markHeader;
  std::u16string name;
  TZACryptoAlgorithm crypto;
  std::uint16_t dataMethod;
  std::optional<TZAZip64ExtendedInfo> zip64;
  std::vector<std::uint16_t> blockSizes;
};

TEST_F(ZADirManagerTest, CentralExtraFieldIsSplitAndInterpreted) {
  const auto item = [](std::vector<std::uint8_t> extra, std::uint16_t versionNeeded = 20,
                       std::uint16_t method = MethodStored) {
    return ZipItem{.name = "n.txt",
                   .content = "hello",
                   .method = method,
                   .packed = "packed!",
                   .versionNeeded = versionNeeded,
                   .centralExtra = std::move(extra),
                   .comment = "after"};
  };
  // A 7-byte AES block body: two bytes of version, the vendor bytes "AE", strength 3, then method
  // 8 in two little-endian bytes. The rows expect it to read as caAES_256 and MethodDeflated.
  const std::vector<std::uint8_t> aes256Deflated{0x02, 0x00, 'A', 'E', 0x03, 0x08, 0x00};
  // Holds the little-endian 8-byte values 0x100000005 and 0x100000006, an offset of 0 and a 4-byte
  // disk number of 7, 28 bytes in all.
  const std::vector<std::uint8_t> zip64Values{0x05, 0, 0, 0, 1, 0, 0, 0,  // uncompressed
                                              0x06, 0, 0, 0, 1, 0, 0, 0,  // compressed
                                              0,    0, 0, 0, 0, 0, 0, 0,  // offset
                                              0x07, 0, 0, 0};             // disk
  const auto markAll = [](TZAZipCentralDir& header) {
    // Every field that a Zip64 block can replace holds its marker, so the block's values are
    // expected to be taken for all four.
    header.UncompressedSize = header.CompressedSize = header.LocalHeaderOffset = Marker32;
    header.DiskNumberStart = Marker16;
  };
  const auto keep = [](TZAZipCentralDir&) {};

  // In the first row only 10 bytes follow the header, so the claimed 100 shrinks to 10. In the
  // second, three bytes are left after the 2-byte block, too few for a 4-byte block header. The
  // AES rows pass version needed 51 with method 99. Method 99 is replaced by the block's method
  // only when the block has all 7 bytes and the item does not need AlternativeFormatVersion.
  const std::vector<ExtraFieldRow> rows = {
      {"a block claiming 100 bytes with 10 left is cut to 10",
       item(ExtraBlock(0xCAFE, std::vector<std::uint8_t>(10), 100)),
       keep,
       u"n.txt",
       caPkzipClassic,
       MethodStored,
       std::nullopt,
       {10}},
      {"a tail shorter than a block header is passed over",
       item(Concat(ExtraBlock(0xCAFE, {1, 2}), {9, 9, 9})),
       keep,
       u"n.txt",
       caPkzipClassic,
       MethodStored,
       std::nullopt,
       {2}},
      {"a Zip64 block gives the values whose header fields hold markers",
       item(ExtraBlock(ExtraHeaderId::Zip64, zip64Values)),
       markAll,
       u"n.txt",
       caPkzipClassic,
       MethodStored,
       TZAZip64ExtendedInfo{0x100000005, 0x100000006, 0, 7},
       {28}},
      {"a Unicode name block replaces the stored name",
       item(ExtraBlock(ExtraHeaderId::UnicodeName, UnicodeNameData(u"\u03A9x"))),
       keep,
       u"\u03A9x",
       caPkzipClassic,
       MethodStored,
       std::nullopt,
       {12}},
      {"an AES block sets the key strength and the method of the plain data",
       item(ExtraBlock(ExtraHeaderId::Aes, aes256Deflated), 51, 99),
       keep,
       u"n.txt",
       caAES_256,
       MethodDeflated,
       std::nullopt,
       {7}},
      {"an AES block of an item needing version 0x4114 is not interpreted",
       item(ExtraBlock(ExtraHeaderId::Aes, aes256Deflated), AlternativeFormatVersion, 99),
       keep,
       u"n.txt",
       caPkzipClassic,
       99,
       std::nullopt,
       {7}},
      {"an AES block shorter than 7 bytes is not interpreted",
       item(ExtraBlock(ExtraHeaderId::Aes, {0x02, 0x00, 'A', 'E', 0x03, 0x08}), 51, 99),
       keep,
       u"n.txt",
       caPkzipClassic,
       99,
       std::nullopt,
       {6}},
  };
  for (const ExtraFieldRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    ZipBuilder zip;
    zip.Item(row.item);
    // The central header is edited before Finish writes it, so the marker values end up in the
    // loaded bytes.
    row.markHeader(zip.Central(0));
    const TDirItem& loaded = Load(zip.Finish().Bytes()).Directory().GetItemPtr(0);

    EXPECT_EQ(loaded.StoredName, row.name);
    EXPECT_EQ(loaded.CryptoAlgorithm, row.crypto);
    EXPECT_EQ(loaded.DataMethod, row.dataMethod);
    EXPECT_EQ(loaded.HasZip64Info, row.zip64.has_value());
    if (row.zip64) {
      EXPECT_EQ(loaded.Zip64Info, *row.zip64);
    }
    std::vector<std::uint16_t> sizes;
    // Block sizes are collected in order to show how the extra field was split.
    for (const TZAExtraFieldDataBlock& block : loaded.ExtraBlocks)
      sizes.push_back(block.DataSize());
    EXPECT_EQ(sizes, row.blockSizes);
    EXPECT_EQ(loaded.StoredComment, "after");
  }
}

struct SearchRow {
  const char* sentence;
  std::string bytes;
  std::int64_t start;
  // -1: none.
  std::int64_t found;
};

std::string LocalHeaderAt(std::size_t position, std::size_t behind) {
  // Filler bytes up to position, the local header signature, then behind zero bytes. With behind
  // set to 26, exactly 30 bytes run from the signature to the end.
  return std::string(position, 'z') + std::string("PK\x03\x04", 4) + std::string(behind, '\0');
}

TEST_F(ZADirManagerTest, LocalHeaderSearch) {
  // In the first row, 65533 + 4 makes the signature span offset 65536. In the second, only 4 + 25
  // = 29 bytes follow its start. In the third, the headers sit at 0 and 30 + 3 = 33, and starting
  // at 1 passes over the first.
  const std::vector<SearchRow> rows = {
      {"a header across the first chunk boundary is found", LocalHeaderAt(65533, 26), 0, 65533},
      {"a header with fewer than 30 bytes from its start is refused", LocalHeaderAt(10, 25), 0, -1},
      {"the search begins at its start", LocalHeaderAt(0, 26) + LocalHeaderAt(3, 26), 1, 33},
      {"a stream without a header has none", std::string(70000, 'z'), 0, -1},
  };
  for (const SearchRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    TZADirManager& manager = Open(row.bytes);
    // The search must leave the stream position where it found it.
    stream_->SetPosition(7);
    EXPECT_EQ(manager.FindLocalFileHeader(row.start), row.found);
    EXPECT_EQ(stream_->Position(), 7);
  }
}

TEST_F(ZADirManagerTest, SignatureSearch) {
  const std::string endSignature("PK\x05\x06", 4);
  // In the first row the signature spans offset 10000, from 9998 to 10001. In the second, the
  // stream ends after three of the signature's four bytes. The third holds signatures at 0 and 4,
  // and starting at 1 skips the first.
  const std::vector<SearchRow> rows = {
      {"a signature across the first chunk boundary is found",
       std::string(9998, 'z') + endSignature + "tail", 0, 9998},
      {"a signature running into the end of the stream is not found",
       std::string(10, 'z') + endSignature.substr(0, 3), 0, -1},
      {"the search begins at its start", endSignature + endSignature, 1, 4},
  };
  for (const SearchRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    auto stream = MemoryStreamOf(row.bytes);
    stream->SetPosition(2);
    // position goes in as the start and comes back as the signature's offset, or unchanged when
    // nothing is found.
    std::int64_t position = row.start;
    const bool found = TZADirManager::FindSignature(
        *stream, position,
        std::span(reinterpret_cast<const std::uint8_t*>(endSignature.data()), 4));
    EXPECT_EQ(found, row.found >= 0);
    EXPECT_EQ(position, row.found >= 0 ? row.found : row.start);
    EXPECT_EQ(stream->Position(), 2);
  }
}

}  // namespace
}  // namespace kdt::test
