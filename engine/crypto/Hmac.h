#pragma once

#include <cstdint>
#include <span>

#include "engine/crypto/HashDesc.h"

namespace kdt {

// HMAC (RFC 2104) over a registered hash. The states after the key's inner and
// outer pad blocks are kept, so a new message under the same key costs no
// hashing of the key (hmac_restart); the state is wiped when it goes.
struct THMAC_Context {
  const THashDesc* Hash = nullptr;
  THashContext Running{};
  THashContext InnerPad{};
  THashContext OuterPad{};

  THMAC_Context() = default;
  THMAC_Context(const THMAC_Context&) = default;
  THMAC_Context& operator=(const THMAC_Context&) = default;
  ~THMAC_Context();
};

// A key longer than the hash's block is replaced by its digest. Throws
// std::invalid_argument for a hash whose block or digest this build cannot hold.
void hmac_init(THMAC_Context& state, const THashDesc& hash, std::span<const std::uint8_t> key);
// Starts a new message under the key given to hmac_init.
void hmac_restart(THMAC_Context& state);
void hmac_updateXL(THMAC_Context& state, std::span<const std::uint8_t> bytes);
// Writes the hash's digest length of bytes; the message is then finished.
// Like the others, throws std::logic_error for a state hmac_init never keyed.
void hmac_final(THMAC_Context& state, std::span<std::uint8_t> digest);

}  // namespace kdt
