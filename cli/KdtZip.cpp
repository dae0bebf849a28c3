/*
 * Parses a kdtzip command line and runs one of four commands on an archive. RunKdtZip matches the
 * first argument against the Commands table. It then walks the other arguments: each one found in
 * the Options table goes through its apply function into one Invocation, and everything else is
 * kept as an operand. After checking the operand count, it sets up a TReportingArchiver with the
 * name decoding, password and file name, opens the archive for reading and hands it to the
 * command's run function. List formats the directory itself, test and extract share RunBatch, and
 * cat streams one item through TOutputStream.
 */
#include "cli/KdtZip.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "cli/ReportingArchiver.h"
#include "engine/ZAExcept.h"
#include "platform/DosDateTime.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"

namespace kdt::cli {
namespace {

constexpr std::uint16_t OpenForReading = 0;  // read, no sharing: as the updater opens
// Every kind of item: the search attributes of the updater's extraction.
constexpr std::int32_t AnyItem = 10431;
// Native error code that Cat treats as a name not found in the archive, which gives a usage exit
// instead of a counted failure.
constexpr std::int32_t ItemNotFound = 15;

// What the options of one command line said.
struct Invocation {
  // Set by -p or --password-file; both just overwrite it, so the later of the two on a line wins.
  std::optional<std::string> password;
  bool oemNames = true;
  // Every argument that is not an option: operands[0] is the archive, and the rest are masks for
  // test and extract or the item name for cat.
  std::vector<std::string> operands;
  // Stays empty without -d; Extract then works on "." but leaves the archiver's base folder as it
  // is.
  std::optional<std::string> folder;
  TZAOverwriteMode overwrite = omAlways;
  // One mask per -x, in order; these reach the archiver only on the mask path of RunBatch.
  std::vector<std::string> exclusions;
  bool createDirs = true;
  bool keepCorrupted = false;
};

// One option: its value's name ("" for a switch), the commands that take it
// (every command when empty) and what it does; apply returns an error text
// for a value it cannot take.
struct Option {
  // The whole argument that selects the option, compared exactly, so there are no combined or
  // "=value" forms.
  std::string_view name;
  std::string_view value;
  std::string_view help;
  std::vector<std::string_view> commands;
  std::function<std::optional<std::string>(Invocation&, const std::string&)> apply;
};

// The operand count, archive included, must lie between minOperands and maxOperands; this is
// checked only after all options are read.
struct Command {
  std::string_view name;
  std::string_view usage;
  std::string_view summary;
  std::size_t minOperands;
  std::size_t maxOperands;
  std::function<int(TReportingArchiver&, const Invocation&, std::ostream&, std::ostream&)> run;
};

// Built on the first call and kept for the program's life; a lookup scans it in order, matching
// both the name and Applies.
const std::vector<Option>& Options() {
  using Result = std::optional<std::string>;
  static const std::vector<Option> options{
      {"-p",
       "PASSWORD",
       "password for encrypted items",
       {},
       [](Invocation& in, const std::string& value) -> Result {
         in.password = value;
         return std::nullopt;
       }},
      {"--password-file",
       "FILE",
       "read the password from the first line of FILE (unlike -p, not visible to other users)",
       {},
       [](Invocation& in, const std::string& value) -> Result {
         // The file is opened in binary, so a CRLF ending leaves a '\r' that is stripped below. An
         // empty first line gives an empty password, while an empty file is an error.
         std::ifstream file(value, std::ios::binary);
         std::string line;
         if (!file || !std::getline(file, line))
           return "cannot read a password from '" + value + "'";
         if (!line.empty() && line.back() == '\r') line.pop_back();
         in.password = line;
         return std::nullopt;
       }},
      {"--no-oem-names",
       "",
       "decode names without the OEM (866) to ANSI (1251) step",
       {},
       [](Invocation& in, const std::string&) -> Result {
         in.oemNames = false;
         return std::nullopt;
       }},
      {"-d",
       "DIR",
       "extract below DIR, made when missing (default: the current folder)",
       {"extract"},
       [](Invocation& in, const std::string& value) -> Result {
         in.folder = value;
         return std::nullopt;
       }},
      {"-o",
       "MODE",
       "an existing file is replaced: always (default), never, prompt, newer (by a newer item), "
       "older (by an older item)",
       {"extract"},
       [](Invocation& in, const std::string& value) -> Result {
         // Mode names must match exactly in lower case, so "Never" is refused with the error text.
         static const std::vector<std::pair<std::string_view, TZAOverwriteMode>> modes{
             {"always", omAlways},
             {"never", omNever},
             {"prompt", omPrompt},
             {"newer", omIfNewer},
             {"older", omIfOlder}};
         const auto mode = std::find_if(modes.begin(), modes.end(),
                                        [&](const auto& known) { return known.first == value; });
         if (mode == modes.end()) return "unknown overwrite mode '" + value + "'";
         in.overwrite = mode->second;
         return std::nullopt;
       }},
      {"-x",
       "MASK",
       "leave out the items that match MASK (may be repeated)",
       {"extract", "test"},
       [](Invocation& in, const std::string& value) -> Result {
         in.exclusions.push_back(value);
         return std::nullopt;
       }},
      {"--no-dirs",
       "",
       "put every file straight into DIR, making no folders",
       {"extract"},
       [](Invocation& in, const std::string&) -> Result {
         in.createDirs = false;
         return std::nullopt;
       }},
      {"--keep-corrupted",
       "",
       "keep items whose size or checksum did not verify",
       {"extract"},
       [](Invocation& in, const std::string&) -> Result {
         in.keepCorrupted = true;
         return std::nullopt;
       }},
  };
  return options;
}

// True when the option names no commands or names this one; for example -x applies to test and
// extract, so with list it is reported as unknown.
bool Applies(const Option& option, std::string_view command) {
  return option.commands.empty() || std::find(option.commands.begin(), option.commands.end(),
                                              command) != option.commands.end();
}

// Writes an item to an output stream; only the position can be asked.
class TOutputStream : public platform::TStream {
public:
  explicit TOutputStream(std::ostream& out) : out_(out) {}

