#pragma once

#include <string>

namespace kdt::platform {

// Base of the engine's components: a name that prefixes their messages.
class TComponent {
public:
  explicit TComponent(std::string name = {}) : name_(std::move(name)) {}
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  virtual ~TComponent() = default;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

private:
  std::string name_;
};

}  // namespace kdt::platform
