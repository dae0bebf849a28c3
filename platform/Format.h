#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace kdt::platform {

// A value for a %s or %d placeholder; wide text is written as UTF-8.
using FormatArg = std::variant<std::string_view, std::u16string_view, std::int64_t>;

// Fills %s, %d and %u placeholders in order, with optional width and
// precision ("%5d", "%.3u"); "%%" is a percent sign. Surplus arguments are
// ignored; a placeholder without an argument stays as written.
std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args);

}  // namespace kdt::platform
