#include "platform/Format.h"

#include <cstddef>
#include <optional>

#include "platform/Utf8.h"

namespace kdt::platform {

namespace {

struct Placeholder {
  std::optional<std::size_t> Width;
  std::optional<std::size_t> Precision;
  char Conversion = 0;
  std::size_t Length = 0;  // of the whole placeholder, "%" included
};

std::optional<std::size_t> ParseNumber(std::string_view text, std::size_t& pos) {
  std::optional<std::size_t> value;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value.value_or(0) * 10 + static_cast<std::size_t>(text[pos] - '0');
    ++pos;
  }
  return value;
}

// The placeholder at text[0] == '%', or nullopt when what follows is no
// placeholder we know; such text is copied as it stands.
std::optional<Placeholder> ParsePlaceholder(std::string_view text) {
  Placeholder result;
  std::size_t pos = 1;
  result.Width = ParseNumber(text, pos);
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    result.Precision = ParseNumber(text, pos).value_or(0);
  }
  if (pos >= text.size()) return std::nullopt;
  const char conversion = text[pos];
  if (conversion != 's' && conversion != 'd' && conversion != 'u') return std::nullopt;
  result.Conversion = conversion;
  result.Length = pos + 1;
  return result;
}

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Width and precision of %s count characters, not bytes.
std::size_t CountCharacters(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8) {
    if (!IsContinuationByte(c)) ++count;
  }
  return count;
}

std::string_view FirstCharacters(std::string_view utf8, std::size_t characters) {
  std::size_t pos = 0;
  for (; pos < utf8.size(); ++pos) {
    if (!IsContinuationByte(utf8[pos])) {
      if (characters == 0) break;
      --characters;
    }
  }
  return utf8.substr(0, pos);
}

std::string FormatText(std::string_view utf8, const Placeholder& placeholder) {
  if (placeholder.Precision) utf8 = FirstCharacters(utf8, *placeholder.Precision);
  const std::size_t length = CountCharacters(utf8);
  std::string result;
  if (placeholder.Width && *placeholder.Width > length) {
    result.assign(*placeholder.Width - length, ' ');
  }
  result += utf8;
  return result;
}

// printf's rules: precision is the least number of digits, width pads with
// spaces on the left and counts the sign.
std::string FormatInteger(std::int64_t value, const Placeholder& placeholder) {
  const bool negative = placeholder.Conversion != 'u' && value < 0;
  // %u shows the two's complement bits of a negative value, as printf does.
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (negative) magnitude = 0 - magnitude;
  std::string digits = std::to_string(magnitude);
  if (placeholder.Precision && *placeholder.Precision > digits.size()) {
    digits.insert(0, *placeholder.Precision - digits.size(), '0');
  }
  if (negative) digits.insert(0, 1, '-');
  if (placeholder.Width && *placeholder.Width > digits.size()) {
    digits.insert(0, *placeholder.Width - digits.size(), ' ');
  }
  return digits;
}

std::string FormatOne(const FormatArg& arg, const Placeholder& placeholder) {
  if (const auto* number = std::get_if<std::int64_t>(&arg)) {
    if (placeholder.Conversion == 's') return FormatText(std::to_string(*number), placeholder);
    return FormatInteger(*number, placeholder);
  }
  // A text given for %d or %u is written as text rather than refused.
  if (const auto* wide = std::get_if<std::u16string_view>(&arg)) {
    return FormatText(Utf16ToUtf8(*wide), placeholder);
  }
  return FormatText(std::get<std::string_view>(arg), placeholder);
}

}  // namespace

std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args) {
  std::string result;
  result.reserve(pattern.size());
  auto nextArg = args.begin();
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    const std::size_t percent = pattern.find('%', pos);
    result += pattern.substr(pos, percent - pos);
    if (percent == std::string_view::npos) break;
    const std::string_view rest = pattern.substr(percent);
    if (rest.size() > 1 && rest[1] == '%') {
      result += '%';
      pos = percent + 2;
      continue;
    }
    const std::optional<Placeholder> placeholder = ParsePlaceholder(rest);
    if (!placeholder) {
      result += '%';
      pos = percent + 1;
      continue;
    }
    if (nextArg == args.end()) {
      result += rest.substr(0, placeholder->Length);
    } else {
      result += FormatOne(*nextArg, *placeholder);
      ++nextArg;
    }
    pos = percent + placeholder->Length;
  }
  return result;
}

}  // namespace kdt::platform
