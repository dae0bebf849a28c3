#pragma once

#include <string_view>

namespace kdt::test {

// The password the exercise answers with; the seed archives are encrypted with it.
inline constexpr std::string_view ExercisePassword = "secret";

// Opens the bytes as an archive held in memory, lists every item, tags them all
// and tests them, answering the first password request with ExercisePassword,
// later ones by skipping the item, and every item failure by ignoring it. The
// engine's own errors end the exercise quietly; anything else escapes, and a
// crash, hang or sanitizer report is a fault. The fuzz target and the replay of
// its findings both run this.
void ExerciseArchive(std::string_view bytes);

}  // namespace kdt::test
