// The traditional PKWARE cipher against archives written by Info-ZIP zip and 7-Zip, against
// Info-ZIP unzip reading what we encrypt, and the header check's rules on synthetic headers.
#include "crypto/PkzipClassic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "crypto/Crc32.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "tests/crypto/TestSupport.h"
#include "tests/support/SharedFixtures.h"

namespace folio {
namespace {

using testing::Bytes;

// Writing leaves the position at the end of the stream, so it is set back to 0 before the stream
// is handed over; a reader would otherwise find nothing left.
TMemoryStream StreamOf(const Bytes& bytes) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    s.SetPosition(0);
    return s;
}

bool SameKeys(const TZAPkzipClassicKeys& a, const TZAPkzipClassicKeys& b) {
    return a.Key0 == b.Key0 && a.Key1 == b.Key1 && a.Key2 == b.Key2;
}

// Decrypts data in pieces of growing odd sizes, as the pipeline's block loop would.
void DecryptInPieces(Bytes& data, TZAPkzipClassicKeys& keys) {
    std::size_t pos = 0;
    // The pieces run 1, 5, 13, 29 and so on, and std::min trims the last one to what is left. The
    // same keys object goes into each call, so every piece continues from the state the one before
    // it left; starting from fresh keys would garble everything after the first byte.
    for (std::size_t piece = 1; pos < data.size(); piece = piece * 2 + 3) {
        const std::size_t n = std::min(piece, data.size() - pos);
        PkzipDecryptBuffer(data.data() + pos, static_cast<std::int32_t>(n), keys);
        pos += n;
    }
}

// ---------------------------------------------------------------------------------------------
// Archives made by other tools.

struct ToolCase {
    // Serves as the folder name, the key handed to the shared store and the suffix of the test's
    // name. It has to be unique and made of letters and digits, as googletest requires.
    const char* name;
    // Shell command run in the case's folder; it reads "data.txt" and writes "out.zip".
    // $PW is the password.
    const char* command;
    // Reaches the tool through the shell variable PW and our code as raw bytes; both sides must
    // see the same bytes.
    const char* password;
    // Whether the local header should have flag bit 3 set, and so whether the time or the CRC
    // supplies the check byte.
    bool expectBit3;
    // ZIP method number: 8 is deflate, so the decrypted bytes still have to be inflated; 0 is
    // stored, so they are the source already.
    std::uint16_t expectMethod;
};

// Each case's archive is made once per run, in a folder of its name (tests/support/SharedFixtures.h).
class PkzipToolArchive : public ::testing::TestWithParam<ToolCase> {
protected:
    void SetUp() override {
        // The text is generated for every test, not read back from data.txt, so the same arguments
        // must give the same bytes as when the archive was made.
        source_ = testing::SampleText(40000, 11);
        const ToolCase& c = GetParam();
        const std::string folder = store_.File(c.name);
        store_.MakeWithHostTools(c.name, [&] {
            testing::WriteFileBytes(folder + "/data.txt", source_);
            // PW is set as a command of its own, joined with &&. Written as a prefix to the tool's
            // command it would be too late, because the shell expands "$PW" in the arguments
            // before such a prefix takes effect.
            testing::RunOrThrow("cd " + testing::Quote(folder) + " && PW=" + testing::Quote(c.password) + " && " +
                                c.command + " >/dev/null 2>&1");
        });
        zip_ = testing::ReadFileBytes(folder + "/out.zip");
        entry_ = testing::ReadFirstEntry(zip_);
    }

    testing::SharedFixtures store_{"pkzip-tools"};
    Bytes source_;
    Bytes zip_;
    // Header fields and data offset of the archive's first entry, parsed from zip_; the local and
    // central values are kept apart because they can differ when bit 3 is set.
    testing::FirstEntry entry_;
};

TEST_P(PkzipToolArchive, DecryptsToTheSourceBytes) {
    const ToolCase& c = GetParam();
    // Bit 0 of the flags marks an encrypted entry. These three assertions prove the fixture first:
    // a tool that behaved differently would otherwise quietly leave one of the two check byte
    // rules untested.
    ASSERT_EQ(entry_.centralFlags & 1, 1) << "entry not encrypted";
    ASSERT_EQ((entry_.localFlags & 8) != 0, c.expectBit3) << "fixture does not exercise its case";
    ASSERT_EQ(entry_.localMethod, c.expectMethod);

    TMemoryStream stream = StreamOf(zip_);
    stream.SetPosition(static_cast<std::int64_t>(entry_.dataOffset));
    TZAPkzipClassicKeys keys;
    // Besides checking the password, this call leaves keys advanced past the 12 header bytes,
    // which is the state the first data byte needs.
    ASSERT_TRUE(CheckPkzipHeader(stream, c.password, entry_.localFlags, entry_.localTime, entry_.localCrc32, keys));
    EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(entry_.dataOffset) + kPkzipHeaderSize)
        << "the stream stands at the compressed data";

