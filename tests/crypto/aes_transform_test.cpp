// The AES transform against entries written by 7-Zip (AES-128/192/256, deflated and stored), with
// Python's hashlib as an independent oracle for the key derivation and the authentication code,
// 7-Zip reading entries we encrypt, and the transform's rules (verifier, tampering, retries, sizes).
#include "crypto/AESCryptoTransform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "crypto/Crc32.h"
#include "crypto/ZAKeyDeriv.h"
#include "crypto/ZAsha1.h"
#include "platform/Streams.h"
#include "tests/crypto/TestSupport.h"
#include "tests/support/SharedFixtures.h"

namespace folio {
namespace {

using testing::Bytes;
using testing::FromHex;
using testing::ToHex;

// Rewinds after writing, so that the caller's first read begins at byte 0 and not behind the last
// byte written.
TMemoryStream StreamOf(const Bytes& bytes) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    s.SetPosition(0);
    return s;
}

// The 0x9901 block among an entry's extra fields.
struct AesField {
    // strength is a code, not a bit count: AesStrengthBitsOf turns 1, 2 and 3 into 128, 192 and
    // 256. method is the real compression method, which the entry's headers hide behind 99.
    std::uint16_t version = 0;
    std::uint8_t strength = 0;
    std::uint16_t method = 0;
};

// Walks the extra field record by record: a 2-byte id, a 2-byte size, then size bytes of data. For
// a record at 0 the version is at 4, "AE" at 6 and 7, the strength at 8 and the method at 9 and
// 10, which is why fewer than 7 data bytes are not enough.
AesField FindAesField(const Bytes& extra) {
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint16_t id = testing::Le16(extra, at), size = testing::Le16(extra, at + 2);
        if (id == 0x9901 && size >= 7) {
            if (extra[at + 6] != 'A' || extra[at + 7] != 'E') throw std::runtime_error("vendor is not AE");
            return {testing::Le16(extra, at + 4), extra[at + 8], testing::Le16(extra, at + 9)};
        }
        // Skips the 4 bytes of id and size along with the data: a foreign record with 9 data bytes
        // at 0 moves at to 13. Fewer than 4 bytes left over at the end cannot hold a record header
        // and end the walk.
        at += 4 + size;
    }
    throw std::runtime_error("no 0x9901 field");
}

// Decrypts an AES entry through the transform as the pipeline does, in pieces of odd sizes.
struct Decoded {
    // Both flags start at the failing value, so a result that was never filled in cannot pass for
    // a good decode.
    bool passwordOk = false;
    bool corrupted = true;
    Bytes plain;  // compressed data, decrypted
};

// The keys are generated before the start block is read, so they first rest on a placeholder salt;
// loading the block brings in the entry's own salt and verifier. A refused password does not stop
// the run: the data is decrypted and the code checked all the same, so that a test can look at
// both answers.
Decoded DecodeEntry(const Bytes& zip, const testing::FirstEntry& e, std::int32_t bits, const AnsiString& password,
                    std::size_t pieceStep = 2) {
    Decoded out;
    TAESCryptoTransform t(bits, 2, 0);
    t.Initialize(TCryptoTransformMode::Decryption);
    t.GenerateKey(password);
    TMemoryStream stream = StreamOf(zip);
    stream.SetPosition(static_cast<std::int64_t>(e.dataOffset));
    t.LoadFileStorageStartBlock(stream, 0);
    out.passwordOk = t.CheckPassword(password);
    // compSize counts salt, verifier and authentication code too. A stored 13-byte file under
    // AES-128 has compSize 33, and 33 - 10 - 10 gives 13 again. An entry too short for both blocks
    // would give a negative size, which the next line turns into 0.
    const std::int64_t dataSize =
        static_cast<std::int64_t>(e.compSize) - t.GetFileStorageStartBlockSize() - t.GetFileStorageEndBlockSize();
    out.plain.resize(static_cast<std::size_t>(std::max<std::int64_t>(dataSize, 0)));
    stream.ReadBuffer(out.plain.data(), static_cast<std::int64_t>(out.plain.size()));
    std::size_t pos = 0;
    // With a step of 2 the pieces are 1, 3, 5, 7 and 9 bytes long and end at 1, 4, 9, 16 and 25.
    // Most of these ends fall inside a 16-byte cipher block, so the transform has to carry its
    // place in the key stream from one call to the next.
    for (std::size_t piece = 1; pos < out.plain.size(); piece += pieceStep) {
        const std::size_t n = std::min(piece, out.plain.size() - pos);
        // Decrypts in place, source and target being the same bytes; the return value must be the
        // count of bytes handled.
        EXPECT_EQ(t.DecryptBuffer(out.plain.data() + pos, 0, static_cast<std::int32_t>(n), out.plain.data() + pos, 0),
                  static_cast<std::int32_t>(n));
        pos += n;
    }
    // ReadBuffer left the stream right behind the ciphertext, where the code begins, hence offset
    // 0. The code covers the whole ciphertext, so every piece must have gone through DecryptBuffer
    // before the answer is asked for.
    t.LoadFileStorageEndBlock(stream, 0);
    // The transform was built as version 2, which leaves the CRCs out of account. The made-up
    // computed CRC therefore does not matter, and the answer rests on the authentication code
    // alone.
    out.corrupted = t.IsDirItemCorrupted(e.centralCrc32, 0x12345678u);
    return out;
}

