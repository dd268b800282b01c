// WinZip AES entries through the extraction pipeline. The archives are made by 7z once per test
// run (AES-128/192/256, deflated and stored); damaged variants are patched copies of them. Python's
// hashlib is the independent oracle where a test needs a PBKDF2 result. The transform the pipeline
// creates is wrapped (not replaced) through CreateAesTransform, so the tests can see which calls
// the pipeline makes while every result still comes from the real transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/AESCryptoTransform.h"
#include "platform/headless/HeadlessDialogs.h"
#include "tests/extract/ExtractTestSupport.h"
#include "tests/support/SharedFixtures.h"

namespace folio {
namespace {

using namespace folio::testing;

// Extracts AES-encrypted entries and checks the bytes, the errors and the number of calls on the
// transform. Fixture archives are built once; tests open them as they are or through Patched,
// which rewrites a few bytes of a copy at offsets found by Locate. OpenedAes wraps an archiver
// whose CreateAesTransform hands out TLoggingTransform objects, so a test can compare the output
// with the source file and read the call counts in log. The groups move from intact archives over
// the password loop and damaged or cut data to archives of the corpus.
constexpr const char* kPassword = "SECRET";

// ---- what the pipeline asks of its transform ----

struct TransformLog {
    int created = 0;
    int destroyed = 0;
    std::vector<std::int32_t> strengths;
    std::vector<std::uint16_t> versions;
    std::vector<AnsiString> keyedWith;  // the passwords given to GenerateKey, in order
    // Rises with each round of the password loop, since a round reads salt and verifier anew.
    int startBlocksLoaded = 0;
    int endBlocksLoaded = 0;
    int decryptCalls = 0;
};

// Forwards every call to a real TAESCryptoTransform and notes it in a log.
class TLoggingTransform final : public TZACryptoTransform {
public:
    TLoggingTransform(TransformLog& log, std::int32_t strength, std::uint16_t version, std::uint16_t method)
        : log_(log), real_(strength, version, method) {
        ++log_.created;
        log_.strengths.push_back(strength);
        log_.versions.push_back(version);
    }
    ~TLoggingTransform() override { ++log_.destroyed; }

    // Noted before the call is passed on, so an attempt counts even if it throws. CheckPassword is
    // not noted, which is why keyedWith lists derivations made through GenerateKey only.
    void GenerateKey(const AnsiString& password) override {
        log_.keyedWith.push_back(password);
        real_.GenerateKey(password);
    }
    bool CheckPassword(const AnsiString& password) override { return real_.CheckPassword(password); }
    const std::vector<std::uint8_t>& GetKey() override { return real_.GetKey(); }
    const AnsiString& GetPassword() const override { return real_.GetPassword(); }
    // The wrapper is a transform with a base part of its own, so the mode goes to both; telling
    // just real_ would leave the base part without it.
    void Initialize(TCryptoTransformMode mode) override {
        TZACryptoTransform::Initialize(mode);
        real_.Initialize(mode);
    }
    void Reset() override { real_.Reset(); }
    std::int32_t DecryptBuffer(const std::uint8_t* in, std::int32_t inOffset, std::int32_t count, std::uint8_t* out,
                               std::int32_t outOffset) override {
        ++log_.decryptCalls;
        return real_.DecryptBuffer(in, inOffset, count, out, outOffset);
    }
    std::int32_t EncryptBuffer(const std::uint8_t* in, std::int32_t inOffset, std::int32_t count, std::uint8_t* out,
                               std::int32_t outOffset) override {
        return real_.EncryptBuffer(in, inOffset, count, out, outOffset);
    }
    std::vector<std::uint8_t> GetFileStorageStartBlock() override { return real_.GetFileStorageStartBlock(); }
    void LoadFileStorageStartBlock(TStream& stream, std::int64_t offset) override {
        ++log_.startBlocksLoaded;
        real_.LoadFileStorageStartBlock(stream, offset);
    }
    std::int32_t GetFileStorageStartBlockSize() const override { return real_.GetFileStorageStartBlockSize(); }
    std::vector<std::uint8_t> GetFileStorageEndBlock() override { return real_.GetFileStorageEndBlock(); }
    void LoadFileStorageEndBlock(TStream& stream, std::int64_t offset) override {
        ++log_.endBlocksLoaded;
        real_.LoadFileStorageEndBlock(stream, offset);
    }
    std::int32_t GetFileStorageEndBlockSize() const override { return real_.GetFileStorageEndBlockSize(); }
    bool IsDirItemCorrupted(std::uint32_t storedCrc32, std::uint32_t crc32) override {
        return real_.IsDirItemCorrupted(storedCrc32, crc32);
    }
    TZACryptoExtraField GetExtraFieldData() const override { return real_.GetExtraFieldData(); }

private:
    // A reference into the archiver: the log has to outlive every transform, because the
    // destructor still writes to it.
    TransformLog& log_;
    TAESCryptoTransform real_;
};

// Makes DecodeItem callable from tests, which lets them hand over a source stream of their own,
// and replaces the factory. The log is a member, so counts add up over all entries an archiver
// extracts until it is destroyed.
class TAesArchiver : public TZipArchiver {
public:
    using TZABaseArchiver::DecodeItem;
    TransformLog log;

protected:
    std::unique_ptr<TZACryptoTransform> CreateAesTransform(std::int32_t strength, std::uint16_t version,
                                                           std::uint16_t method) override {
        return std::make_unique<TLoggingTransform>(log, strength, version, method);
    }
};

// An archiver of that kind opened on a file; closed when it goes.
struct OpenedAes {
    // Takes the password up front, so the first round of the loop already tries it. A test that
    // wants the event or dialog to be asked passes a wrong or empty one.
    explicit OpenedAes(const std::string& path, const AnsiString& password = kPassword) {
        a.Name = u"Archiver";
        a.SetFileName(S(path));
        a.SetPassword(password);
        a.OpenArchive();
    }
    ~OpenedAes() { a.CloseArchive(); }
    TAesArchiver* operator->() { return &a; }
    TAesArchiver a;
};

// ---- where things are in an archive, and patches ----

std::uint16_t Get16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8); }
std::uint32_t Get32(const Bytes& b, std::size_t at) {
    return Get16(b, at) | static_cast<std::uint32_t>(Get16(b, at + 2)) << 16;
}
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, static_cast<std::uint16_t>(v));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// Offsets count from the start of the archive. They stay valid through a patch because the patches
// overwrite bytes in place and never insert or remove any.
struct EntryLayout {
    std::size_t central = 0;     // central directory record
    std::size_t local = 0;       // local header
    std::size_t dataStart = 0;   // first byte after the local header: the salt
    std::uint32_t compSize = 0;  // all of the entry data: start block, ciphertext, authentication code
};

