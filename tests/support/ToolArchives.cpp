/*
 * Runs shell commands for test fixtures through popen and reads and writes whole files. Each
 * command runs in the given folder with empty stdin, and its stderr is merged into the captured
 * output.
 */
#include "tests/support/ToolArchives.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace kdt::test {
namespace {

struct PipeCloser {
  void operator()(std::FILE* pipe) const { pclose(pipe); }
};

}  // namespace

// Each single quote closes the quote, adds an escaped quote and reopens, so it's becomes
// 'it'\''s'.
std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

bool ToolAvailable(const std::string& program) {
  const std::string probe = "command -v " + ShellQuote(program) + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

ToolResult RunTool(const std::filesystem::path& folder, const std::string& commandLine) {
  const std::string line =
      "cd " + ShellQuote(folder.string()) + " && (" + commandLine + ") </dev/null 2>&1";
  std::FILE* raw = popen(line.c_str(), "r");
  if (raw == nullptr) throw std::runtime_error("cannot start a shell for: " + commandLine);
  std::unique_ptr<std::FILE, PipeCloser> pipe(raw);
  ToolResult result;
  std::array<char, 4096> chunk{};
  for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0;) {
    result.output.append(chunk.data(), n);
  }
  // release hands the FILE back so the unique_ptr does not close it a second time. A command ended
  // by a signal gives status -1.
  const int status = pclose(pipe.release());
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kdt::test