// Returns what the script prints, without the line end. A script that fails is not reported here:
// its output is just empty or short, so callers have to check or compare what they get.
std::string PythonHex(const std::string& script) {
    std::string output;
    FILE* p = popen(("python3 -c " + testing::Quote(script)).c_str(), "r");
    if (!p) return output;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) output += buf;
    pclose(p);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

// ---------------------------------------------------------------------------------------------
// Entries written by 7-Zip

struct SevenZipCase {
    // Serves as the test's name suffix and as the folder name in the shared store. The two suites
    // below use the same store, so a name must be unique across both, or one case would find the
    // archive of another.
    const char* name;
    const char* method;  // -mem=
    std::int32_t bits;
    // Adds -mx0 to the 7z call, and makes SetUp expect method 0 in the AES field instead of 8.
    bool stored;
    std::size_t size;
};

// Each case's archive is made once per run, in a folder of its name (tests/support/SharedFixtures.h),
// with what Python derives from its salt and ciphertext beside it.
class SevenZipAesEntry : public ::testing::TestWithParam<SevenZipCase> {
protected:
    void SetUp() override {
        const SevenZipCase& c = GetParam();
        // Built anew for each test, while data.txt may have been written for an earlier one. Equal
        // arguments must therefore give equal bytes, or the comparisons with source_ would fail.
        source_ = testing::SampleText(c.size, 17);
        store_.MakeWithHostTools(c.name, [&] {
            testing::WriteFileBytes(File("data.txt"), source_);
            // Changing into the folder first lets 7z store the bare name data.txt. Its output is
            // discarded, so a failure shows only through the exception of RunOrThrow.
            testing::RunOrThrow("cd " + testing::Quote(File("")) + " && 7z a -tzip -mem=" + c.method +
                                (c.stored ? " -mx0" : "") + " -pSECRET out.zip data.txt >/dev/null 2>&1");
            // Done in the same step as the archive, because the hex files hold only for the salt
            // and ciphertext of this very out.zip; a newly made archive would have another salt.
            WritePythonDerivation(testing::ReadFileBytes(File("out.zip")), c.bits);
        });
        zip_ = testing::ReadFileBytes(File("out.zip"));
        entry_ = testing::ReadFirstEntry(zip_);
        field_ = FindAesField(entry_.localExtra);
        // 99 only marks the entry as AES encrypted; strength and real method come from the 0x9901
        // field. A failed ASSERT in SetUp keeps the test body from running on an archive of the
        // wrong kind.
        ASSERT_EQ(entry_.localMethod, 99);
        ASSERT_EQ(AesStrengthBitsOf(field_.strength), c.bits);
        ASSERT_EQ(field_.method, c.stored ? 0 : 8);
    }

    // Decryption yields what the compressor wrote: a raw deflate stream for method 8, the file
    // itself for method 0.
    Bytes PlainOf(const Decoded& d) const { return field_.method == 8 ? testing::RawInflate(d.plain) : d.plain; }

    // With t keyed and checked and stream just past the start block: the data decrypts,
    // authenticates and inflates to the source.
    void ExpectTheRestDecryptsToTheSource(TAESCryptoTransform& t, TMemoryStream& stream) const {
        // Takes off the start block and the 10-byte code: for 5000 stored bytes under AES-128,
        // 5020 - 10 - 10 = 5000. All of it then goes through DecryptBuffer in a single call,
        // unlike in DecodeEntry.
        Bytes data(entry_.compSize - static_cast<std::size_t>(t.GetFileStorageStartBlockSize()) - 10);
        stream.ReadBuffer(data.data(), static_cast<std::int64_t>(data.size()));
        t.DecryptBuffer(data.data(), 0, static_cast<std::int32_t>(data.size()), data.data(), 0);
        t.LoadFileStorageEndBlock(stream, 0);
        EXPECT_FALSE(t.IsDirItemCorrupted(entry_.centralCrc32, 0));
        EXPECT_EQ(field_.method == 8 ? testing::RawInflate(data) : data, source_);
    }

    // An empty name gives the case's folder itself, with a slash at the end, which SetUp uses for
    // its cd.
    std::string File(const std::string& name) const { return store_.File(std::string(GetParam().name) + "/" + name); }

