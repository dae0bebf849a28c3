// The digest-context interface of the library cannot copy a state without a
// heap allocation, and PBKDF2 restarts two states per iteration; the plain
// SHA-1 functions copy as plain data, which halves the cost of a derivation.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "engine/crypto/Sha1.h"

namespace kdt {
namespace {

void Sha1Init(THashContext& context) {
  context.Sha1 = {};
  SHA1_Init(&context.Sha1);
}

void Sha1Update(THashContext& context, std::span<const std::uint8_t> bytes) {
  SHA1_Update(&context.Sha1, bytes.data(), bytes.size());
}

void Sha1Final(THashContext& context, std::span<std::uint8_t> digest) {
  SHA1_Final(digest.data(), &context.Sha1);
}

constexpr THashDesc Sha1{.Signature = HashDescSignature,
                         .DescriptorSize = HashDescSize,
                         .Version = HashDescVersion,
                         .BlockLength = SHA_CBLOCK,
                         .DigestLength = SHA_DIGEST_LENGTH,
                         .Init = Sha1Init,
                         .Update = Sha1Update,
                         .Final = Sha1Final,
                         .Algorithm = HashAlgorithmSha1,
                         .Name = "SHA1"};

}  // namespace

const THashDesc& Sha1Descriptor() {
  return Sha1;
}

}  // namespace kdt
