/*
 * Checks Format against the text printf would give for the same placeholders. Each case calls
 * Format while the table is built, and the loop compares the stored results, naming the case in
 * any failure. The cases cover argument order, width, precision, mismatched argument types, and
 * placeholders that are left as written.
 */
#include "platform/Format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kdt::platform {
namespace {

// Actual holds Format's output, already computed when the row is built, and Expected is compared
// to it exactly.
struct FormatCase {
  const char* Sentence;
  std::string Actual;
  std::string Expected;
};

TEST(FormatTest, FillsPlaceholdersAsPrintfWould) {
  // For example, %5.3d on 7 first zero-pads to three digits, 007, then pads with spaces to width
  // five, giving two spaces before 007. %u on -1 prints 18446744073709551615, which is 2 to the
  // 64th minus 1, so the numbers are handled as 64-bit values.
  const std::vector<FormatCase> cases = {
      {"text without placeholders stays as it is", Format("Archive is not open", {}),
       "Archive is not open"},
      {"%s takes the text", Format("File \"%s\" not found", {"main.zip"}),
       "File \"main.zip\" not found"},
      {"wide text is written as UTF-8", Format("%s!", {u"Файл"}), "Файл!"},
      {"arguments fill placeholders in order", Format("%s: %s", {"ZipArchiver1", "Unknown error"}),
       "ZipArchiver1: Unknown error"},
      {"%d writes a negative number with its sign", Format("%d", {-7}), "-7"},
      {"%d takes 64-bit numbers", Format("%d", {std::int64_t{5000000000}}), "5000000000"},
      {"width pads on the left with spaces", Format("[%5d]", {42}), "[   42]"},
      {"width counts the sign", Format("[%4d]", {-42}), "[ -42]"},
      {"a number wider than the width is not cut", Format("%2d", {12345}), "12345"},
      {"precision zero-pads to a least number of digits", Format("%.3u", {7}), "007"},
      {"precision does not cut a longer number", Format("%.3u", {1234}), "1234"},
      {"precision zero-pads after the sign", Format("%.2d", {-5}), "-05"},
      {"width and precision together", Format("[%5.3d]", {7}), "[  007]"},
      {"%u shows a negative number's two's complement", Format("%u", {-1}), "18446744073709551615"},
      {"a double percent is one percent sign", Format("100%% of %d", {3}), "100% of 3"},
      {"a lone percent at the end stays", Format("50%", {}), "50%"},
      {"an unknown conversion stays and takes no argument", Format("%x %d", {5}), "%x 5"},
      {"surplus arguments are ignored", Format("%d", {1, 2, 3}), "1"},
      {"a placeholder without an argument stays as written", Format("%d of %5d", {1}), "1 of %5d"},
      {"a number given for %s is written in decimal", Format("%s", {42}), "42"},
      {"a text given for %d is written as text", Format("#%d", {"x"}), "#x"},
      {"%s width counts characters, not bytes", Format("[%4s]", {u"Ёж"}), "[  Ёж]"},
      {"%s precision keeps whole characters", Format("%.2s", {"Ёжик"}), "Ёж"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(c.Actual, c.Expected) << c.Sentence;
  }
}

}  // namespace
}  // namespace kdt::platform