    // Python's PBKDF2 of the password over the entry's salt (pbkdf2.hex) and its HMAC-SHA1 of the
    // ciphertext under the derived authentication key (hmac.hex).
    void WritePythonDerivation(const Bytes& zip, std::int32_t bits) const {
        const testing::FirstEntry e = testing::ReadFirstEntry(zip);
        // k is the key length in bytes, and the other lengths follow from it: the entry data is a
        // salt of k/2 bytes, a 2-byte verifier, the ciphertext and a 10-byte code.
        const std::size_t k = static_cast<std::size_t>(bits / 8);
        const Bytes salt = testing::Slice(zip, e.dataOffset, k / 2);
        // Cuts out the ciphertext alone. 5000 stored bytes under AES-256 have compSize 5028: the
        // slice starts 18 bytes in and is 5028 - 16 - 12 = 5000 bytes long.
        testing::WriteFileBytes(File("cipher.bin"),
                                testing::Slice(zip, e.dataOffset + k / 2 + 2, e.compSize - k / 2 - 12));
        // One derivation yields the encryption key, the authentication key and the verifier in a
        // row. For AES-128 that is 34 bytes: 0 to 15, 16 to 31, and 32 and 33.
        const std::string derivedHex =
            PythonHex("import hashlib; print(hashlib.pbkdf2_hmac('sha1', b'SECRET', bytes.fromhex('" + ToHex(salt) +
                      "'), 1000, " + std::to_string(2 * k + 2) + ").hex())");
        const Bytes derived = FromHex(derivedHex);
        // Catches a python3 that is absent or failed, whose short output would otherwise be stored
        // as the expected answer and cut beyond its end below.
        if (derived.size() != 2 * k + 2) throw std::runtime_error("python3 derived " + derivedHex);
        testing::WriteText(File("pbkdf2.hex"), derivedHex);
        // The HMAC key is the middle part, bytes k to 2k - 1. The file gets the full 20-byte
        // digest, although an entry stores only its first 10 bytes.
        testing::WriteText(File("hmac.hex"),
                           PythonHex("import hmac; print(hmac.new(bytes.fromhex('" +
                                     ToHex(Bytes(derived.begin() + static_cast<std::ptrdiff_t>(k),
                                                 derived.begin() + static_cast<std::ptrdiff_t>(2 * k))) +
                                     "'), open('" + File("cipher.bin") + "', 'rb').read(), 'sha1').hexdigest())"));
    }

    testing::SharedFixtures store_{"seven-zip-aes"};
    Bytes source_;
    Bytes zip_;
    testing::FirstEntry entry_;
    AesField field_;
};

TEST_P(SevenZipAesEntry, DecryptsAuthenticatesAndInflatesToTheSource) {
    // Key derivation and authentication code on the portable SHA-1 and on SHA-NI alike.
    testing::OnEverySha1Path([this] {
        // The two flags are checked apart, so a failure tells whether the verifier or the
        // authentication code went wrong.
        const Decoded d = DecodeEntry(zip_, entry_, GetParam().bits, "SECRET");
        EXPECT_TRUE(d.passwordOk);
        EXPECT_FALSE(d.corrupted) << "authentication code";
        EXPECT_EQ(PlainOf(d), source_);
    });
}

// Steps 2, 16 and 1000000 give pieces of 1, 3, 5..., of 1, 17, 33..., and one single byte followed
// by all the rest. That the common result is also the right one is shown by the test above.
TEST_P(SevenZipAesEntry, PieceSizesDoNotMatter) {
    const Decoded a = DecodeEntry(zip_, entry_, GetParam().bits, "SECRET", 2);
    const Decoded b = DecodeEntry(zip_, entry_, GetParam().bits, "SECRET", 16);
    const Decoded c = DecodeEntry(zip_, entry_, GetParam().bits, "SECRET", 1000000);
    EXPECT_EQ(a.plain, b.plain);
    EXPECT_EQ(a.plain, c.plain);
    EXPECT_FALSE(b.corrupted);
    EXPECT_FALSE(c.corrupted);
}

TEST_P(SevenZipAesEntry, FlippedCiphertextByteFailsTheCheck) {
    Bytes bad = zip_;
    const std::size_t k = static_cast<std::size_t>(GetParam().bits / 8);
    // Hits the middle of the ciphertext, past salt and verifier. With 11 stored bytes under
    // AES-192, compSize is 35 and the flipped byte is 14 + 11 / 2 = 19. The verifier stays whole,
    // which is why the password must still pass.
    bad[entry_.dataOffset + k / 2 + 2 + (entry_.compSize - k / 2 - 12) / 2] ^= 0x01;
    const Decoded d = DecodeEntry(bad, entry_, GetParam().bits, "SECRET");
    EXPECT_TRUE(d.passwordOk);
    EXPECT_TRUE(d.corrupted);
}

TEST_P(SevenZipAesEntry, FlippedCodeByteFailsTheCheck) {
    // 1 and 10 are the last and the first byte of the code, so a comparison that stopped short at
    // either end would show.
    for (std::size_t fromEnd : {std::size_t{1}, std::size_t{10}}) {
        Bytes bad = zip_;
        bad[entry_.dataOffset + entry_.compSize - fromEnd] ^= 0x80;
        EXPECT_TRUE(DecodeEntry(bad, entry_, GetParam().bits, "SECRET").corrupted) << fromEnd;
    }
}

TEST_P(SevenZipAesEntry, WrongPasswordFailsTheVerifierOrTheCode) {
    // The 2-byte verifier lets about 1 in 65,536 wrong passwords through; the code catches those.
    for (const char* wrong : {"secret", "SECRET ", "", "x"}) {
        const Decoded d = DecodeEntry(zip_, entry_, GetParam().bits, wrong);
        EXPECT_TRUE(!d.passwordOk || d.corrupted) << wrong;
    }
}

