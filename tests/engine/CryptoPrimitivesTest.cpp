/*
 * Checks the engine's own crypto building blocks against published test vectors and against each
 * other: PBKDF2 with HMAC-SHA-1, the HMAC functions, the hash registry that looks SHA-1 up by
 * number or name, the AES block cipher and its counter mode. Hex turns the expected digests into
 * bytes, Counting makes the 0, 1, 2, … keys that the AES vectors use, and Derive wraps PBKDF2 and
 * records a failure unless it returns Ok. Registries built inside the tests are passed in
 * explicitly, so those lookups go only through them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/crypto/Aes.h"
#include "engine/crypto/HashRegistry.h"
#include "engine/crypto/Hmac.h"
#include "engine/crypto/Pbkdf2.h"
#include "engine/crypto/Sha1.h"

namespace kdt::test {
namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

// Reads pairs of hex digits in order; an odd last digit is ignored.
Bytes Hex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// Counting(4) is 00 01 02 03; lengths over 256 wrap back to 00.
Bytes Counting(std::size_t length) {
  Bytes bytes(length);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

// The key is exactly length bytes, and the built-in hashes are used unless a registry is passed.
Bytes Derive(std::string_view password, std::string_view salt, std::uint32_t iterations,
             std::size_t length, const THashRegistry& hashes = BuiltInHashes()) {
  Bytes key(length);
  EXPECT_EQ(PBKDF2(password, BytesOf(salt), iterations, key, hashes), Pbkdf2Result::Ok);
  return key;
}

struct Pbkdf2Row {
  const char* sentence;
  std::string password;
  std::string salt;
  std::uint32_t iterations;
  std::string expected;
};

TEST(Pbkdf2Test, ReproducesTheRfc6070Vectors) {
  // Rows with zero bytes inside use the s suffix, so the std::string keeps every byte; a plain
  // literal would end at the first zero. The 66-byte row is 2 × 32 + 2, the length that an AES-256
  // item derives.
  const std::vector<Pbkdf2Row> rows = {
      {"one iteration", "password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"two iterations", "password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"4,096 iterations", "password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"a 25-byte key reaches into the second block", "passwordPASSWORDpassword",
       "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {"zero bytes inside the password and the salt count", "pass\0word"s, "sa\0lt"s, 4096,
       "56fa6aa75548099dcc37d7f03425e0c3"},
      {"66 bytes, an AES-256 item's keys, span four blocks", "password", "salt", 1000,
       "6e88be8bad7eae9d9e10aa061224034fed48d03fcbad968b56006784539d5214ce970d912ec2049b04231d47c2eb88"
       "506945b26b2325e6adfeeba08895ff9587a30b"},
  };
  // The built-in SHA-1 runs on its own compression loop; a registered copy of
  // its descriptor goes through the general HMAC functions.
  const THashDesc sha1Copy = Sha1Descriptor();
  // A registry holding only the copy, given to Derive in place of BuiltInHashes().
  THashRegistry copyOnly;
  ASSERT_TRUE(copyOnly.Register(HashAlgorithmSha1, sha1Copy));
  for (const Pbkdf2Row& row : rows) {
    SCOPED_TRACE(row.sentence);
    const Bytes expected = Hex(row.expected);
    EXPECT_EQ(Derive(row.password, row.salt, row.iterations, expected.size()), expected);
    EXPECT_EQ(Derive(row.password, row.salt, row.iterations, expected.size(), copyOnly), expected);
    // The third way goes through a TPBKDF2 object built with the salt, whose key bytes come back
    // as TSecureBytes.
    EXPECT_EQ(TPBKDF2(row.password, row.iterations, BytesOf(row.salt)).GetKeyBytes(expected.size()),
              TSecureBytes(expected.begin(), expected.end()));
  }
}

// Some seconds of work: run with --gtest_also_run_disabled_tests.
TEST(Pbkdf2Test, DISABLED_ReproducesTheRfc6070VectorOf16777216Iterations) {
  // 16777216 is 2 to the 24th power iterations.
  EXPECT_EQ(Derive("password", "salt", 16777216, 20),
            Hex("eefe3d61cd4da4e4e9945b3d6ba2158c2634e984"));
}

TEST(Pbkdf2Test, ReportsAMissingHashAndAHashWithoutDigest) {
  Bytes key(20);
  // An empty registry holds no SHA-1 at all.
  EXPECT_EQ(PBKDF2("password", BytesOf("salt"), 1, key, THashRegistry{}),
            Pbkdf2Result::HashNotRegistered);

  // Register accepts a descriptor whose DigestLength is 0, but PBKDF2 then reports EmptyDigest
  // instead of deriving.
  THashDesc digestless = Sha1Descriptor();
  digestless.DigestLength = 0;
  THashRegistry hashes;
  ASSERT_TRUE(hashes.Register(HashAlgorithmSha1, digestless));
  EXPECT_EQ(PBKDF2("password", BytesOf("salt"), 1, key, hashes), Pbkdf2Result::EmptyDigest);
}

TEST(Pbkdf2Test, RandomSaltsComeFreshForEachObjectAndKeysFollowThem) {
  // The std::size_t argument is a salt length of 16, not a salt; each object draws its own salt.
  const TPBKDF2 first("password", 2, std::size_t{16});
  const TPBKDF2 second("password", 2, std::size_t{16});
  const Bytes salt = first.GetSaltValue();
  ASSERT_EQ(salt.size(), 16u);
  EXPECT_NE(salt, second.GetSaltValue());

  // 34 bytes run into a second 20-byte SHA-1 block, and the object's key must equal PBKDF2 over
  // the object's own salt.
  Bytes expected(34);
  ASSERT_EQ(PBKDF2("password", salt, 2, expected), Pbkdf2Result::Ok);
  EXPECT_EQ(first.GetKeyBytes(34), TSecureBytes(expected.begin(), expected.end()));
}

struct HmacRow {
  const char* sentence;
  Bytes key;
  std::string message;
  std::string expected;
};

TEST(HmacTest, ReproducesTheRfc2202VectorsInOnePieceAndInSeveral) {
  const std::vector<HmacRow> rows = {
      {"a 20-byte key", Bytes(20, 0x0B), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"a key shorter than the digest", BytesOf("Jefe"), "what do ya want for nothing?",
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {"a key longer than the block is hashed first", Bytes(80, 0xAA),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {"a long key and a message longer than the block", Bytes(80, 0xAA),
       "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const HmacRow& row : rows) {
    SCOPED_TRACE(row.sentence);
    const Bytes message = BytesOf(row.message);
    THMAC_Context state;
    // hmac_init keys the state; hmac_updateXL may be called any number of times before hmac_final.
    hmac_init(state, Sha1Descriptor(), row.key);
    hmac_updateXL(state, message);
    Bytes digest(20);
    hmac_final(state, digest);
    EXPECT_EQ(digest, Hex(row.expected));

    // hmac_restart keeps the key already set, so the same message fed in pieces of 1, 6 and the
    // rest must give the same digest.
    hmac_restart(state);
    const std::span<const std::uint8_t> all(message);
    hmac_updateXL(state, all.first(1));
    hmac_updateXL(state, all.subspan(1, 6));
    hmac_updateXL(state, all.subspan(7));
    Bytes pieced(20);
    hmac_final(state, pieced);
    EXPECT_EQ(pieced, Hex(row.expected)) << "after a restart, fed in three pieces";
  }
}

// A state that no hmac_init has keyed makes hmac_final throw std::logic_error.
TEST(HmacTest, AStateNeverKeyedIsRefused) {
  THMAC_Context state;
  Bytes digest(20);
  EXPECT_THROW(hmac_final(state, digest), std::logic_error);
}

TEST(HashRegistryTest, FindsSha1ByNameWithoutRegardToCaseAndByNumber) {
  const THashDesc* sha1 = &Sha1Descriptor();
  const struct {
    const char* sentence;
    std::string_view name;
    const THashDesc* expected;
  } names[] = {
      {"the registered spelling", "SHA1", sha1},
      {"lower case", "sha1", sha1},
      {"mixed case", "Sha1", sha1},
      {"a hyphenated spelling is another name", "SHA-1", nullptr},
      {"a prefix is another name", "SHA", nullptr},
      {"the empty name", "", nullptr},
  };
  for (const auto& row : names) {
    SCOPED_TRACE(row.sentence);
    // Matching ignores case but not hyphens, and a prefix or the empty name matches nothing.
    EXPECT_EQ(FindHash_by_Name(row.name), row.expected);
  }
  EXPECT_EQ(FindHash_by_ID(HashAlgorithmSha1), sha1);
  // None of these numbers is taken in the built-in registry.
  for (const int empty : {0, 1, 8, 9, 255}) {
    EXPECT_EQ(FindHash_by_ID(static_cast<THashAlgorithm>(empty)), nullptr) << "number " << empty;
  }
}

TEST(HashRegistryTest, RefusesDescriptorsThatFailTheChecksAndKeepsTheEntry) {
  const THashDesc& sha1 = Sha1Descriptor();
  // Copies the SHA-1 descriptor and applies one change, so each row differs from a valid
  // descriptor in a single field.
  const auto changed = [&sha1](auto change) {
    THashDesc descriptor = sha1;
    change(descriptor);
    return descriptor;
  };
  const struct {
    const char* sentence;
    THashAlgorithm id;
    THashDesc descriptor;
  } rows[] = {
      {"a wrong signature", 3, changed([](THashDesc& d) { d.Signature = 0x3D7B; })},
      {"a wrong descriptor size", 3, changed([](THashDesc& d) { d.DescriptorSize = 96; })},
      {"a wrong version", 3, changed([](THashDesc& d) { d.Version = 0x00010002; })},
      {"a number other than its own", 3, changed([](THashDesc& d) { d.Algorithm = 4; })},
      {"a number past the table", 9, changed([](THashDesc& d) { d.Algorithm = 9; })},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sentence);
    // Each row starts from a registry that holds SHA-1. A refused Register must leave that entry
    // in place and add nothing at the row's number.
    THashRegistry hashes;
    ASSERT_TRUE(hashes.Register(HashAlgorithmSha1, sha1));
    EXPECT_FALSE(hashes.Register(row.id, row.descriptor));
    EXPECT_EQ(hashes.FindById(HashAlgorithmSha1), &sha1);
    // When the row's number is SHA-1's own, whose entry was just checked, number 4 is checked for
    // emptiness instead.
    EXPECT_EQ(hashes.FindById(row.id == HashAlgorithmSha1 ? 4 : row.id), nullptr);
  }
}

// Lookups of 22 and 19 characters both match the 22-character name even though "XYZ" differs from
// "TUV", while 18 characters do not match. So only the first nineteen characters take part, and
// both sides must reach them.
TEST(HashRegistryTest, NamesCompareInTheirFirstNineteenCharacters) {
  THashDesc longNamed = Sha1Descriptor();
  longNamed.Name = "ABCDEFGHIJKLMNOPQRSTUV";
  THashRegistry hashes;
  ASSERT_TRUE(hashes.Register(HashAlgorithmSha1, longNamed));
  EXPECT_EQ(hashes.FindByName("abcdefghijklmnopqrsXYZ"), &longNamed);
  EXPECT_EQ(hashes.FindByName("abcdefghijklmnopqrs"), &longNamed);
  EXPECT_EQ(hashes.FindByName("abcdefghijklmnopqr"), nullptr);
}

TEST(AesTest, ReproducesTheFips197Vectors) {
  const struct {
    const char* sentence;
    std::size_t keyLength;
    std::string expected;
  } rows[] = {
      {"AES-128", 16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"AES-192", 24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"AES-256", 32, "8ea2b7ca516745bfeafc49904b496089"},
  };
  // Every row encrypts this plaintext under the key 00 01 02 …, whose length chooses AES-128,
  // AES-192 or AES-256.
  const Bytes plain = Hex("00112233445566778899aabbccddeeff");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sentence);
    TCipher_Rijndael cipher(Counting(row.keyLength));
    Bytes encrypted(16);
    // first<16> gives fixed-size spans of one block for EncryptBlock.
    cipher.EncryptBlock(std::span(plain).first<16>(), std::span(encrypted).first<16>());
    EXPECT_EQ(encrypted, Hex(row.expected));
  }
}

TEST(AesTest, RefusesKeysOfOtherLengths) {
  for (const std::size_t length : {0u, 15u, 17u, 31u, 33u}) {
    EXPECT_THROW(TCipher_Rijndael{Counting(length)}, std::invalid_argument) << length << " bytes";
  }
}

// The key-stream block that counter value n gives, made by the block cipher alone.
Bytes CounterBlock(TCipher_Rijndael& cipher, std::uint64_t n) {
  std::array<std::uint8_t, 16> counter{};
  for (std::size_t i = 0; i < 8; ++i, n >>= 8) counter[i] = static_cast<std::uint8_t>(n);
  Bytes block(16);
  cipher.EncryptBlock(counter, std::span(block).first<16>());
  return block;
}

TEST(AesCounterModeTest, KeyStreamBlockNIsTheCipherOfTheLittleEndianCounterN) {
  const Bytes key = Counting(16);
  TCipher_Rijndael blockCipher(key);
  TCipher_Rijndael counterMode(key);
  // 300 blocks make 4800 bytes.
  Bytes keyStream(300 * 16);
  // Encoding zero bytes leaves the key stream itself, since each byte is the stream byte XORed
  // with zero.
  counterMode.EncodeBuffer(Bytes(keyStream.size()), keyStream);
  const struct {
    const char* sentence;
    std::uint64_t counter;
  } rows[] = {
      {"the first byte uses counter 1", 1},
      {"the seventeenth byte uses counter 2", 2},
      {"counter 255 fills only its low byte", 255},
      {"counter 256 carries into the second byte", 256},
      {"counter 257 sets both low bytes", 257},
      {"counter 300 follows a long run", 300},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sentence);
    // Counting starts at 1, so counter n covers bytes (n − 1) × 16 up to n × 16 − 1; counter 256
    // starts at byte 4080.
    const auto at = static_cast<std::ptrdiff_t>((row.counter - 1) * 16);
    EXPECT_EQ(Bytes(keyStream.begin() + at, keyStream.begin() + at + 16),
              CounterBlock(blockCipher, row.counter));
  }
}

TEST(AesCounterModeTest, CallsInPiecesEqualOneCall) {
  const struct {
    const char* sentence;
    std::size_t keyLength;
    std::vector<std::size_t> pieces;
  } rows[] = {
      {"AES-128 over 40 bytes in calls of 1, 15 and 24 bytes", 16, {1, 15, 24}},
      {"AES-192 with an empty call between partial blocks", 24, {7, 0, 9, 16, 3}},
      {"AES-256 over long runs that straddle many blocks", 32, {1, 4095, 17, 4096, 5000, 3}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sentence);
    const std::size_t total = std::accumulate(row.pieces.begin(), row.pieces.end(), std::size_t{0});
    Bytes plain(total);
    // i × 7 + 3 cut to a byte gives varied data without a generator.
    for (std::size_t i = 0; i < total; ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + 3);

    TCipher_Rijndael whole(Counting(row.keyLength));
    Bytes expected(total);
    whole.EncodeBuffer(plain, expected);

    TCipher_Rijndael pieced(Counting(row.keyLength));
    Bytes inPlace = plain;
    std::size_t at = 0;
    for (const std::size_t piece : row.pieces) {
      const auto part = std::span(inPlace).subspan(at, piece);
      // Decoding the pieces in place must equal encoding the whole in one call. So both directions
      // apply the same key stream, and the position in it carries over between calls, through
      // empty calls as well.
      pieced.DecodeBuffer(part, part);
      at += piece;
    }
    EXPECT_EQ(inPlace, expected);
  }
}

}  // namespace
}  // namespace kdt::test
