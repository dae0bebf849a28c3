#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kdt {

// What one Inflate call did, named after zlib's answers, which both inflaters give.
enum class TInflateResult {
  Progress,    // input taken or output made; call again
  NoProgress,  // nothing possible until more input comes
  End,         // the stream and the Adler-32 behind it are complete
  DataError,
};

// A streaming inflater of an item's raw deflate data, read as if a zlib
// header stood in front of it: behind the deflate end, 4 bytes must hold the
// Adler-32 of the output or the data is in error, and fewer than 4 are never
// looked at. Reused across items through Reset.
class TInflater {
public:
  virtual ~TInflater() = default;

  // Ready for the next item's data.
  virtual void Reset() = 0;
  // The input is kept by pointer until it is all taken.
  virtual void SetInput(const std::uint8_t* input, std::size_t count) = 0;
  virtual TInflateResult Inflate(std::uint8_t* output, std::size_t room, std::size_t& made) = 0;
  // Bytes made since Reset.
  virtual std::int64_t TotalOut() const = 0;
};

// The reference inflater, over zlib.
std::unique_ptr<TInflater> CreateZlibInflater();
// The ISA-L inflater; null when the build has no ISA-L.
std::unique_ptr<TInflater> CreateIsalInflater();
// ISA-L when built with it, unless the environment variable KDT_INFLATER,
// read once per process, says "zlib".
std::unique_ptr<TInflater> CreateInflater();
// The name of the inflater CreateInflater makes: "zlib" or "isal".
std::string_view DefaultInflaterName();

}  // namespace kdt
