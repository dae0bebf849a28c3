#pragma once

#include <iosfwd>
#include <memory>
#include <span>
#include <string>

#include "platform/Prompt.h"

namespace kdt::cli {

// Exit statuses of kdtzip.
inline constexpr int ExitOk = 0;
// Some item failed, did not verify or was skipped.
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;

// Runs one kdtzip command line (without the program name). Output goes to out,
// messages to err; questions go through prompt. With progressBar, err is a
// terminal that shows the progress of a batch.
int RunKdtZip(std::span<const std::string> args, std::ostream& out, std::ostream& err,
              std::shared_ptr<platform::TPrompt> prompt, bool progressBar = false);

}  // namespace kdt::cli
