// The block-cipher framework and Rijndael: FIPS-197 known answers, NIST SP 800-38A chaining
// vectors, the counter mode as the AES entries use it (checked against OpenSSL's AES in ECB over
// our counter blocks), the key replacement of InitKey, key-size rules, errors, and the agreement of
// the table code with AES-NI.
#include "crypto/ZACipher.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/crypto/TestSupport.h"
#include "tests/support/SharedFixtures.h"

namespace folio {
namespace {

using testing::Bytes;
using testing::FromHex;
using testing::ToHex;

// Selects the implementation under test. It is both the argument of UsePath and the parameter of
// the RijndaelPath suite, whose tests run once for each value.
enum class Path { Table, Hardware };

// Makes ciphers created within its scope use one implementation.
class UsePath {
public:
    // The switch is static, so it applies to the cipher class and not to one object. The guard
    // must therefore exist before the cipher is created.
    explicit UsePath(Path p) { TCipher_Rijndael::SetHardwareAllowed(p == Path::Hardware); }
    // Sets the switch to true instead of restoring an earlier value, so guards must not be nested:
    // the end of an inner one would allow hardware while the outer one still lives.
    ~UsePath() { TCipher_Rijndael::SetHardwareAllowed(true); }
};

// A cipher keyed through Init (no key replacement), for block-level checks.
std::unique_ptr<TCipher_Rijndael> CipherFor(const Bytes& key, const std::uint8_t* iv = nullptr) {
    // A null key with length 0 builds an unkeyed cipher, and Init then sets the key. The caller's
    // key stays as it was, while the constructor that takes a key rewrites it in place.
    auto c = std::make_unique<TCipher_Rijndael>(nullptr, 0);
    c->Init(key.data(), static_cast<std::int32_t>(key.size()), iv);
    return c;
}

// Works on its own copy of the block with a new cipher for each call, so no chain state passes
// between calls. Other tests build their expected bytes from this single-block result.
Bytes EncryptBlock(const Bytes& key, Bytes block) {
    CipherFor(key)->EncodeBlock(block.data());
    return block;
}

// Holds a UsePath guard from SetUp to TearDown, so ciphers made in a test body use the
// implementation named by the parameter.
class RijndaelPath : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running. It also returns before the guard is
        // made, so use_ stays null and the reset in TearDown does nothing.
        if (GetParam() == Path::Hardware && !TCipher_Rijndael::HardwareAvailable())
            GTEST_SKIP() << "no AES-NI on this processor";
        use_ = std::make_unique<UsePath>(GetParam());
    }
    // Destroying the guard allows hardware again, so a table-code run does not affect the tests
    // that follow it.
    void TearDown() override { use_.reset(); }
    std::unique_ptr<UsePath> use_;
};

// ---------------------------------------------------------------------------------------------
// Known answers

struct Fips197Case {
    const char* name;
    // Key, plain and cipher are hex text. The last two are compared directly with the output of
    // ToHex, so they have to stay in lower case.
    const char* key;
    const char* plain;
    const char* cipher;
    // AES uses the number of 32-bit key words plus 6: 4 + 6 = 10 for 16 bytes, 6 + 6 = 12 for 24
    // bytes and 8 + 6 = 14 for 32 bytes.
    int rounds;
};

