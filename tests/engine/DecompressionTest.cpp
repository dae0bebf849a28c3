/*
 * Tests how TZipArchiver extracts items: byte-exact output for stored and deflated data, data that
 * does not verify and the switch that lets such items out anyway, windows read into a buffer,
 * progress and cancel events, a destination that fills up, passwords for PKWARE and AES items, and
 * split archives. Most tests build a one-item archive with ArchiveWith and open it through the
 * fixture's Open, whose SourceStream can hand the bytes out one per read and counts what was read.
 * Extract then pulls the item into a memory stream. The tests that need archives made by zip or
 * 7zz are skipped when the tool is missing.
 */
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/NullStream.h"
#include "engine/ZAExcept.h"
#include "engine/ZipArchiver.h"
#include "engine/crypto/AesCryptoTransform.h"
#include "engine/crypto/ZipCrypto.h"
#include "platform/Exception.h"
#include "platform/MemoryStream.h"
#include "platform/Utf8.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolArchives.h"
#include "tests/engine/ToolMadeItem.h"
#include "tests/support/ZipBuilder.h"

namespace kdt::test {
namespace {

// One mebibyte; the chunk sizes and positions in these tests are counted in it.
constexpr std::size_t MiB = 1048576;
constexpr char ItemName[] = "item.bin";
// The item's data starts behind the local header and its name.
constexpr std::size_t DataOffset = TZAZipFileHeader::Size + sizeof(ItemName) - 1;

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// Repeats every 251 bytes, so byte 251 is 0 again.
std::string Counting(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

std::string RawDeflate(std::string_view content) {
  // compressBound gives the most that compress2 can write; compress2 then sets size to what it
  // actually wrote.
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  std::string out(size, '\0');
  const int result = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                               reinterpret_cast<const Bytef*>(content.data()),
                               static_cast<uLong>(content.size()), Z_DEFAULT_COMPRESSION);
  EXPECT_EQ(result, Z_OK);
  // Without the zlib format's two header bytes and its Adler-32 trailer.
  return out.substr(2, size - 6);
}

// XOR with 0x5A changes four bits of the one byte; at() throws for an offset outside the bytes.
std::string Flipped(std::string bytes, std::size_t at) {
  bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x5A);
  return bytes;
}

// An archive holding the one item, named ItemName; edit changes its central
// header before the directory is written.
std::string ArchiveWith(ZipItem item, const std::function<void(TZAZipCentralDir&)>& edit = {}) {
  // The name is always overwritten, so the rows need not set it.
  item.name = ItemName;
  ZipBuilder builder;
  builder.Item(item);
  // The edit runs before Finish, which writes the directory.
  if (edit) edit(builder.Central(0));
  return builder.Finish().Bytes();
}

// The archive's bytes, handed out whole or one byte per read, counting what
// was read.
class SourceStream : public platform::TMemoryStream {
public:
  // Fills the memory stream, then rewinds so reading starts at the first archive byte.
  SourceStream(std::string_view bytes, bool oneByteReads) : oneByteReads_(oneByteReads) {
    WriteBuffer(bytes.data(), bytes.size());
    SetPosition(0);
  }

  // With oneByteReads every Read returns at most 1 byte, so an extraction passes only if the
  // archiver keeps reading until it has what it asked for.
  std::size_t Read(void* buffer, std::size_t count) override {
    const std::size_t got =
        TMemoryStream::Read(buffer, oneByteReads_ ? std::min<std::size_t>(count, 1) : count);
    // Counts every byte handed out; a test can reset it to measure one extraction.
    bytesRead += static_cast<std::int64_t>(got);
    return got;
  }

  std::int64_t bytesRead = 0;

private:
  bool oneByteReads_;
};

// A destination with room up to a position; past it a write stops short and
// the next one takes nothing, or throws the stream's write error.
class FillingStream : public platform::TMemoryStream {
public:
  FillingStream(std::int64_t room, bool throws) : room_(room), throws_(throws) {}

