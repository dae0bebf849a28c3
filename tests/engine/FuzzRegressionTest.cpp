// Every input the fuzz target (fuzz/) failed on, replayed through the exercise
// it runs: under the sanitizer build a relapse is a report, elsewhere a crash,
// an escaping exception or a time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ArchiveExercise.h"
#include "tests/support/ToolArchives.h"

namespace kdt::test {
namespace {

namespace fs = std::filesystem;

TEST(FuzzRegressionTest, EveryKeptInputIsExercisedWithoutFault) {
  std::vector<fs::path> cases;
  if (fs::is_directory(KDT_FUZZ_REGRESSIONS)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(KDT_FUZZ_REGRESSIONS)) {
      if (entry.path().extension() == ".zip") cases.push_back(entry.path());
    }
  }
  if (cases.empty()) GTEST_SKIP() << "the fuzz target has failed on no input kept so far";
  std::sort(cases.begin(), cases.end());
  for (const fs::path& file : cases) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_NO_THROW(ExerciseArchive(ReadFileBytes(file)));
  }
}

}  // namespace
}  // namespace kdt::test