// The layout of the entry named name (a plain, small archive as 7z writes it).
EntryLayout Locate(const Bytes& zip, const std::string& name) {
    // The end record is 22 bytes long without a comment, so the walk towards the front starts
    // there. If the signature is missing, the index wraps below zero and at() throws.
    std::size_t eocd = zip.size() - 22;
    while (Get32(zip, eocd) != 0x06054B50u) --eocd;
    const std::uint16_t count = Get16(zip, eocd + 10);
    std::size_t at = Get32(zip, eocd + 16);
    for (int i = 0; i < count; ++i) {
        // Lengths of name, extra field and comment, which follow the fixed 46 bytes in that order.
        // With a 9-byte name, an 11-byte extra field and no comment, the next record begins 46 + 9
        // + 11 = 66 bytes further on.
        const std::uint16_t n = Get16(zip, at + 28), m = Get16(zip, at + 30), k = Get16(zip, at + 32);
        if (std::string(zip.begin() + static_cast<std::ptrdiff_t>(at + 46),
                        zip.begin() + static_cast<std::ptrdiff_t>(at + 46 + n)) == name) {
            EntryLayout e;
            e.central = at;
            e.local = Get32(zip, at + 42);
            e.compSize = Get32(zip, at + 20);
            // The local header has name and extra lengths of its own, and its extra field may
            // differ in size from the central one, so the data start cannot be worked out from the
            // central record.
            e.dataStart = e.local + 30 + Get16(zip, e.local + 26) + Get16(zip, e.local + 28);
            return e;
        }
        at += 46u + n + m + k;
    }
    throw std::runtime_error("no entry " + name);
}

// Offset of the data of the 0x9901 field inside the extra field at [from, from + length).
std::size_t AesFieldData(const Bytes& zip, std::size_t from, std::size_t length) {
    // Each field is a 2-byte id, a 2-byte size and then size bytes of data; the bound makes sure a
    // whole id and size still fit before they are read.
    for (std::size_t at = from; at + 4 <= from + length;) {
        const std::uint16_t id = Get16(zip, at), size = Get16(zip, at + 2);
        if (id == kAesExtraFieldId) return at + 4;
        at += 4u + size;
    }
    throw std::runtime_error("no 0x9901 field");
}

// Sets the AE version of the entry's 0x9901 field in both headers.
void SetAeVersion(Bytes& zip, const EntryLayout& e, std::uint16_t version) {
    // The version is the first value in the field's data. Central and local extra fields are found
    // separately: after 46 bytes plus the name in one, after 30 plus the name in the other.
    const std::size_t centralExtra = e.central + 46 + Get16(zip, e.central + 28);
    Put16(zip, AesFieldData(zip, centralExtra, Get16(zip, e.central + 30)), version);
    const std::size_t localExtra = e.local + 30 + Get16(zip, e.local + 26);
    Put16(zip, AesFieldData(zip, localExtra, Get16(zip, e.local + 28)), version);
}

// Both copies change together, so the test does not depend on which header the pipeline reads. The
// central record has an additional 2-byte field near its front, which puts the shared fields 2
// bytes later: 16 against 14 here, 6 against 4 for the version needed.
void SetStoredCrc(Bytes& zip, const EntryLayout& e, std::uint32_t crc) {
    Put32(zip, e.central + 16, crc);
    Put32(zip, e.local + 14, crc);
}

void SetVersionNeeded(Bytes& zip, const EntryLayout& e, std::uint16_t version) {
    Put16(zip, e.central + 6, version);
    Put16(zip, e.local + 4, version);
}

std::string Hex(const std::uint8_t* bytes, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// The two verifier bytes PBKDF2-HMAC-SHA1 (1000 iterations) derives from password and salt, as
// Python's hashlib computes them, kept in the fixture store under name (made once per run).
Bytes VerifierByPython(const std::string& password, const Bytes& salt, std::size_t keyBytes, SharedFixtures& store,
                       const std::string& name) {
    const std::string out = store.File(name);
    store.MakeWithHostTools(name, [&] {
        RunOrThrow(
            "python3 -c " +
            Quote("import hashlib,sys; d=hashlib.pbkdf2_hmac('sha1', sys.argv[1].encode(), bytes.fromhex(sys.argv[2]),"
                  " 1000, 2*int(sys.argv[3])+2); print(d[-2:].hex())") +
            " " + Quote(password) + " " + Hex(salt.data(), salt.size()) + " " + std::to_string(keyBytes) + " > " +
            Quote(out));
    });
    const Bytes text = ReadFileBytes(out);
    Bytes v;
    for (std::size_t i = 0; i + 1 < text.size() && v.size() < 2; i += 2) {
        v.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.begin() + static_cast<std::ptrdiff_t>(i),
                                                                    text.begin() + static_cast<std::ptrdiff_t>(i + 2)),
                                                        nullptr, 16)));
    }
    return v;
}