  std::size_t Write(const void* buffer, std::size_t count) override {
    // The bytes left before the room runs out, never below 0. With room 600 at position 590, a
    // 100-byte write puts 10 bytes, and the next write puts 0 or throws.
    const std::int64_t left = std::max<std::int64_t>(room_ - Position(), 0);
    if (left == 0 && throws_) throw platform::EWriteError();
    return TMemoryStream::Write(buffer, std::min(count, static_cast<std::size_t>(left)));
  }

  // Lifts the limit, as a disk-full handler does before asking for a retry.
  void MakeRoom() { room_ = std::numeric_limits<std::int64_t>::max(); }

private:
  std::int64_t room_;
  bool throws_;
};

std::string BytesOf(platform::TMemoryStream& stream) {
  // Copies the whole contents whatever the current position is.
  return {reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size())};
}

class DecompressionTest : public ::testing::Test {
protected:
  void Open(const std::string& archive, bool oneByteReads = false) {
    // Closes any archive before the assignment below destroys the stream it was opened on.
    archiver_.CloseArchive();
    source_ = std::make_unique<SourceStream>(archive, oneByteReads);
    archiver_.OpenArchive(*source_, false);
  }

  std::string Extract(const std::u16string& name = u"item.bin") {
    platform::TMemoryStream out;
    archiver_.ExtractToStream(name, out);
    return BytesOf(out);
  }

  // Declared before archiver_, so archiver_ is destroyed first, while its source still exists.
  std::unique_ptr<SourceStream> source_;
  TZipArchiver archiver_{"ZipArchiver1"};
};

// Writes and reads report every byte, a read leaves the buffer as it was, every seek lands at 0,
// and the size stays 0 after SetSize.
TEST(NullStreamTest, TakesEveryByteKeepsNoneAndStaysAtZero) {
  TNullStream stream;
  std::string buffer = "untouched";

  EXPECT_EQ(stream.Write("abc", 3), 3U);
  EXPECT_EQ(stream.Read(buffer.data(), buffer.size()), buffer.size());
  EXPECT_EQ(buffer, "untouched");
  stream.SetSize(100);
  EXPECT_EQ(stream.Seek(42, platform::SeekOrigin::Begin), 0);
  EXPECT_EQ(stream.Seek(-7, platform::SeekOrigin::End), 0);
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_NO_THROW(stream.ReadBuffer(buffer.data(), buffer.size()));
}

struct VerifyingRow {
  const char* sentence;
  std::string archive;
  std::string content;
};

TEST_F(DecompressionTest, ItemsComeOutByteExactHoweverTheArchiveStreamDeliversThem) {
  const std::string text = "The quick brown fox jumps over the lazy dog.\n";
  // 1.5 MiB of random bytes do not shrink when deflated, so the compressed data spans more than
  // one chunk.
  const std::string incompressible = RandomBytes(MiB + MiB / 2, 7);
  const std::string large = RandomBytes(2 * MiB + MiB / 2, 11);
  const std::string zeros(3 * MiB, '\0');
  // The claimed compressed size runs 1000 bytes beyond the data, through the directory; extraction
  // must stop at the directory.
  const auto pastDirectory = [](TZAZipCentralDir& header) { header.CompressedSize += 1000; };
  const std::vector<VerifyingRow> rows = {
      {"a stored item", ArchiveWith({.content = text}), text},
      {"a deflated item", ArchiveWith({.content = text, .method = MethodDeflated}), text},
      {"an empty stored item", ArchiveWith({}), ""},
      {"a stored item of several chunks and many portions", ArchiveWith({.content = large}), large},
      {"a deflated item of more than one chunk of compressed data",
       ArchiveWith({.content = incompressible, .method = MethodDeflated}), incompressible},
      {"a deflated item that fills the inflate buffer several times",
       ArchiveWith({.content = zeros, .method = MethodDeflated}), zeros},
      {"a stored item whose compressed size claims past the directory is cut there",
       ArchiveWith({.content = text}, pastDirectory), text},
      {"a deflated item whose compressed size claims past the directory is cut there",
       ArchiveWith({.content = text, .method = MethodDeflated}, pastDirectory), text},
  };
  for (const VerifyingRow& row : rows) {
    // Each row is extracted twice, once with whole reads and once one byte at a time.
    for (const bool oneByteReads : {false, true}) {
      SCOPED_TRACE(std::string(row.sentence) + (oneByteReads ? ", read one byte at a time" : ""));
      Open(row.archive, oneByteReads);
      EXPECT_EQ(Extract(), row.content);
    }
  }
}

