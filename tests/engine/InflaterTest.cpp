/*
 * Checks that the ISA-L and zlib inflaters, driven through the shared TInflater interface, end
 * every raw deflate input the same way, and that a ZIP batch of mixed item sizes decompresses
 * correctly. Inputs are made with zlib's compress2 and then cut into raw deflate data and its
 * Adler-32 trailer. InflateAll copies the decompression loop: it feeds pieces and calls Inflate
 * until a call stops making progress. It records the output, the last result and the number of
 * calls in an Outcome, which the agreement test compares between the two inflaters.
 */
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Inflater.h"
#include "engine/ZipArchiver.h"
#include "platform/MemoryStream.h"
#include "platform/Utf8.h"
#include "tests/support/ZipBuilder.h"

namespace kdt::test {
namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

// The same seed always gives the same bytes, so a failing row can be reproduced; only the low 8
// bits of each 32-bit draw are kept.
std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string Text(std::size_t size) {
  std::string text;
  for (std::size_t line = 0; text.size() < size; ++line) {
    text += "line " + std::to_string(line * 7919 % 1000) + " of the update record\n";
  }
  text.resize(size);
  return text;
}

// The zlib format's parts around raw deflate data.
std::string ZlibStream(std::string_view content) {
  // compressBound gives the worst-case buffer size; compress2 writes the real length back into
  // size, and the resize below keeps just that much.
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(content.data()),
                      static_cast<uLong>(content.size()), Z_DEFAULT_COMPRESSION),
            Z_OK);
  out.resize(size);
  return out;
}

std::string RawDeflate(std::string_view content) {
  const std::string stream = ZlibStream(content);
  // A zlib stream is a 2-byte header, the deflate data and a 4-byte Adler-32, so skipping 2 bytes
  // and dropping 6 in total leaves the raw data; for a 20-byte stream that is bytes 2 to 15.
  return stream.substr(2, stream.size() - 6);
}

std::string AdlerOf(std::string_view content) {
  const std::string stream = ZlibStream(content);
  // The last 4 bytes are the big-endian Adler-32 of content, ready to append behind RawDeflate
  // output.
  return stream.substr(stream.size() - 4);
}

// What an extraction sees of an inflater: the output, how the last call
// ended, and how many calls it took.
struct Outcome {
  std::string output;
  // Stays NoProgress when no call is made, as for empty data, and calls then stays 0.
  TInflateResult last = TInflateResult::NoProgress;
  int calls = 0;
  bool operator==(const Outcome&) const = default;
};

// Feeds the data in pieces of the given size and inflates each as the
// decompression loop does: until no progress, the end or an error.
Outcome InflateAll(TInflater& inflater, std::string_view data, std::size_t piece,
                   std::size_t room) {
  Outcome outcome;
  std::vector<std::uint8_t> output(room);
  // Reset comes first because the same inflater object serves every row and every feed.
  inflater.Reset();
  for (std::size_t at = 0; at < data.size(); at += piece) {
    // The last piece may be short: 10 bytes in pieces of 4 are fed as 4, 4 and 2.
    const std::size_t count = std::min(piece, data.size() - at);
    inflater.SetInput(reinterpret_cast<const std::uint8_t*>(data.data() + at), count);
    // Only Progress asks for another call on the same piece; NoProgress, End and DataError all
    // move on or stop.
    for (;;) {
      std::size_t made = 0;
      outcome.last = inflater.Inflate(output.data(), room, made);
      ++outcome.calls;
      // Bytes made by a call are appended even when it reports an error, which is why the
      // agreement test ignores output after DataError.
      outcome.output.append(reinterpret_cast<const char*>(output.data()), made);
      if (outcome.last != TInflateResult::Progress) break;
    }
    // End does not stop the feeding: later pieces are still set and inflated, so the last result
    // comes from those later calls.
    if (outcome.last == TInflateResult::DataError) break;
  }
  // The inflater's own output counter must match the bytes collected, on every row and feed.
  EXPECT_EQ(inflater.TotalOut(), static_cast<std::int64_t>(outcome.output.size()));
  return outcome;
}

// One input and the result the zlib inflater must end on; an empty expectedOutput means the output
// is not compared.
struct AgreementRow {
  const char* sentence;
  std::string data;
  std::string expectedOutput;
  TInflateResult expectedLast;
};

