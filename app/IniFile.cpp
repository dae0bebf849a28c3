/*
 * Reads and writes INI text straight from and to disk, keeping no state but the file name. Each
 * call runs Load, then SplitLines, then Locate, which uses Classify to tell section headers, keys
 * and other lines apart. Reads unquote and clip the found value. Writes first refuse text the
 * format cannot hold and files that may not be replaced. They then rebuild every line with CR LF
 * ends and hand the text to ReplaceFile, which writes a full temporary copy, gives it the old
 * file's permissions, renames it over the file and syncs the folder. Names compare byte by byte
 * after folding each byte through the ANSI code page.
 */
#include "app/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/PathNames.h"
#include "platform/TempFile.h"
#include "platform/TextCase.h"
#include "platform/UniqueFd.h"

namespace kdt::app {
namespace {

// The blanks trimmed from lines, names and values. LF is left out because SplitLines has already
// cut the text at it.
constexpr std::string_view Blanks = " \t\r\v\f";
// The explicit length keeps the NUL, which a plain literal would end at. Unstorable therefore
// refuses a NUL byte as well as CR and LF.
constexpr std::string_view LineBreaks{"\r\n\0", 3};

// Keeps the span from the first to the last non-blank, so "  a b \t" gives "a b"; an all-blank or
// empty text gives an empty view.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(Blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

// Decodes the byte in the ANSI code page before lowering it, so letters above 0x7F also match
// regardless of case, not just ASCII ones.
char16_t FoldCase(char c) {
  return platform::LowerChar(
      platform::DecodeByte(platform::AnsiCodePage(), static_cast<std::uint8_t>(c)));
}

// ranges::equal also demands equal lengths, and each byte folds on its own, so one byte only ever
// matches one byte.
bool SameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

// A value written between quotes reads without them.
std::string_view Unquote(std::string_view value) {
  // Both ends must hold the same quote, so 'a" keeps its quotes; a lone quote character is too
  // short and stays.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::optional<std::int32_t> ParseInteger(std::string_view text) {
  // Needs more than two characters, so a bare "0x" falls to the decimal path, where parsing stops
  // at the x and the text is rejected.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) {
    const auto digits = text.substr(2);
    std::uint32_t value = 0;
    // from_chars takes no prefix or sign here; parsing into 32 unsigned bits allows up to
    // FFFFFFFF, and more gives an out-of-range error and no value.
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    // The bit pattern carries over: 0xFFFFFFFF reads as -1.
    return static_cast<std::int32_t>(value);
  }
  // from_chars rejects a leading '+', so it is dropped; "+-5" is refused by hand because
  // from_chars would accept the '-' that remains.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int32_t value = 0;
  // A value outside the 32-bit range, or trailing text such as "12abc", gives no value; an empty
  // text fails for want of digits.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// name and value are views into the line, valid only as long as the text they came from.
struct Entry {
  enum class Kind { Other, Section, Key };
  Kind kind = Kind::Other;
  std::string_view name;
  std::string_view value;
};

// The last ']' closes the header, so "[a]b]" names "a]b" and text after it is ignored; "[abc"
// without one is neither header nor key. The key name ends at the first '=', so "a = b=c" holds
// key "a" with value "b=c".
Entry Classify(std::string_view line) {
  const auto text = Trim(line);
  if (text.starts_with('[')) {
    const auto close = text.rfind(']');
    if (close == 0 || close == std::string_view::npos) return {};
    return {Entry::Kind::Section, Trim(text.substr(1, close - 1)), {}};
  }
  if (text.starts_with(';')) return {};
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) return {};
  const auto name = Trim(text.substr(0, equals));
  if (name.empty()) return {};
  return {Entry::Kind::Key, name, Trim(text.substr(equals + 1))};
}

// Lines end at LF, with or without a CR before it.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

struct Place {
  // The key's line, in the first section of that name that holds it.
  std::optional<std::size_t> key;
  // Where a new key goes: after the last key, or the header, of the first
  // section of that name.
  std::optional<std::size_t> sectionEnd;
};

// Makes one pass that stops at the first matching key. Keys before any header never match, and
// later sections of the same name are searched too, but only the first one moves sectionEnd. For
// example, "[A]", "x=1", "[B]", "[a]", "y=2" with section A and key y gives sectionEnd 2 and key
// 4.
Place Locate(const std::vector<std::string_view>& lines, std::string_view section,
             std::string_view key) {
  Place place;
  bool inSection = false;
  bool inFirstSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Entry entry = Classify(lines[i]);
    if (entry.kind == Entry::Kind::Section) {
      inSection = SameName(entry.name, section);
      // True only at the first header of that name, while sectionEnd is still unset.
      inFirstSection = inSection && !place.sectionEnd;
      if (inFirstSection) place.sectionEnd = i + 1;
    } else if (entry.kind == Entry::Kind::Key && inSection) {
      if (inFirstSection) place.sectionEnd = i + 1;
      if (SameName(entry.name, key)) {
        place.key = i;
        return place;
      }
    }
  }
  return place;
}