struct FailingRow {
  const char* sentence;
  std::string archive;
  // 0: the stream's read error rather than an engine exception.
  std::int32_t native;
};

TEST_F(DecompressionTest, DataThatDoesNotVerifyFailsUnlessCorruptedFilesAreWanted) {
  const std::string text =
      "Some text that is long enough to be worth deflating, deflating, deflating.";
  const std::string deflated = RawDeflate(text);
  // Gives an edit that sets both sizes in the central header.
  const auto declared = [](std::uint32_t compressed, std::uint32_t uncompressed) {
    return [=](TZAZipCentralDir& header) {
      header.CompressedSize = compressed;
      header.UncompressedSize = uncompressed;
    };
  };
  ZipBuilder two;
  two.Item({.name = ItemName, .content = text}).Item({.name = "next.txt", .content = text});
  // Claims 10 bytes more than the first item holds, so its data runs into the next item's local
  // header.
  two.Central(0).CompressedSize += 10;
  const std::string intoNextItem = two.Finish().Bytes();
  const std::string whole = ArchiveWith({.content = text});
  // Several MiB of output: the damage lies in a piece inflated while an
  // earlier one is written.
  std::string numbers;
  // Appends numbers separated by spaces until the text passes 3 MiB, giving a long deflate stream.
  for (std::uint64_t i = 0; numbers.size() < 3 * MiB; ++i) {
    numbers += std::to_string(i * 2654435761u % 1000003u) + ' ';
  }
  const std::string numbersDeflated = RawDeflate(numbers);
  // Every row is expected to fail with native error 8, except the local header past the end, which
  // fails as a read error of the stream.
  const std::vector<FailingRow> rows = {
      {"a flipped byte in stored data", Flipped(whole, DataOffset + 3), 8},
      {"a flipped byte in deflated data",
       Flipped(ArchiveWith({.content = text, .method = MethodDeflated}), DataOffset + 5), 8},
      {"a flipped byte in the last third of a long deflate stream",
       Flipped(ArchiveWith({.content = numbers,
                            .method = MethodDeflated,
                            .packed = numbersDeflated}),
               DataOffset + numbersDeflated.size() * 3 / 4),
       8},
      {"bytes behind the deflate stream inside the compressed size",
       ArchiveWith({.content = text, .method = MethodDeflated, .packed = deflated + "JUNK"}), 8},
      {"a deflate stream that ends early",
       ArchiveWith({.content = text,
                    .method = MethodDeflated,
                    .packed = deflated.substr(0, deflated.size() / 2)}),
       8},
      {"a stored item reaching into the next item", intoNextItem, 8},
      {"an uncompressed size larger than the data",
       ArchiveWith({.content = text}, declared(static_cast<std::uint32_t>(text.size()),
                                               static_cast<std::uint32_t>(text.size()) + 1)),
       8},
      {"a stored item whose sizes both claim past the directory",
       ArchiveWith({.content = text}, declared(static_cast<std::uint32_t>(text.size()) + 100,
                                               static_cast<std::uint32_t>(text.size()) + 100)),
       8},
      {"an unknown compression method",
       ArchiveWith({.content = text, .method = 12, .packed = text}), 8},
      {"a local header that lies past the end of the archive",
       ArchiveWith({.content = text},
                   [](TZAZipCentralDir& header) { header.LocalHeaderOffset = 5000; }),
       0},
      {"an archive cut inside the item's data and rebuilt from its local headers",
       whole.substr(0, DataOffset + text.size() - 10), 8},
  };
  for (const FailingRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    Open(row.archive);
    archiver_.SetExtractCorruptedFiles(false);
    // A read error is thrown whatever the corrupted-files switch says, so such a row is not tried
    // again.
    if (row.native == 0) {
      EXPECT_THROW(Extract(), platform::EReadError);
      continue;
    }
    try {
      Extract();
      ADD_FAILURE() << "no exception";
    } catch (const EZAException& error) {
      EXPECT_EQ(error.NativeError(), row.native);
      // The message opens with the component name given to the fixture's archiver.
      EXPECT_EQ(std::string(error.what()),
                "ZipArchiver1: Invalid size or check sum of file or unsupported compression "
                "format - Native error: 00008");
    }
    // With corrupted files wanted, the same damaged item extracts without an exception; its bytes
    // are not checked.
    archiver_.SetExtractCorruptedFiles(true);
    EXPECT_NO_THROW(Extract());
  }
}