// ---- fixtures ----

struct AesCase {
    const char* name;
    const char* mem;  // 7z's -mem= value
    std::int32_t bits;
    TZACryptoAlgorithm algorithm;
    bool stored;  // made with -mx0
};

void PrintTo(const AesCase& c, std::ostream* os) { *os << c.name; }

// The accessors further down pick cases by position, so a new row belongs at the end.
const AesCase kCases[] = {
    {"Aes128Deflated", "AES128", 128, caAES_128, false}, {"Aes192Deflated", "AES192", 192, caAES_192, false},
    {"Aes256Deflated", "AES256", 256, caAES_256, false}, {"Aes128Stored", "AES128", 128, caAES_128, true},
    {"Aes192Stored", "AES192", 192, caAES_192, true},    {"Aes256Stored", "AES256", 256, caAES_256, true},
};

// mixed.bin alternates text and noise: deflated it still needs more than one 1 MiB block, so the
// counter and the authentication have to carry over from block to block.
Bytes MixedContent() {
    Bytes out;
    // 48 pieces of 65536 bytes make exactly 3 MiB, so the extra 777 bytes bring in a 49th, which
    // the resize cuts down to 3146505 in all. The 24 odd pieces are noise and come to 1.5 MiB,
    // which deflate can hardly shrink; a fresh seed for each piece keeps repeats out.
    for (std::uint32_t i = 0; out.size() < 3 * 1024 * 1024 + 777; ++i) {
        const Bytes piece = i % 2 ? SampleNoise(65536, 100 + i) : SampleText(65536, 200 + i);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    out.resize(3 * 1024 * 1024 + 777);
    return out;
}

// The 7z archives, made once per run (tests/support/SharedFixtures.h), and a scratch folder of
// this process for patched copies.
class AesFixtures {
public:
    AesFixtures() {
        store.MakeOnce("src", [this] {
            const std::string src = store.File("src");
            WriteFileBytes(src + "/mixed.bin", MixedContent());
            WriteFileBytes(src + "/small.txt", SampleText(5000, 31));
            WriteFileBytes(src + "/empty.txt", {});
            WriteFileBytes(src + "/noise.bin", SampleNoise(100000, 32));
            WriteFileBytes(src + "/sub/odd.txt", SampleText(12345, 33));
        });
        for (const AesCase& c : kCases) {
            store.MakeWithHostTools(ArchiveName(c), [&] {
                RunOrThrow("cd " + Quote(store.File("src")) + " && 7z a -bd -bso0 -tzip -mem=" + c.mem + " -p" +
                           kPassword + (c.stored ? " -mx0 " : " -mm=Deflate ") + Quote(Archive(c)) +
                           " mixed.bin small.txt empty.txt noise.bin sub/odd.txt");
            });
        }
    }
    std::string Archive(const AesCase& c) const { return store.File(ArchiveName(c)); }
    std::string Source(const std::string& name) const { return store.File("src/" + name); }
    SharedFixtures store{"aes-entries"};
    TempDir dir;

private:
    static std::string ArchiveName(const AesCase& c) { return std::string(c.name) + ".zip"; }
};

// Made on first use; the scratch folder goes when the test process ends.
AesFixtures& Fixtures() {
    // A function-local static rather than a global: 7z runs when the first test asks for an
    // archive, and not at all when a filter leaves these tests out.
    static AesFixtures fixtures;
    return fixtures;
}

const AesCase& Aes192Deflated() { return kCases[1]; }
const AesCase& Aes256Deflated() { return kCases[2]; }
const AesCase& Aes128Stored() { return kCases[3]; }
const AesCase& Aes192Stored() { return kCases[4]; }
const AesCase& Aes256Stored() { return kCases[5]; }

// Sorted, because it is compared with the list from FilesBelow as a whole; a file that is missing
// or left over fails that comparison too.
const std::vector<std::string> kFiles = {"empty.txt", "mixed.bin", "noise.bin", "small.txt", "sub/odd.txt"};

// A patched copy of a fixture archive.
std::string Patched(const AesCase& c, const std::string& name, const std::function<void(Bytes&)>& patch) {
    Bytes zip = ReadFileBytes(Fixtures().Archive(c));
    patch(zip);
    // The path depends on case and name alone, so two tests using the same pair write the same
    // file; give each different patch a name of its own.
    const std::string path = Fixtures().dir.File(std::string(c.name) + "-" + name + ".zip");
    WriteFileBytes(path, zip);
    return path;
}

// The reference points into the archiver's directory, so use it only while the archive stays open.
// Names are compared exactly, with slashes and case as stored; an unknown one throws.
const TDirItem& ItemNamed(TZABaseArchiver& archiver, const std::string& name) {
    TZADirArray& dir = archiver.DirManager()->CDir;
    for (int i = 0; i < dir.Count(); ++i) {
        if (U8(dir.GetItemPtr(i)->Name) == name) return *dir.GetItemPtr(i);
    }
    throw std::runtime_error("no catalogue entry " + name);
}

// Password answers scripted for the dialog are global state, so they are cleared before a test and
// again after it; answers left unused cannot reach another test.
class AesTest : public ::testing::Test {
protected:
    void SetUp() override { headless::ResetDialogs(); }
    void TearDown() override { headless::ResetDialogs(); }
};

// ---- 7z-made archives extract byte-identical ----

class AesArchiveTest : public ::testing::TestWithParam<AesCase> {};

// The header of an AES entry names method 99; the method found here, 0 for stored or 8 for
// deflated, has to come from the extra field and is known before anything is decrypted.
TEST_P(AesArchiveTest, CatalogueTakesTheStrengthAndTheRealMethodFromTheAesField) {
    OpenedAes archive(Fixtures().Archive(GetParam()));
    for (const char* name : {"small.txt", "mixed.bin"}) {
        const TDirItem& item = ItemNamed(archive.a, name);
        EXPECT_EQ(item.ZAEncryptionAlgorithm, GetParam().algorithm) << name;
        EXPECT_EQ(item.CompressionMethod, GetParam().stored ? 0 : 8) << name;
    }
}

TEST_P(AesArchiveTest, ExtractToStreamGivesTheOriginalBytes) {
    OpenedAes archive(Fixtures().Archive(GetParam()));
    bool asked = false;
    archive->OnPassword = [&](TComponent*, const String&, AnsiString&, bool& skip) {
        asked = true;
        skip = true;
    };
    for (const std::string& name : kFiles) {
        const Bytes got = ExtractBytes(archive.a, S(name));
        // Compared inside EXPECT_TRUE so that a mismatch in a file of 3 MiB prints its size and
        // not both contents.
        EXPECT_TRUE(got == ReadFileBytes(Fixtures().Source(name))) << name << ": " << got.size() << " bytes";
    }
    EXPECT_FALSE(asked);
    // One transform per entry, each of the entry's strength and of AE version 2, all freed again.
    EXPECT_EQ(archive->log.created, static_cast<int>(kFiles.size()));
    EXPECT_EQ(archive->log.destroyed, archive->log.created);
    for (std::int32_t bits : archive->log.strengths) EXPECT_EQ(bits, GetParam().bits);
    for (std::uint16_t version : archive->log.versions) EXPECT_EQ(version, 2);
    EXPECT_EQ(archive->log.endBlocksLoaded, archive->log.created);
}

TEST_P(AesArchiveTest, ExtractFilesRecreatesTheFilesOnDisk) {
    OpenedAes archive(Fixtures().Archive(GetParam()));
    TempDir out;
    archive->SetBaseDir(out.PathS());
    archive->ExtractFiles(u"*.*", 511, String());
    EXPECT_EQ(FilesBelow(out.Path()), kFiles);
    for (const std::string& name : kFiles) {
        EXPECT_TRUE(ReadFileBytes(out.File(name)) == ReadFileBytes(Fixtures().Source(name))) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(SevenZip, AesArchiveTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AesCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// ---- the password loop ----

TEST_F(AesTest, WrongPasswordAsksAndTheRightOneFromTheEventDerivesNewKeys) {
    OpenedAes archive(Fixtures().Archive(Aes256Deflated()), "WRONG");
    std::vector<std::string> asked;
    archive->OnPassword = [&](TComponent* sender, const String& name, AnsiString& password, bool&) {
        EXPECT_EQ(sender, &archive.a);
        asked.push_back(U8(name) + "|" + password);
        password = kPassword;
    };
    EXPECT_TRUE(ExtractBytes(archive.a, u"sub/odd.txt") == ReadFileBytes(Fixtures().Source("sub/odd.txt")));
    EXPECT_EQ(asked, (std::vector<std::string>{"sub/odd.txt|WRONG"}));
    // WRONG derives one set of keys and fails the verifier; the handler's SECRET then derives the
    // second, and the password given in the event becomes the archiver's own.
    EXPECT_EQ(archive->log.keyedWith, (std::vector<AnsiString>{"WRONG", kPassword}));
    EXPECT_EQ(archive->log.startBlocksLoaded, 2);  // once per round of the loop
    EXPECT_EQ(archive->Password(), kPassword);
}

TEST_F(AesTest, TheSamePasswordAgainDoesNotDeriveNewKeys) {
    OpenedAes archive(Fixtures().Archive(Aes256Deflated()), "WRONG");
    int calls = 0;
    archive->OnPassword = [&](TComponent*, const String&, AnsiString& password, bool&) {
        // Twice the handler leaves the wrong password as it is, the third time it gives the right one.
        if (++calls == 3) password = kPassword;
    };
    EXPECT_TRUE(ExtractBytes(archive.a, u"small.txt") == ReadFileBytes(Fixtures().Source("small.txt")));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(archive->log.keyedWith, (std::vector<AnsiString>{"WRONG", kPassword}));
    // WRONG is tried in rounds 1 to 3 and the right password in round 4, so the start block is
    // read 4 times while keys are derived just twice: a round with an unchanged password keeps its
    // keys.
    EXPECT_EQ(archive->log.startBlocksLoaded, 4);
}

TEST_F(AesTest, EmptyPasswordGoesThroughTheLoopToo) {
    OpenedAes archive(Fixtures().Archive(Aes256Stored()), "");
    int calls = 0;
    archive->OnPassword = [&](TComponent*, const String&, AnsiString& password, bool&) {
        ++calls;
        EXPECT_EQ(password, "");
        password = kPassword;
    };
    EXPECT_TRUE(ExtractBytes(archive.a, u"noise.bin") == ReadFileBytes(Fixtures().Source("noise.bin")));
    EXPECT_EQ(calls, 1);
}

TEST_F(AesTest, SkipInThePasswordEventWritesNothingAndRaisesNothing) {
    OpenedAes archive(Fixtures().Archive(Aes256Deflated()), "WRONG");
    archive->OnPassword = [&](TComponent*, const String&, AnsiString&, bool& skip) { skip = true; };
    TMemoryStream stream;
    archive->ExtractToStream(u"mixed.bin", stream);
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(archive->log.decryptCalls, 0);
    EXPECT_EQ(archive->log.keyedWith, (std::vector<AnsiString>{"WRONG"}));  // no keys for a skipped entry
    EXPECT_EQ(archive->log.destroyed, 1);
}

TEST_F(AesTest, APasswordFromTheEventServesTheRestOfTheBatch) {
    OpenedAes archive(Fixtures().Archive(Aes128Stored()), "WRONG");
    int calls = 0;
    archive->OnPassword = [&](TComponent*, const String&, AnsiString& password, bool&) {
        ++calls;
        password = kPassword;
    };
    TempDir out;
    archive->SetBaseDir(out.PathS());
    archive->ExtractFiles(u"*.*", 511, String());
    // Five entries need the password, yet one question is enough, because the answer stays set in
    // the archiver.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(FilesBelow(out.Path()), kFiles);
    EXPECT_TRUE(ReadFileBytes(out.File("mixed.bin")) == ReadFileBytes(Fixtures().Source("mixed.bin")));
}

// Without an OnPassword handler the loop falls back to the dialog. The empty password fails first,
// then the scripted answers are used in order: nope fails and SECRET passes.
TEST_F(AesTest, DefaultPasswordDialogAsksUntilTheRightPassword) {
    OpenedAes archive(Fixtures().Archive(Aes192Deflated()), "");
    headless::ScriptPassword(u"nope");
    headless::ScriptPassword(u"SECRET");
    EXPECT_TRUE(ExtractBytes(archive.a, u"small.txt") == ReadFileBytes(Fixtures().Source("small.txt")));
    EXPECT_EQ(archive->Password(), kPassword);
}

// A wrong password passes the two-byte verifier about once in 65,536 tries. Such a password is
// made here by writing its verifier into the entry; the entry then decrypts to garbage, which the
// authentication code catches.
TEST_F(AesTest, WrongPasswordThatPassesTheVerifierFailsTheAuthentication) {
    const AesCase& c = Aes256Stored();
    const std::string impostor = "IMPOSTOR";
    bool verifierUnchanged = false;  // the two passwords share a verifier (1 in 65,536)
    const std::string path = Patched(c, "impostor", [&](Bytes& zip) {
        const EntryLayout e = Locate(zip, "small.txt");
        const Bytes salt(zip.begin() + static_cast<std::ptrdiff_t>(e.dataStart),
                         zip.begin() + static_cast<std::ptrdiff_t>(e.dataStart + 16));
        const Bytes verifier = VerifierByPython(impostor, salt, 32, Fixtures().store, "impostor-verifier.hex");
        ASSERT_EQ(verifier.size(), 2u);
        verifierUnchanged = zip[e.dataStart + 16] == verifier[0] && zip[e.dataStart + 17] == verifier[1];
        zip[e.dataStart + 16] = verifier[0];
        zip[e.dataStart + 17] = verifier[1];
    });
    OpenedAes archive(path, impostor);
    bool asked = false;
    archive->OnPassword = [&](TComponent*, const String&, AnsiString&, bool&) { asked = true; };
    TMemoryStream stream;
    EXPECT_EQ(NativeErrorOf([&] { archive->ExtractToStream(u"small.txt", stream); }), 8);
    EXPECT_FALSE(asked);
    EXPECT_EQ(stream.Size(), 5000);  // the whole (wrong) output was written before the check
    EXPECT_FALSE(stream.Bytes() == ReadFileBytes(Fixtures().Source("small.txt")));
    if (verifierUnchanged) return;
    // The right password no longer passes the verifier, and the event is asked.
    archive->SetPassword(kPassword);
    archive->OnPassword = [&](TComponent*, const String&, AnsiString&, bool& skip) {
        asked = true;
        skip = true;
    };
    TMemoryStream again;
    archive->ExtractToStream(u"small.txt", again);
    EXPECT_TRUE(asked);
}

// ---- damaged entries ----

enum class Damage { CiphertextFirstByte, CiphertextLastByte, AuthenticationCode };

struct DamageCase {
    const char* name;
    bool stored;
    Damage damage;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Entry data runs start block, ciphertext, code. The last ciphertext byte therefore sits just
// before the 10-byte code, and the third byte from the end is inside it.
std::size_t DamageOffset(const EntryLayout& e, Damage damage, std::size_t startBlock) {
    switch (damage) {
        case Damage::CiphertextFirstByte: return e.dataStart + startBlock;
        case Damage::CiphertextLastByte: return e.dataStart + e.compSize - kAesAuthenticationCodeSize - 1;
        case Damage::AuthenticationCode: return e.dataStart + e.compSize - 3;
    }
    return 0;
}

class AesDamageTest : public ::testing::TestWithParam<DamageCase> {
protected:
    void SetUp() override {
        const DamageCase& d = GetParam();
        const AesCase& c = d.stored ? Aes256Stored() : Aes256Deflated();
        path_ = Patched(c, d.name, [&](Bytes& zip) {
            const EntryLayout e = Locate(zip, "mixed.bin");
            // 18 is the AES-256 start block: 16 bytes of salt and 2 of verifier. Both archives
            // used here are AES-256.
            offset_ = DamageOffset(e, d.damage, 18);
            // XOR flips the lowest bit whatever the byte was, so the damage is real in every run
            // although salt and ciphertext differ each time.
            zip[offset_] ^= 0x01;
            dataStart_ = e.dataStart + 18;
        });
    }
    std::string path_;
    std::size_t offset_ = 0;
    // First ciphertext byte, 18 beyond the dataStart of EntryLayout, so that offset_ - dataStart_
    // is the position in the plaintext of a stored entry.
    std::size_t dataStart_ = 0;
};

TEST_P(AesDamageTest, ExtractToStreamRaisesNative8) {
    OpenedAes archive(path_);
    TMemoryStream stream;
    EXPECT_EQ(NativeErrorOf([&] { archive->ExtractToStream(u"mixed.bin", stream); }), 8);
    EXPECT_EQ(archive->log.destroyed, 1);  // the transform is gone on the failing way out too
    // The other entries are untouched and still extract.
    EXPECT_TRUE(ExtractBytes(archive.a, u"small.txt") == ReadFileBytes(Fixtures().Source("small.txt")));
}

TEST_P(AesDamageTest, ExtractFilesReportsNative8AndKeepsNoFile) {
    OpenedAes archive(path_);
    std::vector<std::string> failures;
    archive->OnProcessFileFailure = [&](TComponent*, const String& name, TZAProcessOperation, std::int32_t native,
                                        std::int32_t, const String&, TZAAction& action) {
        failures.push_back(U8(name) + "|" + std::to_string(native));
        // Ignoring lets the batch go on, so the one failure must not keep the other files from
        // being extracted.
        action = fxaIgnore;
    };
    TempDir out;
    archive->SetBaseDir(out.PathS());
    archive->ExtractFiles(u"*.*", 511, String());
    EXPECT_EQ(failures, (std::vector<std::string>{"mixed.bin|8"}));
    EXPECT_FALSE(fs::exists(out.File("mixed.bin")));
    EXPECT_TRUE(ReadFileBytes(out.File("small.txt")) == ReadFileBytes(Fixtures().Source("small.txt")));
}

// Keeps a file that is otherwise not left behind. For a deflated entry with damaged ciphertext
// just its existence is checked, since one wrong bit there can change any amount of the unpacked
// output.
TEST_P(AesDamageTest, WithExtractCorruptedFilesTheOutputStays) {
    OpenedAes archive(path_);
    archive->SetExtractCorruptedFiles(true);
    TempDir out;
    archive->SetBaseDir(out.PathS());
    archive->ExtractFiles(u"mixed.bin", 511, String());
    ASSERT_TRUE(fs::exists(out.File("mixed.bin")));
    const Bytes got = ReadFileBytes(out.File("mixed.bin"));
    const Bytes original = ReadFileBytes(Fixtures().Source("mixed.bin"));
    if (GetParam().damage == Damage::AuthenticationCode) {
        EXPECT_TRUE(got == original);  // the data itself was intact
    } else if (GetParam().stored) {
        // Counter mode: the flipped ciphertext bit flips the same plaintext bit and nothing else.
        ASSERT_EQ(got.size(), original.size());
        std::vector<std::size_t> differ;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (got[i] != original[i]) differ.push_back(i);
        }
        // For the first ciphertext byte the index is 0. For the last, compSize is 18 + 3146505 +
        // 10, so compSize - 10 - 1 - 18 gives 3146504, the last byte of the file.
        ASSERT_EQ(differ, (std::vector<std::size_t>{offset_ - dataStart_}));
        EXPECT_EQ(got[differ[0]] ^ original[differ[0]], 0x01);
    }
}

const DamageCase kDamage[] = {
    {"StoredCiphertextFirstByte", true, Damage::CiphertextFirstByte},
    {"StoredCiphertextLastByte", true, Damage::CiphertextLastByte},
    {"StoredAuthenticationCode", true, Damage::AuthenticationCode},
    {"DeflatedCiphertextFirstByte", false, Damage::CiphertextFirstByte},
    {"DeflatedCiphertextLastByte", false, Damage::CiphertextLastByte},
    {"DeflatedAuthenticationCode", false, Damage::AuthenticationCode},
};

INSTANTIATE_TEST_SUITE_P(FlippedBit, AesDamageTest, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// ---- which check decides ----

TEST_F(AesTest, Ae1EntryWithWrongStoredCrcButRightCodeExtracts) {
    const std::string path = Patched(Aes192Deflated(), "ae1-badcrc", [](Bytes& zip) {
        for (const char* name : {"small.txt", "mixed.bin"}) {
            const EntryLayout e = Locate(zip, name);
            SetAeVersion(zip, e, 1);
            // The authentication code is left alone, so extraction can succeed only if this wrong
            // CRC-32 does not decide.
            SetStoredCrc(zip, e, 0xDEADBEEFu);
        }
    });
    OpenedAes archive(path);
    EXPECT_TRUE(ExtractBytes(archive.a, u"small.txt") == ReadFileBytes(Fixtures().Source("small.txt")));
    EXPECT_TRUE(ExtractBytes(archive.a, u"mixed.bin") == ReadFileBytes(Fixtures().Source("mixed.bin")));
    // The transform is made as version 2 although the fields in these entries say 1.
    for (std::uint16_t version : archive->log.versions) EXPECT_EQ(version, 2);
}

TEST_F(AesTest, Ae1EntryIsStillJudgedByItsCode) {
    const std::string path = Patched(Aes192Stored(), "ae1-badcode", [](Bytes& zip) {
        const EntryLayout e = Locate(zip, "small.txt");
        SetAeVersion(zip, e, 1);
        zip[e.dataStart + e.compSize - 1] ^= 0x80;  // the stored CRC-32 stays right
    });
    OpenedAes archive(path);
    TMemoryStream stream;
    EXPECT_EQ(NativeErrorOf([&] { archive->ExtractToStream(u"small.txt", stream); }), 8);
}

TEST_F(AesTest, EntryAtVersionNeeded0x4114IsNotDecodedAsAes) {
    const std::string path =
        Patched(Aes256Stored(), "v4114", [](Bytes& zip) { SetVersionNeeded(zip, Locate(zip, "small.txt"), 0x4114); });
    OpenedAes archive(path);
    TMemoryStream stream;
    // Method 99 stays: the entry is not decodable, and no transform is ever made for it.
    EXPECT_EQ(NativeErrorOf([&] { archive->ExtractToStream(u"small.txt", stream); }), 8);
    EXPECT_EQ(archive->log.created, 0);
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_TRUE(ExtractBytes(archive.a, u"noise.bin") == ReadFileBytes(Fixtures().Source("noise.bin")));
    EXPECT_EQ(archive->log.created, 1);
}

// The real method comes from the 0x9901 field; a method the pipeline cannot decode after decryption
// fails as for any entry, and the transform is freed on that way out too.
struct MethodCase {
    const char* name;
    std::uint16_t method;
    int native;
};

void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.name; }

class AesMethodTest : public ::testing::TestWithParam<MethodCase> {};

TEST_P(AesMethodTest, UndecodableRealMethodFails) {
    const std::string path = Patched(Aes256Deflated(), GetParam().name, [](Bytes& zip) {
        const EntryLayout e = Locate(zip, "small.txt");
        const std::size_t centralExtra = e.central + 46 + Get16(zip, e.central + 28);
        // In the field's data the method follows 2 bytes of version, 2 of vendor id and 1 of
        // strength, hence + 5.
        Put16(zip, AesFieldData(zip, centralExtra, Get16(zip, e.central + 30)) + 5, GetParam().method);
        const std::size_t localExtra = e.local + 30 + Get16(zip, e.local + 26);
        Put16(zip, AesFieldData(zip, localExtra, Get16(zip, e.local + 28)) + 5, GetParam().method);
    });
    OpenedAes archive(path);
    EXPECT_EQ(ItemNamed(archive.a, "small.txt").CompressionMethod, GetParam().method);
    TMemoryStream stream;
    EXPECT_EQ(NativeErrorOf([&] { archive->ExtractToStream(u"small.txt", stream); }), GetParam().native);
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(archive->log.created, 1);
    EXPECT_EQ(archive->log.destroyed, 1);
}

// Method 9 ends with an error code of its own, 55, while 12 and 14 give 8, the code that damaged
// data gives too.
const MethodCase kMethods[] = {
    {"Deflate64", 9, 55},
    {"Bzip2", 12, 8},
    {"Lzma", 14, 8},
};

INSTANTIATE_TEST_SUITE_P(RealMethod, AesMethodTest, ::testing::ValuesIn(kMethods),
                         [](const ::testing::TestParamInfo<MethodCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// ---- data shorter than its blocks ----

// An empty entry is a start block and an authentication code. Its compressed size cut below their
// sum leaves a negative data size: no block is read, and the code after the start block decides.
TEST_F(AesTest, NegativeDataSizeReadsNoBlock) {
    const std::string path = Patched(Aes128Stored(), "negative", [](Bytes& zip) {
        const EntryLayout e = Locate(zip, "empty.txt");
        // AES-128 has an 8-byte salt, so an entry without data takes 8 + 2 + 10 = 20 bytes.
        // Setting 12 makes the data size 12 - 20 = -8.
        ASSERT_EQ(e.compSize, 20u);
        Put32(zip, e.central + 20, 12);
        Put32(zip, e.local + 18, 12);
    });
    OpenedAes archive(path);
    // The code still stands right behind the start block and is right for empty data, and the size
    // of 0 fits, so the entry passes.
    EXPECT_TRUE(ExtractBytes(archive.a, u"empty.txt").empty());
    EXPECT_EQ(archive->log.decryptCalls, 0);
    EXPECT_EQ(archive->log.endBlocksLoaded, 1);
    // A non-empty entry cut the same way produces nothing, which the size check refuses.
    const std::string cut = Patched(Aes128Stored(), "negative-small", [](Bytes& zip) {
        const EntryLayout e = Locate(zip, "small.txt");
        Put32(zip, e.central + 20, 12);
        Put32(zip, e.local + 18, 12);
    });
    OpenedAes other(cut);
    TMemoryStream stream;
    EXPECT_EQ(NativeErrorOf([&] { other->ExtractToStream(u"small.txt", stream); }), 8);
    EXPECT_EQ(other->log.decryptCalls, 0);
}

// The archive stream ends inside the entry's end block or start block: the entry fails, and no
// read error is raised for the missing bytes.
TEST_F(AesTest, EndBlockCutShortFailsTheCheckWithoutReadError) {
    OpenedAes archive(Fixtures().Archive(Aes256Stored()));
    const Bytes zip = ReadFileBytes(Fixtures().Archive(Aes256Stored()));
    const EntryLayout e = Locate(zip, "small.txt");
    const std::size_t codeStart = e.dataStart + e.compSize - kAesAuthenticationCodeSize;
    TDirItem& item = const_cast<TDirItem&>(ItemNamed(archive.a, "small.txt"));
    for (std::size_t keep : {std::size_t{0}, std::size_t{3}, std::size_t{8}}) {
        // Missing code bytes read as zeros; a code whose missing bytes are zeros anyway proves nothing.
        if (std::all_of(zip.begin() + static_cast<std::ptrdiff_t>(codeStart + keep),
                        zip.begin() + static_cast<std::ptrdiff_t>(codeStart + kAesAuthenticationCodeSize),
                        [](std::uint8_t b) { return b == 0; })) {
            continue;
        }
        TMemoryStream source;
        source.Write(zip.data(), static_cast<std::int64_t>(codeStart + keep));
        source.SetPosition(static_cast<std::int64_t>(e.local));
        TMemoryStream dest;
        bool ok = true;
        EXPECT_NO_THROW(ok = archive->DecodeItem(source, dest, item)) << keep;
        EXPECT_FALSE(ok) << keep;
        // The entry's data is declared to run past the end of the stream: the cut is seen before
        // anything is decoded.
        EXPECT_TRUE(dest.Bytes().empty()) << keep;
    }
    // The same call over the whole archive passes, so the cut alone made the difference.
    TMemoryStream whole;
    whole.Write(zip.data(), static_cast<std::int64_t>(zip.size()));
    whole.SetPosition(static_cast<std::int64_t>(e.local));
    TMemoryStream dest;
    EXPECT_TRUE(archive->DecodeItem(whole, dest, item));
    EXPECT_TRUE(dest.Bytes() == ReadFileBytes(Fixtures().Source("small.txt")));
}

TEST_F(AesTest, StartBlockCutShortFailsWithoutReadError) {
    const AesCase& c = Aes256Stored();
    const Bytes zip = ReadFileBytes(Fixtures().Archive(c));
    // The empty entry matters: it has no data to miss, so the broken start block alone must make
    // it fail.
    for (const std::string name : {"small.txt", "empty.txt"}) {
        OpenedAes archive(Fixtures().Archive(c));
        // An incomplete verifier makes the loop ask; skipping ends it, where the default dialog
        // would come up instead.
        archive->OnPassword = [&](TComponent*, const String&, AnsiString&, bool& skip) { skip = true; };
        const EntryLayout e = Locate(zip, name);
        TDirItem& item = const_cast<TDirItem&>(ItemNamed(archive.a, name));
        // Of 18 start block bytes: none, part of the salt, the salt without verifier, and half the
        // verifier.
        for (std::size_t keep : {std::size_t{0}, std::size_t{7}, std::size_t{16}, std::size_t{17}}) {
            TMemoryStream source;
            source.Write(zip.data(), static_cast<std::int64_t>(e.dataStart + keep));
            source.SetPosition(static_cast<std::int64_t>(e.local));
            TMemoryStream dest;
            bool ok = true;
            EXPECT_NO_THROW(ok = archive->DecodeItem(source, dest, item)) << name << " " << keep;
            EXPECT_FALSE(ok) << name << " " << keep;
            EXPECT_EQ(dest.Size(), 0) << name << " " << keep;
        }
        EXPECT_EQ(archive->log.destroyed, archive->log.created);
    }
}

// ---- the corpus: AES archives of other projects, 7z as the oracle ----

struct CorpusAesRow {
    std::string path;
    std::string password;
};

void PrintTo(const CorpusAesRow& row, std::ostream* os) { *os << row.path; }

// MANIFEST.tsv rows of WinZip AES archives whose entries all read ("ok N").
std::vector<CorpusAesRow> CorpusAesRows() {
    // Runs while gtest registers the parameters, before any test starts, so the manifest has to be
    // readable by then.
    std::vector<CorpusAesRow> rows;
    for (const CorpusManifestRow& m : ReadCorpusManifest()) {
        // rfind with position 0 tests for a prefix, so a row passes if its result starts with ok
        // and its exercises mention AES.
        if (m.expected.rfind("ok ", 0) != 0 || m.exercises.find("AES") == std::string::npos) continue;
        rows.push_back({m.path, m.password});
    }
    return rows;
}

class CorpusAesTest : public ::testing::TestWithParam<CorpusAesRow> {};

std::string CorpusName(const CorpusAesRow& row) {
    std::string out;
    for (char c : row.path) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

TEST_P(CorpusAesTest, ExtractsWhat7zExtracts) {
    const std::string archive = std::string(FOLIO_CORPUS_DIR) + "/" + GetParam().path;
    // What 7z extracts, made once per run.
    SharedFixtures& store = Fixtures().store;
    const std::string name = "7z-" + CorpusName(GetParam());
    const std::string theirs = store.File(name);
    store.MakeWithHostTools(name, [&] {
        RunOrThrow("7z x -bd -bso0 -y " + Quote("-p" + GetParam().password) + " " + Quote("-o" + theirs) + " " +
                   Quote(archive));
    });
    TempDir ours;
    OpenedAes opened(archive, GetParam().password);
    opened->SetBaseDir(ours.PathS());
    opened->ExtractFiles(u"*.*", 511, String());
    EXPECT_GT(opened->log.created, 0);
    const std::vector<std::string> files = FilesBelow(theirs);
    ASSERT_EQ(FilesBelow(ours.Path()), files);
    for (const std::string& file : files) {
        EXPECT_TRUE(ReadFileBytes(ours.File(file)) == ReadFileBytes(theirs + "/" + file)) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Manifest, CorpusAesTest, ::testing::ValuesIn(CorpusAesRows()),
                         [](const ::testing::TestParamInfo<CorpusAesRow>& testInfo) {
                             return CorpusName(testInfo.param);
                         });

}  // namespace
}  // namespace folio