struct FileContent {
  enum class State { Missing, Read, Unreadable };
  State state = State::Missing;
  std::string bytes;
  mode_t mode = 0;
};

// Gives Missing when the name has no system form or the file or a folder on its path does not
// exist. Any other failure to open, stat, find a regular file, or read gives Unreadable with no
// bytes. The mode keeps the permission and special bits.
FileContent Load(const std::u16string& fileName) {
  FileContent content;
  const auto native = platform::ToSystemPath(fileName);
  if (!native) return content;
  const platform::UniqueFd fd(::open(native->c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    if (errno != ENOENT && errno != ENOTDIR) content.state = FileContent::State::Unreadable;
    return content;
  }
  // Set before the checks, so every early return after a successful open reports the file as
  // Unreadable rather than Missing.
  content.state = FileContent::State::Unreadable;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return content;
  content.mode = info.st_mode & 07777;
  char buffer[65536];
  for (;;) {
    const ssize_t done = ::read(fd.Get(), buffer, sizeof buffer);
    // An interrupted read is retried rather than taken as a failure.
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      content.bytes.clear();
      return content;
    }
    if (done == 0) break;
    content.bytes.append(buffer, static_cast<std::size_t>(done));
  }
  content.state = FileContent::State::Read;
  return content;
}

// A read-only file refuses the write, as on Windows, even where the folder
// would let a rename replace it, and even for a user the system lets write.
bool MayReplace(const std::u16string& fileName, const FileContent& content) {
  // A missing file may be created. An unreadable one is refused, because the rebuilt text would
  // hold only the new key and lose the rest. The owner's write bit is checked before access(),
  // which asks for the real user.
  if (content.state == FileContent::State::Missing) return true;
  if (content.state == FileContent::State::Unreadable || (content.mode & S_IWUSR) == 0) {
    return false;
  }
  const auto native = platform::ToSystemPath(fileName);
  return native && ::access(native->c_str(), W_OK) == 0;
}

// Makes the rename itself survive a crash.
void SyncFolder(const std::u16string& folder) {
  // An empty folder means the name had no folder part, so the current folder is synced; an fsync
  // failure is not reported.
  const auto native = platform::ToSystemPath(folder.empty() ? u"." : folder);
  if (!native) return;
  const platform::UniqueFd fd(::open(native->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Valid()) ::fsync(fd.Get());
}

// The copy is made in the file's own folder, so the rename stays on one file system. A stream
// error becomes EIniWriteError. SyncFolder runs only after a successful rename, because every
// failure throws first.
void ReplaceFile(const std::u16string& fileName, const FileContent& previous,
                 std::string_view text) {
  const auto folder = platform::ExtractFilePath(fileName);
  try {
    // An existing file's content stays private to its owner until the copy
    // carries the original's permissions.
    const bool existed = previous.state == FileContent::State::Read;
    platform::TTempFile copy(folder, existed ? 0600 : 0666);
    copy.Stream().WriteBuffer(text.data(), text.size());
    copy.Stream().Flush();
    const auto copyName = platform::ToSystemPath(copy.FileName());
    if (existed && (!copyName || ::chmod(copyName->c_str(), previous.mode) != 0)) {
      throw EIniWriteError(fileName);
    }
    if (!copy.RenameTo(fileName)) throw EIniWriteError(fileName);
  } catch (const platform::EStreamError&) {
    throw EIniWriteError(fileName);
  }
  SyncFolder(folder);
}

// Returns the reason text can't be written so that Classify reads it back the same way; a section
// name may be empty and a value may hold '=' or quotes.
std::optional<std::string_view> Unstorable(std::string_view section, std::string_view key,
                                           std::string_view value) {
  const auto holdsBreak = [](std::string_view text) {
    return text.find_first_of(LineBreaks) != std::string_view::npos;
  };
  if (holdsBreak(section) || section.find(']') != std::string_view::npos) {
    return "a section name cannot hold ']' or a line break";
  }
  // A key beginning with '[' would read as a header and one beginning with ';' as a comment; an
  // '=' would end the name early.
  if (key.empty() || key.starts_with('[') || key.starts_with(';') || holdsBreak(key) ||
      key.find('=') != std::string_view::npos) {
    return "a key name cannot be empty, begin with '[' or ';', or hold '=' or a line break";
  }
  if (holdsBreak(value)) return "a value cannot hold a line break";
  return std::nullopt;
}

}  // namespace