    // The compressed size of an encrypted entry counts the 12-byte header too. The 40000 source
    // bytes, stored, give 40012, and 40000 remain once the header is taken off.
    Bytes data = testing::Slice(zip_, entry_.dataOffset + kPkzipHeaderSize, entry_.compSize - kPkzipHeaderSize);
    DecryptInPieces(data, keys);
    Bytes plain = c.expectMethod == 8 ? testing::RawInflate(data) : data;
    EXPECT_EQ(plain, source_);
    // The CRC is taken from the central directory because the local header may hold no usable
    // value when bit 3 is set.
    EXPECT_EQ(Crc32(plain.data(), plain.size()), entry_.centralCrc32);
}

TEST_P(PkzipToolArchive, WrongPasswordNeverYieldsTheData) {
    // The one-byte check lets about 1 in 256 wrong passwords through; the data is garbage then.
    auto decryptWith = [&](const AnsiString& password, bool& passed) {
        TMemoryStream stream = StreamOf(zip_);
        stream.SetPosition(static_cast<std::int64_t>(entry_.dataOffset));
        TZAPkzipClassicKeys keys;
        // The result is handed out instead of asserted, and decryption goes on either way: keys
        // are set and the header is consumed even when the check fails.
        passed = CheckPkzipHeader(stream, password, entry_.localFlags, entry_.localTime, entry_.localCrc32, keys);
        Bytes data = testing::Slice(zip_, entry_.dataOffset + kPkzipHeaderSize, entry_.compSize - kPkzipHeaderSize);
        PkzipDecryptBuffer(data.data(), static_cast<std::int32_t>(data.size()), keys);
        return data;
    };
    bool rightPassed = false, wrongPassed = false;
    const Bytes right = decryptWith(GetParam().password, rightPassed);
    // wrongPassed is deliberately not asserted, since a wrong password may pass the one-byte
    // check. Only the difference in the decrypted bytes is certain enough to test.
    const Bytes wrong = decryptWith("not-the-password", wrongPassed);
    ASSERT_TRUE(rightPassed);
    EXPECT_NE(wrong, right);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, PkzipToolArchive,
    ::testing::Values(
        // Info-ZIP sets flag bit 3 on every encrypted entry, so its check byte is the time's.
        ToolCase{"InfoZipFromFile", "zip -q -P \"$PW\" out.zip data.txt", "SECRET", true, 8},
        ToolCase{"InfoZipFromPipe", "cat data.txt | zip -q -fz- -P \"$PW\" out.zip -", "SECRET", true, 8},
        ToolCase{"InfoZipStored", "zip -q -0 -P \"$PW\" out.zip data.txt", "s3cr3t pass", true, 0},
        // Password bytes above 0x7F are fed to the keys as they are.
        ToolCase{"InfoZipHighBytePassword", "zip -q -P \"$PW\" out.zip data.txt", "p\xC3\xA4ss\xFF", true, 8},
        // 7-Zip writes sizes and CRC in the local header: the check byte is the CRC's top byte.
        ToolCase{"SevenZipDeflated", "7z a -tzip -mem=ZipCrypto -p\"$PW\" out.zip data.txt", "SECRET", false, 8},
        ToolCase{"SevenZipStored", "7z a -tzip -mem=ZipCrypto -mx0 -p\"$PW\" out.zip data.txt", "SECRET", false, 0}),
    [](const ::testing::TestParamInfo<ToolCase>& testInfo) { return std::string(testInfo.param.name); });

// ---------------------------------------------------------------------------------------------
// Archives we encrypt, read by Info-ZIP unzip.

