/*
 * Hands out shared buffers and the inflater lazily and reuses them across items, freeing
 * everything when Release runs.
 */
#include "engine/DecompressionBuffers.h"

#include <algorithm>

namespace kdt {

std::uint8_t* TDecompressionBuffers::Input(std::size_t slot, std::size_t count) {
  // at() throws for a slot of Slots or more, and a regrown buffer does not keep its old bytes.
  // E.g. size 0 with count 100 gives 100, then count 150 gives max(150, 200) = 200, never above
  // ChunkSize.
  std::size_t& size = inputSizes_.at(slot);
  std::unique_ptr<std::uint8_t[]>& input = inputs_[slot];
  if (count > size) {
    // Doubling keeps a run of growing items from allocating each time.
    size = std::min(std::max(count, 2 * size), ChunkSize);
    input = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  }
  return input.get();
}

std::uint8_t* TDecompressionBuffers::Output(std::size_t slot) {
  std::unique_ptr<std::uint8_t[]>& output = outputs_.at(slot);
  if (!output) output = std::make_unique_for_overwrite<std::uint8_t[]>(ChunkSize);
  return output.get();
}

TInflater& TDecompressionBuffers::Inflater() {
  if (inflater_) {
    // Reusing the inflater needs only a reset between items.
    inflater_->Reset();
  } else {
    inflater_ = CreateInflater();
  }
  return *inflater_;
}

void TDecompressionBuffers::Release() {
  for (auto& input : inputs_) input.reset();
  inputSizes_ = {};
  for (auto& output : outputs_) output.reset();
  inflater_.reset();
}

}  // namespace kdt