TEST_F(DecompressionTest, Deflate64IsRefusedWithoutTheComponentName) {
  // Method 9 is refused even with corrupted files allowed, and this message has no component-name
  // prefix.
  Open(ArchiveWith({.content = "x", .method = 9, .packed = "x"}));
  archiver_.SetExtractCorruptedFiles(true);
  try {
    Extract();
    FAIL() << "no exception";
  } catch (const EZAException& error) {
    EXPECT_EQ(error.NativeError(), 55);
    EXPECT_EQ(std::string(error.what()),
              "Deflate64 compression method is not supported - Native error: 00055");
  }
}

struct WindowRow {
  const char* sentence;
  std::string content;
  std::uint16_t method;
  std::int32_t count;
  std::int64_t offset;
};

TEST_F(DecompressionTest, WindowHoldsTheWantedBytesAndSkipsTheChecks) {
  const std::string hundred = Counting(100);
  const std::string large = RandomBytes(2 * MiB + MiB / 2, 3);
  const std::vector<WindowRow> rows = {
      {"ten bytes from 5 of a stored 100-byte item", hundred, MethodStored, 10, 5},
      {"ten bytes from 5 of a deflated 100-byte item", hundred, MethodDeflated, 10, 5},
      {"the first ten bytes", hundred, MethodStored, 10, 0},
      {"a window inside the third chunk", large, MethodStored, 10, 2 * MiB + 3},
      {"a window across a chunk boundary", large, MethodStored, 10, MiB - 5},
      {"a window around the end of a deflated item's first chunk", large, MethodDeflated, 20,
       MiB - 7},
  };
  for (const WindowRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    // A wrong CRC shows that nothing is verified.
    Open(ArchiveWith({.content = row.content, .method = row.method},
                     [](TZAZipCentralDir& header) { header.Crc32 ^= 1; }));
    // The '?' fill would show any byte left unwritten.
    std::string buffer(static_cast<std::size_t>(row.count), '?');
    // Reads count bytes from offset into the uncompressed data. MiB − 5 with 10 bytes takes the
    // last 5 bytes of the first MiB and the first 5 of the second.
    archiver_.ExtractToBuffer(u"item.bin", buffer.data(), row.count, row.offset);
    EXPECT_EQ(buffer, row.content.substr(static_cast<std::size_t>(row.offset),
                                         static_cast<std::size_t>(row.count)));
  }
}

struct ProgressRow {
  const char* sentence;
  std::string content;
  std::uint16_t method;
  std::vector<std::int64_t> positions;
};

