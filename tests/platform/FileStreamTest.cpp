/*
 * Exercises TFileStream against real files in a temporary folder made for each fixture. It covers
 * reading, writing, seeking, resizing, positions past 32 bits, what fmCreate does to an existing
 * file and how wide names reach disk. It also checks how the access and sharing bits of the mode
 * gate operations and other openers, and which exception types and messages refused operations
 * carry. Contents reads a file back through std::ifstream, independent of the stream. MessageOf
 * runs an action and returns the message of the expected exception type, recording a failure when
 * nothing is thrown.
 */
#include "platform/FileStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"

namespace kdt::platform {
namespace {

using namespace OpenMode;

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file in binary mode; {} is the end-of-stream iterator.
  return {std::istreambuf_iterator<char>(in), {}};
}

// The message of the E that action throws; a failure when it throws none.
template <typename E, typename Action>
std::string MessageOf(Action action) {
  // Exceptions of any other type propagate and fail the test.
  try {
    action();
  } catch (const E& error) {
    return error.Message();
  }
  ADD_FAILURE() << "nothing thrown";
  return {};
}

class FileStreamTest : public ::testing::Test {
 protected:
  // A file holding "0123456789".
  std::u16string MakeFile(const std::string& name = "data.bin") const {
    // The temporary ofstream closes at the end of the statement, so the file is complete before
    // its name is returned.
    std::ofstream(dir_.Path() / name, std::ios::binary) << "0123456789";
    return dir_.Wide(name);
  }

  test::TempDir dir_;
};

TEST_F(FileStreamTest, WritesReadsSeeksAndResizes) {
  TFileStream stream(dir_.Wide("new.bin"), fmCreate);
  stream.WriteBuffer("abcdef", 6);
  EXPECT_EQ(stream.Size(), 6);
  // From position 6, two back gives 4. The next steps overwrite b with X, and SetSize(3) then cuts
  // the content to aXc and pulls position 5 back to 3.
  EXPECT_EQ(stream.Seek(-2, SeekOrigin::Current), 4);
  char tail[2] = {};
  stream.ReadBuffer(tail, 2);
  EXPECT_EQ(std::string(tail, 2), "ef");
  EXPECT_EQ(stream.Seek(1, SeekOrigin::Begin), 1);
  stream.WriteBuffer("X", 1);
  EXPECT_EQ(stream.Seek(-1, SeekOrigin::End), 5);
  stream.SetSize(3);
  EXPECT_EQ(stream.Position(), 3) << "a position past the new end moves to it";
  // Flush comes before the independent read-back through Contents.
  stream.Flush();
  EXPECT_EQ(Contents(dir_.Path() / "new.bin"), "aXc");
}

TEST_F(FileStreamTest, PositionsReachBeyondFourGiB) {
  // 5 × 2^30 + 3 = 5368709123, beyond what 32 bits hold.
  constexpr std::int64_t kFar = (std::int64_t{5} << 30) + 3;
  TFileStream stream(dir_.Wide("sparse.bin"), fmCreate);
  EXPECT_EQ(stream.Seek(kFar, SeekOrigin::Begin), kFar);
  stream.WriteBuffer("end", 3);
  EXPECT_EQ(stream.Size(), kFar + 3);
  EXPECT_EQ(stream.Seek(-3, SeekOrigin::End), kFar);
  char back[3] = {};
  stream.ReadBuffer(back, 3);
  EXPECT_EQ(std::string(back, 3), "end");
  // From kFar + 3, a step back of kFar lands at 3. A further step of −4 would give −1, which is
  // refused.
  EXPECT_EQ(stream.Seek(-kFar, SeekOrigin::Current), 3);
  EXPECT_THROW(stream.Seek(-4, SeekOrigin::Current), ESeekError);
  EXPECT_EQ(stream.Position(), 3) << "a refused seek leaves the position alone";
}

TEST_F(FileStreamTest, CreateReplacesAnExistingFile) {
  const std::u16string name = MakeFile();
  TFileStream stream(name, fmCreate);
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(Contents(dir_.Path() / "data.bin"), "");
}

TEST_F(FileStreamTest, WideNamesAreUtf8OnDisk) {
  TFileStream stream(dir_.Wide() + u"/\u0424\u0430\u0439\u043B.bin", fmCreate);
  // The name is the UTF-8 encoding of the four Cyrillic letters.
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB.bin"));
}

TEST_F(FileStreamTest, AccessBitsDecideWhatTheStreamMayDo) {
  struct Row {
    const char* Name;
    std::uint16_t Mode;
    bool CanRead;
    bool CanWrite;
  };
  const Row rows[] = {
      {"read access refuses writing", fmOpenRead, true, false},
      {"write access refuses reading", fmOpenWrite, false, true},
      {"read-write access allows both", fmOpenReadWrite, true, true},
  };
  // One file is reopened for each row. Writing "0" over the leading '0' keeps the content the same
  // for the next row.
  const std::u16string name = MakeFile();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TFileStream stream(name, row.Mode);
    char byte = 0;
    if (row.CanRead) {
      stream.ReadBuffer(&byte, 1);
      EXPECT_EQ(byte, '0');
    } else {
      // MessageOf returns the message of the expected EReadError.
      EXPECT_EQ(MessageOf<EReadError>([&] { stream.ReadBuffer(&byte, 1); }), "Stream read error");
    }
    if (row.CanWrite) {
      EXPECT_NO_THROW(stream.WriteBuffer("0", 1));
    } else {
      EXPECT_EQ(MessageOf<EWriteError>([&] { stream.WriteBuffer("0", 1); }), "Stream write error");
    }
  }
}

