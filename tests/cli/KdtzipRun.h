#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/KdtZip.h"
#include "platform/Prompt.h"

namespace kdt::test {

// What one kdtzip command line gave, with nobody at a terminal to answer.
struct KdtzipRun {
  int status;
  std::string out;
  std::string err;
};

inline KdtzipRun Kdtzip(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status =
      cli::RunKdtZip(args, out, err, std::make_shared<platform::TNonInteractivePrompt>());
  return {status, out.str(), err.str()};
}

}  // namespace kdt::test
