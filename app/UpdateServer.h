#pragma once

#include <string>

namespace kdt::app {

// The host of the update page and of the default archive URL, without a
// trailing "/": KDT_UPDATE_SERVER from the environment when set, otherwise
// the server fixed at build time.
std::string UpdateServer();

}  // namespace kdt::app
