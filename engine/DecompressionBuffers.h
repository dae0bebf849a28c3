#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/Inflater.h"

namespace kdt {

// The read and inflate buffers and the inflater of item decompression, made
// once and reused by the items of a batch: on many small items, making them
// for each item costs more than the items themselves. Everything goes when
// the outermost holder lets go.
class TDecompressionBuffers {
public:
  // Largest read (and inflate call output) of one step.
  static constexpr std::size_t ChunkSize = 1048576;

  class THold {
  public:
    explicit THold(TDecompressionBuffers& buffers) : buffers_(buffers) { ++buffers_.holders_; }
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;
    ~THold() {
      if (--buffers_.holders_ == 0) buffers_.Release();
    }

  private:
    TDecompressionBuffers& buffers_;
  };

  // Two slots each of input and output, so that one is worked on while the
  // next piece is made ready in the other.
  static constexpr std::size_t Slots = 2;
  // Input slot 0 or 1 with room for count bytes, at most ChunkSize; grown as
  // items need more.
  std::uint8_t* Input(std::size_t slot, std::size_t count);
  // Output slot 0 or 1 of ChunkSize bytes; pages the inflater never reaches
  // are never touched.
  std::uint8_t* Output(std::size_t slot);
  // Reset for the next item.
  TInflater& Inflater();

private:
  void Release();

  int holders_ = 0;
  std::array<std::unique_ptr<std::uint8_t[]>, Slots> inputs_;
  std::array<std::size_t, Slots> inputSizes_{};
  std::array<std::unique_ptr<std::uint8_t[]>, Slots> outputs_;
  std::unique_ptr<TInflater> inflater_;
};

}  // namespace kdt
