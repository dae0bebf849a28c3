#include "engine/DecompressionBuffers.h"

#include <algorithm>

namespace kdt {

std::uint8_t* TDecompressionBuffers::Input(std::size_t count) {
  if (count > inputSize_) {
    // Doubling keeps a run of growing items from allocating each time.
    inputSize_ = std::min(std::max(count, 2 * inputSize_), ChunkSize);
    input_ = std::make_unique_for_overwrite<std::uint8_t[]>(inputSize_);
  }
  return input_.get();
}

std::uint8_t* TDecompressionBuffers::Output(std::size_t slot) {
  std::unique_ptr<std::uint8_t[]>& output = outputs_.at(slot);
  if (!output) output = std::make_unique_for_overwrite<std::uint8_t[]>(ChunkSize);
  return output.get();
}

TInflater& TDecompressionBuffers::Inflater() {
  if (inflater_) {
    inflater_->Reset();
  } else {
    inflater_ = CreateInflater();
  }
  return *inflater_;
}

void TDecompressionBuffers::Release() {
  input_.reset();
  inputSize_ = 0;
  for (auto& output : outputs_) output.reset();
  inflater_.reset();
}

}  // namespace kdt
