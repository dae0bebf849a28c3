#include "cli/KdtZip.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "engine/ZipArchiver.h"
#include "platform/DosDateTime.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"

namespace kdt::cli {
namespace {

constexpr std::uint16_t OpenForReading = 0;  // read, no sharing: as the updater opens

// What the options of one command line said.
struct Invocation {
  std::optional<std::string> password;
  bool oemNames = true;
  std::vector<std::string> operands;
};

struct Command {
  std::string_view name;
  std::string_view usage;
  std::string_view summary;
  std::size_t operandCount;
  std::function<int(TZipArchiver&, const Invocation&, std::ostream&, std::ostream&)> run;
};

std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

std::string DosStamp(std::uint16_t date, std::uint16_t time) {
  const platform::DateTimeParts parts = platform::UnpackDosDateTime({date, time});
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.Year, parts.Month,
                parts.Day, parts.Hour, parts.Minute, parts.Second);
  return text;
}

int List(TZipArchiver& archiver, const Invocation&, std::ostream& out, std::ostream&) {
  const TZADirArray& directory = archiver.DirManager()->Directory();
  for (std::int32_t i = 0; i < directory.GetCount(); ++i) {
    const TDirItem& item = directory.GetItemPtr(i);
    out << item.UncompressedSize() << '\t' << item.CompressedSize() << '\t'
        << Hex8(item.Header.Crc32) << '\t' << Hex8(item.Header.ExternalAttributes) << '\t'
        << DosStamp(item.Header.LastModDate, item.Header.LastModTime) << '\t'
        << (item.IsEncrypted() ? 'E' : '-') << '\t' << platform::Utf16ToUtf8(item.StoredName)
        << '\n';
  }
  return ExitOk;
}

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands{
      {"list", "list [-p PASSWORD] [--no-oem-names] ARCHIVE",
       "print one line per item: size, packed size, CRC-32, attributes, date, E if encrypted, name",
       1, List},
  };
  return commands;
}

void PrintHelp(std::ostream& out) {
  out << "usage: kdtzip COMMAND [OPTIONS] ARCHIVE\n\ncommands:\n";
  for (const Command& command : Commands()) {
    out << "  kdtzip " << command.usage << "\n      " << command.summary << '\n';
  }
  out << "\noptions:\n"
         "  -p PASSWORD       password for encrypted items\n"
         "  --no-oem-names    decode names without the OEM (866) to ANSI (1251) step\n"
         "  -h, --help        show this help\n"
         "\nA multi-volume archive is named by its last volume.\n";
}

int UsageError(std::ostream& err, std::string_view message) {
  err << "kdtzip: " << message << "\nTry 'kdtzip --help'.\n";
  return ExitUsage;
}

}  // namespace

int RunKdtZip(std::span<const std::string> args, std::ostream& out, std::ostream& err,
              std::shared_ptr<platform::TPrompt> prompt) {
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
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      out << "usage: kdtzip " << command->usage << '\n';
      return ExitOk;
    }
    if (arg == "-p") {
      if (++i == args.size()) return UsageError(err, "option -p needs a password");
      invocation.password = args[i];
    } else if (arg == "--no-oem-names") {
      invocation.oemNames = false;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError(err, "unknown option '" + arg + "'");
    } else {
      invocation.operands.push_back(arg);
    }
  }
  if (invocation.operands.size() != command->operandCount) {
    return UsageError(err, "usage: kdtzip " + std::string(command->usage));
  }

  // Unnamed, so the engine's messages carry no component prefix after ours.
  TZipArchiver archiver;
  archiver.SetPrompt(std::move(prompt));
  archiver.Options().OEMFileNames = invocation.oemNames;
  if (invocation.password) archiver.SetPassword(*invocation.password);
  archiver.SetFileName(platform::FromNativePath(invocation.operands[0]));
  try {
    archiver.OpenArchive(OpenForReading);
  } catch (const platform::Exception& error) {
    err << "kdtzip: " << invocation.operands[0] << ": " << error.Message() << '\n';
    return ExitUsage;
  }
  return command->run(archiver, invocation, out, err);
}

}  // namespace kdt::cli