TEST_F(DecompressionTest, ChunkProgressFollowsStoredPortionsAndInflateCalls) {
  const std::vector<ProgressRow> rows = {
      {"an empty stored item reports nothing", "", MethodStored, {}},
      {"a stored item reports after each portion of 65535 bytes",
       Counting(200000),
       MethodStored,
       {65535, 131070, 196605, 200000}},
      {"a deflated item reports the output before each inflate call",
       std::string(3 * MiB, 'z'),
       MethodDeflated,
       {0, std::int64_t{MiB}, 2 * std::int64_t{MiB}, 3 * std::int64_t{MiB}}},
  };
  for (const ProgressRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    Open(ArchiveWith({.content = row.content, .method = row.method}));
    std::vector<double> file;
    std::vector<double> overall;
    archiver_.OnFileProgress = [&file](TZABaseArchiver&, const std::u16string& name, double value,
                                       TZAProcessOperation operation, TZAProgressPhase phase,
                                       bool&) {
      // Only events in the ppProcess phase are recorded; the other phases are ignored.
      if (phase != ppProcess) return;
      EXPECT_EQ(name, u"item.bin");
      EXPECT_EQ(operation, poExtract);
      file.push_back(value);
    };
    archiver_.OnOverallProgress = [&overall](TZABaseArchiver&, double value, TZAProcessOperation,
                                             TZAProgressPhase phase, bool&) {
      if (phase == ppProcess) overall.push_back(value);
    };
    Extract();
    std::vector<double> expected;
    for (const std::int64_t position : row.positions) {
      // Each position becomes a percentage of the item's size; 65535 of 200000 gives 32.7675.
      expected.push_back(static_cast<double>(position) / static_cast<double>(row.content.size()) *
                         100.0);
    }
    EXPECT_EQ(file, expected);
    // With a single item the overall percentage equals the item's.
    EXPECT_EQ(overall, expected);
  }
}

TEST_F(DecompressionTest, OverallProgressCountsTheItemsAlreadyDone) {
  ZipBuilder builder;
  builder.Item({.name = "a.bin", .content = Counting(100)})
      .Item({.name = "b.bin", .content = Counting(100)});
  Open(builder.Finish().Bytes());
  std::vector<double> overall;
  archiver_.OnOverallProgress = [&overall](TZABaseArchiver&, double value, TZAProcessOperation,
                                           TZAProgressPhase phase, bool&) {
    if (phase == ppProcess) overall.push_back(value);
  };
  // The items are only tested, so the progress comes from checking them, not from writing output.
  archiver_.TestFiles(u"*.*", 10431, u"");
  // Each 100-byte item reports one portion, so overall progress reaches 100 of 200 bytes (50) and
  // then 200 (100).
  EXPECT_EQ(overall, (std::vector<double>{50.0, 100.0}));
}

struct CancelRow {
  const char* sentence;
  std::string content;
  std::uint16_t method;
  int cancelAtEvent;  // counted from 1
  std::size_t written;
};

TEST_F(DecompressionTest, CancelInAChunkEventStopsTheItemAtOnce) {
  // Cancel at the third event leaves the two portions before it, 2 × 65535 bytes; cancel at the
  // second inflate call leaves the first MiB of output.
  const std::vector<CancelRow> rows = {
      {"cancel before the first stored portion", RandomBytes(2 * MiB, 5), MethodStored, 1, 0},
      {"cancel before the third stored portion", RandomBytes(2 * MiB, 5), MethodStored, 3,
       2 * 65535},
      {"cancel before the second inflate call", std::string(3 * MiB, 'z'), MethodDeflated, 2, MiB},
  };
  for (const CancelRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    const std::string archive = ArchiveWith({.content = row.content, .method = row.method});
    Open(archive);
    int events = 0;
    archiver_.OnFileProgress = [&](TZABaseArchiver&, const std::u16string&, double,
                                   TZAProcessOperation, TZAProgressPhase phase, bool& cancel) {
      // Setting cancel at the chosen event must stop the item with no further events.
      if (phase == ppProcess && ++events == row.cancelAtEvent) cancel = true;
    };
    // Reset after Open, so the count covers the extraction alone.
    source_->bytesRead = 0;
    const std::string out = Extract();
    EXPECT_TRUE(archiver_.CancelRequested());
    EXPECT_EQ(events, row.cancelAtEvent);
    EXPECT_EQ(out, row.content.substr(0, row.written));
    // The local header and one chunk at most.
    EXPECT_LE(source_->bytesRead, static_cast<std::int64_t>(DataOffset + MiB));
  }
}