// The file name is expanded to a full native path; the detail and its ": " appear only when the
// detail is not empty.
EIniWriteError::EIniWriteError(const std::u16string& fileName, std::string_view detail)
    : Exception(platform::Format(
          detail.empty() ? "Cannot write to file %s" : "Cannot write to file %s: %s",
          {platform::ToNativePath(platform::ExpandFileName(fileName)), detail})) {}

TIniFile::TIniFile(std::u16string fileName) : fileName_(std::move(fileName)) {}

// Section and key are trimmed like the names in the file. A missing or unreadable file has no
// bytes and therefore no lines, so the default comes back. lines are views into content.bytes,
// which must outlive them.
std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  const FileContent content = Load(fileName_);
  const auto lines = SplitLines(content.bytes);
  const Place place = Locate(lines, Trim(section), Trim(key));
  const std::string_view value =
      place.key ? Unquote(Classify(lines[*place.key]).value) : defaultValue;
  // Clips to 2047 bytes, whether the text is a found value or the default.
  return std::string(value.substr(0, MaxValueLength));
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int32_t defaultValue) const {
  // Reads with an empty default, which ParseInteger rejects, so a missing key and an unparsable
  // value both give defaultValue.
  return ParseInteger(ReadString(section, key, {})).value_or(defaultValue);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  // A default of true goes in as 1 and comes back true; text such as "yes" is no integer and also
  // gives the default.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(std::string_view section) const {
  const FileContent content = Load(fileName_);
  const auto lines = SplitLines(content.bytes);
  // Any header of that name counts, even one with no keys under it.
  return std::ranges::any_of(lines, [name = Trim(section)](std::string_view line) {
    const Entry entry = Classify(line);
    return entry.kind == Entry::Kind::Section && SameName(entry.name, name);
  });
}

// Only names are trimmed; the value is written as given. Nothing touches the disk until the text
// is known to be storable and the file is known to be replaceable.
void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  if (const auto problem = Unstorable(section, key, value)) {
    throw EIniWriteError(fileName_, *problem);
  }
  const FileContent content = Load(fileName_);
  if (!MayReplace(fileName_, content)) throw EIniWriteError(fileName_);

  const auto lines = SplitLines(content.bytes);
  const Place place = Locate(lines, section, key);
  std::string text;
  const auto emit = [&text](std::initializer_list<std::string_view> parts) {
    for (const auto part : parts) text += part;
    text += "\r\n";
  };
  // Each other line is copied without its CR and ends with CR LF. The key's line keeps the name as
  // the file spells it, but loses the blanks around '=' and any quotes. For example, with "[S]",
  // "a=1" and "; c", writing S, b puts "b=v" after "a=1" and before "; c".
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (place.key == i) {
      emit({Classify(lines[i]).name, "=", value});
    } else {
      emit({lines[i]});
    }
    if (!place.key && place.sectionEnd == i + 1) emit({key, "=", value});
  }
  // Without any section of that name, a new header goes at the end, spelled as the caller trimmed
  // it.
  if (!place.key && !place.sectionEnd) {
    emit({"[", section, "]"});
    emit({key, "=", value});
  }
  ReplaceFile(fileName_, content, text);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

// Reads the /proc/self/exe link; if it cannot be read, the result is empty.
std::u16string ExecutableFolder() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return platform::ExtractFilePath(platform::FromNativePath(path.string()));
}

// An empty folder leaves the bare name, which resolves against the current folder.
std::u16string SettingsFileName() {
  return ExecutableFolder() + u"updater.ini";
}

}  // namespace kdt::app
