#include "tests/support/ArchiveExercise.h"

#include <cstdint>
#include <string>

#include "engine/ZipArchiver.h"
#include "platform/Exception.h"
#include "platform/MemoryStream.h"

namespace kdt::test {
namespace {

// Overlapping items make a small input inflate to gigabytes, which is slow but
// not a fault; the exercise cancels once this many progress reports came in
// (deflate reports once per MiB of output, stored data once per 64 KiB).
constexpr std::int32_t ProgressBudget = 256;

void Exercise(TZipArchiver& archiver) {
  TZAArchiveItem item;
  for (bool found = archiver.FindFirst(item); found; found = archiver.FindNext(item)) {
  }
  // Tags every item, then tests the tagged ones.
  archiver.TestFiles(u"*.*", AnyItemAttributes, u"");
}

}  // namespace

void ExerciseArchive(std::string_view bytes) {
  platform::TMemoryStream stream;
  stream.Write(bytes.data(), bytes.size());
  stream.SetPosition(0);

  TZipArchiver archiver("Fuzz");
  bool passwordGiven = false;
  archiver.OnPassword = [&passwordGiven](TZABaseArchiver&, const std::u16string&,
                                         std::string& password, bool& skip) {
    skip = passwordGiven;
    password = ExercisePassword;
    passwordGiven = true;
  };
  archiver.OnProcessFileFailure = [](TZABaseArchiver&, const std::u16string&, TZAProcessOperation,
                                     std::int32_t, std::int32_t, const std::u16string&,
                                     TZAAction& action) { action = fxaIgnore; };
  std::int32_t reports = 0;
  archiver.OnFileProgress = [&reports](TZABaseArchiver&, const std::u16string&, double,
                                       TZAProcessOperation, TZAProgressPhase,
                                       bool& cancel) { cancel = ++reports > ProgressBudget; };
  try {
    archiver.OpenArchive(stream, false);
    Exercise(archiver);
  } catch (const platform::Exception&) {
  }
}

}  // namespace kdt::test
