/*
 * Tests IsFilePasswordValid against ZIP items encrypted by the external zip and 7zz tools with
 * PKWARE and AES-256 schemes, and against plain items, missing items and a closed archive. The
 * fixture keeps the archive bytes in a memory stream that the archiver reads, so Open closes the
 * archive before it replaces the stream. Wrong passwords are picked with QuickCheckRejects, so
 * each test knows whether the quick header check or the full test turns them away. The checks also
 * confirm that the archiver's own password stays as it was.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/ZAExcept.h"
#include "engine/ZipArchiver.h"
#include "platform/MemoryStream.h"
#include "tests/engine/ToolMadeItem.h"
#include "tests/support/ZipBuilder.h"

namespace kdt::test {
namespace {

const std::string Content(5000, 'k');

class IsFilePasswordValidTest : public ::testing::Test {
protected:
  void Open(const std::string& archive) {
    archiver_.CloseArchive();  // before the stream it reads goes
    stream_ = MemoryStreamOf(archive);
    archiver_.OpenArchive(*stream_, false);
  }

  // Declared before archiver_, so it is destroyed after it and the archiver never outlives the
  // stream it reads.
  std::unique_ptr<platform::TMemoryStream> stream_;
  TZipArchiver archiver_{"ZipArchiver1"};
};

struct SchemeRow {
  const char* sentence;
  std::string command;
};

TEST_F(IsFilePasswordValidTest, TheRightPasswordOpensAndAWrongOneDoesNotWithPasswordKept) {
  KDT_SKIP_WITHOUT_TOOL("zip");
  KDT_SKIP_WITHOUT_TOOL("7zz");
  const SchemeRow rows[] = {
      {"a PKWARE item with a data descriptor", "zip -q -P secret made.zip plain.bin"},
      {"a PKWARE item checked by its CRC", "7zz a -tzip -mem=ZipCrypto -psecret made.zip plain.bin"},
      {"an AES-256 item", "7zz a -tzip -mem=AES256 -psecret made.zip plain.bin"},
  };
  for (const SchemeRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    // Each row builds a fresh archive from the 5000-byte content with the row's command.
    const std::string archive = ToolArchive(row.command, Content);
    Open(archive);
    // A different password is set first so the test can see that checking others does not replace
    // it.
    archiver_.SetPassword("kept");
    EXPECT_TRUE(archiver_.IsFilePasswordValid(u"plain.bin", "secret"));
    // Which wrong password the quick check turns away depends on the random header.
    std::string wrong = "wrong";
    while (!QuickCheckRejects(archive, wrong)) wrong += '!';
    // This wrong password is one that the quick check turns away.
    EXPECT_FALSE(archiver_.IsFilePasswordValid(u"plain.bin", wrong));
    EXPECT_EQ(archiver_.Password(), "kept");
    // No probe state is left set after the checks either.
    EXPECT_FALSE(archiver_.PasswordProbe());
  }
}

TEST_F(IsFilePasswordValidTest, AWrongPasswordPassingTheCheckByteIsRejectedByTheFullTest) {
  KDT_SKIP_WITHOUT_TOOL("7zz");
  const std::string archive =
      ToolArchive("7zz a -tzip -mem=ZipCrypto -psecret made.zip plain.bin", Content);
  // About one wrong password in 256 passes the one-byte check.
  std::string lucky;
  // With about one pass in 256, 100000 guesses are all but sure to find one; if none is found, the
  // assert stops the test instead of checking an empty password.
  for (int i = 0; lucky.empty() && i < 100000; ++i) {
    const std::string candidate = "guess" + std::to_string(i);
    if (!QuickCheckRejects(archive, candidate)) lucky = candidate;
  }
  ASSERT_FALSE(lucky.empty());
  Open(archive);
  std::int32_t passwordRequests = 0;
  // The full test must decide by itself: the handler counts any request for a password and skips
  // it.
  archiver_.OnPassword = [&](TZABaseArchiver&, const std::u16string&, std::string&, bool& skip) {
    ++passwordRequests;
    skip = true;
  };
  EXPECT_FALSE(archiver_.IsFilePasswordValid(u"plain.bin", lucky));
  EXPECT_EQ(passwordRequests, 0);
  // No password was set in this test, so Password() is still empty after the check.
  EXPECT_EQ(archiver_.Password(), "");
}

TEST_F(IsFilePasswordValidTest, APlainItemIsOpenWithAnyPassword) {
  ZipBuilder builder;
  builder.Item({.name = "plain.txt", .content = "not encrypted"});
  Open(builder.Finish().Bytes());
  // A wildcard matching only an unencrypted item passes with any password.
  EXPECT_TRUE(archiver_.IsFilePasswordValid(u"*.txt", "anything"));
}

TEST_F(IsFilePasswordValidTest, NoMatchingItemAndAClosedArchiveAreErrors) {
  ZipBuilder builder;
  builder.Item({.name = "plain.txt", .content = "x"});
  Open(builder.Finish().Bytes());
  try {
    archiver_.IsFilePasswordValid(u"missing.txt", "x");
    FAIL() << "no error for a missing item";
  } catch (const EZAException& error) {
    // Code 42 comes with the not-found message below, which names the archiver and pads the code
    // to five digits.
    EXPECT_EQ(error.NativeError(), 42);
    EXPECT_STREQ(error.what(), "ZipArchiver1: File \"missing.txt\" not found - Native error: 00042");
  }
  archiver_.CloseArchive();
  try {
    archiver_.IsFilePasswordValid(u"plain.txt", "x");
    FAIL() << "no error on a closed archive";
  } catch (const EZAException& error) {
    // On a closed archive the call throws with native code 13 instead of returning a result.
    EXPECT_EQ(error.NativeError(), 13);
  }
}

}  // namespace
}  // namespace kdt::test
