/*
 * Checks UTF-8 and converts between UTF-8 bytes and UTF-16 units. ReadSequence decodes one
 * sequence from its lead byte, narrowing the allowed range of the second byte to shut out overlong
 * forms and code points above U+10FFFF. The checker stops at the first malformed sequence, while
 * the decoder writes U+FFFD for it and goes on. The encoder joins each surrogate pair into one
 * code point and writes it with PutUtf8.
 */
#include "platform/Utf8.h"

#include <cstdint>

namespace kdt::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Sequence {
  char32_t Code;
  std::size_t Length;
  bool WellFormed;
};

// One sequence starting at bytes[at]. A malformed one ends before the first byte that cannot
// continue it (its maximal subpart), so the decoder resumes on that byte.
Sequence ReadSequence(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(bytes[at]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t continuations = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  char32_t code = 0;
  // Leads C0 and C1 are left out: their two-byte forms could only encode code points below 0x80.
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    code = lead & 0x0Fu;
    // After E0 a second byte below A0 would give a code point below 0x800, an overlong form.
    if (lead == 0xE0) low = 0xA0;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    code = lead & 0x07u;
    // F0 needs 90 or more to reach 0x10000, and F4 at most 8F to stay within 0x10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Bytes 80..C1 and F5..FF cannot start a sequence; one byte is consumed.
    return {kReplacement, 1, false};
  }
  std::size_t length = 1;
  for (; length <= continuations; ++length) {
    if (at + length >= bytes.size()) return {kReplacement, length, false};
    const auto next = static_cast<std::uint8_t>(bytes[at + length]);
    // For E2 82 41 the check fails on 41 with length 2, so one U+FFFD replaces E2 82 and decoding
    // resumes on 41.
    if (next < low || next > high) return {kReplacement, length, false};
    code = code << 6 | (next & 0x3Fu);
    low = 0x80;
    high = 0xBF;
  }
  return {code, length, true};
}

char* PutUtf8(char32_t code, char* out) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | code >> 6);
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | code >> 12);
    *out++ = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | code >> 18);
    *out++ = static_cast<char>(0x80 | (code >> 12 & 0x3F));
    *out++ = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

bool IsWellFormedUtf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Sequence sequence = ReadSequence(bytes, at);
    if (!sequence.WellFormed) return false;
    at += sequence.Length;
  }
  return true;
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
  // Never more units than bytes.
  std::u16string text(bytes.size(), u'\0');
  std::size_t written = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Sequence sequence = ReadSequence(bytes, at);
    at += sequence.Length;
    // U+1F600 gives offset 0xF600, so 0xD800 + 0x3D = 0xD83D, then 0xDC00 + 0x200 = 0xDE00.
    if (sequence.Code >= 0x10000) {
      const char32_t offset = sequence.Code - 0x10000;
      text[written++] = static_cast<char16_t>(0xD800 + (offset >> 10));
      text[written++] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    } else {
      text[written++] = static_cast<char16_t>(sequence.Code);
    }
  }
  text.resize(written);
  return text;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  // Three bytes per unit at most: a pair of units takes four.
  std::string bytes(text.size() * 3, '\0');
  char* const begin = bytes.data();
  char* out = begin;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char16_t unit = text[at];
    char32_t code = unit;
    if (IsHighSurrogate(unit) && at + 1 < text.size() && IsLowSurrogate(text[at + 1])) {
      // The inverse of the split: D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
      code = 0x10000 + (char32_t{unit} - 0xD800) * 0x400 + (char32_t{text[at + 1]} - 0xDC00);
      ++at;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      code = kReplacement;
    }
    out = PutUtf8(code, out);
  }
  bytes.resize(static_cast<std::size_t>(out - begin));
  return bytes;
}

}  // namespace kdt::platform