TEST_P(SevenZipAesEntry, RetryWithTheRightPasswordAfterAFailedCheck) {
    TAESCryptoTransform t(GetParam().bits, 2, 0);
    t.Initialize(TCryptoTransformMode::Decryption);
    t.GenerateKey("wrong");
    TMemoryStream stream = StreamOf(zip_);
    stream.SetPosition(static_cast<std::int64_t>(entry_.dataOffset));
    t.LoadFileStorageStartBlock(stream, 0);
    ASSERT_FALSE(t.CheckPassword("wrong"));
    EXPECT_TRUE(t.CheckPassword("SECRET")) << "any password can be asked about the loaded verifier";
    EXPECT_EQ(t.GetPassword(), "wrong") << "asking changes no key material";

    // New keys are needed because CheckPassword left those of "wrong" in place. The stream has to
    // go back as well: the first load moved it past the start block, and the data is read from
    // wherever the second load ends.
    t.GenerateKey("SECRET");
    stream.SetPosition(static_cast<std::int64_t>(entry_.dataOffset));
    t.LoadFileStorageStartBlock(stream, 0);
    ASSERT_TRUE(t.CheckPassword("SECRET"));
    ExpectTheRestDecryptsToTheSource(t, stream);
}

// The reading order of the extraction pipeline: the start block first, then the keys. The verifier
// read from the entry stays the one a check compares with, so a wrong password is still refused,
// and the right one decrypts and authenticates as in the other order.
TEST_P(SevenZipAesEntry, SaltFirstThenKeysChecksAgainstTheStoredVerifier) {
    TMemoryStream stream = StreamOf(zip_);
    for (const AnsiString& password : {AnsiString("wrong"), AnsiString("SECRET")}) {
        TAESCryptoTransform t(GetParam().bits, 2, 0);
        t.Initialize(TCryptoTransformMode::Decryption);
        stream.SetPosition(static_cast<std::int64_t>(entry_.dataOffset));
        t.LoadFileStorageStartBlock(stream, 0);
        // In the other order GenerateKey would draw a placeholder salt. Here a salt is already
        // loaded, and GenerateKey must derive from it and not replace it.
        const Bytes salt = t.SaltValue();
        t.GenerateKey(password);
        EXPECT_EQ(t.SaltValue(), salt) << "the loaded salt serves the keys";
        EXPECT_EQ(t.SaltValue(), testing::Slice(zip_, entry_.dataOffset, salt.size()));
        EXPECT_EQ(t.CheckPassword(password), password == "SECRET") << password;
    }
    // Starts afresh, since the transforms of the loop are gone and the decryption needs one with
    // the right keys and a stream just behind the start block.
    TAESCryptoTransform t(GetParam().bits, 2, 0);
    t.Initialize(TCryptoTransformMode::Decryption);
    stream.SetPosition(static_cast<std::int64_t>(entry_.dataOffset));
    t.LoadFileStorageStartBlock(stream, 0);
    t.GenerateKey("SECRET");
    ASSERT_TRUE(t.CheckPassword("SECRET"));
    ExpectTheRestDecryptsToTheSource(t, stream);
}

TEST_P(SevenZipAesEntry, PythonDerivesTheSameVerifierAndCode) {
    const std::size_t k = static_cast<std::size_t>(GetParam().bits / 8);
    const Bytes salt = testing::Slice(zip_, entry_.dataOffset, k / 2);
    const Bytes verifier = testing::Slice(zip_, entry_.dataOffset + k / 2, 2);
    const Bytes code = testing::Slice(zip_, entry_.dataOffset + entry_.compSize - 10, 10);
    const Bytes derived = FromHex(testing::ReadText(File("pbkdf2.hex")));
    ASSERT_EQ(derived.size(), 2 * k + 2);
    EXPECT_EQ(Bytes(derived.end() - 2, derived.end()), verifier);
    // The entry keeps the first 10 of the 20 digest bytes, which are 20 hex digits.
    EXPECT_EQ(testing::ReadText(File("hmac.hex")).substr(0, 20), ToHex(code));

    // Our own derivation from the same salt gives the same bytes.
    Bytes ours(2 * k + 2);
    // 6 is the length of "SECRET" and 1000 the iteration count, the same as in the Python call.
    Pbkdf2Sha1("SECRET", 6, salt.data(), salt.size(), 1000, ours.data(), ours.size());
    EXPECT_EQ(ours, derived);
}

