/*
 * Exercises TZipArchiver through its opening and closing of archives, its default event handlers,
 * its naming of volumes, and its listing of archives made by external tools. The fixture wires a
 * ScriptedPrompt into the component in SetUp, so default handlers ask scripted answers instead of
 * a window and record each question. Most tests build archive bytes with ZipBuilder, write them
 * into a TempDir and open them by name with mode 0. They then read the directory that DirManager
 * exposes. The parameterized tool tests run zip, 7zz or python3 in a fresh folder filled by
 * MakeInputs and are skipped when the tool is absent.
 */
#include "engine/ZipArchiver.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ZAExcept.h"
#include "platform/DosDateTime.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/PathNames.h"
#include "platform/Utf8.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolArchives.h"
#include "tests/support/ZipBuilder.h"

namespace kdt::test {
namespace {

using platform::PromptAnswer;
using platform::PromptButtons;
namespace OpenMode = platform::OpenMode;

// Converts engine UTF-16 names to UTF-8 so gtest can compare and print them.
std::string Utf8(const std::u16string& text) {
  return platform::Utf16ToUtf8(text);
}

// Turns a filesystem path into the UTF-16 form the engine takes for file names.
std::u16string Wide(const std::filesystem::path& path) {
  return platform::FromNativePath(path.string());
}

// Answers from a script and keeps every question; an unscripted question is
// answered as if the window were closed.
class ScriptedPrompt : public platform::TPrompt {
public:
  // One recorded call: for Confirm, text is the question and buttons is set; for Password, text
  // holds the title and prompt holds the prompt line.
  struct Question {
    std::string text;
    std::optional<PromptButtons> buttons;  // none for the password dialog
    std::string prompt;
  };

  // The question is recorded before the queue is checked, so even an unscripted question shows up
  // in asked; answers are consumed front first, one per call.
  PromptAnswer Confirm(const std::string& text, PromptButtons buttons) override {
    asked.push_back({text, buttons, {}});
    if (answers.empty()) return PromptAnswer::Closed;
    const PromptAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }

  // A queued nullopt and an empty queue both return nullopt, which the tests treat as pressing
  // Cancel.
  std::optional<std::string> Password(const std::string& title,
                                      const std::string& prompt) override {
    asked.push_back({title, std::nullopt, prompt});
    if (passwords.empty()) return std::nullopt;
    std::optional<std::string> entered = passwords.front();
    passwords.pop_front();
    return entered;
  }

  // Tests fill these queues before triggering a handler; each call pops at most one entry.
  std::deque<PromptAnswer> answers;
  std::deque<std::optional<std::string>> passwords;
  // Grows on every call and is never cleared here, so tests clear it between rows.
  std::vector<Question> asked;
};

// Items named as given, each holding its own name.
std::string ArchiveOf(const std::vector<std::string>& names) {
  ZipBuilder builder;
  for (const std::string& name : names) builder.Item({.name = name, .content = name});
  return builder.Finish().Bytes();
}

// Keeps directory order, so comparing against a vector also checks the order of the items.
std::vector<std::string> StoredNames(const TZABaseArchiver& archiver) {
  std::vector<std::string> names;
  const TZADirArray& directory = archiver.DirManager()->Directory();
  for (std::int32_t i = 0; i < directory.GetCount(); ++i) {
    names.push_back(Utf8(directory.GetItemPtr(i).StoredName));
  }
  return names;
}

// For every directory item, checks that its reported offset lands on a local header signature in
// the raw file bytes; with a program stub in front, this holds only if offsets include the stub's
// length.
void ExpectOffsetsAtLocalHeaders(const TZABaseArchiver& archiver, const std::string& bytes) {
  const TZADirArray& directory = archiver.DirManager()->Directory();
  for (std::int32_t i = 0; i < directory.GetCount(); ++i) {
    const TDirItem& item = directory.GetItemPtr(i);
    SCOPED_TRACE(Utf8(item.StoredName));
    // Stops this helper before substr could read past the end; a failing ASSERT returns only from
    // the helper, not from the calling test.
    ASSERT_LT(item.LocalHeaderOffset() + 4, bytes.size());
    EXPECT_EQ(bytes.substr(item.LocalHeaderOffset(), 4), "PK\x03\x04");
  }
}

class ZipArchiverTest : public ::testing::Test {
protected:
  // Without this, default handlers would have no scripted prompt to ask, and the question tests
  // could not see what was asked.
  void SetUp() override { archiver_.SetPrompt(prompt_); }

  // Returns the UTF-16 full name that SetFileName expects, for a file written into the test's
  // temporary folder.
  std::u16string Write(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir_.Path() / name, bytes);
    return dir_.Wide(name);
  }

  // Mode 0 is the read mode whose hold the tests below show denies every other opener.
  void Open(const std::u16string& fileName) {
    archiver_.SetFileName(fileName);
    archiver_.OpenArchive(0);
  }