// The destination has room for 600 of the 1000 bytes; a short write and a thrown write error both
// end in native error 65.
TEST_F(DecompressionTest, DestinationThatFillsUpRaisesDiskFullWithoutAHandler) {
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "the destination throws" : "the destination writes short");
    Open(ArchiveWith({.content = Counting(1000)}));
    FillingStream out(600, throws);
    try {
      archiver_.ExtractToStream(u"item.bin", out);
      ADD_FAILURE() << "no exception";
    } catch (const EZAException& error) {
      EXPECT_EQ(error.NativeError(), 65);
      EXPECT_EQ(std::string(error.what()),
                "Disk is full. There is not enough free space on disk. - Native error: 00065");
    }
  }
}

TEST_F(DecompressionTest, DiskFullHandlerCancelsOrRetriesFromWhereTheWriteBegan) {
  const std::string content = Counting(200000);
  for (const bool retry : {false, true}) {
    SCOPED_TRACE(retry ? "the handler makes room and retries" : "the handler cancels");
    Open(ArchiveWith({.content = content}));
    // Room for 100000 of the 200000 bytes.
    FillingStream out(100000, false);
    std::vector<std::int32_t> volumes;
    // The handler is called once, with volume 0 and the archive's file name.
    archiver_.OnDiskFull = [&](TZABaseArchiver& sender, std::int32_t volume,
                               const std::u16string& fileName, bool& cancel) {
      volumes.push_back(volume);
      EXPECT_EQ(fileName, sender.FileName());
      if (retry) {
        // After room is made, the archiver rewrites the portion from the position where the failed
        // write began, so no byte appears twice.
        out.MakeRoom();
      } else {
        cancel = true;
      }
    };
    archiver_.ExtractToStream(u"item.bin", out);
    EXPECT_EQ(volumes, std::vector<std::int32_t>{0});
    EXPECT_EQ(archiver_.CancelRequested(), !retry);
    // The portion that did not fit ends where the room ended, or is written whole again.
    EXPECT_EQ(BytesOf(out), retry ? content : content.substr(0, 100000));
  }
}

TEST_F(DecompressionTest, TestingReportsOnlyTheItemThatDoesNotVerify) {
  const std::string text = "checked but never written";
  ZipBuilder builder;
  builder.Item({.name = "good.txt", .content = text}).Item({.name = "bad.txt", .content = text});
  // Only the second item's central CRC-32 is wrong.
  builder.Central(1).Crc32 ^= 1;
  Open(builder.Finish().Bytes());
  std::vector<std::string> failures;
  archiver_.OnProcessFileFailure =
      [&failures](TZABaseArchiver&, const std::u16string& name, TZAProcessOperation,
                  std::int32_t native, std::int32_t, const std::u16string&, TZAAction& action) {
        // Each failure is recorded by name and native error, and fxaIgnore lets testing go on to
        // the next item.
        failures.push_back(platform::Utf16ToUtf8(name) + " " + std::to_string(native));
        action = fxaIgnore;
      };
  archiver_.TestFiles(u"*.*", 10431, u"");
  EXPECT_EQ(failures, std::vector<std::string>{"bad.txt 8"});
}

// Info-ZIP's zip adds a data descriptor; the three 7zz commands make PKWARE and AES items, the
// last one stored.
const std::string InfoZipPkware = "zip -q -P secret made.zip plain.bin";  // with a data descriptor
const std::string SevenZipPkware = "7zz a -tzip -mem=ZipCrypto -psecret made.zip plain.bin";
const std::string SevenZipAes128 = "7zz a -tzip -mem=AES128 -psecret made.zip plain.bin";
const std::string SevenZipAes256Stored =
    "7zz a -tzip -mx=0 -mem=AES256 -psecret made.zip plain.bin";

