/*
 * Keeps a fixed table of hash descriptor pointers indexed by algorithm number, filled only through
 * Register's checks and searched by number or by name. BuiltInHashes builds one registry holding
 * SHA-1 on its first call, and the free Find functions search it.
 */
#include "engine/crypto/HashRegistry.h"

#include <algorithm>

#include "engine/crypto/Sha1.h"

namespace kdt {
namespace {

// Two names that agree in their first 19 characters therefore match even when they differ later.
std::string_view CutName(std::string_view name) {
  return name.substr(0, std::min(name.size(), HashNameMaxLength));
}

// Only ASCII letters are folded; other bytes compare as they are.
char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(CutName(a), CutName(b),
                            [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace

bool THashRegistry::Register(THashAlgorithm id, const THashDesc& descriptor) {
  const bool accepted = id < Capacity && descriptor.Signature == HashDescSignature &&
                        descriptor.DescriptorSize == HashDescSize &&
                        descriptor.Version == HashDescVersion && descriptor.Algorithm == id;
  if (accepted) entries_[id] = &descriptor;
  return accepted;
}

const THashDesc* THashRegistry::FindById(THashAlgorithm id) const {
  return id < Capacity ? entries_[id] : nullptr;
}

const THashDesc* THashRegistry::FindByName(std::string_view name) const {
  // With several matching entries, the one with the lowest number is returned.
  const auto found = std::ranges::find_if(entries_, [name](const THashDesc* entry) {
    return entry != nullptr && SameName(entry->Name, name);
  });
  return found == entries_.end() ? nullptr : *found;
}

const THashRegistry& BuiltInHashes() {
  // A function-local static is built once, even when first calls race. The result of Register is
  // not checked.
  static const THashRegistry registry = [] {
    THashRegistry hashes;
    hashes.Register(HashAlgorithmSha1, Sha1Descriptor());
    return hashes;
  }();
  return registry;
}

const THashDesc* FindHash_by_Name(std::string_view name) {
  return BuiltInHashes().FindByName(name);
}

const THashDesc* FindHash_by_ID(THashAlgorithm id) {
  return BuiltInHashes().FindById(id);
}

}  // namespace kdt