void Put16(Bytes& b, std::uint32_t v) {
    // Low byte first, as ZIP stores its numbers; the cast drops everything above the byte being
    // written.
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    // Low half first, so 0x04034B50 comes out as the bytes 50 4B 03 04, which begin with the
    // letters PK.
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// One stored, encrypted entry; with a data descriptor (flag bit 3) when streamed is set.
Bytes MakeEncryptedStoredZip(const std::string& name, const Bytes& content, const AnsiString& password, bool streamed) {
    // 0x0001 is the encryption bit alone; 0x0009 adds bit 3, which announces a data descriptor and
    // moves the check byte from the CRC to the time.
    const std::uint16_t flags = streamed ? 0x0009 : 0x0001;
    // The high byte of the time, 0x6A, is the check byte of a streamed entry. The same time must
    // therefore go to PkzipEncryptHeader and into both headers below, or a reader would refuse the
    // right password.
    const std::uint16_t time = 0x6A5B, date = 0x5A21;
    // Taken over the plain content, before encryption; readers compare it with what they get after
    // decrypting.
    const std::uint32_t crc = Crc32(content.data(), content.size());
    TZAPkzipClassicKeys keys;
    std::uint8_t header[kPkzipHeaderSize];
    // Fills header with its encrypted form and leaves keys just past it, so the content has to be
    // encrypted next with this same object.
    PkzipEncryptHeader(password, flags, time, crc, keys, header);
    Bytes data(header, header + kPkzipHeaderSize);
    data.insert(data.end(), content.begin(), content.end());
    // The arguments are count, offset, buffer and keys. The offset of 12 skips the header, which
    // is encrypted already; encrypting it again would spoil it and put the keys out of step.
    PkzipEncryptBuffer(static_cast<std::int32_t>(content.size()), kPkzipHeaderSize, data.data(), keys);
    // Includes the header: 3000 bytes of content give 3012.
    const std::uint32_t compSize = static_cast<std::uint32_t>(data.size());

    Bytes zip;
    Put32(zip, 0x04034B50);
    Put16(zip, 20);
    Put16(zip, flags);
    Put16(zip, 0);
    Put16(zip, time);
    Put16(zip, date);
    // With bit 3 the CRC and both sizes are zero here, and their real values follow the data in
    // the descriptor. The central directory below holds the real values in either case.
    Put32(zip, streamed ? 0 : crc);
    Put32(zip, streamed ? 0 : compSize);
    Put32(zip, streamed ? 0 : static_cast<std::uint32_t>(content.size()));
    Put16(zip, static_cast<std::uint32_t>(name.size()));
    Put16(zip, 0);
    zip.insert(zip.end(), name.begin(), name.end());
    zip.insert(zip.end(), data.begin(), data.end());
    if (streamed) {
        // The descriptor comes straight after the encrypted data: signature, CRC, compressed size,
        // plain size.
        Put32(zip, 0x08074B50);
        Put32(zip, crc);
        Put32(zip, compSize);
        Put32(zip, static_cast<std::uint32_t>(content.size()));
    }
    // Read only after the optional descriptor has been added; the end record below points here to
    // locate the central directory.
    const std::uint32_t cdOffset = static_cast<std::uint32_t>(zip.size());
    Put32(zip, 0x02014B50);
    Put16(zip, 20);
    Put16(zip, 20);
    Put16(zip, flags);
    Put16(zip, 0);
    Put16(zip, time);
    Put16(zip, date);
    Put32(zip, crc);
    Put32(zip, compSize);
    Put32(zip, static_cast<std::uint32_t>(content.size()));
    Put16(zip, static_cast<std::uint32_t>(name.size()));
    // No extra field and no comment, disk 0 and no attributes. The last of these zeros is the
    // offset of the local header, which is right because the entry starts the archive.
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, 0);
    Put32(zip, 0);
    Put32(zip, 0);
    zip.insert(zip.end(), name.begin(), name.end());
    // Measured after the name is added and before the end record starts, so it spans exactly the
    // one central entry.
    const std::uint32_t cdSize = static_cast<std::uint32_t>(zip.size()) - cdOffset;
    Put32(zip, 0x06054B50);
    Put16(zip, 0);
    Put16(zip, 0);
    // Entries on this disk, then entries in total; both are 1.
    Put16(zip, 1);
    Put16(zip, 1);
    Put32(zip, cdSize);
    Put32(zip, cdOffset);
    Put16(zip, 0);
    return zip;
}