  // Whether another opener could read the file while denying writers.
  static bool SharedOpenPossible(const std::u16string& fileName) {
    // The probe lives only inside the try block, so probing never leaves its own hold behind; the
    // constructor throws EFOpenError when the share modes conflict.
    try {
      const platform::TFileStream probe(fileName,
                                        OpenMode::fmOpenRead | OpenMode::fmShareDenyWrite);
      return true;
    } catch (const platform::EFOpenError&) {
      return false;
    }
  }

  TempDir dir_;
  // Shared so the component and the test both reach the same recorded questions and queued
  // answers.
  std::shared_ptr<ScriptedPrompt> prompt_ = std::make_shared<ScriptedPrompt>();
  // The component's name is the prefix of its error messages, such as "ZipArchiver1: File ... not
  // found".
  TZipArchiver archiver_{"ZipArchiver1"};
};

// AfterOpen fires once, with the component as sender and already active; while open, even a reader
// that only denies writers is refused, and closing releases the file.
TEST_F(ZipArchiverTest, OpeningForReadingHoldsTheFileUnsharedAndRaisesAfterOpenOnce) {
  const std::u16string main = Write("main.zip", ArchiveOf({"a.txt", "docs/b.txt"}));
  int afterOpen = 0;
  archiver_.AfterOpen = [&](TZABaseArchiver& sender) {
    EXPECT_EQ(&sender, &archiver_);
    EXPECT_TRUE(sender.Active());
    ++afterOpen;
  };

  Open(main);

  EXPECT_TRUE(archiver_.Active());
  EXPECT_EQ(afterOpen, 1);
  EXPECT_EQ(archiver_.SpanningMode(), smNone);
  EXPECT_EQ(archiver_.OpenMode(), 0);
  EXPECT_EQ(StoredNames(archiver_), (std::vector<std::string>{"a.txt", "docs/b.txt"}));
  EXPECT_FALSE(SharedOpenPossible(main));
  archiver_.CloseArchive();
  EXPECT_FALSE(archiver_.Active());
  EXPECT_TRUE(SharedOpenPossible(main));
}

// Reopening the same name succeeds only if the component drops its own exclusive hold first; each
// successful open raises AfterOpen again.
TEST_F(ZipArchiverTest, OpeningAgainClosesTheOpenArchiveFirst) {
  const std::u16string first = Write("first.zip", ArchiveOf({"a.txt"}));
  const std::u16string second = Write("second.zip", ArchiveOf({"x", "y", "z"}));
  int afterOpen = 0;
  archiver_.AfterOpen = [&](TZABaseArchiver&) { ++afterOpen; };

  Open(first);
  // The component's own unshared hold would refuse this open unless it closed first.
  archiver_.OpenArchive(0);
  EXPECT_EQ(afterOpen, 2);
  EXPECT_EQ(StoredNames(archiver_), std::vector<std::string>{"a.txt"});

  // Switching to another name releases the first file and holds the second, whose three items
  // replace the old listing.
  Open(second);
  EXPECT_EQ(afterOpen, 3);
  EXPECT_EQ(archiver_.FileCount(), 3);
  EXPECT_TRUE(SharedOpenPossible(first));
  EXPECT_FALSE(SharedOpenPossible(second));
}

// withoutMode calls OpenArchive with no argument; heldByAnotherOpener opens the file exclusively
// before the component tries.
struct OpenFailureRow {
  const char* sentence;
  std::string fileName;  // in the temporary folder
  bool inMemory;
  bool withoutMode;
  bool heldByAnotherOpener;
  std::int32_t native;  // 0: not an engine exception
  std::string message;  // "<path>" stands for the full path of fileName
};

// Each row builds a fresh component, so a failed open is checked from a closed start and cannot
// leak state into the next row.
TEST_F(ZipArchiverTest, OpenFailuresLeaveTheComponentClosed) {
  Write("main.zip", ArchiveOf({"a.txt"}));
  Write("empty.zip", "");
  Write("notes.txt", "These are notes, not an archive.\n");
  const std::vector<OpenFailureRow> rows = {
      {"a missing file is named in the message", "missing.zip", false, false, false, 12,
       "ZipArchiver1: File \"<path>\" not found - Native error: 00012"},
      {"a file of 0 bytes holds no local header to rebuild from", "empty.zip", false, false, false,
       35, "Invalid archive file. - Native error: 00035"},
      {"a text file holds no local header to rebuild from", "notes.txt", false, false, false, 35,
       "Invalid archive file. - Native error: 00035"},
      {"an in-memory component can only create", "main.zip", true, false, false, 28,
       "ZipArchiver1: In-memory archive can be created only - Native error: 00028"},
      {"a name without a file part is blank for the open by mode", "", false, false, false, 10,
       "ZipArchiver1: File name is blank. Specify appropriate file name - Native error: 00010"},
      {"a name without a file part is blank for the open without mode", "", false, true, false, 9,
       "ZipArchiver1: File name is blank. Specify appropriate file name - Native error: 00009"},
      {"a file another opener holds unshared cannot be opened", "main.zip", false, false, true, 0,
       "Cannot open file <path>"},
  };
  for (const OpenFailureRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    // An empty row name yields the folder path plus a trailing "/", which is a name with no file
    // part.
    const std::u16string fileName = dir_.Wide(row.fileName) + (row.fileName.empty() ? u"/" : u"");
    // The exclusive holder lives only for this iteration, so later rows find the file free again.
    std::optional<platform::TFileStream> holder;
    if (row.heldByAnotherOpener) {
      holder.emplace(fileName, OpenMode::fmOpenRead | OpenMode::fmShareExclusive);
    }
    TZipArchiver archiver("ZipArchiver1");
    archiver.SetFileName(fileName);
    archiver.SetInMemory(row.inMemory);
    std::string expected = row.message;
    // Six is the length of "<path>", which is replaced by the expanded full name; for example
    // "<path>" becomes the absolute path of missing.zip.
    if (const auto at = expected.find("<path>"); at != std::string::npos) {
      expected.replace(at, 6, Utf8(platform::ExpandFileName(fileName)));
    }
    try {
      row.withoutMode ? archiver.OpenArchive() : archiver.OpenArchive(0);
      ADD_FAILURE() << "the archive opened";
    } catch (const platform::Exception& error) {
      EXPECT_EQ(error.Message(), expected);
      // A stream error such as "Cannot open file" is not an engine exception, so its expected
      // native code is 0.
      const auto* engineError = dynamic_cast<const EZAException*>(&error);
      EXPECT_EQ(engineError != nullptr ? engineError->NativeError() : 0, row.native);
    }
    EXPECT_FALSE(archiver.Active());
  }
}

// Both bad names fail their checks while the old archive is still open, so it stays active with
// its two items and keeps its exclusive hold.
TEST_F(ZipArchiverTest, ChecksThatFailBeforeTheCloseKeepTheOpenArchiveOpen) {
  const std::u16string main = Write("main.zip", ArchiveOf({"a.txt", "b.txt"}));
  const std::vector<std::pair<const char*, std::u16string>> rows = {
      {"a name changed to a missing file", dir_.Wide("missing.zip")},
      {"a name changed to one without a file part", dir_.Wide() + u"/"},
  };
  Open(main);
  for (const auto& [sentence, fileName] : rows) {
    SCOPED_TRACE(sentence);
    archiver_.SetFileName(fileName);
    EXPECT_THROW(archiver_.OpenArchive(0), EZAException);
    EXPECT_TRUE(archiver_.Active());
    EXPECT_EQ(archiver_.FileCount(), 2);
    EXPECT_FALSE(SharedOpenPossible(main));
  }
}

// Without a mode, a missing file is created; closing writes only an end-of-central-directory
// record, its four-byte signature followed by 18 zero bytes, which reopens as zero items with no
// stub.
TEST_F(ZipArchiverTest, OpeningAMissingFileWithoutModeCreatesAnEmptyArchive) {
  const std::u16string fileName = dir_.Wide("new.zip");
  archiver_.SetFileName(fileName);

  archiver_.OpenArchive();
  EXPECT_TRUE(archiver_.Active());
  EXPECT_EQ(archiver_.OpenMode(), CreateMode);
  EXPECT_EQ(archiver_.FileCount(), 0);
  archiver_.CloseArchive();

  EXPECT_EQ(ReadFileBytes(dir_.Path() / "new.zip"),
            std::string("PK\x05\x06") + std::string(18, '\0'));
  archiver_.OpenArchive(0);
  EXPECT_EQ(archiver_.FileCount(), 0);
  EXPECT_EQ(archiver_.DirManager()->StubLength(), 0);
}

// Without a mode, an existing file opens for reading and writing while denying other writers.
TEST_F(ZipArchiverTest, OpeningAnExistingFileWithoutModeTakesItForWritingDenyingWriters) {
  Write("main.zip", ArchiveOf({"a.txt"}));
  archiver_.SetFileName(dir_.Wide("main.zip"));
  archiver_.OpenArchive();
  EXPECT_EQ(archiver_.OpenMode(), OpenMode::fmOpenReadWrite | OpenMode::fmShareDenyWrite);
  EXPECT_EQ(archiver_.FileCount(), 1);
}

// Closing twice raises nothing and does not create the named file.
TEST_F(ZipArchiverTest, ClosingAClosedComponentDoesNothing) {
  archiver_.SetFileName(dir_.Wide("never.zip"));
  archiver_.CloseArchive();
  archiver_.CloseArchive();
  EXPECT_FALSE(archiver_.Active());
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "never.zip"));
}

