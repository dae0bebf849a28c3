#include "engine/Inflater.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

#ifdef KDT_WITH_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace kdt {
namespace {

// zlib reads the zlib format, so this stream header (deflate, 32 KiB window,
// no dictionary) goes in first. With no Adler-32 behind the data the
// inflater never reports the end: it stops on Z_BUF_ERROR once all input is
// consumed, and bytes behind the deflate data are taken for that trailer.
constexpr std::array<std::uint8_t, 2> ZlibStreamHeader{0x78, 0x01};

// Our buffers are at most a chunk, far below zlib's 32-bit counts.
uInt ZlibCount(std::size_t count) {
  return static_cast<uInt>(std::min<std::size_t>(count, std::numeric_limits<uInt>::max()));
}

class TZlibInflater final : public TInflater {
public:
  TZlibInflater() {
    if (inflateInit(&stream_) != Z_OK) throw std::bad_alloc();
    Reset();
  }
  TZlibInflater(const TZlibInflater&) = delete;
  TZlibInflater& operator=(const TZlibInflater&) = delete;
  ~TZlibInflater() override { inflateEnd(&stream_); }

  void Reset() override {
    inflateReset(&stream_);
    SetInput(ZlibStreamHeader.data(), ZlibStreamHeader.size());
    // The header passes through at once and makes no output.
    std::array<Bytef, 1> none{};
    stream_.next_out = none.data();
    stream_.avail_out = 0;
    inflate(&stream_, Z_NO_FLUSH);
    stream_.next_out = nullptr;
  }

  void SetInput(const std::uint8_t* input, std::size_t count) override {
    // zlib never writes through next_in.
    stream_.next_in = const_cast<Bytef*>(input);
    stream_.avail_in = ZlibCount(count);
  }

  TInflateResult Inflate(std::uint8_t* output, std::size_t room, std::size_t& made) override {
    stream_.next_out = output;
    stream_.avail_out = ZlibCount(room);
    const int result = inflate(&stream_, Z_NO_FLUSH);
    made = room - stream_.avail_out;
    switch (result) {
      case Z_OK:
        return TInflateResult::Progress;
      case Z_STREAM_END:
        return TInflateResult::End;
      case Z_BUF_ERROR:
        return TInflateResult::NoProgress;
      default:
        return TInflateResult::DataError;
    }
  }

  std::int64_t TotalOut() const override { return static_cast<std::int64_t>(stream_.total_out); }

private:
  z_stream stream_{};
};

#ifdef KDT_WITH_ISAL
// ISA-L checks the Adler-32 behind the deflate data itself, as zlib does, and
// waits for all 4 bytes of it before it reports the end.
class TIsalInflater final : public TInflater {
public:
  TIsalInflater() : state_(std::make_unique<inflate_state>()) { Reset(); }

  void Reset() override {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_ZLIB_NO_HDR_VER;
    total_ = 0;
  }

  void SetInput(const std::uint8_t* input, std::size_t count) override {
    // ISA-L never writes through next_in.
    state_->next_in = const_cast<std::uint8_t*>(input);
    state_->avail_in = static_cast<std::uint32_t>(count);
  }

  TInflateResult Inflate(std::uint8_t* output, std::size_t room, std::size_t& made) override {
    made = 0;
    if (state_->block_state == ISAL_BLOCK_FINISH) return TInflateResult::End;
    const std::uint32_t inputBefore = state_->avail_in;
    state_->next_out = output;
    state_->avail_out = static_cast<std::uint32_t>(room);
    const int result = isal_inflate(state_.get());
    made = room - state_->avail_out;
    total_ += static_cast<std::int64_t>(made);
    if (result < 0) return TInflateResult::DataError;
    if (state_->block_state == ISAL_BLOCK_FINISH) return TInflateResult::End;
    return made > 0 || state_->avail_in != inputBefore ? TInflateResult::Progress
                                                       : TInflateResult::NoProgress;
  }

  std::int64_t TotalOut() const override { return total_; }

private:
  std::unique_ptr<inflate_state> state_;
  std::int64_t total_ = 0;
};
#endif

bool ZlibWanted() {
  const char* const wanted = std::getenv("KDT_INFLATER");
  return wanted != nullptr && std::strcmp(wanted, "zlib") == 0;
}

}  // namespace

std::unique_ptr<TInflater> CreateZlibInflater() {
  return std::make_unique<TZlibInflater>();
}

std::unique_ptr<TInflater> CreateIsalInflater() {
#ifdef KDT_WITH_ISAL
  return std::make_unique<TIsalInflater>();
#else
  return nullptr;
#endif
}

std::string_view DefaultInflaterName() {
#ifdef KDT_WITH_ISAL
  static const bool zlib = ZlibWanted();
  return zlib ? "zlib" : "isal";
#else
  return "zlib";
#endif
}

std::unique_ptr<TInflater> CreateInflater() {
  return DefaultInflaterName() == "isal" ? CreateIsalInflater() : CreateZlibInflater();
}

}  // namespace kdt
