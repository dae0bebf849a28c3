#pragma once

#include <optional>
#include <string>

namespace kdt::platform {

enum class PromptButtons { YesNoNoToAllYesToAll, AbortRetryIgnore, AbortIgnore, OkCancel };
enum class PromptAnswer { Closed, Yes, No, NoToAll, YesToAll, Abort, Retry, Ignore, Ok, Cancel };

// How the engine's default event answers ask the user. Texts are UTF-8. The
// updater installs dialogs, the command line terminal prompts, tests scripts.
class TPrompt {
public:
  virtual ~TPrompt() = default;
  virtual PromptAnswer Confirm(const std::string& text, PromptButtons buttons) = 0;
  // The entered text, or nullopt when the user cancelled.
  virtual std::optional<std::string> Password(const std::string& title,
                                              const std::string& prompt) = 0;
};

// The answer when nobody can be asked: the negative one of every button set.
class TNonInteractivePrompt : public TPrompt {
public:
  PromptAnswer Confirm(const std::string& text, PromptButtons buttons) override;
  std::optional<std::string> Password(const std::string& title,
                                      const std::string& prompt) override;
};

}  // namespace kdt::platform
