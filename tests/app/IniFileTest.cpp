/*
 * Tests TIniFile against real files in a temporary folder that each test gets for itself. Each
 * test writes raw bytes with Store, then reads or writes through a fresh TIniFile built from the
 * folder's wide path. It checks the result as exact bytes with Contents, or as the folder listing
 * with Entries. Reads are checked for value forms, letter case, quoting, line ends and the length
 * cap. Writes are checked for CR LF output, in-place replacement, kept layout and permissions, and
 * EIniWriteError on read-only files, closed folders and text that would break the file's lines.
 */
#include "app/IniFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"

namespace kdt::app {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so CR LF pairs and non-ASCII bytes compare exactly; a file
// that cannot be opened yields an empty string.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Binary mode stops any line-end translation; the temporary stream is flushed and closed at the
// end of the statement, before anything opens the file again.
void Store(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Lists only file names, so tests can prove that a write left no other file next to the settings
// file, or created nothing at all.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Fixture that gives each test its own folder; Path is used for direct byte access, and Ini opens
// the same file through the wide name that TIniFile takes.
class IniFileTest : public ::testing::Test {
protected:
  fs::path Path() const { return dir_.Path() / "updater.ini"; }
  // Builds a new TIniFile on each call, so a TIniFile opened after Store sees the stored text.
  TIniFile Ini() const { return TIniFile(dir_.Wide("updater.ini")); }

  test::TempDir dir_;
};

// Turns a bool into a word, so every table row can compare its read as a string.
std::string Text(bool value) {
  return value ? "true" : "false";
}

TEST_F(IniFileTest, ReadsTheValueFormsWithEitherLineEnd) {
  // Covers comments, blanks around names and values, hexadecimal and signed integers, quotes, a
  // line without '=', and a section name given as raw non-ASCII bytes; the lines are joined later
  // with each line end in turn.
  const std::vector<std::string> lines = {
      "; written by hand",
      "[URLDownload]",
      "  URLCount = 2  ",
      "URL1=http://updates.example/files/MAIN.zip",
      "[Settings]",
      "DeleteArchive=yes",
      "SelectDirectory=2",
      "Off=0",
      "UpdateBase=0x10",
      "HexPrefixOnly=0x",
      "Negative=-5",
      "TooBig=2147483648",
      "AllBits=0xFFFFFFFF",
      "Quoted=\"  C:\\Data  \"",
      "SingleQuoted='x'",
      "Spaced   =   two words   ",
      "Empty=",
      "NoEquals",
      "; Hidden=1",
      "[\xCF\xF3\xF2\xE8]",
      "Key=cyrillic section",
  };
  // Each row reads one value through the shared TIniFile and renders it as text, so a single loop
  // checks reads of every type.
  struct Row {
    const char* name;
    std::function<std::string(const TIniFile&)> read;
    std::string expected;
  };
  const Row rows[] = {
      {"a boolean stored as yes reads as either default",
       [](const TIniFile& ini) {
         // yes is neither a number nor 0, so ReadBool returns whatever default it is given;
         // reading twice with opposite defaults shows this.
         return Text(ini.ReadBool("Settings", "DeleteArchive", true)) + "," +
                Text(ini.ReadBool("Settings", "DeleteArchive", false));
       },
       "true,false"},
      {"a boolean stored as 2 reads as true",
       [](const TIniFile& ini) { return Text(ini.ReadBool("Settings", "SelectDirectory", false)); },
       "true"},
      {"a boolean stored as 0 reads as false",
       [](const TIniFile& ini) { return Text(ini.ReadBool("Settings", "Off", true)); }, "false"},
      {"an integer stored as 0x10 reads as 16",
       [](const TIniFile& ini) {
         // The 0x prefix selects hexadecimal: 1*16 + 0 = 16.
         return std::to_string(ini.ReadInteger("Settings", "UpdateBase", 1));
       },
       "16"},
      {"0x alone is no number",
       [](const TIniFile& ini) {
         // The prefix with no digits after it does not parse, so the default 7 comes back.
         return std::to_string(ini.ReadInteger("Settings", "HexPrefixOnly", 7));
       },
       "7"},
      {"a negative integer reads",
       [](const TIniFile& ini) {
         return std::to_string(ini.ReadInteger("Settings", "Negative", 7));
       },
       "-5"},
      {"an integer beyond 32 bits gives the default",
       [](const TIniFile& ini) { return std::to_string(ini.ReadInteger("Settings", "TooBig", 7)); },
       "7"},
      {"eight hexadecimal digits are the 32-bit pattern",
       [](const TIniFile& ini) {
         // Eight hex digits fill 32 bits and are read as signed, so all bits set gives -1, while
         // the decimal 2147483648, one past the largest signed 32-bit value, gives the default.
         return std::to_string(ini.ReadInteger("Settings", "AllBits", 7));
       },
       "-1"},
      {"section and key names match in any letter case, blanks around them ignored",
       [](const TIniFile& ini) {
         // A lower-case section and an upper-case key still find the URLCount line, which has
         // blanks on both sides of the key and the value.
         return std::to_string(ini.ReadInteger("urldownload", "URLCOUNT", 0));
       },
       "2"},
      {"a Cyrillic section name matches in the other letter case",
       [](const TIniFile& ini) { return ini.ReadString("\xEF\xF3\xF2\xE8", "key", "default"); },
       "cyrillic section"},
      {"one pair of double quotes is dropped, the blanks inside stay",
       [](const TIniFile& ini) { return ini.ReadString("Settings", "Quoted", "default"); },
       "  C:\\Data  "},
      {"one pair of single quotes is dropped",
       [](const TIniFile& ini) { return ini.ReadString("Settings", "SingleQuoted", "default"); },
       "x"},
      {"blanks around a value are dropped",
       [](const TIniFile& ini) { return ini.ReadString("Settings", "Spaced", "default"); },
       "two words"},
      {"an empty value is a value",
       [](const TIniFile& ini) { return ini.ReadString("Settings", "Empty", "default"); }, ""},
      {"a line without an equals sign is no key",
       [](const TIniFile& ini) { return ini.ReadString("Settings", "NoEquals", "default"); },
       "default"},
      {"a comment is no key",
       [](const TIniFile& ini) { return ini.ReadString("Settings", "; Hidden", "default"); },
       "default"},
      {"a key of another section is not found",
       [](const TIniFile& ini) { return ini.ReadString("Settings", "URL1", "0"); }, "0"},
      {"a missing section gives the default",
       [](const TIniFile& ini) { return ini.ReadString("PathDownloadUnpack", "PathUnpack", "C:"); },
       "C:"},
  };
  // The whole file is rewritten with each line end and a fresh TIniFile is opened, so every row
  // must pass for both CR LF and LF alone.
  for (const std::string lineEnd : {"\r\n", "\n"}) {
    std::string text;
    for (const auto& line : lines) text += line + lineEnd;
    Store(Path(), text);
    const TIniFile ini = Ini();
    for (const auto& row : rows) {
      // The row's sentence and the line end in use go into the failure message, so it is clear
      // which case broke.
      EXPECT_EQ(row.read(ini), row.expected) << row.name << (lineEnd == "\n" ? " (LF only)" : "");
    }
    // SectionExists ignores letter case too, and a section named on no line does not exist.
    EXPECT_TRUE(ini.SectionExists("settings"));
    EXPECT_FALSE(ini.SectionExists("PathDownloadUnpack"));
  }
}

TEST_F(IniFileTest, StringReadsStopAt2047Characters) {
  std::string value;
  // Cycles through the letters a to z, so a value cut at any position differs from the whole; only
  // the first 2047 characters are expected back.
  for (int i = 0; i < 3000; ++i) value += static_cast<char>('a' + i % 26);
  Store(Path(), "[URLDownload]\r\nURL1=" + value + "\r\n");
  EXPECT_EQ(Ini().ReadString("URLDownload", "URL1", ""), value.substr(0, 2047));
}

TEST_F(IniFileTest, AMissingFileGivesDefaultsAndIsNotCreated) {
  // Reads through a file that does not exist: every read returns its default, SectionExists is
  // false, and no read creates the file.
  const TIniFile ini = Ini();
  EXPECT_EQ(ini.ReadString("URLDownload", "URL1", "0"), "0");
  EXPECT_EQ(ini.ReadInteger("Settings", "UpdateBase", 1), 1);
  EXPECT_TRUE(ini.ReadBool("Settings", "DeleteArchive", true));
  EXPECT_FALSE(ini.SectionExists("Settings"));
  EXPECT_FALSE(fs::exists(Path()));
}

TEST_F(IniFileTest, WritesCreateTheFileAndAddKeysAndSections) {
  TIniFile ini = Ini();
  // The first write creates the file with the section header and the key, each line ending in CR
  // LF.
  ini.WriteInteger("Settings", "UpdateBase", 44000);
  EXPECT_EQ(Contents(Path()), "[Settings]\r\nUpdateBase=44000\r\n");

  ini.WriteBool("Settings", "DeleteArchive", false);
  ini.WriteBool("Settings", "SelectDirectory", true);
  ini.WriteString("URLDownload", "URL1", "http://updates.example/\xCF\xF3\xF2\xE8.zip");
  ini.WriteInteger("URLDownload", "URLCount", -1);
  // Booleans are written as 0 and 1 and integers in signed decimal; a new key goes at the end of
  // its section and a new section at the end of the file, and raw non-ASCII bytes are kept
  // unchanged.
  EXPECT_EQ(Contents(Path()),
            "[Settings]\r\nUpdateBase=44000\r\nDeleteArchive=0\r\nSelectDirectory=1\r\n"
            "[URLDownload]\r\nURL1=http://updates.example/\xCF\xF3\xF2\xE8.zip\r\nURLCount=-1\r\n");
  EXPECT_EQ(ini.ReadString("urldownload", "url1", ""),
            "http://updates.example/\xCF\xF3\xF2\xE8.zip");
  EXPECT_EQ(ini.ReadInteger("URLDownload", "URLCount", 0), -1);
  EXPECT_FALSE(ini.ReadBool("Settings", "DeleteArchive", true));
  EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"updater.ini"}) << "no copy left behind";
}

