#pragma once

#include <string>
#include <string_view>

namespace kdt::platform {

// Creates base with every missing parent, then the folders of relative below
// it one by one. A part of relative that exists as anything but a real folder
// (a link above all, wherever it points) fails the call, so what is made below
// base stays below it. True when the whole folder exists afterwards.
bool ForceDirectoriesBelow(const std::u16string& base, std::u16string_view relative);

}  // namespace kdt::platform