struct WriterCase {
    const char* name;
    // Selects flag bit 3 and the data descriptor, and with them the time as the source of the
    // check byte.
    bool streamed;
    const char* password;
};

class PkzipWrittenArchive : public ::testing::TestWithParam<WriterCase> {};

TEST_P(PkzipWrittenArchive, InfoZipUnzipReadsWhatWeEncrypt) {
    const WriterCase& c = GetParam();
    testing::TempDir dir;
    const Bytes content = testing::SampleText(3000, 5);
    testing::WriteFileBytes(dir.File("ours.zip"), MakeEncryptedStoredZip("page.html", content, c.password, c.streamed));
    const std::string zip = testing::Quote(dir.File("ours.zip"));
    // With -p unzip writes only the content to standard output, so the redirected file can be
    // compared byte for byte. Status 0 also means that unzip found the CRC to match.
    ASSERT_EQ(testing::RunCommand("unzip -P " + testing::Quote(c.password) + " -p " + zip + " page.html > " +
                                  testing::Quote(dir.File("out")) + " 2>/dev/null"),
              0);
    EXPECT_EQ(testing::ReadFileBytes(dir.File("out")), content);
    // Holds even when "wrong" happens to pass the one-byte check, because the garbage then fails
    // unzip's CRC test and the status is still not 0.
    EXPECT_NE(testing::RunCommand("unzip -P wrong -p " + zip + " page.html >/dev/null 2>&1"), 0);
}

TEST_P(PkzipWrittenArchive, OurReaderReadsWhatWeEncrypt) {
    const WriterCase& c = GetParam();
    const Bytes content = testing::SampleText(1000, 9);
    const Bytes zip = MakeEncryptedStoredZip("a.txt", content, c.password, c.streamed);
    const testing::FirstEntry e = testing::ReadFirstEntry(zip);
    TMemoryStream stream = StreamOf(zip);
    stream.SetPosition(static_cast<std::int64_t>(e.dataOffset));
    TZAPkzipClassicKeys keys;
    ASSERT_TRUE(CheckPkzipHeader(stream, c.password, e.localFlags, e.localTime, e.localCrc32, keys));
    // The entry is stored, so its data is as long as the content and no inflating is needed.
    Bytes data = testing::Slice(zip, e.dataOffset + kPkzipHeaderSize, content.size());
    DecryptInPieces(data, keys);
    EXPECT_EQ(data, content);
}