// Stands in a row for a password the item's quick check turns away: a wrong
// password passes the PKWARE check byte once in 256 tries, and the archives
// get new random headers on every run.
const std::string Wrong = "<wrong>";

struct PasswordRow {
  const char* sentence;
  std::string command;
  std::string password;  // in Password before extracting
  // What each password request enters; nullopt skips the item.
  std::vector<std::optional<std::string>> answers;
};

TEST_F(DecompressionTest, PasswordIsAskedUntilItFitsOrTheItemIsSkipped) {
  KDT_SKIP_WITHOUT_TOOL("zip");
  KDT_SKIP_WITHOUT_TOOL("7zz");
  // More than a chunk, so one key set runs across chunk boundaries.
  const std::string content = RandomBytes(MiB + MiB / 2, 17);
  const std::vector<PasswordRow> rows = {
      {"PKWARE with a data descriptor and the right password set", InfoZipPkware, "secret", {}},
      {"PKWARE checked by the CRC and the right password set", SevenZipPkware, "secret", {}},
      {"AES-128 with the right password set", SevenZipAes128, "secret", {}},
      {"stored AES-256 with the right password set", SevenZipAes256Stored, "secret", {}},
      {"PKWARE with an empty password asks first", InfoZipPkware, "", {"secret"}},
      {"AES with an empty password asks first", SevenZipAes128, "", {"secret"}},
      {"PKWARE with a wrong password asks until the right one",
       SevenZipPkware,
       Wrong,
       {Wrong, "secret"}},
      {"AES with a wrong password derives the keys again for each answer",
       SevenZipAes256Stored,
       Wrong,
       {Wrong, "secret"}},
      {"PKWARE skipped at the request", InfoZipPkware, "", {std::nullopt}},
      {"AES skipped at the request", SevenZipAes128, Wrong, {std::nullopt}},
  };
  // Each tool command runs once, and rows with the same command share its archive.
  std::map<std::string, std::string> archives;
  for (const PasswordRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    auto made = archives.find(row.command);
    if (made == archives.end()) {
      made = archives.emplace(row.command, ToolArchive(row.command, content)).first;
    }
    const std::string& archive = made->second;
    int wrongCount = 0;
    // Swaps the marker for the first "wrong N" that the item's quick check rejects. wrongCount
    // keeps rising within the row, so each answer is a new password.
    const auto resolve = [&](const std::string& password) {
      if (password != Wrong) return password;
      std::string candidate;
      do {
        candidate = "wrong " + std::to_string(wrongCount++);
      } while (!QuickCheckRejects(archive, candidate));
      return candidate;
    };
    Open(archive);
    archiver_.SetPassword(resolve(row.password));
    std::size_t asked = 0;
    archiver_.OnPassword = [&](TZABaseArchiver& sender, const std::u16string& name,
                               std::string& password, bool& skip) {
      EXPECT_EQ(name, u"plain.bin");
      // The handler changes the archiver's own password string in place through this reference.
      EXPECT_EQ(&password, &sender.Password());
      // An ASSERT inside the handler returns only from the handler; the count of requests is
      // checked again below.
      ASSERT_LT(asked, row.answers.size());
      const std::optional<std::string>& answer = row.answers[asked++];
      // A nullopt answer skips the item and leaves the password as it was.
      skip = !answer;
      if (answer) password = resolve(*answer);
    };
    const std::string out = Extract(u"plain.bin");
    // The item counts as skipped only when the last answer is nullopt.
    const bool skipped = !row.answers.empty() && !row.answers.back();
    EXPECT_EQ(asked, row.answers.size());
    EXPECT_EQ(archiver_.SkipCurrentFile(), skipped);
    EXPECT_EQ(out, skipped ? "" : content);
    if (!skipped) {
      // After a successful extraction the right password stays set on the archiver.
      EXPECT_EQ(archiver_.Password(), "secret");
    }
  }
}

