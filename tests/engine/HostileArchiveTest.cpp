// Archives built to hurt the reader: names that all share one hash, items
// that overlap and lie about their sizes on a disk that fills up, and an
// extraction killed in the middle of an item.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ZAStringHash.h"
#include "engine/ZipArchiver.h"
#include "platform/MemoryStream.h"
#include "platform/TextCase.h"
#include "platform/Utf8.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolArchives.h"
#include "tests/support/ZipBuilder.h"

namespace kdt::test {
namespace {

namespace fs = std::filesystem;

// --- Names of one hash ---------------------------------------------------------

// Units i and i + 16 of a key are rotated by the same amount, so any 16 units
// written twice hash to 0: the bucket of the empty name the reader looks up
// before naming each item.
std::u16string CollidingName(std::uint32_t n) {
  // Builds the 16-unit half from the base-26 digits of n, lowest first, so n = 27 gives "bb"
  // followed by fourteen 'a's; 26^16 exceeds every std::uint32_t, so each n yields a distinct
  // name.
  std::u16string half;
  for (int i = 0; i < 16; ++i, n /= 26) half += static_cast<char16_t>(u'a' + n % 26);
  return half + half;
}

// Every key in one bucket, so a test can flood it at will.
class OneBucketHash : public TZAStringHash {
public:
  OneBucketHash() : TZAStringHash(64) {}
  // Since each key hashes to 5, the test below watches IsBucketIndexed(5).
  std::uint32_t HashOf(std::u16string_view) const override { return 5; }
};

TEST(HostileNamesTest, AFloodedBucketAnswersAsItsChainWould) {
  // The chain's answers, kept the plain way: every node, newest first.
  struct Node {
    std::u16string key;
    std::int32_t value;
  };
  // Kept newest first, like the chain, so the first match in the vector is the node the hash is
  // expected to answer with.
  std::vector<Node> model;
  const auto modelFind = [&model](const std::u16string& key, std::optional<std::int32_t> value) {
    return std::find_if(model.begin(), model.end(), [&](const Node& node) {
      // An empty value matches a node of any value; a given value must match too.
      return node.key == key && (!value || node.value == *value);
    });
  };
  const auto modelValueOf = [&](const std::u16string& key) {
    const auto found = modelFind(key, std::nullopt);
    // A missing key gives -1, the answer ValueOf is checked against for absent keys after Clear.
    return found == model.end() ? -1 : found->value;
  };

  OneBucketHash hash;
  // A fixed seed replays the same walk, so a step number reported on failure can be reproduced.
  std::mt19937 random(20240611);
  std::vector<std::u16string> keys;
  for (std::uint32_t i = 0; i < 40; ++i) keys.push_back(CollidingName(i));
  // Sticky: removals can shrink the chain again, so the test asks only whether indexing happened
  // at some step.
  bool indexed = false;
  for (int step = 0; step < 5000; ++step) {
    const std::u16string& key = keys[random() % keys.size()];
    const auto value = static_cast<std::int32_t>(random() % 8);
    // Cases 0 and 1 both add, so adds come twice as often as any other action and the chain keeps
    // growing.
    switch (random() % 5) {
      case 0:
      case 1:
        hash.Add(key, value);
        // Duplicate keys are kept, and the new node goes in front of earlier ones.
        model.insert(model.begin(), {key, value});
        break;
      case 2:
        // The model drops only the newest node for the key, the behaviour expected of Remove(key).
        hash.Remove(key);
        if (const auto found = modelFind(key, std::nullopt); found != model.end()) {
          model.erase(found);
        }
        break;
      case 3:
        // Only the newest node with both key and value goes; with no such node nothing changes.
        hash.Remove(key, value);
        if (const auto found = modelFind(key, value); found != model.end()) model.erase(found);
        break;
      case 4:
        if (const auto found = modelFind(key, std::nullopt); found != model.end()) {
          // Modify is expected to change only the newest node of the key and to report whether one
          // existed.
          found->value = value;
          ASSERT_TRUE(hash.Modify(key, value)) << step;
        } else {
          ASSERT_FALSE(hash.Modify(key, value)) << step;
        }
        break;
    }
    indexed = indexed || hash.IsBucketIndexed(5);
    // Each of the 40 keys is probed after every step, so a divergence is caught at the step that
    // caused it.
    for (const std::u16string& probe : keys) {
      ASSERT_EQ(hash.ValueOf(probe), modelValueOf(probe)) << "step " << step;
    }
  }
  // The unary plus prints MaxChainLength as a number even if it is a character type.
  EXPECT_TRUE(indexed) << "the walk never grew a chain past " << +TZAStringHash::MaxChainLength;
  // Clear must also drop the bucket's index, not only its entries.
  hash.Clear();
  EXPECT_FALSE(hash.IsBucketIndexed(5));
  EXPECT_EQ(hash.ValueOf(keys[0]), -1);
}

TEST(HostileNamesTest, TwoHundredThousandNamesOfOneHashOpenWithFewComparisonsEach) {
  constexpr std::uint32_t Count = 200000;
  // A plain hash checks that each name really lands on hash 0 before the archive is built.
  const TZAStringHash reference(1);
  ZipBuilder builder;
  for (std::uint32_t i = 0; i < Count; ++i) {
    const std::u16string name = CollidingName(i);
    ASSERT_EQ(reference.HashOf(name), 0u) << i;
    builder.Item({.name = platform::Utf16ToUtf8(name)});
  }
  // A name met again, in other letter case, is found at its later index.
  builder.Item({.name = platform::Utf16ToUtf8(platform::UpperCase(CollidingName(7)))});
  // One extra item beyond Count, an upper-case repeat of name 7.
  const auto stream = MemoryStreamOf(builder.Finish().Bytes());

  TZipArchiver archiver;
  // KeyComparisons is a running total shared by every hash, so only the difference across the call
  // counts.
  const std::uint64_t before = TZAStringHash::KeyComparisons();
  archiver.OpenArchive(*stream, false);
  const std::uint64_t opening = TZAStringHash::KeyComparisons() - before;
  // The plain chains compare every earlier name for every item: 2e10 in all.
  EXPECT_LE(opening, 8ull * Count);

  TZADirArray& directory = archiver.DirManager()->Directory();
  // The upper-case repeat is a separate entry, so the directory holds Count + 1.
  ASSERT_EQ(directory.GetCount(), static_cast<std::int32_t>(Count + 1));
  const std::uint64_t lookupsBefore = TZAStringHash::KeyComparisons();
  std::int32_t index = -1;
  // Upper-case lookups find the lower-case items, so FileExists ignores letter case; first, last
  // and middle indices are sampled.
  for (const std::uint32_t i : {0u, 1u, 99999u, Count - 1}) {
    EXPECT_TRUE(directory.FileExists(platform::UpperCase(CollidingName(i)), index));
    EXPECT_EQ(index, static_cast<std::int32_t>(i));
  }
  EXPECT_TRUE(directory.FileExists(CollidingName(7), index));
  EXPECT_EQ(index, static_cast<std::int32_t>(Count));
  // Name Count was never added; a miss must also reset index to -1.
  EXPECT_FALSE(directory.FileExists(CollidingName(Count), index));
  EXPECT_EQ(index, -1);
  // Six lookups at no more than eight comparisons each.
  EXPECT_LE(TZAStringHash::KeyComparisons() - lookupsBefore, 6u * 8u);
}

// --- Extraction under hostile conditions ----------------------------------------

// Runs body in a forked child and collects the lines it reports; the child
// gets no say in the test's verdict except through those lines.
class Child {
public:
  explicit Child(const std::function<void(std::FILE* report)>& body) {
    int fds[2];
    // The child writes report lines into the pipe and the parent reads them back.
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      std::FILE* report = ::fdopen(fds[1], "w");
      // Unbuffered, so each line reaches the parent at once, even if the child then blocks forever
      // or is killed.
      std::setvbuf(report, nullptr, _IONBF, 0);
      // A std::exception escaping body becomes an "escaped" line; afterwards _exit ends the child
      // without running the copied process's exit handlers or static destructors.
      try {
        body(report);
      } catch (const std::exception& error) {
        std::fprintf(report, "escaped %s\n", error.what());
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    // The parent's write end is closed just before, so reads hit end of file once the child is
    // gone.
    report_ = ::fdopen(fds[0], "r");
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    // A child still running, for example one stopped in pause, is killed and reaped so it cannot
    // outlive the test.
    if (pid_ > 0) Kill();
    if (report_ != nullptr) std::fclose(report_);
  }

  // The next reported line, or nothing once the child is gone.
  std::optional<std::string> NextLine() {
    char line[1024];
    // End of file means the child has exited or been killed; a line longer than 1023 characters
    // comes back in pieces.
    if (std::fgets(line, sizeof line, report_) == nullptr) return std::nullopt;
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // Blocks until the child closes the pipe, which normally means it has ended.
  std::vector<std::string> RemainingLines() {
    std::vector<std::string> lines;
    while (auto line = NextLine()) lines.push_back(*line);
    return lines;
  }
  // The wait status.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Marks the child reaped so the destructor does not kill it again.
    pid_ = -1;
    return status;
  }
  // Returns the wait status so a caller can check WIFSIGNALED.
  int Kill() {
    ::kill(pid_, SIGKILL);
    return Wait();
  }

private:
  pid_t pid_ = -1;
  std::FILE* report_ = nullptr;
};

// Entries of the folder with their bytes, temporary files under a common key.
std::map<std::string, std::string> FolderContents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Temporary files collapse to one key, so expectations need not know their exact names; two
    // such files would share that one entry.
    const bool temporary = name.starts_with(".~kdt") && name.ends_with(".tmp");
    contents[temporary ? ".~kdt*.tmp" : name] = ReadFileBytes(entry.path());
  }
  return contents;
}

void ExtractAll(TZipArchiver& archiver, platform::TStream& archive, const fs::path& folder) {
  archiver.SetBaseDir(platform::FromNativePath(folder.string()));
  archiver.OpenArchive(archive, false);
  // Extracts every item, whatever its attributes, into the base directory set above.
  archiver.ExtractFiles(u"*.*", AnyItemAttributes, u"");
  archiver.CloseArchive();
}

TEST(HostileExtractionTest, OverlappingItemsThatLieFailCleanlyWhenTheDiskIsFull) {
  // One MiB, far below the 4 MiB each bomb item inflates to.
  constexpr rlim_t DiskRoom = 1 << 20;
  const std::string zeros(4 << 20, '\0');
  ZipBuilder builder;
  builder.Item({.name = "first.txt", .content = "first"});
  // Taken before the item is added, so it is where bomb.bin's local header starts.
  const auto bombOffset = static_cast<std::uint32_t>(builder.Size());
  builder.Item({.name = "bomb.bin", .content = zeros, .method = MethodDeflated});
  // Two more items over the same data: one that tells its size, one that
  // claims 1000 bytes.
  builder.Item({.name = "again.bin", .content = zeros, .method = MethodDeflated, .packed = ""});
  builder.Item({.name = "liar.bin",
                .content = std::string(1000, '\0'),
                .method = MethodDeflated,
                .packed = ""});
  builder.Item({.name = "last.txt", .content = "last"});
  for (const std::size_t overlapping : {std::size_t{2}, std::size_t{3}}) {
    // Entries 2 and 3 point at bomb.bin's header and packed size, so all three items read the same
    // compressed data.
    builder.Central(overlapping).CompressedSize = builder.Central(1).CompressedSize;
    builder.Central(overlapping).LocalHeaderOffset = bombOffset;
  }
  const std::string archive = builder.Finish().Bytes();
  // The zeros compress to far less than they inflate to.
  ASSERT_LT(archive.size(), 64u << 10);

  const TempDir folder;
  // An existing bomb.bin shows whether a failed extraction replaces or deletes it.
  WriteFileBytes(folder.Path() / "bomb.bin", "earlier");
  // Writes past DiskRoom bytes fail with EFBIG in the child, as on a full disk.
  Child child([&](std::FILE* report) {
    // Soft and hard limits alike, so the child cannot raise its own.
    const rlimit limit{DiskRoom, DiskRoom};
    ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    TZipArchiver archiver;
    archiver.OnProcessFileFailure = [report](TZABaseArchiver&, const std::u16string& name,
                                             TZAProcessOperation, std::int32_t native, std::int32_t,
                                             const std::u16string&, TZAAction& action) {
      std::fprintf(report, "%s %d\n", platform::Utf16ToUtf8(name).c_str(), native);
      // Ignoring the failure lets extraction go on with the later items.
      action = fxaIgnore;
    };
    const auto stream = MemoryStreamOf(archive);
    ExtractAll(archiver, *stream, folder.Path());
  });
  // Lines arrive in archive order; the three items that overrun the limit fail with the same
  // native code, and the small files do not fail.
  EXPECT_EQ(child.RemainingLines(), (std::vector<std::string>{
                                        "bomb.bin 65",
                                        "again.bin 65",
                                        "liar.bin 65",
                                    }));
  // Safe to wait here: reading to end of file above means the child has finished.
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // No temporary file, no partial output for the failed items, and the earlier bomb.bin untouched.
  EXPECT_EQ(FolderContents(folder.Path()), (std::map<std::string, std::string>{
                                               {"bomb.bin", "earlier"},
                                               {"first.txt", "first"},
                                               {"last.txt", "last"},
                                           }));
}

std::string BigItemContent() {
  std::string content(4 << 20, '\0');
  // Bytes repeat with a period of 251, so the content is not all one value.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  return content;
}

// A child extracting the archive into folder that stops for good a quarter
// into the item's data.
std::unique_ptr<Child> StopMidway(const std::string& archive, const fs::path& folder) {
  // Captures by reference are safe because Child runs the body inside its constructor.
  auto child = std::make_unique<Child>([&](std::FILE* report) {
    TZipArchiver archiver;
    archiver.OnFileProgress = [report](TZABaseArchiver&, const std::u16string&, double progress,
                                       TZAProcessOperation, TZAProgressPhase, bool&) {
      if (progress < 25) return;
      std::fputs("midway\n", report);
      // Never returns, so the child keeps its half-written temporary file open until it is killed.
      for (;;) ::pause();
    };
    const auto stream = MemoryStreamOf(archive);
    ExtractAll(archiver, *stream, folder);
  });
  // Blocks until the child reaches a quarter, so the caller sees it mid-item.
  EXPECT_EQ(child->NextLine(), "midway");
  return child;
}

std::vector<fs::path> TemporaryFiles(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Prefix only, so a planted link of that name is counted whatever it points to.
    if (name.starts_with(".~kdt")) found.push_back(entry.path());
  }
  return found;
}