INSTANTIATE_TEST_SUITE_P(Writer, PkzipWrittenArchive,
                         ::testing::Values(WriterCase{"CrcCheckByte", false, "t4Rq8vNz2Lw6"},
                                           WriterCase{"TimeCheckByteWithDataDescriptor", true, "t4Rq8vNz2Lw6"},
                                           WriterCase{"HighBytePassword", false, "\xE9t\xE9"}),
                         [](const ::testing::TestParamInfo<WriterCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// The rules of the cipher and the header check.

// A header whose plaintext is the given bytes, encrypted under password.
Bytes EncryptedHeader(const AnsiString& password, Bytes plain) {
    // Lets a test choose all twelve plaintext bytes, which PkzipEncryptHeader does not allow
    // because it makes the first ten itself.
    TZAPkzipClassicKeys keys;
    PkzipInitKeys(password, keys);
    PkzipEncryptBuffer(static_cast<std::int32_t>(plain.size()), 0, plain.data(), keys);
    return plain;
}

TEST(PkzipClassic, StartValuesAndEmptyPassword) {
    TZAPkzipClassicKeys keys;
    PkzipInitKeys("", keys);
    EXPECT_EQ(keys.Key0, 0x12345678u);
    EXPECT_EQ(keys.Key1, 0x23456789u);
    EXPECT_EQ(keys.Key2, 0x34567890u);
}

TEST(PkzipClassic, KeyUpdateFollowsTheThreeSteps) {
    // One update by hand from the start values with the byte 'a'.
    const std::uint32_t* t = Crc32Table();
    // Each step uses the result of the one before: Key0 takes the plain byte, Key1 the low byte of
    // the new Key0, and Key2 the top byte of the new Key1. Using an old value anywhere gives a
    // different cipher.
    std::uint32_t k0 = Crc32Step(t, 0x12345678u, 'a');
    // The 32-bit unsigned arithmetic wraps, and the cipher relies on that.
    std::uint32_t k1 = (0x23456789u + (k0 & 0xFF)) * 134775813u + 1u;
    std::uint32_t k2 = Crc32Step(t, 0x34567890u, static_cast<std::uint8_t>(k1 >> 24));
    TZAPkzipClassicKeys keys;
    PkzipInitKeys("a", keys);
    EXPECT_EQ(keys.Key0, k0);
    EXPECT_EQ(keys.Key1, k1);
    EXPECT_EQ(keys.Key2, k2);
    // Only the low 16 bits of Key2 matter here, and the product of two such values still fits in
    // 32 bits. A Key2 of 0x34567890 gives tt = 0x7892; 0x7892 * 0x7893 ends in 0xABD6, so the
    // keystream byte is 0xAB.
    std::uint32_t tt = (k2 | 2u) & 0xFFFF;
    EXPECT_EQ(PkzipKeystreamByte(keys), static_cast<std::uint8_t>(((tt * (tt ^ 1u)) & 0xFFFF) >> 8));
}

TEST(PkzipClassic, KeysKeepTheirUpperHalvesZero) {
    TZAPkzipClassicKeys keys;
    // The key fields are wider than 32 bits, so a carry from the multiplication could stay in the
    // upper half. The long run of password and data bytes gives it many chances to show.
    PkzipInitKeys(std::string(1000, '\xFF'), keys);
    Bytes data(5000, 0xA5);
    PkzipDecryptBuffer(data.data(), static_cast<std::int32_t>(data.size()), keys);
    EXPECT_EQ(keys.Key0 >> 32, 0u);
    EXPECT_EQ(keys.Key1 >> 32, 0u);
    EXPECT_EQ(keys.Key2 >> 32, 0u);
}

TEST(PkzipClassic, CheckByteComesFromTimeWhenBit3IsSetEvenWithACrc) {
    // Bit 3 decides alone: the encryption bit, set in the next line and clear here, makes no
    // difference.
    EXPECT_EQ(PkzipCheckByte(0x0008, 0xAB12, 0xCD345678u), 0xAB);
    EXPECT_EQ(PkzipCheckByte(0x0009, 0xAB12, 0xCD345678u), 0xAB);
    EXPECT_EQ(PkzipCheckByte(0x0001, 0xAB12, 0xCD345678u), 0xCD);
    EXPECT_EQ(PkzipCheckByte(0x0000, 0xAB12, 0x00000000u), 0x00);
}

TEST(PkzipClassic, HeaderCheckUsesTheTimeWithBit3AndTheCrcWithout) {
    Bytes plain(12, 0x11);
    plain[11] = 0xAB;  // the time's high byte, not the CRC's top byte 0xCD
    TMemoryStream s = StreamOf(EncryptedHeader("pw", plain));
    TZAPkzipClassicKeys keys;
    EXPECT_TRUE(CheckPkzipHeader(s, "pw", 0x0009, 0xAB12, 0xCD345678u, keys));
    // The first check consumed the header, so the stream is rewound to offer the same twelve bytes
    // again.
    s.SetPosition(0);
    // With bit 3 clear the expected byte is 0xCD, while the header decrypts to 0xAB, so the right
    // password is refused.
    EXPECT_FALSE(CheckPkzipHeader(s, "pw", 0x0001, 0xAB12, 0xCD345678u, keys));
}

TEST(PkzipClassic, OnlyTheLastHeaderByteDecides) {
    // The filler also lands in byte 10, where our writer puts a second check byte. The reader must
    // ignore it, as these headers pass whatever it holds.
    for (std::uint8_t filler : {0x00, 0x5A, 0xFF}) {
        Bytes plain(12, filler);
        plain[11] = 0xCD;
        TMemoryStream s = StreamOf(EncryptedHeader("pw", plain));
        TZAPkzipClassicKeys keys;
        EXPECT_TRUE(CheckPkzipHeader(s, "pw", 0, 0, 0xCD000000u, keys)) << int(filler);
    }
}

TEST(PkzipClassic, FailedCheckStillConsumesTheHeader) {
    Bytes plain(12, 0x42);
    plain[11] = 0xCD;
    const Bytes header = EncryptedHeader("right", plain);
    Bytes stored = header;
    stored.push_back(0x99);  // first byte of the data
    TMemoryStream s = StreamOf(stored);
    TZAPkzipClassicKeys keys;
    // Byte 11 under the wrong key is fixed by the data; pick a check byte it does not match.
    Bytes probe = header;
    TZAPkzipClassicKeys probeKeys;
    // Decrypts a copy in place to learn what byte 11 becomes under the wrong password, and records
    // the keys as they stand after twelve bytes.
    PkzipDecryptHeader("wrong", probeKeys, probe.data());
    // Flipping one bit guarantees a mismatch: a byte of 0x3C makes the expected one 0xBC. The cast
    // comes before the shift so that the shift is done on an unsigned value.
    const std::uint32_t crc = static_cast<std::uint32_t>(probe[11] ^ 0x80) << 24;
    EXPECT_FALSE(CheckPkzipHeader(s, "wrong", 0, 0, crc, keys));
    // Thirteen bytes were available, so a position of 12 shows that the data byte after the header
    // was left unread.
    EXPECT_EQ(s.Position(), 12);
    EXPECT_TRUE(SameKeys(keys, probeKeys)) << "keys are positioned after the header";
}

TEST(PkzipClassic, ShortHeaderRaisesTheStreamReadError) {
    // One byte less than a full header.
    TMemoryStream s = StreamOf(Bytes(11, 0));
    TZAPkzipClassicKeys keys;
    EXPECT_THROW(CheckPkzipHeader(s, "pw", 0, 0, 0, keys), EReadError);
}

TEST(PkzipClassic, ZeroOrNegativeCountChangesNothing) {
    TZAPkzipClassicKeys keys;
    PkzipInitKeys("pw", keys);
    const TZAPkzipClassicKeys before = keys;
    Bytes data = {1, 2, 3};
    // Counts are signed, so a negative one must act as an empty range and not turn into a huge
    // unsigned length.
    for (std::int32_t count : {0, -1, -100000}) {
        PkzipDecryptBuffer(data.data(), count, keys);
        PkzipEncryptBuffer(count, 0, data.data(), keys);
    }
    EXPECT_EQ(data, (Bytes{1, 2, 3}));
    EXPECT_TRUE(SameKeys(keys, before));
}

TEST(PkzipClassic, PiecesDecryptLikeOneCall) {
    // Plain text stands in for ciphertext: decryption accepts any bytes, and only the agreement of
    // the two ways is tested.
    const Bytes cipher = testing::SampleText(10000, 3);
    TZAPkzipClassicKeys a, b;
    PkzipInitKeys("pw", a);
    // Both runs must start from the same state, so the keys are copied before either call advances
    // them.
    b = a;
    Bytes whole = cipher, pieces = cipher;
    PkzipDecryptBuffer(whole.data(), static_cast<std::int32_t>(whole.size()), a);
    DecryptInPieces(pieces, b);
    EXPECT_EQ(whole, pieces);
    EXPECT_TRUE(SameKeys(a, b));
}

TEST(PkzipClassic, EncryptBufferTouchesOnlyItsRange) {
    Bytes data(20, 0x33);
    TZAPkzipClassicKeys keys;
    PkzipInitKeys("pw", keys);
    // Five bytes from offset 10, so only indexes 10 to 14 may change.
    PkzipEncryptBuffer(5, 10, data.data(), keys);
    for (int i = 0; i < 20; ++i) {
        if (i >= 10 && i < 15) continue;
        EXPECT_EQ(data[i], 0x33) << i;
    }
    EXPECT_NE(Bytes(data.begin() + 10, data.begin() + 15), Bytes(5, 0x33));
}

TEST(PkzipClassic, EncryptThenDecryptRoundTrips) {
    const Bytes content = testing::SampleText(77777, 21);
    const std::uint32_t crc = Crc32(content.data(), content.size());
    TZAPkzipClassicKeys enc;
    std::uint8_t header[kPkzipHeaderSize];
    PkzipEncryptHeader("pw", 0, 0, crc, enc, header);
    Bytes data = content;
    // The byte-wise call has to carry on from the header's keys and go in order, since each
    // keystream byte depends on all the plain bytes before it. Reading back with the buffer call
    // shows that both forms are the same cipher.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = PkzipEncryptByte(data[i], enc);
    EXPECT_NE(data, content);

    // The stream holds the header alone; the data stays in its own buffer and is decrypted with
    // the keys the check leaves in dec.
    Bytes stored(header, header + kPkzipHeaderSize);
    TMemoryStream s = StreamOf(stored);
    TZAPkzipClassicKeys dec;
    ASSERT_TRUE(CheckPkzipHeader(s, "pw", 0, 0, crc, dec));
    DecryptInPieces(data, dec);
    EXPECT_EQ(data, content);
}

TEST(PkzipClassic, WrittenHeaderEndsWithTheCheckValue) {
    struct Case {
        std::uint16_t flags;
        std::uint8_t byte10, byte11;
    };
    // Bit 3 clear: CRC bits 16-23 and 24-31; bit 3 set: the DOS time's low and high bytes.
    for (const Case& c : {Case{0x0001, 0x56, 0x12}, Case{0x0009, 0xCD, 0xAB}}) {
        TZAPkzipClassicKeys keys;
        std::uint8_t header[kPkzipHeaderSize];
        // The CRC 0x12563478 gives 0x56 and 0x12 for bytes 10 and 11, and the time 0xABCD gives
        // 0xCD and 0xAB. All four differ, so a swapped order or the wrong source shows up.
        PkzipEncryptHeader("pw", c.flags, 0xABCD, 0x12563478u, keys, header);
        TZAPkzipClassicKeys check;
        // Decrypts in place, so header holds plain bytes from here on.
        PkzipDecryptHeader("pw", check, header);
        EXPECT_EQ(header[10], c.byte10) << c.flags;
        EXPECT_EQ(header[11], c.byte11) << c.flags;
        EXPECT_TRUE(SameKeys(keys, check)) << "writer and reader keys agree after the header";
    }
}

TEST(PkzipClassic, HeaderBytesAreFreshEveryTime) {
    TZAPkzipClassicKeys keys;
    std::uint8_t a[kPkzipHeaderSize], b[kPkzipHeaderSize];
    PkzipEncryptHeader("pw", 0, 0, 0x12345678u, keys, a);
    PkzipEncryptHeader("pw", 0, 0, 0x12345678u, keys, b);
    // Password and check value are the same both times, so repeated random bytes would repeat the
    // ciphertext too. Only the first ten are compared, because bytes 10 and 11 carry the check
    // value.
    EXPECT_FALSE(std::equal(a, a + 10, b)) << "ten random bytes repeated";
}

// ---------------------------------------------------------------------------------------------
// Several streams side by side: the same bytes and keys as one stream at a time.

struct LaneCase {
    const char* name;
    // One stream per element, in bytes; 0 is a valid length and an empty list means no streams at
    // all.
    std::vector<std::size_t> lengths;
};

// googletest calls this to show the parameter, so a failure names the case instead of dumping its
// fields.
void PrintTo(const LaneCase& c, std::ostream* os) { *os << c.name; }

class PkzipLanes : public ::testing::TestWithParam<LaneCase> {};

// Random keys (any 32-bit values, as after any password and data) and random bytes per stream.
TEST_P(PkzipLanes, DecryptLikeOneStreamAtATime) {
    // The fixed seed makes keys and data the same on every run, so a failure can be repeated.
    std::mt19937 random(20261220);
    const std::vector<std::size_t>& lengths = GetParam().lengths;
    // Sized in full up front, because the streams below keep pointers to the elements; growing the
    // vector later would leave those pointers dangling.
    std::vector<TZAPkzipClassicKeys> laneKeys(lengths.size()), oneKeys(lengths.size());
    std::vector<Bytes> laneData(lengths.size()), oneData(lengths.size());
    std::vector<TZAPkzipStream> streams;
    for (std::size_t k = 0; k < lengths.size(); ++k) {
        laneKeys[k] = {random(), random(), random()};
        oneKeys[k] = laneKeys[k];
        for (std::size_t i = 0; i < lengths[k]; ++i) laneData[k].push_back(static_cast<std::uint8_t>(random()));
        oneData[k] = laneData[k];
        // Taken only after the buffer is filled, since push_back may move the bytes to another
        // address.
        streams.push_back({laneData[k].data(), static_cast<std::int64_t>(lengths[k]), &laneKeys[k]});
    }
    PkzipDecryptBuffers(streams);
    for (std::size_t k = 0; k < lengths.size(); ++k) {
        // The single-stream call is the reference: it runs on the copies of keys and data made
        // before the side-by-side call.
        PkzipDecryptBuffer(oneData[k].data(), static_cast<std::int32_t>(oneData[k].size()), oneKeys[k]);
        EXPECT_EQ(laneData[k], oneData[k]) << "stream " << k;
        EXPECT_TRUE(SameKeys(laneKeys[k], oneKeys[k])) << "stream " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, PkzipLanes,
                         ::testing::Values(LaneCase{"NoStreams", {}}, LaneCase{"OneEmpty", {0}},
                                           LaneCase{"OneByte", {1}}, LaneCase{"OneStream", {5000}},
                                           LaneCase{"TwoUnequal", {3000, 17}},
                                           LaneCase{"FourEqual", {4096, 4096, 4096, 4096}},
                                           LaneCase{"FourWithEmptyAndOneByte", {0, 1, 2000, 777}},
                                           // More streams than lanes: freed lanes take the next ones, longest last.
                                           LaneCase{"NineMixed", {7, 70000, 1, 12345, 0, 999, 65536, 2, 3}},
                                           LaneCase{"EmptiesBetween", {0, 0, 10, 0, 0, 0, 20, 0, 30, 0}}),
                         [](const ::testing::TestParamInfo<LaneCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

TEST(PkzipLanesStream, NegativeCountChangesNothing) {
    TZAPkzipClassicKeys keys;
    PkzipInitKeys("pw", keys);
    const TZAPkzipClassicKeys before = keys;
    Bytes data = {1, 2, 3};
    const TZAPkzipStream stream{data.data(), -5, &keys};
    // Passes the one stream as a pointer and a length of 1.
    PkzipDecryptBuffers({&stream, 1});
    EXPECT_EQ(data, (Bytes{1, 2, 3}));
    EXPECT_TRUE(SameKeys(keys, before));
}

// Entries of Info-ZIP archives (an empty file, one byte, text, noise; zip stores what deflate
// cannot shrink) decrypted side by side give their sources.
TEST(PkzipLanesStream, InfoZipEntriesDecryptSideBySide) {
    testing::SharedFixtures store{"pkzip-lanes"};
    const std::string folder = store.File("archives");
    const std::vector<Bytes> sources = {Bytes{}, Bytes{'x'}, testing::SampleText(90000, 31),
                                        testing::SampleNoise(20000, 32), testing::SampleText(3000, 33)};
    std::vector<Bytes> data(sources.size());
    std::vector<bool> deflated(sources.size());
    std::vector<TZAPkzipClassicKeys> keys(sources.size());
    std::vector<TZAPkzipStream> streams;
    store.MakeWithHostTools("archives", [&] {
        for (std::size_t k = 0; k < sources.size(); ++k) {
            const std::string name = "f" + std::to_string(k);
            testing::WriteFileBytes(folder + "/" + name, sources[k]);
            // Each source gets an archive of its own, because ReadFirstEntry looks only at the
            // first entry.
            testing::RunOrThrow("cd " + testing::Quote(folder) + " && zip -q -P SECRET " + name + ".zip " + name);
        }
    });
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const std::string name = "f" + std::to_string(k);
        const Bytes zip = testing::ReadFileBytes(folder + "/" + name + ".zip");
        const testing::FirstEntry e = testing::ReadFirstEntry(zip);
        TMemoryStream stream = StreamOf(zip);
        stream.SetPosition(static_cast<std::int64_t>(e.dataOffset));
        // Every header is read here, one after the other, which leaves keys[k] at the start of its
        // data; only the data itself is decrypted side by side.
        ASSERT_TRUE(CheckPkzipHeader(stream, "SECRET", e.localFlags, e.localTime, e.localCrc32, keys[k])) << name;
        // A stored one-byte file has a compressed size of 13, which leaves 1 byte here.
        data[k] = testing::Slice(zip, e.dataOffset + kPkzipHeaderSize, e.compSize - kPkzipHeaderSize);
        // Read from the archive, not assumed per source, because zip itself decides which files to
        // store.
        deflated[k] = e.localMethod == 8;
        // data and keys already have their full size, so the addresses noted here stay valid until
        // the call after the loop.
        streams.push_back({data[k].data(), static_cast<std::int64_t>(data[k].size()), &keys[k]});
    }
    PkzipDecryptBuffers(streams);
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const Bytes plain = deflated[k] ? testing::RawInflate(data[k]) : data[k];
        EXPECT_EQ(plain, sources[k]) << "f" << k;
    }
}

}  // namespace
}  // namespace folio