  // Reading and resizing throw the platform's stream errors, because an output stream can do
  // neither.
  std::size_t Read(void*, std::size_t) override { throw platform::EReadError(); }
  std::size_t Write(const void* buffer, std::size_t count) override {
    out_.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(count));
    if (!out_) throw platform::EWriteError();
    // The running count is the only position this stream has, and Seek reports it.
    written_ += static_cast<std::int64_t>(count);
    return count;
  }
  // Only a position query passes: an offset of 0 from the current position or the end returns the
  // bytes written so far, e.g. 4096 after two 2048-byte writes. Any move, or any seek from Begin,
  // throws.
  std::int64_t Seek(std::int64_t offset, platform::SeekOrigin origin) override {
    if (offset != 0 || origin == platform::SeekOrigin::Begin) throw platform::ESeekError();
    return written_;
  }
  void SetSize(std::int64_t) override { throw platform::EWriteError(); }

private:
  std::ostream& out_;
  std::int64_t written_ = 0;
};

// The fields of a listing line, formatted straight into a buffer: with many
// entries the stream's per-field formatting costs more than reading them.
class TListingLine {
public:
  void Number(std::uint64_t value) {
    // Twenty characters hold the largest 64-bit unsigned value, so to_chars cannot run out of
    // room.
    char digits[20];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    text_.append(digits, end);
  }
  void Hex8(std::uint32_t value) {
    static constexpr char Digits[] = "0123456789abcdef";
    // Always eight lowercase digits, most significant first, so 0x1A gives "0000001a".
    for (int shift = 28; shift >= 0; shift -= 4) text_ += Digits[(value >> shift) & 0xF];
  }
  // value in width digits with leading zeros, then after.
  void Padded(int value, int width, char after) {
    const std::size_t start = text_.size();
    text_.append(static_cast<std::size_t>(width), '0');
    // Fills from the right over the zeros: Padded(7, 2, '-') gives "07-". A value of zero or less
    // stays all zeros, and a value with more digits than width keeps only its last width digits,
    // e.g. 123 at width 2 gives "23".
    for (std::size_t at = text_.size(); at > start && value > 0; value /= 10) {
      text_[--at] = static_cast<char>('0' + value % 10);
    }
    text_ += after;
  }
  void DosStamp(std::uint16_t date, std::uint16_t time) {
    // Writes year-month-day, a space, then hour:minute:second, ending in a tab like the other
    // fields.
    const platform::DateTimeParts parts = platform::UnpackDosDateTime({date, time});
    Padded(parts.Year, 4, '-');
    Padded(parts.Month, 2, '-');
    Padded(parts.Day, 2, ' ');
    Padded(parts.Hour, 2, ':');
    Padded(parts.Minute, 2, ':');
    Padded(parts.Second, 2, '\t');
  }
  void Append(std::string_view text) { text_ += text; }
  void Append(char c) { text_ += c; }

