#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Exception.h"

namespace kdt::app {

// A write the file system refused, or text the file cannot hold; the message
// names the file: "Cannot write to file %s".
class EIniWriteError : public platform::Exception {
public:
  // detail, when given, follows the file name after ": ".
  explicit EIniWriteError(const std::u16string& fileName, std::string_view detail = {});
};

// An INI file read and written as the Windows private-profile functions do,
// in raw 8-bit text (code page 1251, as the file holds it). Every call goes to
// the file at once: reads read it afresh, writes rewrite it whole.
//
// Section and key names match without regard to letter case and surrounding
// blanks. A value is the text after "=" without its surrounding blanks and
// without one pair of enclosing quotes ('"' or '\''). Lines that are neither
// sections nor keys (comments, blank lines) are kept as they are; the file is
// written with CR LF line ends.
class TIniFile {
public:
  // Touches nothing: the file need not exist.
  explicit TIniFile(std::u16string fileName);

  const std::u16string& FileName() const { return fileName_; }

  // Reading never fails: a missing or unreadable file, section or key gives
  // the default. A string read holds at most MaxValueLength characters.
  static constexpr std::size_t MaxValueLength = 2047;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // Decimal, or hexadecimal after "0x"/"0X" (up to 8 digits, taken as the
  // 32-bit pattern); any other text gives the default.
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t defaultValue) const;
  // An integer that is not 0; the default reads as 1 or 0.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
  bool SectionExists(std::string_view section) const;

  // An existing key keeps its place; a missing key goes after the last key of
  // its section, a missing section to the end; the first write creates the
  // file. The file is replaced through a complete new copy, so a failed write
  // leaves the earlier file whole. Throws EIniWriteError.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
  // "1" or "0".
  void WriteBool(std::string_view section, std::string_view key, bool value);

private:
  std::u16string fileName_;
};

// The folder of the running executable with its trailing separator; empty
// (the current folder) when the system cannot tell.
std::u16string ExecutableFolder();
// updater.ini in ExecutableFolder().
std::u16string SettingsFileName();

}  // namespace kdt::app