TEST_F(IniFileTest, WritesKeepEverythingElseWhereItWas) {
  // The stored file uses LF only and has a key with blanks around '=', a value with trailing
  // blanks, an empty line and a last line with no line end.
  Store(Path(),
        "; comment\n"
        "[Settings]\n"
        "UpdateBase = 5\n"
        "Unknown=keep me  \n"
        "\n"
        "; notes on the next section\n"
        "[URLDownload]\n"
        "URL1=a\n"
        "[Unknown]\n"
        "x=y");
  // Gives the file an unusual mode, so the later check shows that the rewrite kept this mode
  // instead of making a file with default permissions.
  fs::permissions(Path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  TIniFile ini = Ini();
  // Names in other letter case replace the existing UpdateBase line, which is rewritten with its
  // stored spelling and no blanks around '='.
  ini.WriteInteger("settings", "updatebase", 6);
  // The new key goes after the section's last key line, before the empty line and the comment that
  // lead into the next section.
  ini.WriteBool("Settings", "DeleteArchive", true);
  ini.WriteString("PathDownloadUnpack", "PathDownload", "/home/user/kdt");
  // Every line comes back ending in CR LF, including the last one, which had none, and untouched
  // lines keep their text byte for byte, trailing blanks included.
  EXPECT_EQ(Contents(Path()),
            "; comment\r\n"
            "[Settings]\r\n"
            "UpdateBase=6\r\n"
            "Unknown=keep me  \r\n"
            "DeleteArchive=1\r\n"
            "\r\n"
            "; notes on the next section\r\n"
            "[URLDownload]\r\n"
            "URL1=a\r\n"
            "[Unknown]\r\n"
            "x=y\r\n"
            "[PathDownloadUnpack]\r\n"
            "PathDownload=/home/user/kdt\r\n");
  EXPECT_EQ(fs::status(Path()).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
      << "the rewritten file keeps its permissions";
}

TEST_F(IniFileTest, AReadOnlyFileRefusesTheWriteAndKeepsEarlierWrites) {
  TIniFile ini = Ini();
  ini.WriteString("PathDownloadUnpack", "PathDownload", "/data");
  const std::string before = Contents(Path());
  // Takes away write permission; the next write must throw and leave both the bytes and the value
  // written earlier unchanged.
  fs::permissions(Path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  try {
    ini.WriteString("PathDownloadUnpack", "PathUnpack", "/unpack");
    ADD_FAILURE() << "the write was not refused";
  } catch (const EIniWriteError& error) {
    // The message is "Cannot write to file " followed by the file's narrow path.
    EXPECT_EQ(error.Message(), "Cannot write to file " + Path().string());
  }
  EXPECT_EQ(Contents(Path()), before);
  EXPECT_EQ(ini.ReadString("PathDownloadUnpack", "PathDownload", ""), "/data");
  EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"updater.ini"}) << "no copy left behind";
}

TEST_F(IniFileTest, AFolderThatRefusesNewFilesRefusesTheWrite) {
  // The superuser ignores folder permissions, so the refusal could not happen and the test is
  // skipped.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
  // With read and execute only, the folder can still be listed, but no file can be created in it.
  fs::permissions(dir_.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  TIniFile ini = Ini();
  EXPECT_THROW(ini.WriteInteger("Settings", "UpdateBase", 2), EIniWriteError);
  // Gives the owner full permissions again, then checks that the refused write created nothing.
  fs::permissions(dir_.Path(), fs::perms::owner_all);
  EXPECT_TRUE(Entries(dir_.Path()).empty());
}

TEST_F(IniFileTest, TextThatWouldChangeTheFilesLayoutIsRefused) {
  struct Row {
    const char* name;
    std::string section;
    std::string key;
    std::string value;
  };
  // Each row's text would add a line, split a key from its value, hide a key as a comment, leave a
  // key empty after trimming, or close a section header early.
  const Row rows[] = {
      {"a value with a line break", "Settings", "PathUnpack", "/a\r\n[Evil]\r\nx=1"},
      {"a value with a bare LF", "Settings", "PathUnpack", "/a\nb"},
      {"a key with an equals sign", "Settings", "a=b", "1"},
      {"a key that reads as a comment", "Settings", ";Key", "1"},
      {"an empty key", "Settings", " ", "1"},
      {"a section with a closing bracket", "Set]tings", "Key", "1"},
  };
  Store(Path(), "[Settings]\r\nUpdateBase=3\r\n");
  TIniFile ini = Ini();
  for (const auto& row : rows) {
    // Each refusal is compared against the same original bytes, so a refused write must not even
    // partly rewrite the file.
    EXPECT_THROW(ini.WriteString(row.section, row.key, row.value), EIniWriteError) << row.name;
    EXPECT_EQ(Contents(Path()), "[Settings]\r\nUpdateBase=3\r\n") << row.name;
  }
}

TEST(SettingsFileNameTest, IsUpdaterIniBesideTheExecutable) {
  // /proc/self/exe names the running test binary; the settings name must be updater.ini in its
  // folder, passed through platform::FromNativePath.
  const fs::path executable = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(SettingsFileName(),
            platform::FromNativePath((executable.parent_path() / "updater.ini").string()));
}

}  // namespace
}  // namespace kdt::app
