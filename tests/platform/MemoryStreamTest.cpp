/*
 * Exercises TMemoryStream's growth, truncation, bounds checks and CopyFrom, reading results back
 * through Memory and Size. Gaps left by writing past the end must read as zeros. A failed seek or
 * write must leave the position and size as they were. CopyFrom must loop over short reads and
 * writes while keeping each request small, which TrickleStream enforces and measures.
 */
#include "platform/MemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "platform/Exception.h"

namespace kdt::platform {
namespace {

std::string Contents(TMemoryStream& stream) {
  return {reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size())};
}

// Bytes 0..250 repeated: a copy that drops, repeats or shifts a chunk shows.
std::string Pattern(std::size_t size) {
  // 251 divides no power-of-two chunk size, so consecutive chunks start at different values.
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// Moves at most a few bytes a call, as pipes and sockets may, and notes the
// largest request it was given.
class TrickleStream : public TStream {
 public:
  explicit TrickleStream(TStream& inner) : inner_(inner) {}
  // Each request is cut to 999 bytes, so a caller that expects one call to move everything loses
  // data. Largest records the count asked for, before the cut.
  std::size_t Read(void* buffer, std::size_t count) override {
    Largest = std::max(Largest, count);
    return inner_.Read(buffer, std::min(count, kServed));
  }
  std::size_t Write(const void* buffer, std::size_t count) override {
    Largest = std::max(Largest, count);
    return inner_.Write(buffer, std::min(count, kServed));
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    return inner_.Seek(offset, origin);
  }
  void SetSize(std::int64_t size) override { inner_.SetSize(size); }

  std::size_t Largest = 0;

 private:
  static constexpr std::size_t kServed = 999;
  TStream& inner_;
};

TEST(MemoryStreamTest, WritingPastTheEndZeroFillsTheGap) {
  TMemoryStream stream;
  stream.WriteBuffer("ab", 2);
  // Position 5 is three bytes past the 2-byte end. The Read there returns 0, and writing c fills
  // bytes 2 to 4 with zeros before placing c at 5.
  EXPECT_EQ(stream.Seek(5, SeekOrigin::Begin), 5);
  EXPECT_EQ(stream.Size(), 2) << "seeking alone does not grow the stream";
  char byte = 0;
  EXPECT_EQ(stream.Read(&byte, 1), 0u);
  stream.WriteBuffer("c", 1);
  EXPECT_EQ(Contents(stream), std::string("ab\0\0\0c", 6));
  stream.SetPosition(1);
  stream.WriteBuffer("XY", 2);
  EXPECT_EQ(Contents(stream), std::string("aXY\0\0c", 6)) << "an overwrite inside keeps the size";
}

TEST(MemoryStreamTest, ReadsStopAtTheEnd) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  stream.SetPosition(1);
  char bytes[4] = {};
  // From position 1 only b and c remain, so Read returns 2 instead of 4 without failing, while
  // ReadBuffer demands all 4 and throws.
  EXPECT_EQ(stream.Read(bytes, 4), 2u);
  EXPECT_EQ(std::string(bytes, 2), "bc");
  stream.SetPosition(1);
  try {
    stream.ReadBuffer(bytes, 4);
    ADD_FAILURE() << "a short ReadBuffer must throw";
  } catch (const EReadError& error) {
    EXPECT_STREQ(error.what(), "Stream read error");
  }
}

TEST(MemoryStreamTest, RefusesPositionsOutsideTheRange) {
  struct Row {
    const char* Name;
    std::int64_t Offset;
    SeekOrigin Origin;
  };
  // With size 6 and position 2, the first three rows each land at -1, and the last would overflow
  // 2 plus INT64_MAX.
  const Row rows[] = {
      {"before the start from the beginning", -1, SeekOrigin::Begin},
      {"before the start from the current position", -3, SeekOrigin::Current},
      {"before the start from the end", -7, SeekOrigin::End},
      {"past the 64-bit range", std::numeric_limits<std::int64_t>::max(), SeekOrigin::Current},
  };
  TMemoryStream stream;
  stream.WriteBuffer("abcdef", 6);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    stream.SetPosition(2);
    EXPECT_THROW(stream.Seek(row.Offset, row.Origin), ESeekError);
    EXPECT_EQ(stream.Position(), 2);
  }
  // A position far past the end is accepted; only the write is refused.
  stream.SetPosition(std::numeric_limits<std::int64_t>::max());
  EXPECT_THROW(stream.WriteBuffer("x", 1), EWriteError) << "the end would overflow";
  EXPECT_THROW(stream.SetSize(-1), EWriteError);
  EXPECT_EQ(stream.Size(), 6);
}

TEST(MemoryStreamTest, SetSizeTruncatesOrZeroExtends) {
  TMemoryStream stream;
  stream.WriteBuffer("abcdef", 6);
  stream.SetSize(3);
  EXPECT_EQ(stream.Position(), 3) << "a position past the new end moves to it";
  stream.SetPosition(1);
  // Growing from 3 to 5 bytes appends zeros and, unlike shrinking, leaves the position where it
  // was.
  stream.SetSize(5);
  EXPECT_EQ(stream.Position(), 1);
  EXPECT_EQ(Contents(stream), std::string("abc\0\0", 5));
  stream.Clear();
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Position(), 0);
}

TEST(MemoryStreamTest, CopyFromWithCountZeroCopiesAllFromTheStartInBoundedChunks) {
  constexpr std::size_t kSize = 200 * 1024 + 3;
  const std::string bytes = Pattern(kSize);
  TMemoryStream source;
  source.WriteBuffer(bytes.data(), bytes.size());
  // With count 0 this position of 1000 must be ignored and the copy must start at byte 0, as the
  // expected count kSize shows.
  source.SetPosition(1000);
  TrickleStream trickleSource(source);
  TMemoryStream target;
  TrickleStream trickleTarget(target);
  // Each side moves at most 999 bytes a call, so the 204,803 bytes take at least 206 calls on each
  // side.
  EXPECT_EQ(trickleTarget.CopyFrom(trickleSource, 0), static_cast<std::int64_t>(kSize));
  EXPECT_EQ(Contents(target), bytes);
  EXPECT_LE(trickleSource.Largest, 64u * 1024u) << "no whole-stream buffer";
  EXPECT_LE(trickleTarget.Largest, 64u * 1024u);
}

TEST(MemoryStreamTest, CopyFromWithACountCopiesFromThePosition) {
  const std::string bytes = Pattern(500);
  TMemoryStream source;
  source.WriteBuffer(bytes.data(), bytes.size());
  source.SetPosition(10);
  TMemoryStream target;
  target.WriteBuffer("head", 4);
  // The target's position is 4 after writing head, so the 100 bytes are appended after it.
  EXPECT_EQ(target.CopyFrom(source, 100), 100);
  EXPECT_EQ(source.Position(), 110);
  EXPECT_EQ(Contents(target), "head" + bytes.substr(10, 100));
  // 390 is 500 minus the 110 bytes already read.
  EXPECT_THROW(target.CopyFrom(source, 391), EReadError) << "only 390 bytes are left";
  EXPECT_THROW(target.CopyFrom(source, -1), EReadError);
}

}  // namespace
}  // namespace kdt::platform
