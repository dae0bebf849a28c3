/*
 * Answers every prompt without asking anyone. Confirm picks the refusing button of each set (No,
 * Abort or Cancel), and Password reports a cancel. Closed is returned only for a buttons value
 * outside the enum.
 */
#include "platform/Prompt.h"

namespace kdt::platform {

PromptAnswer TNonInteractivePrompt::Confirm(const std::string& /*text*/, PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::YesNoNoToAllYesToAll:
      return PromptAnswer::No;
    case PromptButtons::AbortRetryIgnore:
    case PromptButtons::AbortIgnore:
      return PromptAnswer::Abort;
    case PromptButtons::OkCancel:
      return PromptAnswer::Cancel;
  }
  return PromptAnswer::Closed;
}

std::optional<std::string> TNonInteractivePrompt::Password(const std::string& /*title*/,
                                                           const std::string& /*prompt*/) {
  return std::nullopt;
}

}  // namespace kdt::platform