  // Hands out the buffer itself, so List can write and clear it without copying.
  std::string& Text() { return text_; }

private:
  std::string text_;
};

// Writes one tab-separated line per item, in directory order. Lines collect in one buffer, which
// is written out whenever it reaches FlushAt bytes and once more at the end.
int List(TZipArchiver& archiver, const Invocation&, std::ostream& out, std::ostream&) {
  constexpr std::size_t FlushAt = 256 * 1024;
  const TZADirArray& directory = archiver.DirManager()->Directory();
  TListingLine line;
  for (std::int32_t i = 0; i < directory.GetCount(); ++i) {
    const TDirItem& item = directory.GetItemPtr(i);
    line.Number(item.UncompressedSize());
    line.Append('\t');
    line.Number(item.CompressedSize());
    line.Append('\t');
    line.Hex8(item.Header.Crc32);
    line.Append('\t');
    line.Hex8(item.Header.ExternalAttributes);
    line.Append('\t');
    line.DosStamp(item.Header.LastModDate, item.Header.LastModTime);
    line.Append(item.IsEncrypted() ? "E\t" : "-\t");
    // StoredName is only converted from UTF-16 to UTF-8 here; unlike the progress names, its
    // separators are not made native.
    line.Append(platform::Utf16ToUtf8(item.StoredName));
    line.Append('\n');
    if (line.Text().size() >= FlushAt) {
      out.write(line.Text().data(), static_cast<std::streamsize>(line.Text().size()));
      line.Text().clear();
    }
  }
  // Writes whatever is left since the last flush; for an empty directory this is zero bytes.
  out.write(line.Text().data(), static_cast<std::streamsize>(line.Text().size()));
  return ExitOk;
}

// Converts each mask to the engine's UTF-16 path form, keeping the order.
std::vector<std::u16string> Wide(const std::vector<std::string>& texts) {
  std::vector<std::u16string> wide;
  for (const std::string& text : texts) wide.push_back(platform::FromNativePath(text));
  return wide;
}

// Without masks or exclusions a batch makes exactly the updater's call;
// otherwise it selects by the property masks.
int RunBatch(TReportingArchiver& archiver, const Invocation& invocation,
             TZAProcessOperation operation) {
  // The operands after the archive are the masks; element 0 always exists, because every command
  // needs at least one operand.
  const std::vector<std::string> masks(invocation.operands.begin() + 1, invocation.operands.end());
  try {
    if (masks.empty() && invocation.exclusions.empty()) {
      if (operation == poExtract) {
        archiver.ExtractFiles(u"*.*", AnyItem, u"");
      } else {
        archiver.TestFiles(u"*.*", AnyItem, u"");
      }
    } else {
      // With exclusions but no masks, every item is selected with *.* and the exclusions then take
      // some away.
      archiver.FileMasks() = masks.empty() ? std::vector<std::u16string>{u"*.*"} : Wide(masks);
      archiver.ExclusionMasks() = Wide(invocation.exclusions);
      if (operation == poExtract) {
        archiver.ExtractFiles();
      } else {
        archiver.TestFiles();
      }
    }
  } catch (const platform::Exception& error) {
    // An exception that ends the whole batch is told once, clear of the progress bar, and fails
    // the run even if no item was counted.
    archiver.Say("kdtzip: " + error.Message());
    return ExitFailed;
  }
  // The archiver counts each item it reported, so one bad item among many still gives status 1.
  return archiver.Failures() == 0 ? ExitOk : ExitFailed;
}

int Test(TReportingArchiver& archiver, const Invocation& invocation, std::ostream&, std::ostream&) {
  return RunBatch(archiver, invocation, poTest);
}

// The destination is made and checked first, so a folder that cannot take
// the files gives one clear message instead of one per item.
int Extract(TReportingArchiver& archiver, const Invocation& invocation, std::ostream&,
            std::ostream& err) {
  // These settings go onto the archiver before RunBatch starts the batch.
  archiver.Options().OverwriteMode = invocation.overwrite;
  archiver.Options().CreateDirs = invocation.createDirs;
  archiver.SetExtractCorruptedFiles(invocation.keepCorrupted);
  // Without -d the current folder is the one made and checked.
  const std::string folder = invocation.folder.value_or(".");
  if (!platform::ForceDirectories(platform::FromNativePath(folder))) {
    err << "kdtzip: cannot create the folder " << folder << '\n';
    return ExitUsage;
  }
  // Both write and search rights are needed to create entries below the folder; errno still holds
  // the reason from access when it is printed.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    err << "kdtzip: cannot write into the folder " << folder << ": " << std::strerror(errno)
        << '\n';
    return ExitUsage;
  }
  if (invocation.folder) archiver.SetBaseDir(platform::FromNativePath(folder));
  return RunBatch(archiver, invocation, poExtract);
}

