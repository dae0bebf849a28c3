#include "platform/LargeArrayAllocator.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace kdt::platform {
namespace {

TEST(LargeArrayAllocatorTest, AnArrayGrowingPastTwoMiBKeepsItsElementsInAnAlignedBlock) {
  TLargeArray<std::string> names;
  constexpr std::size_t Count = 200000;  // 6 MiB of string objects
  for (std::size_t i = 0; i < Count; ++i) {
    names.push_back("entry " + std::to_string(i) + std::string(i % 40, 'x'));
  }
  for (std::size_t i = 0; i < Count; i += 997) {
    ASSERT_EQ(names[i], "entry " + std::to_string(i) + std::string(i % 40, 'x'));
  }
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(names.data()) % (std::uintptr_t{2} << 20), 0u);

  // Shrinking to a heap block and growing again moves every element twice more.
  names.resize(10);
  names.shrink_to_fit();
  names.resize(Count, "filler");
  EXPECT_EQ(names[9], "entry 9xxxxxxxxx");
  EXPECT_EQ(names.back(), "filler");
}

}  // namespace
}  // namespace kdt::platform