TEST_F(DecompressionTest, PasswordEnteredOnceServesTheNextItems) {
  KDT_SKIP_WITHOUT_TOOL("zip");
  const TempDir dir;
  WriteFileBytes(dir.Path() / "a.bin", "first");
  WriteFileBytes(dir.Path() / "b.bin", "second");
  ASSERT_EQ(RunTool(dir.Path(), "zip -q -P secret made.zip a.bin b.bin").status, 0);
  Open(ReadFileBytes(dir.Path() / "made.zip"));
  int asked = 0;
  archiver_.OnPassword = [&asked](TZABaseArchiver&, const std::u16string&, std::string& password,
                                  bool&) {
    ++asked;
    password = "secret";
  };
  EXPECT_EQ(Extract(u"a.bin"), "first");
  EXPECT_EQ(Extract(u"b.bin"), "second");
  // Asked once: the password entered for a.bin stays set and opens b.bin with no request.
  EXPECT_EQ(asked, 1);
}

struct TamperRow {
  const char* sentence;
  std::string command;
  // Where the changed byte lies, counted back from the end of the item's data.
  std::size_t fromEnd;
};

TEST_F(DecompressionTest, ChangedEncryptedBytesFailTheCheck) {
  KDT_SKIP_WITHOUT_TOOL("zip");
  KDT_SKIP_WITHOUT_TOOL("7zz");
  // Three chunks: the next chunk is decrypted while the one before is written.
  const std::string content = RandomBytes(2 * MiB + 5000, 19);
  const std::vector<TamperRow> rows = {
      {"PKWARE data in the last chunk", SevenZipPkware, 2000},
      {"PKWARE data in the first chunk", SevenZipPkware, 2 * MiB},
      {"AES data in the last chunk", SevenZipAes256Stored, 2000},
      {"AES data in the second chunk", SevenZipAes256Stored, MiB},
      {"the stored AES authentication code", SevenZipAes128, 1},
  };
  for (const TamperRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    const std::string archive = ToolArchive(row.command, content);
    Open(archive);
    archiver_.SetPassword("secret");
    // First the untouched archive must extract, so the failure below comes from the flipped byte
    // alone.
    EXPECT_EQ(Extract(u"plain.bin"), content) << "untouched";
    // The tool writes the sizes into the local header of the first item.
    const TZAZipFileHeader local = FirstLocalHeader(archive);
    // The data ends after the local header, the name, the extra field and the compressed size.
    const std::size_t dataEnd = TZAZipFileHeader::Size + local.FileNameLength +
                                local.ExtraFieldLength + local.CompressedSize;
    Open(Flipped(archive, dataEnd - row.fromEnd));
    archiver_.SetPassword("secret");
    try {
      Extract(u"plain.bin");
      ADD_FAILURE() << "no exception";
    } catch (const EZAException& error) {
      EXPECT_EQ(error.NativeError(), 8);
    }
  }
}

TEST(DecompressionSplitTest, ItemCrossingVolumesIsReadFromEachInTurn) {
  KDT_SKIP_WITHOUT_TOOL("zip");
  TempDir dir;
  const std::string content = RandomBytes(300000, 13);
  WriteFileBytes(dir.Path() / "big.bin", content);
  // -0 stores the 300000 random bytes, and -s 64k splits them over several volumes; split.z04
  // shows there are at least five.
  const ToolResult made = RunTool(dir.Path(), "zip -q -0 -s 64k split.zip big.bin");
  ASSERT_EQ(made.status, 0) << made.output;
  ASSERT_TRUE(std::filesystem::exists(dir.Path() / "split.z04"));

  TZipArchiver archiver("ZipArchiver1");
  archiver.SetFileName(dir.Wide("split.zip"));
  // Opens by file name; the archiver must detect the volumes as splitting and read the item from
  // each one in turn.
  archiver.OpenArchive(0);
  ASSERT_EQ(archiver.SpanningMode(), smSplitting);
  std::string out;
  archiver.ExtractToString(u"big.bin", out);
  EXPECT_EQ(out, content);
}

}  // namespace
}  // namespace kdt::test
