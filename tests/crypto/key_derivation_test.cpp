// SHA-1 (FIPS 180-4 examples), HMAC-SHA1 (RFC 2202), PBKDF2-HMAC-SHA1 (RFC 6070), the hash
// registry and the key generator TPBKDF2.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/ZAHash.h"
#include "crypto/ZAKeyDeriv.h"
#include "crypto/ZAPBKDF_2.h"
#include "crypto/ZAhmac.h"
#include "crypto/ZApb_kdf.h"
#include "crypto/ZAsha1.h"
#include "tests/crypto/TestSupport.h"

namespace folio {
namespace {

using testing::Bytes;
using testing::FromHex;
using testing::OnEverySha1Path;
using testing::ToHex;

// One-shot route through the context API: begin, one append, end. The length is narrowed to 32
// bits for Sha1Append, so messages passed here must stay below 4 GiB. THashDigest is longer than a
// SHA-1 result, hence only the first 20 bytes are turned into hex.
std::string Sha1Hex(const void* data, std::size_t n) {
    THashContext c;
    THashDigest d{};
    Sha1Begin(c);
    Sha1Append(c, data, static_cast<std::uint32_t>(n));
    Sha1End(c, d);
    return ToHex(d.data(), 20);
}

// Feeds data in pieces of 1, 3, 5, ... bytes.
std::string Sha1HexInOddPieces(const std::string& data) {
    THashContext c;
    THashDigest d{};
    Sha1Begin(c);
    std::size_t pos = 0;
    // After k full pieces k * k bytes have been fed, so the cuts fall at 1, 4, 9, 16 and so on.
    // The 112-byte message gets a cut exactly on the block boundary at 64, then at 81 and 100, and
    // a last piece trimmed from 21 to 12 bytes. An empty message skips the loop, which tests an
    // end directly after a begin.
    for (std::size_t piece = 1; pos < data.size(); piece += 2) {
        const std::size_t n = std::min(piece, data.size() - pos);
        Sha1Append(c, data.data() + pos, static_cast<std::uint32_t>(n));
        pos += n;
    }
    Sha1End(c, d);
    return ToHex(d.data(), 20);
}

// ---------------------------------------------------------------------------------------------
// SHA-1

struct Sha1Case {
    // Becomes the last part of the test name, so it must be unique in its suite and consist of
    // characters that GoogleTest accepts there.
    const char* name;
    std::string message;
    // Lowercase hex, 40 digits for 20 bytes, because it is compared as text with what ToHex
    // returns.
    const char* digest;
};

// The TEST_P bodies on this fixture run once per Sha1Case of the suite instantiated below, so a
// new vector added there is tested in one call, in pieces and through the descriptor.
class Sha1KnownAnswer : public ::testing::TestWithParam<Sha1Case> {};

// The lambda needs no capture because GetParam() is a static member of the fixture.
// OnEverySha1Path runs it under the SHA-1 implementations that the processor offers, so one vector
// covers both the portable and the hardware code.
TEST_P(Sha1KnownAnswer, InOneCall) {
    OnEverySha1Path(
        [] { EXPECT_EQ(Sha1Hex(GetParam().message.data(), GetParam().message.size()), GetParam().digest); });
}

TEST_P(Sha1KnownAnswer, InPiecesOfOddSizes) {
    OnEverySha1Path([] { EXPECT_EQ(Sha1HexInOddPieces(GetParam().message), GetParam().digest); });
}

// Reaches SHA-1 by way of the descriptor's function pointers and lengths instead of naming the
// functions, so a descriptor wired to the wrong routine would give a different digest here.
TEST_P(Sha1KnownAnswer, ThroughTheDescriptor) {
    OnEverySha1Path([] {
        const THashDigest d =
            HashAll(Sha1Descriptor(), GetParam().message.data(), static_cast<std::uint32_t>(GetParam().message.size()));
        EXPECT_EQ(ToHex(d.data(), 20), GetParam().digest);
    });
}

// FIPS 180-4 examples (the NIST "SHA1.pdf" example values) and the empty message.
INSTANTIATE_TEST_SUITE_P(
    Fips180, Sha1KnownAnswer,
    ::testing::Values(
        Sha1Case{"Empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        Sha1Case{"Abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        Sha1Case{"TwoBlocks448Bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                 "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        Sha1Case{
            "Message896Bits",
            "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
            "a49b2446a02c645bf419f995b67091253a04a259"},
        // 55 and 56 bytes: the last length that pads within the block, the first that spills.
        // These three made with python3: hashlib.sha1(b"x" * n).hexdigest().
        Sha1Case{"FiftyFiveBytes", std::string(55, 'x'), "cef734ba81a024479e09eb5a75b6ddae62e6abf1"},
        Sha1Case{"FiftySixBytes", std::string(56, 'x'), "901305367c259952f4e7af8323f480d59f81335b"},
        Sha1Case{"SixtyFourBytes", std::string(64, 'x'), "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163"}),
    [](const ::testing::TestParamInfo<Sha1Case>& testInfo) { return std::string(testInfo.param.name); });

TEST(Sha1, MillionTimesA) {
    const std::string a(1000000, 'a');
    // The same million bytes are hashed whole and then in pieces. A large single append exercises
    // runs of many blocks, which the short vectors do not.
    OnEverySha1Path([&a] {
        EXPECT_EQ(Sha1Hex(a.data(), a.size()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
        THashContext c;
        THashDigest d{};
        Sha1Begin(c);
        // 997 is odd and so shares no factor with the 64-byte block: successive pieces start at
        // shifting offsets within a block. 1003 full pieces make 999,991 bytes, and std::min cuts
        // the last one to 9.
        for (std::size_t pos = 0; pos < a.size(); pos += 997)
            Sha1Append(c, a.data() + pos, static_cast<std::uint32_t>(std::min<std::size_t>(997, a.size() - pos)));
        Sha1End(c, d);
        EXPECT_EQ(ToHex(d.data(), 20), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    });
}

// Checks the test helper as much as the library: the hardware path must be in use beforehand where
// it exists, and running an empty body through OnEverySha1Path must restore that state. Otherwise
// later tests would silently run on the portable code.
TEST(Sha1, UsesShaNiWhereTheProcessorHasIt) {
    EXPECT_EQ(Sha1UsesHardware(), Sha1HardwareAvailable());
    OnEverySha1Path([] {});
    EXPECT_EQ(Sha1UsesHardware(), Sha1HardwareAvailable()) << "the portable path was switched back off";
}

TEST(Sha1, ShaNiAndPortableCodeAgreeOnEveryLength) {
    // Without the hardware path nothing would be assigned to the hardware string below, and the
    // comparison would fail for want of a second result, so the test is skipped.
    if (!Sha1HardwareAvailable()) GTEST_SKIP() << "no SHA-NI on this processor";
    // 577 bytes, so the lengths 0 to 577 pass through all 64 remainders of a block nine times,
    // with the padding both fitting in the last block and spilling into another.
    std::string data(64 * 9 + 1, '\0');
    std::uint32_t seed = 11;
    // A linear congruential generator with a fixed seed gives the same bytes in each run. The top
    // byte is taken because the low bits of such a generator repeat after short periods.
    for (char& c : data) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    for (std::size_t length = 0; length <= data.size(); ++length) {
        std::string portable, hardware;
        // The body runs once per path, and the conditional picks the string that receives the
        // digest, so after the call both are filled from the same input.
        OnEverySha1Path([&] { (Sha1UsesHardware() ? hardware : portable) = Sha1Hex(data.data(), length); });
        ASSERT_EQ(hardware, portable) << length << " bytes";
    }
}

TEST(Sha1, BeginStoresTheInitialValuesInAZeroContext) {
    THashContext c;
    // Dirty values go in first, so that the zeros checked afterwards must come from Sha1Begin.
    // Buffer[100] lies beyond the 64 bytes of a SHA-1 block, which shows that the whole buffer is
    // cleared and not just the part SHA-1 uses.
    c.Index = 17;
    c.MLen[2] = 5;
    c.Buffer[100] = 9;
    Sha1Begin(c);
    EXPECT_EQ(c.Hash[0], 0x67452301u);
    EXPECT_EQ(c.Hash[4], 0xC3D2E1F0u);
    // SHA-1 has five chaining words, at indexes 0 to 4; the words after them must be zero.
    EXPECT_EQ(c.Hash[5], 0u);
    EXPECT_EQ(c.Index, 0);
    EXPECT_EQ(c.MLen[2], 0u);
    EXPECT_EQ(c.Buffer[100], 0);
}

TEST(Sha1, EndZeroesTheContextAndTheDigestTail) {
    THashContext c;
    THashDigest d;
    // The filler makes untouched bytes visible: if Sha1End wrote just the 20 digest bytes, the
    // tail would still read 0xEE.
    d.fill(0xEE);
    Sha1Begin(c);
    Sha1Append(c, "abc", 3);
    Sha1End(c, d);
    for (std::size_t i = 20; i < d.size(); ++i) ASSERT_EQ(d[i], 0) << i;
    const THashContext zero{};
    // Comparing the object as raw memory covers the chaining words, the counters and the buffered
    // message together, so no trace of the hashed data may remain in the context. A context must
    // therefore go through Sha1Begin again before its next use.
    EXPECT_EQ(std::memcmp(&c, &zero, sizeof c), 0);
}

TEST(Sha1, BitCounterCarriesIntoTheHighWord) {
    THashContext c;
    Sha1Begin(c);
    // MLen counts bits with the low word first: 0x1FFFFFFF * 8 = 0xFFFFFFF8. One more byte adds 8,
    // which wraps the low word to 0 and must carry 1 into MLen[1]. Setting the counter by hand
    // avoids hashing half a gigabyte.
    c.MLen[0] = 0xFFFFFFF8u;  // as after 0x1FFFFFFF bytes
    Sha1Append(c, "z", 1);
    EXPECT_EQ(c.MLen[0], 0u);
    EXPECT_EQ(c.MLen[1], 1u);
}

// ---------------------------------------------------------------------------------------------
// Descriptor and registry

TEST(HashRegistry, Sha1DescriptorHasItsFieldValues) {
    PHashDesc d = Sha1Descriptor();
    EXPECT_EQ(d->HSig, 0x3D7A);
    EXPECT_EQ(d->HDSize, 80);
    EXPECT_EQ(d->HDVersion, 0x00010003);
    EXPECT_EQ(d->HBlockLen, 64);
    EXPECT_EQ(d->HDigestlen, 20);
    EXPECT_EQ(d->HInit, &Sha1Begin);
    EXPECT_EQ(d->HFinal, &Sha1End);
    EXPECT_EQ(d->HUpdateXL, &Sha1Append);
    EXPECT_EQ(d->HAlgNum, 3);
    EXPECT_EQ(d->HName.View(), "SHA1");
    ASSERT_EQ(d->HLenOID, 6);
    // The object identifier of SHA-1, 1.3.14.3.2.26, one array element per arc.
    const std::int32_t oid[] = {1, 3, 14, 3, 2, 26};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d->HPtrOID[i], oid[i]);
    for (std::uint8_t b : d->HReserved) EXPECT_EQ(b, 0);
}

// No test registers SHA-1, so finding it here shows that the registry starts out with it. Numbers
// outside the table, on either side, give a null pointer like an empty slot does.
TEST(HashRegistry, Sha1IsInSlotThreeFromTheStart) {
    EXPECT_EQ(LookupHashById(3), Sha1Descriptor());
    for (int slot : {0, 1, 2, 4}) EXPECT_EQ(LookupHashById(slot), nullptr) << slot;
    EXPECT_EQ(LookupHashById(9), nullptr);
    EXPECT_EQ(LookupHashById(-1), nullptr);
}

TEST(HashRegistry, NameLookupIgnoresAsciiCase) {
    EXPECT_EQ(LookupHashByName("SHA1"), Sha1Descriptor());
    EXPECT_EQ(LookupHashByName("sha1"), Sha1Descriptor());
    EXPECT_EQ(LookupHashByName("Sha1"), Sha1Descriptor());
    EXPECT_EQ(LookupHashByName("SHA"), nullptr);
    // The trailing blank counts: names are neither trimmed nor matched by prefix, as the "SHA"
    // line above shows too.
    EXPECT_EQ(LookupHashByName("SHA1 "), nullptr);
    EXPECT_EQ(LookupHashByName("SHA256"), nullptr);
}

// Starts from a copy of the valid SHA-1 descriptor, so a test can spoil a single field and know
// that this field caused the refusal.
THashDesc FakeDescriptor(std::int32_t algNum, const char* name) {
    THashDesc d = *Sha1Descriptor();
    d.HAlgNum = algNum;
    d.HName = THashName(name);
    return d;
}

TEST(HashRegistry, AddHashDescStoresOnlyValidDescriptorsInTheirOwnSlot) {
    // Static because the registry keeps the pointer, not a copy, as the next lookup by address
    // shows. The entry stays in slot 7 after the test ends, so the object has to outlive the
    // function. Tests that expect empty slots must leave out 7.
    static THashDesc good = FakeDescriptor(7, "SEVENTEEN-CHARS-LONG-NAME");
    AddHashDesc(7, &good);
    EXPECT_EQ(LookupHashById(7), &good);
    // Names are compared after cutting both to 19 characters.
    EXPECT_EQ(LookupHashByName("seventeen-chars-lo"), nullptr);
    // The first 19 characters of the stored name are SEVENTEEN-CHARS-LON, so this matches exactly,
    // the 18-character name above is one short, and the longer name below is cut to the same 19.
    EXPECT_EQ(LookupHashByName("seventeen-chars-lon"), &good);
    EXPECT_EQ(LookupHashByName("SEVENTEEN-CHARS-LONG-NAME-AND-MORE"), &good);

    // An otherwise valid descriptor with number 8 offered to slot 6: the slot must equal HAlgNum.
    // The descriptors that follow carry the number 6, so what gets them refused is the one field
    // changed after construction.
    static THashDesc wrongSlot = FakeDescriptor(8, "WRONGSLOT");
    AddHashDesc(6, &wrongSlot);
    EXPECT_EQ(LookupHashById(6), nullptr);
    static THashDesc badSig = FakeDescriptor(6, "BADSIG");
    badSig.HSig = 0x1234;
    AddHashDesc(6, &badSig);
    EXPECT_EQ(LookupHashById(6), nullptr);
    static THashDesc badSize = FakeDescriptor(6, "BADSIZE");
    badSize.HDSize = 81;
    AddHashDesc(6, &badSize);
    EXPECT_EQ(LookupHashById(6), nullptr);
    static THashDesc badVersion = FakeDescriptor(6, "BADVERSION");
    badVersion.HDVersion = 0x00010002;
    AddHashDesc(6, &badVersion);
    EXPECT_EQ(LookupHashById(6), nullptr);
    // A null descriptor is ignored, and slot 6 is still empty after all these attempts.
    AddHashDesc(6, nullptr);
    EXPECT_EQ(LookupHashById(6), nullptr);
    AddHashDesc(9, &good);
    EXPECT_EQ(LookupHashById(9), nullptr);
}

// ---------------------------------------------------------------------------------------------
// HMAC-SHA1

struct HmacCase {
    const char* name;
    // Raw bytes instead of text, since the keys include values such as 0xaa and a zero byte.
    Bytes key;
    std::string data;
    const char* mac;
};

// Shows the call order for a MAC: HmacBegin binds the descriptor and the key, HmacAppend takes the
// data, HmacEnd writes the result. The key is passed once, at the start.
std::string HmacHex(const Bytes& key, const std::string& data) {
    THMAC_Context c;
    THashDigest mac{};
    HmacBegin(c, Sha1Descriptor(), key.data(), key.size());
    HmacAppend(c, data.data(), static_cast<std::uint32_t>(data.size()));
    HmacEnd(c, mac);
    return ToHex(mac.data(), 20);
}

class HmacSha1KnownAnswer : public ::testing::TestWithParam<HmacCase> {};

TEST_P(HmacSha1KnownAnswer, InOneCall) {
    OnEverySha1Path([] { EXPECT_EQ(HmacHex(GetParam().key, GetParam().data), GetParam().mac); });
}

TEST_P(HmacSha1KnownAnswer, InPieces) {
    OnEverySha1Path([] {
        THMAC_Context c;
        THashDigest mac{};
        // Fetching the descriptor by name also shows that the registry's entry works for HMAC just
        // as the direct pointer does in HmacHex.
        HmacBegin(c, LookupHashByName("SHA1"), GetParam().key.data(), GetParam().key.size());
        const std::string& data = GetParam().data;
        // Steps of 7 do not line up with the 64-byte block. "Hi There" is fed as 7 bytes and then
        // 1.
        for (std::size_t pos = 0; pos < data.size(); pos += 7)
            HmacAppend(c, data.data() + pos, static_cast<std::uint32_t>(std::min<std::size_t>(7, data.size() - pos)));
        HmacEnd(c, mac);
        EXPECT_EQ(ToHex(mac.data(), 20), GetParam().mac);
    });
}

// Gives from, from + 1 and so on, wrapping after 0xFF. Counting(1, 25) is the key 01 to 19 in hex,
// and Counting(0, 65) ends with 0x40.
Bytes Counting(std::uint8_t from, std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(from + i);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Rfc2202, HmacSha1KnownAnswer,
    ::testing::Values(
        HmacCase{"Case1", Bytes(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        HmacCase{"Case2ShortKey", Bytes{'J', 'e', 'f', 'e'}, "what do ya want for nothing?",
                 "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        HmacCase{"Case3", Bytes(20, 0xaa), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        HmacCase{"Case4", Counting(1, 25), std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        HmacCase{"Case5", Bytes(20, 0x0c), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        HmacCase{"Case6KeyLongerThanBlock", Bytes(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
                 "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        HmacCase{"Case7KeyAndDataLongerThanBlock", Bytes(80, 0xaa),
                 "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
                 "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        // Made with python3: hmac.new(bytes(range(64)), b'Exactly one block of key', 'sha1').hexdigest()
        // (and range(65)): a key of exactly one block is used as it is, one byte more is hashed.
        HmacCase{"KeyOfExactlyOneBlock", Counting(0, 64), "Exactly one block of key",
                 "dabd5eee2f1d89cdec24cdff47a1a98a8f22d360"},
        HmacCase{"KeyOneByteOverOneBlock", Counting(0, 65), "Exactly one block of key",
                 "2b4c8dd570ba9d1d5d90d689c81bab2c9467f448"}),
    [](const ::testing::TestParamInfo<HmacCase>& testInfo) { return std::string(testInfo.param.name); });

// A null descriptor is carried through the whole sequence: HmacBegin leaves phashd null, and the
// later calls must then return without calling through it. The 0x5A filler proves that HmacEnd
// leaves the caller's digest alone, so a caller cannot tell this case from the output bytes being
// set.
TEST(HmacSha1, WithoutDescriptorDoesNothing) {
    THMAC_Context c;
    HmacBegin(c, nullptr, "key", 3);
    EXPECT_EQ(c.phashd, nullptr);
    HmacAppend(c, "data", 4);
    THashDigest mac;
    mac.fill(0x5A);
    HmacEnd(c, mac);
    for (std::uint8_t b : mac) ASSERT_EQ(b, 0x5A);
}

// ---------------------------------------------------------------------------------------------
// PBKDF2-HMAC-SHA1

struct Pbkdf2Case {
    const char* name;
    // Password and salt are std::string, so their lengths are explicit and embedded zero bytes
    // survive, as in the case built from "pass\0word" with length 9.
    std::string password;
    std::string salt;
    std::int32_t iterations;
    // Also fixes how much is derived: the tests ask for half as many bytes as there are hex
    // digits, so 68 digits request 34 bytes.
    const char* derived;
};

std::string Pbkdf2Hex(const Pbkdf2Case& c) {
    // Prefilled so that a byte the derivation failed to write shows up as ee in the hex text.
    Bytes out(std::strlen(c.derived) / 2, 0xEE);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns a string.
    EXPECT_EQ(Pbkdf2Derive(LookupHashById(3), c.password.data(), c.password.size(), c.salt.data(), c.salt.size(),
                           c.iterations, out.data(), out.size()),
              kPbkdf2Ok);
    return ToHex(out);
}

class Pbkdf2KnownAnswer : public ::testing::TestWithParam<Pbkdf2Case> {};

TEST_P(Pbkdf2KnownAnswer, Derives) {
    OnEverySha1Path([] { EXPECT_EQ(Pbkdf2Hex(GetParam()), GetParam().derived); });
}

// Pbkdf2Sha1 takes no descriptor and its result is not a status here, so the output bytes are the
// whole check.
TEST_P(Pbkdf2KnownAnswer, Pbkdf2Sha1GivesTheSameBytes) {
    const Pbkdf2Case& c = GetParam();
    OnEverySha1Path([&c] {
        Bytes out(std::strlen(c.derived) / 2);
        Pbkdf2Sha1(c.password.data(), c.password.size(), c.salt.data(), c.salt.size(), c.iterations, out.data(),
                   out.size());
        EXPECT_EQ(ToHex(out), c.derived);
    });
}

TEST_P(Pbkdf2KnownAnswer, KeyGeneratorGivesTheSameBytes) {
    const Pbkdf2Case& c = GetParam();
    OnEverySha1Path([&c] {
        TPBKDF2 generator(c.password, reinterpret_cast<const std::uint8_t*>(c.salt.data()),
                          static_cast<std::int32_t>(c.salt.size()), c.iterations);
        const std::int32_t cb = static_cast<std::int32_t>(std::strlen(c.derived) / 2);
        EXPECT_EQ(ToHex(generator.GetKeyBytes(cb)), c.derived);
        // Each call derives again from the first block. The generator is not a running stream, so
        // callers that need several keys must ask for all bytes at once and split them.
        EXPECT_EQ(ToHex(generator.GetKeyBytes(cb)), c.derived) << "a second call gives the same bytes";
    });
}

// None of the bytes is zero, so building the string from a plain literal keeps its full length.
// The three constants extend one another and must stay in this order, because each is initialized
// from the one before.
const std::string kBin8 = "\x01\x02\x03\x04\x05\x06\x07\x08";
const std::string kBin12 = kBin8 + "\x09\x0a\x0b\x0c";
const std::string kBin16 = kBin12 + "\x0d\x0e\x0f\x10";

INSTANTIATE_TEST_SUITE_P(
    Rfc6070AndAesSizes, Pbkdf2KnownAnswer,
    ::testing::Values(
        Pbkdf2Case{"OneIteration", "password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        Pbkdf2Case{"TwoIterations", "password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        Pbkdf2Case{"Iterations4096", "password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        Pbkdf2Case{"LongPasswordAndSalt25Bytes", "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt",
                   4096, "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        Pbkdf2Case{"NulBytes16Bytes", std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
                   "56fa6aa75548099dcc37d7f03425e0c3"},
        // The three AES sizes (K/2 salt, 1000 iterations, 2K+2 bytes), made with python3:
        // hashlib.pbkdf2_hmac('sha1', b'SECRET', bytes(range(1, n + 1)), 1000, L).hex()
        // for (n, L) = (8, 34), (12, 50), (16, 66).
        Pbkdf2Case{"Aes128Derivation34Bytes", "SECRET", kBin8, 1000,
                   "d8ea2df85802563f1b640fe83335589f57c96b6babca5366e8da463e8b6b9ba317bb"},
        Pbkdf2Case{
            "Aes192Derivation50Bytes", "SECRET", kBin12, 1000,
            "cc4811bef27e5bdbadc34bee212c40603b5a368ae2c71d5bccff51fbd8df29ae087c3fc38cb60c9eb7389d5618d07d2e1ff0"},
        Pbkdf2Case{
            "Aes256Derivation66Bytes", "SECRET", kBin16, 1000,
            "d024290d7d08be93334bfdf8e6697c470a6597bd244082e3098fcf9d107fb7c0f2e9b2f1428b9348f1ccf58bde320cce4e5c3c06afa8db9c83c967e09a0fb8f6c546"}),
    [](const ::testing::TestParamInfo<Pbkdf2Case>& testInfo) { return std::string(testInfo.param.name); });

// RFC 6070's 16,777,216-iteration vector: minutes of work, so run on request only
// (--gtest_also_run_disabled_tests).
TEST(Pbkdf2, DISABLED_SixteenMillionIterations) {
    // The name is left empty because Pbkdf2Hex does not read it; it matters just for parameterized
    // tests.
    EXPECT_EQ(Pbkdf2Hex({"", "password", "salt", 16777216, "ee8b5fbd5898576167fd25b99fd19a2286c8d528"}),
              "ee8b5fbd5898576167fd25b99fd19a2286c8d528");
}

// PBKDF2 makes 20-byte blocks and cuts the last one, so a shorter request is a prefix of a longer
// one: 34 = 20 + 14. The requested length must not influence the bytes themselves.
TEST(Pbkdf2, ThirtyFourBytesAreBlockOneAndFourteenBytesOfBlockTwo) {
    Bytes b34(34), b40(40), b20(20);
    Pbkdf2Sha1("pw", 2, "salt", 4, 3, b34.data(), 34);
    Pbkdf2Sha1("pw", 2, "salt", 4, 3, b40.data(), 40);
    Pbkdf2Sha1("pw", 2, "salt", 4, 3, b20.data(), 20);
    EXPECT_EQ(Bytes(b34.begin(), b34.begin() + 20), b20);
    EXPECT_EQ(b34, Bytes(b40.begin(), b40.begin() + 34));
}

TEST(Pbkdf2, FirstBlockCounterIsBigEndianOne) {
    // With one iteration block 1 is HMAC(password, salt || 00 00 00 01).
    THMAC_Context c;
    THashDigest mac{};
    HmacBegin(c, Sha1Descriptor(), "pw", 2);
    // The length 8 is given by hand, since the counter's zero bytes would end a C string after
    // "salt".
    HmacAppend(c, "salt\x00\x00\x00\x01", 8);
    HmacEnd(c, mac);
    Bytes out(20);
    Pbkdf2Sha1("pw", 2, "salt", 4, 1, out.data(), out.size());
    EXPECT_EQ(ToHex(out), ToHex(mac.data(), 20));
}

// A count below one is not reported as an error: the call returns kPbkdf2Ok and overwrites the
// buffer with zeros. The caller has to check the count itself, or it ends up with an all-zero key.
TEST(Pbkdf2, ZeroOrNegativeIterationsYieldZeroBytes) {
    for (std::int32_t iterations : {0, -5}) {
        Bytes out(34, 0xEE);
        ASSERT_EQ(Pbkdf2Derive(Sha1Descriptor(), "pw", 2, "salt", 4, iterations, out.data(), out.size()), kPbkdf2Ok);
        EXPECT_EQ(out, Bytes(34, 0));
    }
}

TEST(Pbkdf2, ErrorCodesLeaveTheOutputAlone) {
    Bytes out(20, 0xEE);
    EXPECT_EQ(Pbkdf2Derive(nullptr, "pw", 2, "salt", 4, 1, out.data(), out.size()), kPbkdf2NoDescriptor);
    // A copy is changed because the built-in descriptor is shared by the other tests.
    THashDesc noDigest = *Sha1Descriptor();
    noDigest.HDigestlen = 0;
    EXPECT_EQ(Pbkdf2Derive(&noDigest, "pw", 2, "salt", 4, 1, out.data(), out.size()), kPbkdf2NoDigestLength);
    // One check serves both failed calls, as they were given the same buffer.
    EXPECT_EQ(out, Bytes(20, 0xEE));
}

TEST(Pbkdf2, SideBySideSha1ChainsEqualTheGenericPath) {
    // The built-in SHA-1 descriptor takes the chains-side-by-side path (SSE2 lanes, or SHA-NI where
    // the processor has it); an identical copy of the descriptor is not recognised and takes the
    // generic one.
    OnEverySha1Path([] {
        const THashDesc copy = *Sha1Descriptor();
        // Declared inside the lambda, so the sequence restarts for each SHA-1 path and all of them
        // see the same passwords and salts.
        std::uint32_t seed = 5;
        auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        // Lengths around the 20-byte block, and counts of blocks that do and do not fill a group
        // of parallel chains: 60 bytes are three blocks, 66 and 80 are four, 81 and 100 are five,
        // and 161 are nine with a single byte taken from the last.
        for (std::size_t length : {1u, 19u, 20u, 21u, 40u, 60u, 66u, 80u, 81u, 100u, 161u}) {
            for (std::int32_t iterations : {1, 2, 3, 17, 1000}) {
                // Passwords of 0 to 89 bytes fall on both sides of the 64-byte block, so keys used
                // as they are and keys hashed first both occur. Salts have 0 to 39 bytes, and
                // either may be empty.
                std::string password(next() % 90, '\0'), salt(next() % 40, '\0');
                for (char& c : password) c = static_cast<char>(next() >> 24);
                for (char& c : salt) c = static_cast<char>(next() >> 24);
                Bytes fast(length), generic(length);
                Pbkdf2Derive(Sha1Descriptor(), password.data(), password.size(), salt.data(), salt.size(), iterations,
                             fast.data(), length);
                Pbkdf2Derive(&copy, password.data(), password.size(), salt.data(), salt.size(), iterations,
                             generic.data(), length);
                ASSERT_EQ(ToHex(fast), ToHex(generic)) << length << " bytes, " << iterations << " iterations";
            }
        }
    });
}

// ---------------------------------------------------------------------------------------------
// TPBKDF2

TEST(KeyGenerator, KeepsACopyOfTheSalt) {
    std::uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    TPBKDF2 generator("pw", salt, 8, 1000);
    salt[0] = 99;  // the caller's buffer is not referenced
    EXPECT_EQ(generator.GetSaltValue(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(generator.SaltLength(), 8);
    EXPECT_EQ(generator.IterationNumber(), 1000);
    // A request for zero or fewer bytes gives an empty result, not an error.
    EXPECT_TRUE(generator.GetKeyBytes(0).empty());
    EXPECT_TRUE(generator.GetKeyBytes(-3).empty());
}

TEST(KeyGenerator, RandomSaltsHaveTheirSizeDifferAndNeverHoldFF) {
    TPBKDF2 first("pw", 16, 1000), second("pw", 16, 1000);
    EXPECT_EQ(first.GetSaltValue().size(), 16u);
    // Two independent 16-byte salts coincide with negligible probability, so equality would mean
    // that the random source repeats itself. Different salts must then lead to different keys for
    // the same password.
    EXPECT_NE(first.GetSaltValue(), second.GetSaltValue());
    EXPECT_NE(first.GetKeyBytes(34), second.GetKeyBytes(34));
    // 32,000 salt bytes: an 0xFF among uniformly drawn bytes would be all but certain.
    std::size_t seen[256] = {};
    // 2000 salts of 16 bytes give about 125 hits for each possible value, so the checks on 0xFE
    // and 0x00 cannot realistically fail by chance. They show that the range excludes 0xFF alone
    // at its ends.
    for (int i = 0; i < 2000; ++i)
        for (std::uint8_t b : TPBKDF2("pw", 16, 1).GetSaltValue()) ++seen[b];
    EXPECT_EQ(seen[0xFF], 0u);
    EXPECT_GT(seen[0xFE], 0u);
    EXPECT_GT(seen[0x00], 0u);
    EXPECT_TRUE(TPBKDF2("pw", 0, 1).GetSaltValue().empty());
}

// Passwords beyond 32,768 bytes are derived from in full (HMAC hashes a key longer than a block),
// so they neither overrun anything nor get cut. Made with python3:
// hashlib.pbkdf2_hmac('sha1', bytes((i*7+1) & 0xff for i in range(n)), b'saltsalt', 1000, 34).hex()
struct LongPasswordCase {
    const char* name;
    std::size_t length;
    const char* derived;
};

class KeyGeneratorLongPassword : public ::testing::TestWithParam<LongPasswordCase> {};

TEST_P(KeyGeneratorLongPassword, DerivesFromTheWholePassword) {
    std::string password(GetParam().length, '\0');
    // 7 is odd, so the pattern runs through all 256 byte values before repeating, zero included.
    // It starts 1, 8, 15.
    for (std::size_t i = 0; i < password.size(); ++i) password[i] = static_cast<char>((i * 7 + 1) & 0xFF);
    const std::uint8_t salt[] = {'s', 'a', 'l', 't', 's', 'a', 'l', 't'};
    TPBKDF2 generator(password, salt, 8, 1000);
    const Bytes key = generator.GetKeyBytes(34);
    EXPECT_EQ(ToHex(key), GetParam().derived);
    // The same as deriving from the password's SHA-1, which is what HMAC keys with.
    const THashDigest digest = HashAll(Sha1Descriptor(), password.data(), static_cast<std::uint32_t>(password.size()));
    Bytes viaDigest(34);
    // The 20-byte digest is shorter than a block and is used as the key unchanged, so both
    // derivations run on the same HMAC key. A password cut short anywhere would have another
    // digest and break the equality.
    Pbkdf2Sha1(digest.data(), 20, salt, 8, 1000, viaDigest.data(), viaDigest.size());
    EXPECT_EQ(key, viaDigest);
}

// 70000 does not fit in 16 bits: a length truncated to that width would become 4464, and the
// derived key would differ from the expected one.
INSTANTIATE_TEST_SUITE_P(
    BeyondTheWorkArea, KeyGeneratorLongPassword,
    ::testing::Values(LongPasswordCase{"Bytes40000", 40000,
                                       "810aac18b98754d67b9d153338e6243c484d1413c3adf2a4f99ddf0f24cea7307625"},
                      LongPasswordCase{"Bytes70000Beyond16Bits", 70000,
                                       "e6b98927edc7d7a331d924e1a4ea754e5bc3c5ebd911b08664ef65a42f8ec7a35619"}),
    [](const ::testing::TestParamInfo<LongPasswordCase>& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace folio
