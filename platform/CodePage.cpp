/*
 * Converts between single-byte code pages and UTF-16 through per-page tables. Bytes below 0x80
 * pass through as ASCII, the upper 128 index a decode table, and encoding binary-searches a
 * unit-to-byte list, falling back to '?'. The system OEM and ANSI pages live as two indices packed
 * into one atomic word. OemToAnsi decodes with the OEM page and re-encodes with the ANSI page
 * through a 256-byte map, built on first use for every page pair.
 */
#include "platform/CodePage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <span>
#include <stdexcept>

#include "platform/CodePageTables.h"

namespace kdt::platform {
namespace {

// High gives the unit for bytes 0x80..0xFF; Encode is searched with lower_bound on Unit, so it
// must stay sorted by Unit ascending.
struct PageTables {
  std::span<const char16_t, 128> High;
  std::span<const detail::UnitToByte> Encode;
};

// A page's position here is its index in packed words and in the arrays of TablesAt and
// OemToAnsiMap, so those must list pages in this order.
constexpr std::array kPages = {CodePage::Cp866, CodePage::Cp1251};

// Evaluated at compile time in the constinit initializer below, so an unlisted default page there
// fails to compile instead of throwing.
constexpr std::size_t PageIndex(CodePage page) {
  const auto found = std::find(kPages.begin(), kPages.end(), page);
  if (found == kPages.end()) throw std::invalid_argument("unknown code page");
  return static_cast<std::size_t>(found - kPages.begin());
}

// The index is not checked: callers pass PageIndex results or loop counters below kPages.size().
const PageTables& TablesAt(std::size_t index) {
  static const std::array<PageTables, kPages.size()> tables = {{
      {detail::kCp866High, detail::kCp866Encode},
      {detail::kCp1251High, detail::kCp1251Encode},
  }};
  return tables[index];
}

const PageTables& TablesOf(CodePage page) {
  return TablesAt(PageIndex(page));
}

char16_t Decode(const PageTables& tables, std::uint8_t byte) {
  return byte < 0x80 ? char16_t{byte} : tables.High[byte - 0x80u];
}

// For example, a unit missing from the page's list makes lower_bound land on a pair with a larger
// Unit, or at the end, and the result is '?'.
char Encode(const PageTables& tables, char16_t unit) {
  if (unit < 0x80) return static_cast<char>(unit);
  const auto found = std::lower_bound(
      tables.Encode.begin(), tables.Encode.end(), unit,
      [](const detail::UnitToByte& pair, char16_t key) { return pair.Unit < key; });
  if (found == tables.Encode.end() || found->Unit != unit) return '?';
  return static_cast<char>(found->Byte);
}

// The indices of both pages in one word, so a reader never pairs the OEM page of one setting
// with the ANSI page of another.
struct SystemPages {
  std::size_t Oem;
  std::size_t Ansi;
};

// OEM index in the high 16 bits, ANSI in the low: the default (Cp866, Cp1251) packs to 0 << 16 | 1
// = 1.
constexpr std::uint32_t Pack(CodePage oem, CodePage ansi) {
  return static_cast<std::uint32_t>(PageIndex(oem) << 16 | PageIndex(ansi));
}

constinit std::atomic<std::uint32_t> systemPages{Pack(CodePage::Cp866, CodePage::Cp1251)};

SystemPages LoadSystemPages() {
  // Relaxed order suffices because the single word is the whole setting; no other data is
  // published with it.
  const std::uint32_t packed = systemPages.load(std::memory_order_relaxed);
  return {packed >> 16, packed & 0xFFFFu};
}

using ByteMap = std::array<char, 256>;

// Every name read from an archive goes through here, so each (OEM, ANSI) pair gets its byte
// map once.
const ByteMap& OemToAnsiMap(SystemPages pages) {
  // Every pair, including a page with itself, is built at once: each byte is decoded under from
  // and re-encoded under to.
  static const std::array<std::array<ByteMap, kPages.size()>, kPages.size()> maps = [] {
    std::array<std::array<ByteMap, kPages.size()>, kPages.size()> all{};
    for (std::size_t from = 0; from < kPages.size(); ++from) {
      for (std::size_t to = 0; to < kPages.size(); ++to) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
          const char16_t unit = Decode(TablesAt(from), static_cast<std::uint8_t>(byte));
          all[from][to][byte] = Encode(TablesAt(to), unit);
        }
      }
    }
    return all;
  }();
  return maps[pages.Oem][pages.Ansi];
}

}  // namespace

CodePage OemCodePage() {
  return kPages[LoadSystemPages().Oem];
}
CodePage AnsiCodePage() {
  return kPages[LoadSystemPages().Ansi];
}

// Pack throws invalid_argument for an unknown page before the store, so the previous pair stays in
// force.
void SetSystemCodePages(CodePage oem, CodePage ansi) {
  systemPages.store(Pack(oem, ansi), std::memory_order_relaxed);
}

char16_t DecodeByte(CodePage page, std::uint8_t byte) {
  return Decode(TablesOf(page), byte);
}

std::u16string DecodeBytes(CodePage page, std::string_view bytes) {
  const PageTables& tables = TablesOf(page);
  std::u16string text(bytes.size(), u'\0');
  std::transform(bytes.begin(), bytes.end(), text.begin(),
                 [&](char byte) { return Decode(tables, static_cast<std::uint8_t>(byte)); });
  return text;
}

std::string EncodeText(CodePage page, std::u16string_view text) {
  const PageTables& tables = TablesOf(page);
  // Each UTF-16 unit gives exactly one byte, so the output length always equals text.size().
  std::string bytes(text.size(), '\0');
  std::transform(text.begin(), text.end(), bytes.begin(),
                 [&](char16_t unit) { return Encode(tables, unit); });
  return bytes;
}

std::string OemToAnsi(std::string_view bytes) {
  // The pages are read once, so a concurrent SetSystemCodePages cannot mix two settings within one
  // string.
  const ByteMap& map = OemToAnsiMap(LoadSystemPages());
  std::string converted(bytes.size(), '\0');
  std::transform(bytes.begin(), bytes.end(), converted.begin(),
                 [&](char byte) { return map[static_cast<std::uint8_t>(byte)]; });
  return converted;
}

std::u16string AnsiToUtf16(std::string_view bytes) {
  return DecodeBytes(AnsiCodePage(), bytes);
}

std::string Utf16ToAnsi(std::u16string_view text) {
  return EncodeText(AnsiCodePage(), text);
}

}  // namespace kdt::platform
