#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kdt::test {

// Whether a program of that name can be run from PATH.
bool ToolAvailable(const std::string& program);

struct ToolResult {
  int status = -1;
  // What the command wrote to stdout and stderr, for failure messages.
  std::string output;
};

// Runs a shell command line in folder, so fixtures can be made by real tools
// (Info-ZIP zip, 7zz, python3) exactly as their users run them.
ToolResult RunTool(const std::filesystem::path& folder, const std::string& commandLine);

// The text as one single-quoted shell word.
std::string ShellQuote(std::string_view text);

// Writes bytes to a file, creating its folders.
void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);
std::string ReadFileBytes(const std::filesystem::path& file);

}  // namespace kdt::test

// Skips the running test when a tool the set-up installs is missing here.
#define KDT_SKIP_WITHOUT_TOOL(program)      \
  if (!::kdt::test::ToolAvailable(program)) \
  GTEST_SKIP() << (program) << " is not installed here (scripts/setup installs it)"