int Cat(TReportingArchiver& archiver, const Invocation& invocation, std::ostream& out,
        std::ostream& err) {
  // operands[1] exists, because cat takes exactly two operands.
  const std::u16string name = platform::FromNativePath(invocation.operands[1]);
  TOutputStream stream(out);
  try {
    archiver.ExtractToStream(name, stream);
  } catch (const EZAException& error) {
    // A name not in the archive is a usage error with status 2 and no name prefix. Any other
    // failure of the item is reported, counted and gives status 1.
    if (error.NativeError() == ItemNotFound) {
      err << "kdtzip: " << error.Message() << '\n';
      return ExitUsage;
    }
    archiver.ReportFailure(name, error.Message());
  } catch (const platform::Exception& error) {
    archiver.ReportFailure(name, error.Message());
  }
  // Flushed before returning, so the item's bytes are out whatever the status.
  out.flush();
  return archiver.Failures() == 0 ? ExitOk : ExitFailed;
}

const std::vector<Command>& Commands() {
  // A maxOperands of SIZE_MAX lets test and extract take any number of masks after the archive.
  static const std::vector<Command> commands{
      {"list", "list [-p PASSWORD] [--no-oem-names] ARCHIVE",
       "print one line per item: size, packed size, CRC-32, attributes, date, E if encrypted, name",
       1, 1, List},
      {"test", "test [-p PASSWORD] [--no-oem-names] [-x MASK]... ARCHIVE [MASK...]",
       "verify the items (all without a mask); status 1 when any failed", 1, SIZE_MAX, Test},
      {"extract",
       "extract [-p PASSWORD] [--no-oem-names] [-d DIR] [-o MODE] [-x MASK]... [--no-dirs] "
       "[--keep-corrupted] ARCHIVE [MASK...]",
       "extract the items (all without a mask) with their folders; status 1 when any failed", 1,
       SIZE_MAX, Extract},
      {"cat", "cat [-p PASSWORD] [--no-oem-names] ARCHIVE NAME",
       "write one item's bytes to standard output; status 1 when they did not verify", 2, 2, Cat},
  };
  return commands;
}