TEST(HostileExtractionTest, AKilledExtractionLeavesTheEarlierFileOrNothingAndIsRepairedByARerun) {
  const std::string content = BigItemContent();
  ZipBuilder builder;
  builder.Item({.name = "big.bin", .content = content});
  const std::string archive = builder.Finish().Bytes();

  struct Row {
    const char* sentence;
    std::optional<std::string> earlier;
  };
  for (const Row& row : {Row{"an earlier file is kept whole", "earlier"},
                         Row{"without an earlier file no file appears", std::nullopt}}) {
    SCOPED_TRACE(row.sentence);
    const TempDir folder;
    const fs::path target = folder.Path() / "big.bin";
    if (row.earlier) WriteFileBytes(target, *row.earlier);
    const std::unique_ptr<Child> child = StopMidway(archive, folder.Path());

    // While the child lives, its temporary file is not taken from it.
    {
      TZipArchiver alongside;
      const auto stream = MemoryStreamOf(archive);
      // A second extraction runs beside the paused child and must finish with the full content.
      ExtractAll(alongside, *stream, folder.Path());
      EXPECT_EQ(ReadFileBytes(target), content);
      // Puts the folder back as it was before, so only the child's effect is measured after the
      // kill.
      if (row.earlier) {
        WriteFileBytes(target, *row.earlier);
      } else {
        fs::remove(target);
      }
    }
    ASSERT_EQ(TemporaryFiles(folder.Path()).size(), 1u) << "the child's temporary file went";

    // SIGKILL gives the child no chance to clean up.
    EXPECT_TRUE(WIFSIGNALED(child->Kill()));
    std::map<std::string, std::string> left = FolderContents(folder.Path());
    ASSERT_EQ(left.count(".~kdt*.tmp"), 1u);
    // The killed child's partial output: some bytes written, not all of them.
    const std::size_t halfWritten = left[".~kdt*.tmp"].size();
    EXPECT_GT(halfWritten, 0u);
    EXPECT_LT(halfWritten, content.size());
    left.erase(".~kdt*.tmp");
    std::map<std::string, std::string> expected;
    if (row.earlier) expected["big.bin"] = *row.earlier;
    // Apart from the temporary file, the folder holds the earlier file or nothing, never a partial
    // big.bin.
    EXPECT_EQ(left, expected);

    TZipArchiver rerun;
    const auto stream = MemoryStreamOf(archive);
    ExtractAll(rerun, *stream, folder.Path());
    // The rerun writes big.bin in full and no temporary file remains.
    EXPECT_EQ(FolderContents(folder.Path()),
              (std::map<std::string, std::string>{{"big.bin", content}}));
  }
}

