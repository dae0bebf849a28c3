// libFuzzer entry: every input is an archive opened from memory, listed and tested.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/support/ArchiveExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kdt::test::ExerciseArchive(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