TEST_F(FileStreamTest, ShortReadThrows) {
  TFileStream stream(MakeFile(), fmOpenRead);
  // Position 8 of a 10-byte file leaves 2 bytes.
  stream.SetPosition(8);
  char bytes[3] = {};
  EXPECT_EQ(MessageOf<EReadError>([&] { stream.ReadBuffer(bytes, 3); }), "Stream read error");
  stream.SetPosition(8);
  EXPECT_EQ(stream.Read(bytes, 3), 2u) << "Read itself takes what there is";
}

TEST_F(FileStreamTest, RefusedOpensNameTheExpandedFile) {
  const std::string folder = dir_.Path().string();
  // The message names the path with sub/.. resolved, not the name as given.
  EXPECT_EQ(
      MessageOf<EFOpenError>([&] { TFileStream(dir_.Wide("sub/../missing.bin"), fmOpenRead); }),
      "Cannot open file " + folder + "/missing.bin");
  EXPECT_EQ(MessageOf<EFCreateError>([&] { TFileStream(dir_.Wide("no/such/new.bin"), fmCreate); }),
            "Cannot create file " + folder + "/no/such/new.bin");
  const std::string relative = "kdt-no-such-file.bin";
  // A relative name is reported against the current directory.
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream(FromNativePath(relative), fmOpenRead); }),
            "Cannot open file " + (std::filesystem::current_path() / relative).string());
}

TEST_F(FileStreamTest, RefusesWhatIsNoOpenableFile) {
  struct Row {
    const char* Name;
    std::u16string FileName;
    std::uint16_t Mode;
  };
  const std::u16string file = MakeFile();
  std::filesystem::create_directory(dir_.Path() / "folder");
  // Access 3 and sharing 0x50 are not defined codes and are refused rather than mapped to some
  // other mode.
  const Row rows[] = {
      {"a missing file is not created by an open", dir_.Wide("missing.bin"), fmOpenReadWrite},
      {"a folder is no file", dir_.Wide("folder"), fmOpenRead},
      {"access 3 names no access", file, 0x0003},
      {"sharing 0x50 names no sharing", file, 0x0050},
      {"a NUL does not cut the name short to an existing file", file + u'\0' + u"x", fmOpenRead},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_THROW(TFileStream(row.FileName, row.Mode), EFOpenError);
  }
  // None of the refused opens left a missing.bin behind.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "missing.bin"));
}

TEST_F(FileStreamTest, SharingIsEnforcedBetweenOpeners) {
  struct Row {
    const char* Name;
    std::uint16_t Holder;
    std::uint16_t Opener;
    bool Admitted;
  };
  // Deny-none takes no lock, and advisory locks bind only openers that lock:
  // the last two rows are that limitation, not the sharing a holder asked for.
  const Row rows[] = {
      {"a file held without sharing cannot be opened again", fmOpenReadWrite | fmShareCompat,
       fmOpenRead | fmShareDenyWrite, false},
      {"an exclusive holder refuses an exclusive opener", fmOpenRead | fmShareExclusive,
       fmOpenRead | fmShareExclusive, false},
      {"a deny-write holder refuses an opener that shares nothing", fmOpenRead | fmShareDenyWrite,
       fmOpenRead | fmShareCompat, false},
      {"a deny-read holder refuses an exclusive opener", fmOpenWrite | fmShareDenyRead,
       fmOpenRead | fmShareExclusive, false},
      {"two deny-write readers coexist", fmOpenRead | fmShareDenyWrite,
       fmOpenRead | fmShareDenyWrite, true},
      {"two deny-read writers coexist", fmOpenWrite | fmShareDenyRead,
       fmOpenWrite | fmShareDenyRead, true},
      {"a deny-none opener passes an exclusive holder", fmOpenRead | fmShareExclusive,
       fmOpenReadWrite | fmShareDenyNone, true},
      {"an exclusive opener passes a deny-none holder", fmOpenRead | fmShareDenyNone,
       fmOpenRead | fmShareExclusive, true},
  };
  const std::u16string name = MakeFile();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // Held in an optional so the holder can be closed inside the iteration.
    std::optional<TFileStream> holder(std::in_place, name, row.Holder);
    if (row.Admitted) {
      EXPECT_NO_THROW(TFileStream(name, row.Opener));
    } else {
      EXPECT_THROW(TFileStream(name, row.Opener), EFOpenError);
    }
    // Closing the holder must release its lock, which the unconditional reopen below checks.
    holder.reset();
    EXPECT_NO_THROW(TFileStream(name, row.Opener)) << "the lock goes with its holder";
  }
}

TEST_F(FileStreamTest, CreateRefusedByAHolderKeepsItsData) {
  const std::u16string name = MakeFile();
  TFileStream holder(name, fmOpenRead | fmShareExclusive);
  // A refused create must not truncate the file first, which the read-back of the old contents
  // checks.
  EXPECT_THROW(TFileStream(name, fmCreate), EFCreateError);
  EXPECT_EQ(Contents(dir_.Path() / "data.bin"), "0123456789");
}

}  // namespace
}  // namespace kdt::platform