const Fips197Case kFips197[] = {
    {"AppendixB", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32", 10},
    {"AppendixC1Aes128", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
    {"AppendixC2Aes192", "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
    {"AppendixC3Aes256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089", 14},
};

TEST_P(RijndaelPath, Fips197KnownAnswers) {
    for (const Fips197Case& c : kFips197) {
        SCOPED_TRACE(c.name);
        auto cipher = CipherFor(FromHex(c.key));
        // Proves that the requested implementation is really in use. Without this, both instances
        // of the suite could run the same code and still pass.
        EXPECT_EQ(cipher->UsesHardware(), GetParam() == Path::Hardware);
        EXPECT_EQ(cipher->Rounds(), c.rounds);
        Bytes block = FromHex(c.plain);
        cipher->EncodeBlock(block.data());
        EXPECT_EQ(ToHex(block), c.cipher);
        // Decodes the same buffer in place, so it starts from the ciphertext just checked and must
        // bring back the plain text.
        cipher->DecodeBlock(block.data());
        EXPECT_EQ(ToHex(block), c.plain);
    }
}

TEST_P(RijndaelPath, Sp80038aCbcAndCfb8Vectors) {
    // NIST SP 800-38A F.2.1 (CBC-AES128.Encrypt, block 1) and F.3.7 (CFB8-AES128.Encrypt).
    const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
    auto cbc = CipherFor(key, iv.data());
    // For the first CBC block the cipher input is the plain text XORed with the initial vector, so
    // this checks the given vector as well as the key.
    cbc->SetMode(TCipherMode::cmCBC);
    Bytes block = FromHex("6bc1bee22e409f96e93d7e117393172a");
    cbc->EncodeBuffer(block.data(), block.data(), 16);
    EXPECT_EQ(ToHex(block), "7649abac8119b246cee98e9b12e9197d");

    auto cfb = CipherFor(key, iv.data());
    cfb->SetMode(TCipherMode::cmCFB);
    // 18 bytes are not a whole number of blocks. CFB8 works byte by byte, so the output has the
    // same length, and the last two bytes depend on a feedback made wholly of earlier ciphertext.
    Bytes data = FromHex("6bc1bee22e409f96e93d7e117393172aae2d");
    cfb->EncodeBuffer(data.data(), data.data(), static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(ToHex(data), "3b79424c9c0dd436bace9e0ed4586a4f32b9");
}

// ---------------------------------------------------------------------------------------------
// Counter mode

Bytes CounterBlock(std::uint64_t value) {
    Bytes b(16, 0);
    // Writes the counter with its lowest byte first into bytes 0 to 7 and leaves bytes 8 to 15
    // zero. For example, 256 gives 00 01 00 ... and 257 gives 01 01 00 ....
    for (int i = 0; i < 8; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    return b;
}

std::unique_ptr<TCipher_Rijndael> CtrCipher(const Bytes& key) {
    // The constructor replaces the key it is given, so it gets a copy. The tests still need the
    // original key to compute the expected keystream with EncryptBlock.
    Bytes k = key;
    auto c = std::make_unique<TCipher_Rijndael>(&k, static_cast<std::uint16_t>(k.size()));
    c->SetMode(TCipherMode::cmCTR);
    return c;
}

TEST_P(RijndaelPath, CounterModeOverNothingChangesNothing) {
    auto c = CtrCipher(FromHex("000102030405060708090a0b0c0d0e0f"));
    Bytes data = {1, 2, 3};
    c->EncodeBuffer(data.data(), data.data(), 0);
    EXPECT_EQ(data, (Bytes{1, 2, 3}));
    EXPECT_EQ(c->CtrNonce(), Bytes(16, 0));
    // Position 16 means that no keystream byte is left in the current block. A new cipher starts
    // in this state, so its first byte raises the counter to 1 and encrypts it.
    EXPECT_EQ(c->CtrPosition(), 16);
}

// Follows the counter and the position across calls that do not end on block borders: 17 bytes use
// block 1 and one byte of block 2, 15 bytes use up block 2, and one more byte opens block 3.
TEST_P(RijndaelPath, CounterMode17Then15ThenOneBytes) {
    const Bytes key = FromHex("000102030405060708090a0b0c0d0e0f1011121314151617");
    const Bytes k1 = EncryptBlock(key, CounterBlock(1)), k2 = EncryptBlock(key, CounterBlock(2)),
                k3 = EncryptBlock(key, CounterBlock(3));
    auto c = CtrCipher(key);

    // Coding zeros makes the output equal to the keystream, because counter mode XORs the
    // keystream into the data.
    Bytes first(17, 0);
    c->EncodeBuffer(first.data(), first.data(), 17);
    Bytes expected(k1);
    expected.push_back(k2[0]);
    EXPECT_EQ(first, expected) << "counter values 1 and 2";
    EXPECT_EQ(c->CtrNonce(), CounterBlock(2));
    EXPECT_EQ(c->CtrPosition(), 1);

    Bytes second(15, 0);
    // Starts at position 1 and takes bytes 1 to 15 of block 2, so the counter must not move.
    c->EncodeBuffer(second.data(), second.data(), 15);
    EXPECT_EQ(second, Bytes(k2.begin() + 1, k2.end())) << "the rest of block 2";
    EXPECT_EQ(c->CtrNonce(), CounterBlock(2)) << "no new encryption for the rest of a block";
    // The position stays at 16 after the last byte instead of wrapping to 0. The next counter
    // value is encrypted when another byte is needed, not before.
    EXPECT_EQ(c->CtrPosition(), 16);

    std::uint8_t next = 0;
    c->EncodeBuffer(&next, &next, 1);
    EXPECT_EQ(next, k3[0]) << "counter value 3";
    EXPECT_EQ(c->CtrNonce(), CounterBlock(3));
}

TEST_P(RijndaelPath, CounterCarriesIntoByteOneAndLeavesTheUpperHalfZero) {
    const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    auto c = CtrCipher(key);
    // The counter starts at 1, so 257 blocks end with the value 257. That is just past 256, the
    // first value that does not fit in byte 0.
    Bytes data(257 * 16, 0);
    c->EncodeBuffer(data.data(), data.data(), static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(c->CtrNonce(), CounterBlock(257));
    EXPECT_EQ(Bytes(data.end() - 16, data.end()), EncryptBlock(key, CounterBlock(257)));
    // The block at index 255 uses counter value 256, where byte 0 has wrapped to 0 and byte 1 has
    // become 1. This is the block that would differ if the carry were lost.
    EXPECT_EQ(Bytes(data.begin() + 255 * 16, data.begin() + 256 * 16), EncryptBlock(key, CounterBlock(256)));
}

TEST_P(RijndaelPath, CounterModeDecodesWhatItEncodesInAnyPieces) {
    const Bytes key = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const Bytes plain = testing::SampleText(5000, 4);
    Bytes whole = plain;
    CtrCipher(key)->EncodeBuffer(whole.data(), whole.data(), static_cast<std::int32_t>(whole.size()));
    auto c = CtrCipher(key);
    Bytes pieces = plain;
    std::size_t pos = 0;
    // The sizes run 1, 8, 15, 22 and so on up to 64, then go on from 64 % 61 + 7 = 10. The pieces
    // thus fall below and above the block size and start at many different positions within a
    // block.
    for (std::size_t piece = 1; pos < pieces.size(); piece = piece % 61 + 7) {
        // The last piece is cut to the bytes that remain, so the loop ends exactly at the end of
        // the buffer.
        const std::size_t n = std::min(piece, pieces.size() - pos);
        c->EncodeBuffer(pieces.data() + pos, pieces.data() + pos, static_cast<std::int32_t>(n));
        pos += n;
    }
    EXPECT_EQ(pieces, whole);
    // Decoding needs a new cipher, because the counter of the one that encoded has already moved
    // on. This call also uses separate source and target buffers.
    auto d = CtrCipher(key);
    Bytes back(whole.size());
    d->DecodeBuffer(whole.data(), back.data(), static_cast<std::int32_t>(whole.size()));
    EXPECT_EQ(back, plain);
}

// The keystream against OpenSSL: our counter blocks 1 .. n encrypted by `openssl enc -aes-*-ecb`,
// once per run for each key (tests/support/SharedFixtures.h).
TEST_P(RijndaelPath, CounterKeystreamMatchesOpenSslOverOurCounterBlocks) {
#ifndef _WIN32
    // Without the openssl command the test is skipped and does not fail. The probe is left out on
    // Windows, as its redirection is written for a POSIX shell.
    if (testing::RunCommand("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl not installed";
#endif
    testing::SharedFixtures store{"openssl-keystreams"};
    for (const char* keyHex : {"000102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f1011121314151617",
                               "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"}) {
        const Bytes key = FromHex(keyHex);
        const std::size_t blocks = 300;
        // The key size in bits is part of the name, so each of the three keys has its own files:
        // aes-128, aes-192 and aes-256.
        const std::string name = "aes-" + std::to_string(key.size() * 8);
        store.MakeWithHostTools(name, [&] {
            Bytes counters;
            // Starts at 1 and not 0, because the cipher raises its counter before it encrypts the
            // first block.
            for (std::uint64_t i = 1; i <= blocks; ++i) {
                const Bytes b = CounterBlock(i);
                counters.insert(counters.end(), b.begin(), b.end());
            }
            testing::WriteFileBytes(store.File(name + ".ctr"), counters);
            // The input is 300 whole blocks, or 4800 bytes. The -nopad option keeps openssl from
            // adding a padding block, so the output has the same length.
            testing::RunOrThrow("openssl enc -aes-" + std::to_string(key.size() * 8) + "-ecb -nopad -K " +
                                std::string(keyHex) + " -in " + testing::Quote(store.File(name + ".ctr")) + " -out " +
                                testing::Quote(store.File(name)));
        });
        const Bytes keystream = testing::ReadFileBytes(store.File(name));
        // 4795 bytes, five short of 300 blocks, so the run ends inside a block. The comparison
        // then covers just that many bytes of the reference keystream.
        Bytes zeros(blocks * 16 - 5, 0);
        CtrCipher(key)->EncodeBuffer(zeros.data(), zeros.data(), static_cast<std::int32_t>(zeros.size()));
        EXPECT_EQ(zeros, Bytes(keystream.begin(), keystream.begin() + static_cast<std::ptrdiff_t>(zeros.size())))
            << keyHex;
    }
}

// ---------------------------------------------------------------------------------------------
// Key setup

TEST_P(RijndaelPath, CreateReplacesTheKeyByItsCtsCoding) {
    const Bytes plainKey = FromHex("000102030405060708090a0b0c0d0e0f1011121314151617");
    Bytes key = plainKey;
    const std::uint8_t* oldBuffer = key.data();
    TCipher_Rijndael cipher(&key, 24);
    EXPECT_NE(key.data(), oldBuffer) << "a new buffer";
    ASSERT_EQ(key.size(), 24u);

    // Initial vector: AES of sixteen 0xFF bytes. One full block, then an 8-byte partial block.
    Bytes f = EncryptBlock(plainKey, Bytes(16, 0xFF));
    EXPECT_EQ(cipher.Vector(), f);
    Bytes y(16);
    // The first 16 key bytes are XORed with the vector and then encrypted, which gives the first
    // 16 bytes of the coded key.
    for (int i = 0; i < 16; ++i) y[i] = plainKey[i] ^ f[i];
    y = EncryptBlock(plainKey, y);
    // The next feedback is the old one XORed with the new ciphertext block, where plain CBC would
    // take the ciphertext alone.
    for (int i = 0; i < 16; ++i) f[i] ^= y[i];
    const Bytes s = EncryptBlock(plainKey, f);
    Bytes expected(y);
    // The last 8 bytes are XORed with the encrypted feedback, so the tail needs no padding and the
    // coded key keeps its length: 16 + 8 = 24.
    for (int i = 0; i < 8; ++i) expected.push_back(plainKey[16 + i] ^ s[i]);
    EXPECT_EQ(key, expected);
    EXPECT_EQ(cipher.Feedback(), cipher.Vector()) << "Done returned the chain to the initial vector";
    EXPECT_EQ(cipher.Flags(), 3) << "key set and initialised";
    EXPECT_EQ(cipher.Rounds(), 12);
}

// A key is filled up with zeros to the next AES size: 20 bytes become 24 with 12 rounds, and 5
// bytes become 16 with 10 rounds. A short key therefore acts the same as that key with the zeros
// written out.
TEST_P(RijndaelPath, ShortKeysArePaddedWithZeros) {
    const Bytes k20 = FromHex("000102030405060708090a0b0c0d0e0f10111213");
    Bytes k24 = k20;
    k24.resize(24, 0);
    auto c20 = CipherFor(k20);
    EXPECT_EQ(c20->Rounds(), 12);
    const Bytes block = FromHex("00112233445566778899aabbccddeeff");
    EXPECT_EQ(EncryptBlock(k20, block), EncryptBlock(k24, block));

    const Bytes k5 = FromHex("0102030405");
    Bytes k16 = k5;
    k16.resize(16, 0);
    EXPECT_EQ(CipherFor(k5)->Rounds(), 10);
    EXPECT_EQ(EncryptBlock(k5, block), EncryptBlock(k16, block));
    // An empty key acts as sixteen zero bytes. The data pointer of an empty buffer may be null, so
    // Init has to accept that together with length 0.
    EXPECT_EQ(CipherFor(Bytes{})->Rounds(), 10);
    EXPECT_EQ(EncryptBlock(Bytes{}, block), EncryptBlock(Bytes(16, 0), block));
}

TEST_P(RijndaelPath, KeysBeyond32BytesAreCut) {
    Bytes k40(40);
    for (int i = 0; i < 40; ++i) k40[i] = static_cast<std::uint8_t>(i);
    // The first 32 bytes alone decide the key schedule, so keys that differ only after byte 31
    // encrypt a block alike.
    const Bytes k32(k40.begin(), k40.begin() + 32);
    const Bytes block = FromHex("00112233445566778899aabbccddeeff");
    EXPECT_EQ(CipherFor(k40)->Rounds(), 14);
    EXPECT_EQ(EncryptBlock(k40, block), EncryptBlock(k32, block));
    // The limit of 32 bytes applies to the schedule and not to the coding of the key buffer, which
    // still returns all 40 bytes.
    Bytes key = k40;
    TCipher_Rijndael cipher(&key, 40);
    EXPECT_EQ(key.size(), 40u) << "the coded key keeps the caller's length";
}

TEST_P(RijndaelPath, GivenInitialVectorIsUsedAsIs) {
    const Bytes iv = FromHex("f0e0d0c0b0a090807060504030201000");
    auto c = CipherFor(FromHex("000102030405060708090a0b0c0d0e0f"), iv.data());
    // A vector passed to Init is not encrypted first, unlike the one that the key constructor
    // derives from sixteen 0xFF bytes. The feedback starts out equal to it.
    EXPECT_EQ(c->Vector(), iv);
    EXPECT_EQ(c->Feedback(), iv);
}

// ---------------------------------------------------------------------------------------------
// Chaining modes

struct ModeCase {
    // Becomes part of the test name, so it must be unique and use only characters that GoogleTest
    // allows there.
    const char* name;
    TCipherMode mode;
};

class ChainingMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ChainingMode, DecodeUndoesEncodeForAnyLength) {
    const Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
    // The lengths lie on and around the block borders: nothing, less than one block, exact
    // multiples, and full blocks with a partial one at the end.
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 48u, 100u}) {
        const Bytes plain = testing::SampleText(length, static_cast<std::uint32_t>(length));
        // Each cipher needs its own copy of the key. With a shared buffer, the second constructor
        // would read the key already replaced by the first and set up a different one.
        Bytes k1 = key, k2 = key;
        TCipher_Rijndael enc(&k1, 16), dec(&k2, 16);
        enc.SetMode(GetParam().mode);
        dec.SetMode(GetParam().mode);
        Bytes data = plain;
        enc.EncodeBuffer(data.data(), data.data(), static_cast<std::int32_t>(data.size()));
        // An empty buffer cannot change, and a very short one might encode to itself by chance, so
        // the check for a difference starts at one full block.
        if (length >= 16) {
            EXPECT_NE(data, plain) << length;
        }
        dec.DecodeBuffer(data.data(), data.data(), static_cast<std::int32_t>(data.size()));
        EXPECT_EQ(data, plain) << length;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ChainingMode,
                         ::testing::Values(ModeCase{"Cts", TCipherMode::cmCTS}, ModeCase{"Cbc", TCipherMode::cmCBC},
                                           ModeCase{"Cfb8", TCipherMode::cmCFB}, ModeCase{"Ofb8", TCipherMode::cmOFB},
                                           ModeCase{"Ctr", TCipherMode::cmCTR}, ModeCase{"Ecb", TCipherMode::cmECB}),
                         [](const ::testing::TestParamInfo<ModeCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

TEST(ChainingModes, MacModesLeaveTheDataAndAdvanceTheFeedback) {
    for (TCipherMode mode : {TCipherMode::cmCTSMAC, TCipherMode::cmCBCMAC, TCipherMode::cmCFBMAC}) {
        Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
        TCipher_Rijndael cipher(&key, 16);
        cipher.SetMode(mode);
        // 40 bytes are two full blocks and a partial one of 8 bytes, so the partial step of each
        // MAC mode must leave the data alone as well.
        const Bytes plain = testing::SampleText(40);
        Bytes data = plain;
        const Bytes before = cipher.Feedback();
        cipher.EncodeBuffer(data.data(), data.data(), 40);
        EXPECT_EQ(data, plain);
        EXPECT_NE(cipher.Feedback(), before);
    }
}

TEST(ChainingModes, DoneReturnsTheChainToTheInitialVector) {
    Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
    TCipher_Rijndael cipher(&key, 16);
    const Bytes plain = testing::SampleText(37);
    Bytes a = plain, b = plain;
    cipher.EncodeBuffer(a.data(), a.data(), 37);
    EXPECT_NE(cipher.Feedback(), cipher.Vector());
    // Without this call the second message would continue the chain of the first, and equal plain
    // text would give different ciphertext.
    cipher.Done();
    EXPECT_EQ(cipher.Feedback(), cipher.Vector());
    cipher.EncodeBuffer(b.data(), b.data(), 37);
    EXPECT_EQ(a, b);
}

// ---------------------------------------------------------------------------------------------
// Errors and class operations

TEST(CipherErrors, CodingWithoutAKeyRaisesErrorCode3) {
    TCipher_Rijndael cipher(nullptr, 0);
    std::uint8_t data[4] = {};
    try {
        cipher.EncodeBuffer(data, data, 4);
        // Reached if EncodeBuffer does not throw. FAIL records the failure and returns from the
        // test; it throws nothing that the handler below would take for the expected error.
        FAIL() << "no exception";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode, 3);
        EXPECT_EQ(e.Message(), u"TCipher_Rijndael is not initialized call Init() or InitKey() before.");
    }
    EXPECT_THROW(cipher.DecodeBuffer(data, data, 4), ECipherException);
}

TEST(CipherErrors, ProtectClearsTheFlagsAndTheCounter) {
    auto c = CtrCipher(FromHex("000102030405060708090a0b0c0d0e0f"));
    // 20 bytes use all of block 1 and 4 bytes of block 2, which gives the position 4 checked after
    // Protect.
    Bytes data(20, 0);
    c->EncodeBuffer(data.data(), data.data(), 20);
    c->Protect();
    EXPECT_EQ(c->Flags(), 0);
    EXPECT_EQ(c->CtrNonce(), Bytes(16, 0));
    EXPECT_EQ(c->Vector(), Bytes(16, 0xFF));
    EXPECT_EQ(c->CtrPosition(), 4) << "the position is kept";
    // With the flags cleared the cipher counts as unkeyed, so it refuses even one byte, although
    // the position still points inside a block.
    EXPECT_THROW(c->EncodeBuffer(data.data(), data.data(), 1), ECipherException);
}

TEST(CipherErrors, GenericCipherHasNoKeySchedule) {
    Bytes key = {1, 2, 3};
    // The base class can be built without a key but not with one, as setting a key needs a
    // schedule from a derived class. Its block size is 0.
    EXPECT_THROW(TCipher(&key, 3), ECipherException);
    TCipher unkeyed(nullptr, 0);
    EXPECT_EQ(unkeyed.BufSize(), 0);
    std::uint8_t b = 0;
    EXPECT_THROW(unkeyed.EncodeBuffer(&b, &b, 1), ECipherException);
}

TEST(CipherErrors, ShortKeyBufferIsRefused) {
    Bytes key(8, 1);
    // The buffer holds 8 bytes but the length argument says 16. The constructor must reject this
    // before it reads past the end of the key.
    EXPECT_THROW(TCipher_Rijndael(&key, 16), EArgumentError);
}

TEST(CipherClass, SizesAndTestVectors) {
    EXPECT_EQ(TCipher_Rijndael::GetSizes().BufSize, 16);
    EXPECT_EQ(TCipher_Rijndael::GetSizes().KeySize, 32);
    EXPECT_EQ(TCipher_Rijndael::GetSizes().UserSize, 480);
    EXPECT_EQ(TCipher::GetSizes().BufSize, 0);
    try {
        TCipher_Rijndael::GetTestVector();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Not implemented 20");
    }
    try {
        TCipher::GetTestVector();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Not implemented 14");
    }
}

TEST(CipherProtection, CodeBufferEncodesThenEndsTheAction) {
    Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
    TCipher_Rijndael cipher(&key, 16);
    Bytes a = testing::SampleText(40), b = a;
    cipher.CodeBuffer(a.data(), 40, TPAction::paEncode);
    EXPECT_EQ(cipher.Feedback(), cipher.Vector()) << "EndAction ran Done";
    cipher.EncodeBuffer(b.data(), b.data(), 40);
    EXPECT_EQ(a, b);
    // EncodeBuffer, unlike CodeBuffer, leaves the chain advanced. Decoding has to begin at the
    // initial vector, so the chain is reset first.
    cipher.Done();
    cipher.CodeBuffer(a.data(), 40, TPAction::paDecode);
    EXPECT_EQ(a, testing::SampleText(40));
}

// ---------------------------------------------------------------------------------------------
// Table code and AES-NI agree

TEST(RijndaelImplementations, TableCodeAndAesNiGiveTheSameBytes) {
    if (!TCipher_Rijndael::HardwareAvailable()) GTEST_SKIP() << "no AES-NI on this processor";
    // The fixed seed makes every run use the same keys and data, so a reported key length and
    // trial can be reproduced.
    std::mt19937 gen(42);
    for (std::size_t keyLength : {16u, 20u, 24u, 32u}) {
        for (int trial = 0; trial < 20; ++trial) {
            Bytes key(keyLength);
            for (auto& k : key) k = static_cast<std::uint8_t>(gen());
            // The lengths run from 1000 to 1703 bytes. As 37 leaves 5 when divided by 16, the 20
            // trials reach every possible size of the last partial block.
            Bytes data(1000 + static_cast<std::size_t>(trial) * 37);
            for (auto& d : data) d = static_cast<std::uint8_t>(gen());
            Bytes results[2];
            for (int path = 0; path < 2; ++path) {
                // Made before the cipher and destroyed at the end of each pass, so the two passes
                // do not influence each other.
                UsePath use(path ? Path::Hardware : Path::Table);
                auto c = CipherFor(key);
                // Stops the test if the wrong implementation is in use, since comparing one with
                // itself would always succeed.
                ASSERT_EQ(c->UsesHardware(), path == 1);
                Bytes block(data.begin(), data.begin() + 16);
                c->EncodeBlock(block.data());
                Bytes back = block;
                c->DecodeBlock(back.data());
                ASSERT_EQ(back, Bytes(data.begin(), data.begin() + 16));
                Bytes ctr = data;
                c->SetMode(TCipherMode::cmCTR);
                c->EncodeBuffer(ctr.data(), ctr.data(), static_cast<std::int32_t>(ctr.size()));
                Bytes cts = data;
                // The same cipher goes on from counter mode to CTS without Done, so any chain
                // state left behind is the same in both passes only if the implementations agree
                // on it too.
                c->SetMode(TCipherMode::cmCTS);
                c->EncodeBuffer(cts.data(), cts.data(), static_cast<std::int32_t>(cts.size()));
                // Joins the single block, the counter-mode output and the CTS output into one
                // buffer, so a single comparison covers all three.
                results[path] = block;
                results[path].insert(results[path].end(), ctr.begin(), ctr.end());
                results[path].insert(results[path].end(), cts.begin(), cts.end());
            }
            ASSERT_EQ(results[0], results[1]) << "key length " << keyLength << " trial " << trial;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, RijndaelPath, ::testing::Values(Path::Table, Path::Hardware),
                         [](const ::testing::TestParamInfo<Path>& testInfo) {
                             // Names the instances, so that a failure shows the implementation, as
                             // in Paths/RijndaelPath.Fips197KnownAnswers/TableCode.
                             return std::string(testInfo.param == Path::Table ? "TableCode" : "AesNi");
                         });

}  // namespace
}  // namespace folio
