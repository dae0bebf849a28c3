#pragma once

#include "engine/crypto/HashDesc.h"

namespace kdt {

// The SHA-1 descriptor (FIPS 180): algorithm 3, "SHA1", 64-byte blocks, 20-byte digests.
const THashDesc& Sha1Descriptor();

}  // namespace kdt
