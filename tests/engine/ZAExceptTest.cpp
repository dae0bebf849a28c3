/*
 * Checks how EZAException builds its text. The text is an optional component name and colon, then
 * the message chosen through the native-code table with arguments put into its placeholder, then "
 * - Native error: " and the native code. The table test requires ZANativeToErrorCode to list
 * native codes 0, 1, 2 and onward in order, each selecting an existing message. It also requires
 * every message in ZAErrorMessages to be reached by some code and none to be empty.
 */
#include "engine/ZAExcept.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ZAConst.h"

namespace kdt {
namespace {

struct MessageCase {
  const char* Sentence;
  EZAException Thrown;
  std::int32_t ErrorCode;
  std::string Message;
};

TEST(ZAExceptTest, FormsTheMessageFromTheNativeCode) {
  const platform::TComponent archiver("ZipArchiver1");
  const platform::TComponent unnamed;
  // The native code is written five characters wide with zeros, sign included: 55 gives 00055, -5
  // gives -0005, and 123456 keeps all six digits. A native code absent from the table selects
  // error code 0, as native 0 itself does.
  const std::vector<MessageCase> cases = {
      {"a throw without a component has no name prefix", EZAException(55, nullptr), 32,
       "Deflate64 compression method is not supported - Native error: 00055"},
      {"the argument fills the placeholder inside the quotes",
       EZAException(12, {"main.zip"}, &archiver), 6,
       "ZipArchiver1: File \"main.zip\" not found - Native error: 00012"},
      {"the component's name prefixes the message", EZAException(48, &archiver), 27,
       "ZipArchiver1: Archive is damaged. Open failed - Native error: 00048"},
      {"a component without a name adds no prefix", EZAException(48, &unnamed), 27,
       "Archive is damaged. Open failed - Native error: 00048"},
      {"a native code missing from the table is an unknown error", EZAException(100, nullptr), 0,
       "Unknown error - Native error: 00100"},
      {"a throw without arguments leaves the placeholder", EZAException(19, &archiver), 9,
       "ZipArchiver1: Cannot create file \"%s\" - Native error: 00019"},
      {"wide arguments arrive as UTF-8", EZAException(20, {u"/tmp/база"}, &archiver), 10,
       "ZipArchiver1: Cannot create directory \"/tmp/база\" - Native error: 00020"},
      {"two numbers fill two placeholders", EZAException(63, {3, 2}, nullptr), 38,
       "Invalid InitVector index = 3. Index should be >= 0 and < 2 - Native error: 00063"},
      {"the long-name message breaks the line before the name",
       EZAException(61, {"a.txt"}, &archiver), 36,
       "ZipArchiver1: File name is too long: \r\n\"a.txt\" - Native error: 00061"},
      {"a native code of more than five digits is written whole", EZAException(123456, nullptr), 0,
       "Unknown error - Native error: 123456"},
      {"a negative native code keeps its sign in front", EZAException(-5, nullptr), 0,
       "Unknown error - Native error: -0005"},
  };
  for (const MessageCase& c : cases) {
    EXPECT_EQ(c.Thrown.Message(), c.Message) << c.Sentence;
    EXPECT_STREQ(c.Thrown.what(), c.Message.c_str()) << c.Sentence;
    EXPECT_EQ(c.Thrown.ErrorCode(), c.ErrorCode) << c.Sentence;
    // ErrorCode() must agree with a direct lookup of the same native code.
    EXPECT_EQ(ErrorCodeOfNative(c.Thrown.NativeError()), c.ErrorCode) << c.Sentence;
  }
  // The native code is kept as thrown, even though the table has no entry for it.
  EXPECT_EQ(EZAException(-5, nullptr).NativeError(), -5);
}

TEST(ZAExceptTest, NativeCodeTableHoldsEveryCodeOnceInOrder) {
  // Each table row must hold the next native code, so a row's index equals its native code.
  std::int32_t expectedNative = 0;
  std::vector<bool> messageUsed(ZAErrorMessages.size(), false);
  for (const TZANativeErrorCode& pair : ZANativeToErrorCode) {
    EXPECT_EQ(pair.NativeError, expectedNative++);
    // The range checks are ASSERTs because the error code is then used as an index into
    // messageUsed.
    ASSERT_GE(pair.ErrorCode, 0) << "native " << pair.NativeError;
    ASSERT_LT(static_cast<std::size_t>(pair.ErrorCode), ZAErrorMessages.size())
        << "native " << pair.NativeError;
    messageUsed[static_cast<std::size_t>(pair.ErrorCode)] = true;
  }
  for (std::size_t code = 0; code < ZAErrorMessages.size(); ++code) {
    EXPECT_TRUE(messageUsed[code]) << "no native code selects message " << code;
    EXPECT_FALSE(ZAErrorMessages[code].empty()) << "message " << code;
  }
}

TEST(ZAExceptTest, NativeCodesSelectTheirMessages) {
  struct Row {
    std::int32_t NativeError;
    std::int32_t ErrorCode;
  };
  // Several native codes share a message: 4 and 16 both select 1, and 15 and 42 both select 6.
  for (const Row row :
       {Row{0, 0}, Row{4, 1}, Row{5, 2}, Row{8, 4}, Row{10, 5}, Row{15, 6}, Row{16, 1}, Row{26, 13},
        Row{35, 18}, Row{40, 22}, Row{42, 6}, Row{45, 24}, Row{51, 30}, Row{55, 32}, Row{57, 27},
        Row{59, 34}, Row{65, 39}, Row{67, 40}}) {
    EXPECT_EQ(ErrorCodeOfNative(row.NativeError), row.ErrorCode) << "native " << row.NativeError;
  }
}

}  // namespace
}  // namespace kdt