TEST(HostileExtractionTest, ALinkPlantedAtTheTemporaryNameIsNeitherFollowedNorRemoved) {
  const std::string content = BigItemContent();
  ZipBuilder builder;
  builder.Item({.name = "big.bin", .content = content});
  const std::string archive = builder.Finish().Bytes();
  const TempDir folder;
  // Leaves one temporary file from the killed child.
  EXPECT_TRUE(WIFSIGNALED(StopMidway(archive, folder.Path())->Kill()));
  const std::vector<fs::path> left = TemporaryFiles(folder.Path());
  ASSERT_EQ(left.size(), 1u);

  const TempDir elsewhere;
  const fs::path victim = elsewhere.Path() / "victim";
  WriteFileBytes(victim, "victim");
  fs::remove(left[0]);
  // The leftover is replaced by a link to a file outside the folder.
  fs::create_symlink(victim, left[0]);

  TZipArchiver rerun;
  const auto stream = MemoryStreamOf(archive);
  ExtractAll(rerun, *stream, folder.Path());
  EXPECT_EQ(ReadFileBytes(folder.Path() / "big.bin"), content);
  // The link was not followed: the target keeps its bytes.
  EXPECT_EQ(ReadFileBytes(victim), "victim");
  // The link itself was not removed.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(left[0])));
  // The only temporary entry left is the planted link.
  EXPECT_EQ(TemporaryFiles(folder.Path()), left);
}

}  // namespace
}  // namespace kdt::test