TEST(InflaterTest, IsalAndZlibAgreeOnEveryOutcome) {
  const std::unique_ptr<TInflater> isal = CreateIsalInflater();
  // CreateIsalInflater gives null in a build without ISA-L, and the whole test is then skipped.
  if (!isal) GTEST_SKIP() << "built without ISA-L";
  const std::unique_ptr<TInflater> zlib = CreateZlibInflater();

  const std::string text = Text(300 * KiB);
  const std::string deflated = RawDeflate(text);
  const std::string noise = RandomBytes(70 * KiB, 5);
  std::string wrongAdler = AdlerOf(text);
  // Flipping the lowest bit of the last byte gives a trailer that differs from the real checksum.
  wrongAdler[3] = static_cast<char>(wrongAdler[3] ^ 1);
  std::string badBlock = deflated;
  badBlock[0] = static_cast<char>(badBlock[0] | 0x06);  // block type 3 does not exist
  // As these rows state, 1 to 3 bytes behind the deflate data leave the result at NoProgress, 4
  // bytes are judged as an Adler-32, and a right one gives End.
  const std::vector<AgreementRow> rows = {
      {"plain deflate data ends without an end", deflated, text, TInflateResult::NoProgress},
      {"one stray byte behind the data is accepted", deflated + "J", text,
       TInflateResult::NoProgress},
      {"three stray bytes behind the data are accepted", deflated + "JUN", text,
       TInflateResult::NoProgress},
      {"four stray bytes behind the data are an error", deflated + "JUNK", text,
       TInflateResult::DataError},
      {"four bytes of a wrong Adler-32 are an error", deflated + wrongAdler, text,
       TInflateResult::DataError},
      {"the Adler-32 of the output ends the stream", deflated + AdlerOf(text), text,
       TInflateResult::End},
      {"bytes behind a right Adler-32 are never looked at", deflated + AdlerOf(text) + "JUNK", text,
       TInflateResult::End},
      {"data cut in half gives what it holds", deflated.substr(0, deflated.size() / 2), "",
       TInflateResult::NoProgress},
      {"an undefined block type is an error", badBlock, "", TInflateResult::DataError},
      {"random bytes are an error", noise, "", TInflateResult::DataError},
      {"an empty stored final block makes nothing", RawDeflate(""), "", TInflateResult::NoProgress},
      {"incompressible data in stored blocks", RawDeflate(noise), noise,
       TInflateResult::NoProgress},
  };
  struct Feed {
    std::size_t piece;
    std::size_t room;
  };
  // The feeds are everything at once, one input byte per piece, piece and room sizes that don't
  // line up, and one byte of room so each call can make at most one byte.
  for (const Feed feed : {Feed{MiB, MiB}, Feed{1, MiB}, Feed{4093, 1000}, Feed{64 * KiB, 1}}) {
    for (const AgreementRow& row : rows) {
      SCOPED_TRACE(std::string(row.sentence) + ", pieces of " + std::to_string(feed.piece) +
                   ", room " + std::to_string(feed.room));
      const Outcome byZlib = InflateAll(*zlib, row.data, feed.piece, feed.room);
      const Outcome byIsal = InflateAll(*isal, row.data, feed.piece, feed.room);
      // Only zlib is held to the row's expectation; ISA-L is then held to zlib's result.
      EXPECT_EQ(byZlib.last, row.expectedLast);
      if (!row.expectedOutput.empty()) {
        EXPECT_TRUE(byZlib.output == row.expectedOutput);
      }
      EXPECT_EQ(byIsal.last, byZlib.last);
      // Output before an error is never used; otherwise every byte counts.
      if (byZlib.last != TInflateResult::DataError) {
        EXPECT_TRUE(byIsal.output == byZlib.output);
      }
      // Whole chunks and full rooms are the decompression's case: one call
      // for each progress event.
      if (feed.piece == MiB) {
        EXPECT_EQ(byIsal.calls, byZlib.calls);
      }
    }
  }
}

// Items of growing and shrinking sizes in one batch share the buffers and the
// inflater; a damaged item leaves nothing behind for the next.
TEST(DecompressionBuffersTest, ItemsOfEverySizeShareTheBatchBuffers) {
  // Items go from 1 byte up to just over 2 MiB and back down to empty and 100 bytes, so the batch
  // grows and shrinks.
  const std::string large = RandomBytes(2 * MiB + 333, 7);
  const std::string text = Text(MiB + MiB / 2);
  // Only the first 5000 bytes of the deflate data are packed, so cut.txt runs out of input before
  // its declared content.
  const std::string truncated = RawDeflate(text).substr(0, 5000);
  ZipBuilder builder;
  builder.Item({.name = "small.txt", .content = "x", .method = MethodDeflated})
      .Item({.name = "large.bin", .content = large})
      .Item({.name = "cut.txt", .content = text, .method = MethodDeflated, .packed = truncated})
      .Item({.name = "text.txt", .content = text, .method = MethodDeflated})
      .Item({.name = "empty.txt", .content = ""})
      .Item({.name = "tail.bin", .content = large.substr(0, 100), .method = MethodDeflated});
  platform::TMemoryStream source;
  const std::string& bytes = builder.Finish().Bytes();
  source.WriteBuffer(bytes.data(), bytes.size());
  // Rewinding after the write lets OpenArchive read the archive from its first byte.
  source.SetPosition(0);

  TZipArchiver archiver("ZipArchiver1");
  archiver.OpenArchive(source, false);
  std::vector<std::string> failures;
  // Each failure is recorded as name and native code and then ignored, so TestFiles goes on to the
  // items after cut.txt.
  archiver.OnProcessFileFailure =
      [&failures](TZABaseArchiver&, const std::u16string& name, TZAProcessOperation,
                  std::int32_t native, std::int32_t, const std::u16string&, TZAAction& action) {
        failures.push_back(platform::Utf16ToUtf8(name) + " " + std::to_string(native));
        action = fxaIgnore;
      };
  archiver.TestFiles(u"*.*", 10431, u"");
  EXPECT_EQ(failures, std::vector<std::string>{"cut.txt 8"});

  std::string tail;
  // A separate extraction after the batch must still return exactly the 100 bytes.
  archiver.ExtractToString(u"tail.bin", tail);
  EXPECT_TRUE(tail == large.substr(0, 100));
}

}  // namespace
}  // namespace kdt::test