void PrintHelp(std::ostream& out) {
  out << "usage: kdtzip COMMAND [OPTIONS] ARCHIVE\n\ncommands:\n";
  for (const Command& command : Commands()) {
    out << "  kdtzip " << command.usage << "\n      " << command.summary << '\n';
  }
  out << "\noptions:\n";
  for (const Option& option : Options()) {
    std::string name(option.name);
    if (!option.value.empty()) name += " " + std::string(option.value);
    // The name column is padded to 18 characters, with at least two spaces after it: "-p PASSWORD"
    // (11) becomes 18, "--password-file FILE" (20) becomes 22.
    name.resize(std::max<std::size_t>(name.size() + 2, 18), ' ');
    out << "  " << name << option.help;
    if (!option.commands.empty()) {
      out << " (";
      for (std::size_t i = 0; i < option.commands.size(); ++i) {
        out << (i > 0 ? ", " : "") << option.commands[i];
      }
      out << ')';
    }
    out << '\n';
  }
  out << "  -h, --help        show this help\n"
         "\nA multi-volume archive is named by its last volume. Each item that fails or is\n"
         "skipped is told on standard error as NAME: MESSAGE, and the rest goes on.\n"
         "Exit status: 0 all went well, 1 some item failed, 2 usage or open error.\n";
}

int UsageError(std::ostream& err, std::string_view message) {
  // Every usage error adds the hint line and gives status 2.
  err << "kdtzip: " << message << "\nTry 'kdtzip --help'.\n";
  return ExitUsage;
}

}  // namespace

int RunKdtZip(std::span<const std::string> args, std::ostream& out, std::ostream& err,
              std::shared_ptr<platform::TPrompt> prompt, bool progressBar) {
  // Help is recognised only as the first argument; after a command name, -h prints just that
  // command's usage.
  if (args.empty()) return UsageError(err, "no command given");
  if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
    PrintHelp(out);
    return ExitOk;
  }
  const auto& commands = Commands();
  const auto command = std::find_if(commands.begin(), commands.end(),
                                    [&](const Command& c) { return c.name == args[0]; });
  if (command == commands.end()) return UsageError(err, "unknown command '" + args[0] + "'");

  Invocation invocation;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-", any argument not starting with "-", and every argument after "--" are operands.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      invocation.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      out << "usage: kdtzip " << command->usage << '\n';
      return ExitOk;
    }
    const auto& options = Options();
    const auto option = std::find_if(options.begin(), options.end(), [&](const Option& known) {
      return known.name == arg && Applies(known, command->name);
    });
    // An option that belongs to another command counts as unknown here, e.g. -d with list.
    if (option == options.end()) return UsageError(err, "unknown option '" + arg + "'");
    std::string value;
    if (!option->value.empty()) {
      // The value is always the next argument, even one that starts with "-". At the end of the
      // line, the error names the value in lower case, e.g. "option -d needs a dir".
      if (++i == args.size()) {
        std::string wanted(option->value);
        std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return UsageError(err, "option " + arg + " needs a " + wanted);
      }
      value = args[i];
    }
    // The text that apply returns, such as an unknown -o mode, becomes a usage error.
    if (const auto error = option->apply(invocation, value)) return UsageError(err, *error);
  }
  // Counted only after every option has been read, so options and operands may be mixed in any
  // order.
  if (invocation.operands.size() < command->minOperands ||
      invocation.operands.size() > command->maxOperands) {
    return UsageError(err, "usage: kdtzip " + std::string(command->usage));
  }

  // Unnamed, so the engine's messages carry no component prefix after ours.
  TReportingArchiver archiver(err, progressBar);
  archiver.SetPrompt(std::move(prompt));
  archiver.Options().OEMFileNames = invocation.oemNames;
  if (invocation.password) archiver.SetPassword(*invocation.password);
  archiver.SetFileName(platform::FromNativePath(invocation.operands[0]));
  try {
    archiver.OpenArchive(OpenForReading);
  } catch (const platform::Exception& error) {
    // An archive that cannot be opened is told with its name and gives status 2, the same as a
    // usage error.
    err << "kdtzip: " << invocation.operands[0] << ": " << error.Message() << '\n';
    return ExitUsage;
  }
  // From here, the command alone decides the exit status.
  return command->run(archiver, invocation, out, err);
}

}  // namespace kdt::cli