// The setter leaves the value unchanged, trailing space included.
TEST_F(ZipArchiverTest, CurrentVersionCannotBeChanged) {
  EXPECT_EQ(archiver_.CurrentVersion(), u"5.04 ");
  archiver_.SetCurrentVersion(u"9.99");
  EXPECT_EQ(archiver_.CurrentVersion(), u"5.04 ");
}

// Only the extension of the last path part is checked, case-insensitively, and it needs only to
// begin with ".exe"; "tools.exe" as a folder and "setupexe" with no dot both stay plain.
TEST(ZipArchiverNames, SelfExtractingArchivesAreKnownByAnExtensionContainingExe) {
  const std::vector<std::pair<const char*, std::pair<std::u16string, bool>>> rows = {
      {"a program is self-extracting", {u"/dl/setup.exe", true}},
      {"an extension that only begins with .exe counts", {u"/dl/data.exe1", true}},
      {"letter case does not matter", {u"/dl/SETUP.EXE", true}},
      {"a ZIP file is plain", {u"/dl/main.zip", false}},
      {"a folder named like a program does not count", {u"/dl/tools.exe/main.zip", false}},
      {"a name without a dot before exe is plain", {u"/dl/setupexe", false}},
  };
  for (const auto& [sentence, row] : rows) {
    SCOPED_TRACE(sentence);
    EXPECT_EQ(TZABaseArchiver::IsSFXArchive(row.first), row.second);
  }
}

