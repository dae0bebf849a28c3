#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "platform/Prompt.h"

namespace kdt::cli {

// Asks on the controlling terminal; without one every question gets the
// negative answer, so kdtzip never hangs in a pipeline.
class TTerminalPrompt : public platform::TPrompt {
public:
  platform::PromptAnswer Confirm(const std::string& text, platform::PromptButtons buttons) override;
  std::optional<std::string> Password(const std::string& title, const std::string& prompt) override;
};

}  // namespace kdt::cli