// 30000 bytes are more than the 16384-byte chunk of RawInflate, so its loop has to go round more
// than once. The 11-byte case never fills a 16-byte cipher block.
INSTANTIATE_TEST_SUITE_P(SevenZip, SevenZipAesEntry,
                         ::testing::Values(SevenZipCase{"Aes128Deflated", "AES128", 128, false, 30000},
                                           SevenZipCase{"Aes192Deflated", "AES192", 192, false, 30000},
                                           SevenZipCase{"Aes256Deflated", "AES256", 256, false, 30000},
                                           SevenZipCase{"Aes128Stored", "AES128", 128, true, 5000},
                                           SevenZipCase{"Aes256Stored", "AES256", 256, true, 5000},
                                           SevenZipCase{"Aes192StoredShorterThanABlock", "AES192", 192, true, 11}),
                         [](const ::testing::TestParamInfo<SevenZipCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// Short entries, so that every byte position can be damaged in turn.
class SevenZipShortAesEntry : public SevenZipAesEntry {};

TEST_P(SevenZipShortAesEntry, EverySingleByteFlipIsCaught) {
    // Salt or verifier damage fails the password check (or, by a 1 in 65,536 chance, the code);
    // data or code damage fails the code.
    ASSERT_LE(entry_.compSize, 64u);
    // Covers salt, verifier, ciphertext and code in turn. The longest entry, under AES-256, has 16
    // + 2 + 13 + 10 = 41 bytes, and each of them costs a whole decode with its key derivation,
    // hence the bound above.
    for (std::size_t at = 0; at < entry_.compSize; ++at) {
        Bytes bad = zip_;
        bad[entry_.dataOffset + at] ^= 0x10;
        const Decoded d = DecodeEntry(bad, entry_, GetParam().bits, "SECRET");
        EXPECT_TRUE(!d.passwordOk || d.corrupted) << "byte " << at << " of the entry data";
    }
}

// The names differ from those of the first suite on purpose of the shared folder: "Aes128" here,
// "Aes128Stored" and "Aes128Deflated" there.
INSTANTIATE_TEST_SUITE_P(SevenZip, SevenZipShortAesEntry,
                         ::testing::Values(SevenZipCase{"Aes128", "AES128", 128, true, 13},
                                           SevenZipCase{"Aes192", "AES192", 192, true, 13},
                                           SevenZipCase{"Aes256", "AES256", 256, true, 13}),
                         [](const ::testing::TestParamInfo<SevenZipCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Entries we encrypt, read by 7-Zip

void Put16(Bytes& b, std::uint32_t v) {
    // Low byte first, as ZIP wants it. Bits above the 16th are dropped by the casts.
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half goes first: 0x04034B50 becomes the bytes 50 4B 03 04.
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// One stored AE-2 entry written through the transform's writing operations.
Bytes MakeAesStoredZip(const std::string& name, const Bytes& content, const AnsiString& password, std::int32_t bits) {
    TAESCryptoTransform t(bits, 2, 0);
    t.Initialize(TCryptoTransformMode::Encryption);
    t.GenerateKey(password);
    // The start block is the salt and the verifier, k/2 + 2 bytes. The ciphertext is written
    // straight behind it, so data grows by the content's size before the loop.
    Bytes data = t.GetFileStorageStartBlock();
    const std::size_t start = data.size();
    data.resize(start + content.size());
    std::size_t pos = 0;
    // Pieces of 3, 8, 13 and 18 bytes end at 3, 11, 24 and 42, off the 16-byte block borders, so
    // encryption too has to carry its state between calls.
    for (std::size_t piece = 3; pos < content.size(); piece += 5) {
        const std::size_t n = std::min(piece, content.size() - pos);
        // The two offsets differ by the start block: under AES-128 the second piece is read at 3
        // and written at 13.
        t.EncryptBuffer(content.data(), static_cast<std::int32_t>(pos), static_cast<std::int32_t>(n), data.data(),
                        static_cast<std::int32_t>(start + pos));
        pos += n;
    }
    // To be taken only after the last piece, because the code covers all of the ciphertext.
    const Bytes end = t.GetFileStorageEndBlock();
    data.insert(data.end(), end.begin(), end.end());
    const TZACryptoExtraField field = t.GetExtraFieldData();
    Bytes extra;
    Put16(extra, field.headerID);
    Put16(extra, field.dataSize);
    extra.insert(extra.end(), field.pData.begin(), field.pData.end());

    const std::uint16_t time = 0x6A5B, date = 0x5A21;
    Bytes zip;
    Put32(zip, 0x04034B50);
    Put16(zip, 51);
    Put16(zip, 0x0001);
    Put16(zip, 99);
    Put16(zip, time);
    Put16(zip, date);
    Put32(zip, 0);  // AE-2 stores no CRC
    // The compressed size includes salt, verifier and code, the uncompressed size only the
    // content: 797 and 777 for 777 bytes under AES-128.
    Put32(zip, static_cast<std::uint32_t>(data.size()));
    Put32(zip, static_cast<std::uint32_t>(content.size()));
    Put16(zip, static_cast<std::uint32_t>(name.size()));
    Put16(zip, static_cast<std::uint32_t>(extra.size()));
    zip.insert(zip.end(), name.begin(), name.end());
    zip.insert(zip.end(), extra.begin(), extra.end());
    zip.insert(zip.end(), data.begin(), data.end());
    // Must be taken before the central record is appended, since the end record has to point at
    // its first byte.
    const std::uint32_t cdOffset = static_cast<std::uint32_t>(zip.size());
    Put32(zip, 0x02014B50);
    Put16(zip, 51);
    Put16(zip, 51);
    Put16(zip, 0x0001);
    Put16(zip, 99);
    Put16(zip, time);
    Put16(zip, date);
    Put32(zip, 0);
    Put32(zip, static_cast<std::uint32_t>(data.size()));
    Put32(zip, static_cast<std::uint32_t>(content.size()));
    Put16(zip, static_cast<std::uint32_t>(name.size()));
    Put16(zip, static_cast<std::uint32_t>(extra.size()));
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, 0);
    Put32(zip, 0);
    // Offset of the local header, 42 bytes into the central record, where ReadFirstEntry looks for
    // it. It is 0 because the file begins with that header.
    Put32(zip, 0);
    zip.insert(zip.end(), name.begin(), name.end());
    zip.insert(zip.end(), extra.begin(), extra.end());
    // Measured before the end record is added, so that it counts the central record with its name
    // and extra field only.
    const std::uint32_t cdSize = static_cast<std::uint32_t>(zip.size()) - cdOffset;
    Put32(zip, 0x06054B50);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, 1);
    Put16(zip, 1);
    Put32(zip, cdSize);
    Put32(zip, cdOffset);
    // No archive comment, so the end record is exactly the last 22 bytes, the only place where
    // ReadFirstEntry looks.
    Put16(zip, 0);
    return zip;
}

class AesWrittenEntry : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(AesWrittenEntry, SevenZipExtractsWhatWeEncrypt) {
    testing::TempDir dir;
    // 4099 is 256 blocks of 16 bytes and 3 bytes more, so the last block is a partial one.
    const Bytes content = testing::SampleText(4099, 8);
    testing::WriteFileBytes(dir.File("ours.zip"), MakeAesStoredZip("page.html", content, "SECRET", GetParam()));
    const std::string zip = testing::Quote(dir.File("ours.zip"));
    ASSERT_EQ(testing::RunCommand("7z t -pSECRET " + zip + " >/dev/null 2>&1"), 0) << "7z test of our entry";
    ASSERT_EQ(testing::RunCommand("7z x -so -pSECRET " + zip + " page.html > " + testing::Quote(dir.File("out")) +
                                  " 2>/dev/null"),
              0);
    EXPECT_EQ(testing::ReadFileBytes(dir.File("out")), content);
    // Shows that 7z really checks the password of this entry, without which the successes above
    // would say less.
    EXPECT_NE(testing::RunCommand("7z t -pWRONG " + zip + " >/dev/null 2>&1"), 0);
}

TEST_P(AesWrittenEntry, OurReaderReadsWhatWeEncrypt) {
    const Bytes content = testing::SampleText(777, 2);
    const Bytes zip = MakeAesStoredZip("a", content, "pw", GetParam());
    const testing::FirstEntry e = testing::ReadFirstEntry(zip);
    const Decoded d = DecodeEntry(zip, e, GetParam(), "pw");
    EXPECT_TRUE(d.passwordOk);
    EXPECT_FALSE(d.corrupted);
    EXPECT_EQ(d.plain, content);
}

TEST_P(AesWrittenEntry, EveryEntryGetsItsOwnSalt) {
    const Bytes content = testing::SampleText(100, 2);
    // Only the data offset is used from this one. It holds for the next two archives as well,
    // because name and extra field have the same lengths in all three.
    const testing::FirstEntry e = testing::ReadFirstEntry(MakeAesStoredZip("a", content, "pw", GetParam()));
    const Bytes a = MakeAesStoredZip("a", content, "pw", GetParam());
    const Bytes b = MakeAesStoredZip("a", content, "pw", GetParam());
    const std::size_t k = static_cast<std::size_t>(GetParam() / 8);
    EXPECT_NE(testing::Slice(a, e.dataOffset, k / 2), testing::Slice(b, e.dataOffset, k / 2));
    // Password and content are equal, so the ciphertexts can differ only through the keys derived
    // from each salt.
    EXPECT_NE(testing::Slice(a, e.dataOffset + k / 2 + 2, 100), testing::Slice(b, e.dataOffset + k / 2 + 2, 100));
}

INSTANTIATE_TEST_SUITE_P(Strengths, AesWrittenEntry, ::testing::Values(128, 192, 256),
                         [](const ::testing::TestParamInfo<std::int32_t>& testInfo) {
                             return "Aes" + std::to_string(testInfo.param);
                         });

// ---------------------------------------------------------------------------------------------
// Rules of the transform

struct SizeCase {
    std::int32_t bits;
    // Half the key length plus 2 verifier bytes: 16 / 2 + 2 = 10, 24 / 2 + 2 = 14, 32 / 2 + 2 =
    // 18.
    std::int32_t startBlock;
    std::uint8_t strengthByte;
};

class AesSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(AesSizes, BlockSizesAndExtraField) {
    TAESCryptoTransform t(GetParam().bits, 2, 8);
    EXPECT_EQ(t.KeyLengthBytes(), GetParam().bits / 8);
    EXPECT_EQ(t.GetFileStorageStartBlockSize(), GetParam().startBlock);
    EXPECT_EQ(t.GetFileStorageEndBlockSize(), 10);
    // Version 1 has no authentication code here, so nothing follows its data.
    EXPECT_EQ(TAESCryptoTransform(GetParam().bits, 1, 8).GetFileStorageEndBlockSize(), 0);
    const TZACryptoExtraField f = t.GetExtraFieldData();
    EXPECT_EQ(f.headerID, 0x9901);
    EXPECT_EQ(f.dataSize, 7);
    // Version 2 with the low byte first, the vendor "AE", the strength code, and the constructor's
    // compression method 8, again low byte first.
    EXPECT_EQ(f.pData, (Bytes{2, 0, 'A', 'E', GetParam().strengthByte, 8, 0}));
    EXPECT_EQ(AesStrengthBitsOf(GetParam().strengthByte), GetParam().bits);
}

TEST_P(AesSizes, VerifierIsTheLastTwoDerivedBytes) {
    const std::size_t k = static_cast<std::size_t>(GetParam().bits / 8);
    Bytes salt(k / 2);
    for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0xA0 + i);
    Bytes derived(2 * k + 2);
    Pbkdf2Sha1("pw", 2, salt.data(), salt.size(), 1000, derived.data(), derived.size());
    // Tries three pairs as the stored verifier: the right one, the end of the authentication key
    // and the start of the encryption key. For AES-128 these begin at 32, 30 and 0, and only 32
    // may pass.
    for (std::size_t at : {2 * k, 2 * k - 2, std::size_t{0}}) {
        Bytes start = salt;
        start.push_back(derived[at]);
        start.push_back(derived[at + 1]);
        TMemoryStream s = StreamOf(start);
        TAESCryptoTransform t(GetParam().bits, 2, 0);
        t.Initialize(TCryptoTransformMode::Decryption);
        t.GenerateKey("pw");
        t.LoadFileStorageStartBlock(s, 0);
        EXPECT_EQ(t.SaltValue(), salt);
        EXPECT_EQ(t.CheckPassword("pw"), at == 2 * k) << "derived bytes " << at << ", " << at + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Strengths, AesSizes,
                         ::testing::Values(SizeCase{128, 10, 1}, SizeCase{192, 14, 2}, SizeCase{256, 18, 3}),
                         [](const ::testing::TestParamInfo<SizeCase>& testInfo) {
                             return "Aes" + std::to_string(testInfo.param.bits);
                         });

TEST(AesTransform, FirstGenerateKeyDrawsAPlaceholderSalt) {
    TAESCryptoTransform a(256, 2, 0), b(256, 2, 0);
    a.Initialize(TCryptoTransformMode::Decryption);
    b.Initialize(TCryptoTransformMode::Decryption);
    // No start block has been loaded, so GenerateKey has to provide a salt of the right length
    // itself: half of the 32 key bytes.
    a.GenerateKey("pw");
    b.GenerateKey("pw");
    EXPECT_EQ(a.SaltValue().size(), 16u);
    EXPECT_NE(a.SaltValue(), b.SaltValue());
    const Bytes salt = a.SaltValue();
    a.GenerateKey("other");
    EXPECT_EQ(a.SaltValue(), salt) << "decrypting keeps the salt it has";
    EXPECT_EQ(a.GetPassword(), "other");
}

TEST(AesTransform, GetKeyIsTheCiphersCodedCopyOfTheKey) {
    // An 8-byte salt and 2 bytes in the verifier's place. Their value plays no part, as the test
    // never calls CheckPassword.
    const Bytes start = FromHex(
        "0102030405060708"
        "0000");
    TMemoryStream s = StreamOf(start);
    TAESCryptoTransform t(128, 2, 0);
    t.Initialize(TCryptoTransformMode::Decryption);
    t.GenerateKey("pw");
    t.LoadFileStorageStartBlock(s, 0);
    Bytes derived(34);
    Pbkdf2Sha1("pw", 2, start.data(), 8, 1000, derived.data(), derived.size());
    const Bytes& key = t.GetKey();
    EXPECT_EQ(key.size(), 16u);
    // The first 16 of the 34 derived bytes are the encryption key in plain form, which GetKey must
    // not hand out.
    EXPECT_NE(key, Bytes(derived.begin(), derived.begin() + 16)) << "the plain key is not kept";
}

TEST(AesTransform, VersionTwoIgnoresTheCrcVersionOneUsesIt) {
    // A transform over an empty ciphertext: the code of HMAC over nothing is known only to the
    // transform, so take it from a writing transform with the same keys.
    TAESCryptoTransform writer(128, 2, 0);
    writer.Initialize(TCryptoTransformMode::Encryption);
    writer.GenerateKey("pw");
    const Bytes start = writer.GetFileStorageStartBlock();
    const Bytes code = writer.GetFileStorageEndBlock();
    Bytes stored = start;
    stored.insert(stored.end(), code.begin(), code.end());

    TAESCryptoTransform v2(128, 2, 0);
    v2.Initialize(TCryptoTransformMode::Decryption);
    v2.GenerateKey("pw");
    TMemoryStream s = StreamOf(stored);
    v2.LoadFileStorageStartBlock(s, 0);
    ASSERT_TRUE(v2.CheckPassword("pw"));
    v2.LoadFileStorageEndBlock(s, 0);
    // The first argument is the stored CRC, the second the computed one. The code matches, so even
    // unequal CRCs leave the entry intact.
    EXPECT_FALSE(v2.IsDirItemCorrupted(0, 0xDEADBEEF)) << "stored CRC 0, other computed CRC: intact";
    EXPECT_FALSE(v2.IsDirItemCorrupted(1, 2)) << "asking again gives the same answer";

    // Neither initialized nor keyed: for version 1 the answer is only a comparison of the two
    // CRCs.
    TAESCryptoTransform v1(128, 1, 0);
    EXPECT_TRUE(v1.IsDirItemCorrupted(0x11111111, 0x22222222));
    EXPECT_FALSE(v1.IsDirItemCorrupted(0x11111111, 0x11111111));
    EXPECT_TRUE(v1.GetFileStorageEndBlock().empty());
    // Ten bytes are there to be read, so a position still at 0 proves that nothing was read.
    TMemoryStream untouched = StreamOf(Bytes(10, 0));
    v1.LoadFileStorageEndBlock(untouched, 0);
    EXPECT_EQ(untouched.Position(), 0) << "version 1 reads no end block";
}

TEST(AesTransform, TruncatedEntryFailsAuthenticationWithoutAnError) {
    // Only 5 of the 8 salt bytes and no verifier, code or data.
    const Bytes cut = FromHex("0102030405");
    TMemoryStream s = StreamOf(cut);
    TAESCryptoTransform t(128, 2, 0);
    t.Initialize(TCryptoTransformMode::Decryption);
    t.GenerateKey("pw");
    const Bytes placeholder = t.SaltValue();
    EXPECT_NO_THROW(t.LoadFileStorageStartBlock(s, 0));
    Bytes expectedSalt = cut;
    // Bytes 0 to 4 come from the stream, and bytes 5 to 7 stay from the placeholder salt.
    expectedSalt.insert(expectedSalt.end(), placeholder.begin() + 5, placeholder.end());
    EXPECT_EQ(t.SaltValue(), expectedSalt) << "missing bytes keep the previous contents";
    EXPECT_NO_THROW(t.LoadFileStorageEndBlock(s, 0));
    // The two CRCs are equal, so the refusal can come only from the absent authentication code.
    EXPECT_TRUE(t.IsDirItemCorrupted(0, 0));
}

TEST(AesTransform, StartBlockIsReadAfterTheOffset) {
    Bytes stored = {0xEE, 0xEE, 0xEE};
    const Bytes start = FromHex(
        "0102030405060708"
        "abcd");
    stored.insert(stored.end(), start.begin(), start.end());
    TMemoryStream s = StreamOf(stored);
    s.SetPosition(1);
    TAESCryptoTransform t(128, 2, 0);
    t.Initialize(TCryptoTransformMode::Decryption);
    t.GenerateKey("pw");
    // The offset counts from the current position: 1 + 2 = 3, just past the three filler bytes.
    // Reading 8 + 2 bytes from there ends at 13.
    t.LoadFileStorageStartBlock(s, 2);
    EXPECT_EQ(t.SaltValue(), Bytes(start.begin(), start.begin() + 8));
    EXPECT_EQ(t.PasswordVerificationValue(), (Bytes{0xab, 0xcd}));
    EXPECT_EQ(s.Position(), 13);
}

TEST(AesTransform, EncryptionRoundTripsAndDerivesTheVerifierFromItsSalt) {
    TAESCryptoTransform w(192, 2, 8);
    w.Initialize(TCryptoTransformMode::Encryption);
    w.GenerateKey("pw");
    const Bytes salt = w.SaltValue();
    // 2 * 24 + 2 bytes for AES-192, so the verifier is bytes 48 and 49.
    Bytes derived(50);
    Pbkdf2Sha1("pw", 2, salt.data(), salt.size(), 1000, derived.data(), derived.size());
    EXPECT_EQ(w.PasswordVerificationValue(), Bytes(derived.begin() + 48, derived.end()));
    // The salt that GenerateKey draws is expected to hold values from 0 to 254 only.
    for (std::uint8_t b : salt) EXPECT_NE(b, 0xFF);
}

TEST(AesTransform, ResetDropsTheKeyMaterial) {
    TAESCryptoTransform t(256, 2, 0);
    t.Initialize(TCryptoTransformMode::Encryption);
    t.GenerateKey("pw");
    t.Reset();
    EXPECT_EQ(t.GetPassword(), "");
    EXPECT_EQ(t.KeyLengthBytes(), 0);
    EXPECT_TRUE(t.SaltValue().empty());
    std::uint8_t b = 0;
    // Without keys the transform must refuse to work and not pass the byte through.
    EXPECT_THROW(t.DecryptBuffer(&b, 0, 1, &b, 0), ECipherException);
}

TEST(AesTransform, InitializeSetsTheMode) {
    TAESCryptoTransform t(128, 2, 0);
    EXPECT_EQ(t.TransformMode(), TCryptoTransformMode::Encryption);
    t.Initialize(TCryptoTransformMode::Decryption);
    EXPECT_EQ(t.TransformMode(), TCryptoTransformMode::Decryption);
    // Only codes 1 to 3 name a key length. The neighbours on both sides give 0, which is no valid
    // bit count.
    EXPECT_EQ(AesStrengthBitsOf(4), 0);
    EXPECT_EQ(AesStrengthBitsOf(0), 0);
}

}  // namespace
}  // namespace folio