// The stub is "MZ" plus 3998 bytes, 4000 in all, which StubLength must report; offsets are checked
// against the program and archive together.
TEST_F(ZipArchiverTest, ASelfExtractingProgramListsItsArchiveWithOffsetsPastTheProgram) {
  const std::string program = "MZ" + std::string(3998, 'S');
  const std::string archive = ZipBuilder()
                                  .Item({.name = "a.txt", .content = "alpha"})
                                  .Item({.name = "b.txt", .content = "bravo"})
                                  .Finish()
                                  .Bytes();
  // Both names count as self-extracting by the rules above; each Open replaces the previous
  // archive.
  for (const std::string name : {"setup.exe", "data.exe1"}) {
    SCOPED_TRACE(name);
    Open(Write(name, program + archive));
    EXPECT_EQ(StoredNames(archiver_), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(archiver_.DirManager()->StubLength(), 4000);
    ExpectOffsetsAtLocalHeaders(archiver_, program + archive);
  }
}

// Folder index is i / 1000, so the last item, i = 199999, is "d199/f199999.txt"; the count exceeds
// the 16-bit entry fields of the classic end record, hence the Zip64 finish.
TEST_F(ZipArchiverTest, OpensADirectoryOfTwoHundredThousandEntries) {
  constexpr int Count = 200000;
  ZipBuilder builder;
  for (int i = 0; i < Count; ++i) {
    builder.Item({.name = "d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".txt"});
  }
  Open(Write("many.zip", builder.FinishZip64().Bytes()));
  const TZADirArray& directory = archiver_.DirManager()->Directory();
  ASSERT_EQ(directory.GetCount(), Count);
  EXPECT_EQ(Utf8(directory.GetItemPtr(Count - 1).StoredName), "d199/f199999.txt");
  EXPECT_EQ(archiver_.FileCount(), Count);
}

// --- The defaults of the events ------------------------------------------------

struct OverwriteRow {
  // The confirm flag each row expects, and the overwrite mode that must remain afterwards.
  const char* sentence;
  PromptAnswer answer;
  bool confirm;
  TZAOverwriteMode modeAfter;
};

// OverwriteMode is reset to omPrompt on every row because the To All answers change it; confirm
// starts as the opposite of the expected value, so an untouched flag fails.
TEST_F(ZipArchiverTest, OverwriteQuestionAnswersSetConfirmAndTheOverwriteMode) {
  const std::vector<OverwriteRow> rows = {
      {"Yes confirms this file only", PromptAnswer::Yes, true, omPrompt},
      {"No declines this file only", PromptAnswer::No, false, omPrompt},
      {"No to All declines and never overwrites again", PromptAnswer::NoToAll, false, omNever},
      {"Yes to All confirms and always overwrites from now on", PromptAnswer::YesToAll, true,
       omAlways},
      {"closing the box declines", PromptAnswer::Closed, false, omPrompt},
  };
  for (const OverwriteRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    archiver_.Options().OverwriteMode = omPrompt;
    prompt_->asked.clear();
    prompt_->answers = {row.answer};
    std::u16string dest = u"/out/docs/a.txt";
    bool confirm = !row.confirm;
    archiver_.DoOnConfirmOverwrite(u"docs/a.txt", dest, confirm);
    EXPECT_EQ(confirm, row.confirm);
    EXPECT_EQ(archiver_.Options().OverwriteMode, row.modeAfter);
    ASSERT_EQ(prompt_->asked.size(), 1u);
    EXPECT_EQ(prompt_->asked[0].text, "Overwrite file \"/out/docs/a.txt\" with \"docs/a.txt\"");
    EXPECT_EQ(prompt_->asked[0].buttons, PromptButtons::YesNoNoToAllYesToAll);
  }
}

// entered is what the dialog returns, nullopt standing for Cancel.
struct PasswordRow {
  const char* sentence;
  std::optional<std::string> entered;
  std::string passwordAfter;
  bool skipFile;
};

// The UTF-8 entry in the third row is six bytes and must come back as three single-byte
// characters; password starts as "old" so the Cancel row shows it is kept.
TEST_F(ZipArchiverTest, PasswordDialogAnswersSetThePasswordOrSkipTheFile) {
  const std::vector<PasswordRow> rows = {
      {"OK takes the entered password", "secret", "secret", false},
      {"OK with an empty edit gives the empty password", "", "", false},
      {"OK takes Cyrillic text as bytes of the ANSI code page", "\xD0\xBF\xD0\xB0\xD1\x80",
       "\xEF\xE0\xF0", false},
      {"Cancel skips the file and keeps the password", std::nullopt, "old", true},
  };
  for (const PasswordRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    prompt_->asked.clear();
    prompt_->passwords = {row.entered};
    std::string password = "old";
    bool skipFile = !row.skipFile;
    archiver_.DoOnPassword(u"docs/a.txt", password, skipFile);
    EXPECT_EQ(password, row.passwordAfter);
    EXPECT_EQ(skipFile, row.skipFile);
    ASSERT_EQ(prompt_->asked.size(), 1u);
    EXPECT_EQ(prompt_->asked[0].text, "Password for \"docs/a.txt\"");
    EXPECT_EQ(prompt_->asked[0].prompt, "Enter password: ");
  }
}

// buttons is the set of buttons expected on the question, and action is the result the handler
// must leave.
struct FailureRow {
  const char* sentence;
  std::int32_t native;
  PromptAnswer answer;
  std::optional<PromptButtons> buttons;  // none: nobody is asked
  std::string text;
  TZAAction action;
};

// Native 45 aborts silently; 61 asks Abort or Ignore with the message unchanged; any other code
// appends the disk-full sentence and asks Abort, Retry or Ignore; closing the box aborts in both
// cases.
TEST_F(ZipArchiverTest, FailureQuestionDependsOnTheNativeCode) {
  const std::string message = "ZipArchiver1: Invalid size - Native error: 00008";
  const std::string diskFull = message + ". File processing error, possibly disk is full";
  const std::vector<FailureRow> rows = {
      {"a cancelled volume request aborts without asking", 45, PromptAnswer::Ignore, std::nullopt,
       "", fxaAbort},
      {"a name too long offers Abort and Ignore with the message alone", 61, PromptAnswer::Ignore,
       PromptButtons::AbortIgnore, message, fxaIgnore},
      {"closing the box for a name too long aborts", 61, PromptAnswer::Closed,
       PromptButtons::AbortIgnore, message, fxaAbort},
      {"another failure offers Retry", 8, PromptAnswer::Retry, PromptButtons::AbortRetryIgnore,
       diskFull, fxaRetry},
      {"another failure may be ignored", 8, PromptAnswer::Ignore, PromptButtons::AbortRetryIgnore,
       diskFull, fxaIgnore},
      {"another failure may be aborted", 8, PromptAnswer::Abort, PromptButtons::AbortRetryIgnore,
       diskFull, fxaAbort},
      {"closing the box for another failure aborts", 8, PromptAnswer::Closed,
       PromptButtons::AbortRetryIgnore, diskFull, fxaAbort},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    prompt_->asked.clear();
    prompt_->answers = {row.answer};
    // Starts as fxaRetry, which no silent or closed row expects, so an unset action is caught.
    TZAAction action = fxaRetry;
    archiver_.DoOnProcessFileFailure(u"a.txt", poExtract, row.native, 4,
                                     platform::Utf8ToUtf16(message), action);
    EXPECT_EQ(action, row.action);
    if (!row.buttons) {
      EXPECT_TRUE(prompt_->asked.empty());
      continue;
    }
    ASSERT_EQ(prompt_->asked.size(), 1u);
    EXPECT_EQ(prompt_->asked[0].buttons, row.buttons);
    EXPECT_EQ(prompt_->asked[0].text, row.text);
  }
}

// With a handler set, the prompt is never used; the handler is handed fxaIgnore whatever the
// caller passed, even for native 45, and its choice is what the caller gets back.
TEST_F(ZipArchiverTest, FailureHandlerIsProposedIgnoreAndDecides) {
  TZAAction proposed = fxaRetry;
  archiver_.OnProcessFileFailure = [&](TZABaseArchiver&, const std::u16string&, TZAProcessOperation,
                                       std::int32_t, std::int32_t, const std::u16string&,
                                       TZAAction& action) {
    proposed = action;
    action = fxaRetry;
  };
  TZAAction action = fxaAbort;
  archiver_.DoOnProcessFileFailure(u"a.txt", poTest, 45, 24, u"cancelled", action);
  EXPECT_EQ(proposed, fxaIgnore);
  EXPECT_EQ(action, fxaRetry);
  EXPECT_TRUE(prompt_->asked.empty());
}

// Both "/" and "\" in event names become platform::PathDelimiter before a handler sees them; the
// expected name is built from that delimiter.
TEST_F(ZipArchiverTest, EventNamesCarryNativeSeparators) {
  const std::u16string native = std::u16string(u"dir") + platform::PathDelimiter + u"sub" +
                                platform::PathDelimiter + u"file.txt";

  bool cancel = true;
  // The caller's Cancel is set to true first, so the reset to false without a handler is visible.
  archiver_.DoOnFileProgress(u"dir/sub\\file.txt", 0, poExtract, ppStart, cancel);
  EXPECT_FALSE(cancel) << "without a handler the caller's Cancel is reset";

  std::u16string received;
  archiver_.OnFileProgress = [&](TZABaseArchiver&, const std::u16string& fileName, double,
                                 TZAProcessOperation, TZAProgressPhase, bool& handlerCancel) {
    received = fileName;
    EXPECT_TRUE(handlerCancel) << "the handler sees the caller's Cancel";
  };
  cancel = true;
  archiver_.DoOnFileProgress(u"dir/sub\\file.txt", 0, poExtract, ppStart, cancel);
  EXPECT_EQ(received, native);

  std::u16string extracted = u"dir\\sub/file.txt";
  std::uint32_t attributes = 0x20;
  // DoOnExtractFile rewrites the name in place even when no handler is assigned.
  archiver_.DoOnExtractFile(extracted, attributes, "");
  EXPECT_EQ(extracted, native) << "converted even without a handler";
}

// volume -1 asks for the last volume's name; probe lets the method look for existing files of the
// other naming form; existing files are created empty before the call.
struct VolumeNameRow {
  const char* sentence;
  TZASpanningMode mode;
  bool advancedNaming;
  std::string fileName;
  std::int32_t volume;
  bool probe;
  std::vector<std::string> existing;
  std::string expected;
};

// Split volumes number from index + 1, as .Z01 with at least two digits or _002 with three under
// advanced naming; the last volume and every spanned disk keep the archive's name, and a
// self-extracting split set starts with the program and ends in .ZIP.
TEST_F(ZipArchiverTest, DefaultVolumeNamesFollowTheSpanningSettings) {
  const std::vector<VolumeNameRow> rows = {
      {"the first split volume is .Z01", smSplitting, false, "arc.zip", 0, false, {}, "arc.Z01"},
      {"the tenth split volume is .Z10", smSplitting, false, "arc.zip", 9, false, {}, "arc.Z10"},
      {"the hundredth split volume takes three digits",
       smSplitting,
       false,
       "arc.zip",
       99,
       false,
       {},
       "arc.Z100"},
      {"a derived split name finds its lower-case file",
       smSplitting,
       false,
       "arc.zip",
       0,
       false,
       {"arc.z01"},
       "arc.z01"},
      {"advanced naming numbers split volumes with three digits",
       smSplitting,
       true,
       "arc.zip",
       1,
       false,
       {},
       "arc_002.zip"},
      {"the last volume of a split set keeps the archive's name",
       smSplitting,
       false,
       "arc.zip",
       -1,
       false,
       {},
       "arc.zip"},
      {"a self-extracting split set begins with the program",
       smSplitting,
       false,
       "arc.exe",
       0,
       false,
       {},
       "arc.exe"},
      {"a self-extracting split set ends with .ZIP",
       smSplitting,
       false,
       "arc.exe",
       -1,
       false,
       {},
       "arc.ZIP"},
      {"every spanned disk holds the archive's name",
       smSpanning,
       false,
       "arc.zip",
       2,
       false,
       {},
       "arc.zip"},
      {"advanced naming numbers spanned disks",
       smSpanning,
       true,
       "arc.zip",
       2,
       false,
       {},
       "arc_003.zip"},
      {"self-extracting spanned disks end in .exe",
       smSpanning,
       false,
       "arc.exe",
       2,
       false,
       {},
       "arc.exe"},
      {"probing takes the other form when only it exists",
       smSpanning,
       false,
       "arc.zip",
       2,
       true,
       {"arc_003.zip"},
       "arc_003.zip"},
      {"without probing the configured form stays",
       smSpanning,
       false,
       "arc.zip",
       2,
       false,
       {"arc_003.zip"},
       "arc.zip"},
      {"a single-file archive keeps its name", smNone, false, "arc.zip", 3, true, {}, "arc.zip"},
  };
  for (const VolumeNameRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    // A new folder per row, so the files one row creates cannot satisfy a probe in another.
    const TempDir folder;
    for (const std::string& name : row.existing) WriteFileBytes(folder.Path() / name, "");
    // A default-constructed component, not the fixture's, so each row starts from default spanning
    // options.
    TZipArchiver archiver;
    archiver.SetSpanningMode(row.mode);
    archiver.SpanningOptions().AdvancedNaming = row.advancedNaming;
    EXPECT_EQ(archiver.GetDefaultVolumeName(folder.Wide(row.fileName), row.volume, row.probe),
              folder.Wide(row.expected));
  }
}

// --- Archives made by real tools -------------------------------------------------

constexpr platform::DateTimeParts FixtureStamp{2021, 3, 4, 5, 6, 8};

// folder marks an item that must be listed as a directory entry, with empty content.
struct ToolItem {
  std::string name;
  std::string content;
  bool folder = false;
};

// count is the total number of entries; items lists only those checked in detail; stubLength is
// the program size the reader must report; spanning is the mode it must detect.
struct ToolRow {
  const char* sentence;
  const char* tool;
  std::string command;  // run in a folder holding the inputs below
  std::string archive;
  std::size_t count;
  std::vector<ToolItem> items;  // each must be listed with its size and CRC
  bool stamped;                 // the items carry the inputs' time stamp
  std::int64_t stubLength;
  bool offsetsChecked;  // every item's offset points at its local header
  TZASpanningMode spanning;
};

const std::string AlphaText = "alpha\n";
// Twenty 'b's plus "ravo\n", 25 bytes, so it differs in size from AlphaText.
const std::string BravoText = std::string(20, 'b') + "ravo\n";
const std::string PrivetName = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt";
// 5000 bytes, matching the stubLength expected for the self-extracting rows.
const std::string Program = "MZ" + std::string(4998, 'S');
// Long names make the central directory big enough to cross the 64 KB split volumes.
const std::string ManyPrefix = "many/file_with_a_name_long_enough_to_spread_the_directory_";

// Inputs every command finds: a.txt, dir/b.txt, a Cyrillic name and a fake program.
void MakeInputs(const std::filesystem::path& folder) {
  // Only the files that rows check for a stamp, and the dir folder, get FixtureStamp; program.bin
  // is only ever prepended, so its time does not matter.
  WriteFileBytes(folder / "a.txt", AlphaText);
  WriteFileBytes(folder / "dir/b.txt", BravoText);
  WriteFileBytes(folder / PrivetName, "privet\n");
  WriteFileBytes(folder / "program.bin", Program);
  const platform::DosDateTime stamp = platform::PackDosDateTime(FixtureStamp);
  for (const std::string name : {"a.txt", "dir/b.txt", "dir"}) {
    platform::FileSetDate(Wide(folder / name), stamp);
  }
  platform::FileSetDate(Wide(folder / PrivetName), stamp);
}

std::string PythonZip(const std::string& script) {
  // The import line is prepended and the whole script is quoted as a single shell argument.
  return "python3 -c " + ShellQuote("import zipfile\n" + script);
}

std::vector<ToolRow> ToolRows() {
  const std::vector<ToolItem> plainItems = {
      {"a.txt", AlphaText}, {"dir/", "", true}, {"dir/b.txt", BravoText}};
  const std::vector<ToolItem> flatItems = {{"a.txt", AlphaText}, {"b.txt", BravoText}};
  // -j drops folder names, so b.txt is stored without "dir/".
  const std::string flatZip = "zip -q -j flat.zip a.txt dir/b.txt && ";
  // Rows made from generated or piped input set stamped to false because those items do not carry
  // FixtureStamp; the split row skips offsets because they count within each volume, and its count
  // is 700 files plus the many/ folder.
  return {
      {"Info-ZIP zip lists files and a folder entry", "zip", "zip -q -r plain.zip a.txt dir",
       "plain.zip", 3, plainItems, true, 0, true, smNone},
      {"Info-ZIP zip writing into a pipe keeps sizes in data descriptors",
       "zip",
       "zip -q - a.txt dir/b.txt | cat > piped.zip",
       "piped.zip",
       2,
       {{"a.txt", AlphaText}, {"dir/b.txt", BravoText}},
       true,
       0,
       true,
       smNone},
      {"Info-ZIP zip reading a pipe writes Zip64 local headers with descriptors",
       "zip",
       "cat a.txt | zip -q - - | cat > stdin.zip",
       "stdin.zip",
       1,
       {{"-", AlphaText}},
       false,
       0,
       true,
       smNone},
      {"Info-ZIP split volumes list by naming the last one with the directory across volumes",
       "zip",
       "mkdir many && for i in $(seq -w 0 699); do printf 'x%s\\n' $i > " + ManyPrefix +
           "$i.txt; done && zip -q -r -s 64k split.zip many",
       "split.zip",
       701,
       {{"many/", "", true},
        {ManyPrefix + "000.txt", "x000\n"},
        {ManyPrefix + "699.txt", "x699\n"}},
       false,
       0,
       false,
       smSplitting},
      {"a program with an archive whose offsets zip -A adjusted", "zip",
       flatZip + "cat program.bin flat.zip > adjusted.exe && zip -q -A adjusted.exe",
       "adjusted.exe", 2, flatItems, true, 5000, true, smNone},
      {"a program with an archive whose offsets count from the archive", "zip",
       flatZip + "cat program.bin flat.zip > prefixed.exe", "prefixed.exe", 2, flatItems, true,
       5000, true, smNone},
      {"7zz lists files, a folder entry and a UTF-8 name",
       "7zz",
       "7zz a -tzip -bso0 -bsp0 seven.zip a.txt dir " + PrivetName,
       "seven.zip",
       4,
       {{"a.txt", AlphaText},
        {"dir/", "", true},
        {"dir/b.txt", BravoText},
        {PrivetName, "privet\n"}},
       true,
       0,
       true,
       smNone},
      {"Python zipfile deflates an item with its own stamp and attributes",
       "python3",
       PythonZip("with zipfile.ZipFile('py.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                 "  i = zipfile.ZipInfo('py/a.txt', (2021, 3, 4, 5, 6, 8))\n"
                 "  i.compress_type = zipfile.ZIP_DEFLATED\n"
                 "  z.writestr(i, open('dir/b.txt', 'rb').read())\n"),
       "py.zip",
       1,
       {{"py/a.txt", BravoText}},
       true,
       0,
       true,
       smNone},
      {"Python zipfile writes an item with forced Zip64 records",
       "python3",
       PythonZip("with zipfile.ZipFile('py64.zip', 'w') as z:\n"
                 "  i = zipfile.ZipInfo('big.txt', (2021, 3, 4, 5, 6, 8))\n"
                 "  with z.open(i, 'w', force_zip64=True) as f: f.write(b'alpha\\n')\n"
                 "  z.writestr(zipfile.ZipInfo('after.txt', (2021, 3, 4, 5, 6, 8)), 'alpha\\n')\n"),
       "py64.zip",
       2,
       {{"big.txt", AlphaText}, {"after.txt", AlphaText}},
       true,
       0,
       true,
       smNone},
  };
}

class RealToolArchiveTest : public ::testing::TestWithParam<ToolRow> {};

// Skips when the tool is missing, builds the archive with it, and fails with the tool's output if
// it exits non-zero; the component is then opened by name with mode 0.
TEST_P(RealToolArchiveTest, OpensAndListsRight) {
  const ToolRow& row = GetParam();
  KDT_SKIP_WITHOUT_TOOL(row.tool);
  const TempDir folder;
  MakeInputs(folder.Path());
  const ToolResult made = RunTool(folder.Path(), row.command);
  ASSERT_EQ(made.status, 0) << made.output;

  TZipArchiver archiver("ZipArchiver1");
  archiver.SetFileName(folder.Wide(row.archive));
  archiver.OpenArchive(0);
  EXPECT_EQ(archiver.SpanningMode(), row.spanning);
  EXPECT_EQ(archiver.DirManager()->StubLength(), row.stubLength);
  // For split sets, a directory that starts on an earlier disk than the end record proves the
  // reader followed the directory across volumes.
  if (row.spanning != smNone) {
    const TZAZipCentralDirEnd& end = archiver.DirManager()->EndRecord();
    ASSERT_LT(end.CentralDirStartDisk, end.DiskNumber)
        << "the fixture should make the reader switch volumes inside the directory";
  }
  TZADirArray& directory = archiver.DirManager()->Directory();
  ASSERT_EQ(static_cast<std::size_t>(directory.GetCount()), row.count);
  for (const ToolItem& expected : row.items) {
    SCOPED_TRACE(expected.name);
    std::int32_t index = -1;
    // FileExists looks the item up by name and sets index only when it is found; the ASSERT stops
    // this item before a bad index is used.
    ASSERT_TRUE(directory.FileExists(platform::Utf8ToUtf16(expected.name), index));
    const TDirItem& item = directory.GetItemPtr(index);
    EXPECT_EQ(Utf8(item.StoredName), expected.name);
    EXPECT_EQ(item.UncompressedSize(), expected.content.size());
    EXPECT_EQ(item.Header.Crc32, Crc32Of(expected.content));
    EXPECT_EQ(item.IsDirectory(), expected.folder);
    // The DOS date and time pair stored in the header must equal FixtureStamp packed the same way.
    if (row.stamped) {
      EXPECT_EQ((platform::DosDateTime{item.Header.LastModDate, item.Header.LastModTime}),
                platform::PackDosDateTime(FixtureStamp));
    }
  }
  if (row.offsetsChecked) {
    // Offsets are checked against the whole file on disk, stub included.
    ExpectOffsetsAtLocalHeaders(archiver, ReadFileBytes(folder.Path() / row.archive));
  }
}

// Builds a gtest-legal name from the sentence: non-alphanumeric characters are dropped and the
// next kept one is upper-cased, so "7zz lists files" becomes "7zzListsFiles".
std::string TestNameOf(const ::testing::TestParamInfo<ToolRow>& info) {
  std::string name;
  bool upper = true;
  for (const char c : std::string(info.param.sentence)) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return name;
}

// ToolRows is evaluated once, when the suite is registered; each row becomes one test named by
// TestNameOf.
INSTANTIATE_TEST_SUITE_P(Tools, RealToolArchiveTest, ::testing::ValuesIn(ToolRows()), TestNameOf);

}  // namespace
}  // namespace kdt::test
