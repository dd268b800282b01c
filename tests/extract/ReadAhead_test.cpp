// Reading PKWARE entries ahead within a batch (extract/ZAReadAhead.h) changes nothing a caller
// sees: every event with its arguments in the same order, the same password prompts at the same
// moment, the same failures, the same files, as when every entry is read and decrypted on its own.
// Each case runs the same batch both ways on an Info-ZIP archive and compares.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/extract/ExtractTestSupport.h"
#include "tests/support/SharedFixtures.h"

namespace folio {
namespace {

using namespace folio::testing;

class TReadAheadArchiver : public TZipArchiver {
public:
    using TZABaseArchiver::EntriesDecodedAhead;
    using TZABaseArchiver::FReadAheadOff;
    using TZABaseArchiver::FSuppressPasswordEvent;
};

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// What a batch showed its caller: the events in order, then how it ended, then the files it left.
struct TBatchRecord {
    std::vector<std::string> events;
    std::map<std::string, Bytes> files;
    std::vector<std::string> tree;
    std::int32_t decodedAhead = 0;
};

// Every event handler records its arguments; the answers come from the case.
struct TAnswers {
    std::function<void(const std::string& name, bool& confirm)> confirmProcess = nullptr;
    std::function<void(const std::string& name, bool& confirm)> confirmOverwrite = nullptr;
    std::function<void(const std::string& name, AnsiString& password, bool& skip)> password = nullptr;
    // attempt: 1 for the entry's first failure in the batch, 2 for the next, ...
    std::function<void(const std::string& name, int attempt, TZAAction& action)> failure = nullptr;
    std::function<void(const std::string& name, double progress, TZAProgressPhase phase, bool& cancel)> fileProgress =
        nullptr;
};

// The arguments as text, the output folder (another one on each run) written as "OUT".
std::string Text(const String& argument, const std::string& out) {
    std::string text = U8(argument);
    for (std::size_t at; (at = text.find(out)) != std::string::npos;) text.replace(at, out.size(), "OUT");
    return text;
}

void Record(TReadAheadArchiver& a, const TAnswers& answers, const std::string& out, std::vector<std::string>& events,
            std::map<std::string, int>& failures) {
    a.OnOverallProgress = [&events](TComponent*, double progress, TZAProcessOperation op, TZAProgressPhase phase,
                                    bool& cancel) {
        events.push_back("overall " + std::to_string(op) + " " + std::to_string(phase) + " " + Number(progress) +
                         " cancel=" + std::to_string(cancel));
    };
    a.OnFileProgress = [&events, &answers](TComponent*, const String& name, double progress, TZAProcessOperation,
                                           TZAProgressPhase phase, bool& cancel) {
        events.push_back("file " + U8(name) + " " + std::to_string(phase) + " " + Number(progress));
        if (answers.fileProgress) answers.fileProgress(U8(name), progress, phase, cancel);
    };
    a.OnConfirmProcessFile = [&events, &answers](TComponent*, const String& name, TZAProcessOperation, bool& confirm) {
        events.push_back("confirm " + U8(name));
        if (answers.confirmProcess) answers.confirmProcess(U8(name), confirm);
    };
    a.OnExtractFile = [&events](TComponent*, String& name, std::uint32_t& attr, const AnsiString& comment) {
        events.push_back("extract " + U8(name) + " " + std::to_string(attr) + " " + comment);
    };
    a.OnConfirmOverwrite = [&events, &answers, out](TComponent*, const String& name, String& dest, bool& confirm) {
        events.push_back("overwrite " + U8(name) + " " + Text(dest, out) + " " + std::to_string(confirm));
        if (answers.confirmOverwrite) answers.confirmOverwrite(U8(name), confirm);
    };
    a.OnPassword = [&events, &answers](TComponent*, const String& name, AnsiString& password, bool& skip) {
        events.push_back("password " + U8(name) + " [" + password + "]");
        if (answers.password) answers.password(U8(name), password, skip);
    };
    a.OnProcessFileFailure = [&events, &answers, &a, &failures, out](
                                 TComponent*, const String& name, TZAProcessOperation, std::int32_t native,
                                 std::int32_t code, const String& message, TZAAction& action) {
        events.push_back("failure " + U8(name) + " " + std::to_string(native) + " " + std::to_string(code) + " " +
                         std::to_string(static_cast<int>(a.FailureDetail())) + " " + Text(message, out));
        action = fxaIgnore;
        const int attempt = ++failures[U8(name)];
        if (answers.failure) answers.failure(U8(name), attempt, action);
    };
}

// One way of running a batch: the archiver's settings, the answers, files already in the way.
struct TBatchCase {
    const char* name;
    AnsiString password;
    std::function<void(TReadAheadArchiver&)> configure;
    TAnswers answers;
    std::vector<std::string> existing;  // files made in the output folder before the batch
    bool readsAhead;                    // whether the batch gets to read entries ahead
};

void PrintTo(const TBatchCase& c, std::ostream* os) { *os << c.name; }

TBatchRecord RunBatch(const std::string& archive, const TBatchCase& c, bool readAhead) {
    TempDir out;
    for (const std::string& name : c.existing) WriteText(out.File(name), "in the way\n");
    TBatchRecord record;
    std::map<std::string, int> failures;
    TReadAheadArchiver a;
    a.Name = u"Archiver";
    a.FReadAheadOff = !readAhead;
    a.SetFileName(S(archive));
    a.SetPassword(c.password);
    a.SetBaseDir(out.PathS());
    if (c.configure) c.configure(a);
    Record(a, c.answers, out.Path(), record.events, failures);
    try {
        a.OpenArchive(fmOpenRead | fmShareDenyNone);
        a.ExtractFiles(u"*.*", 511, String());
        record.events.push_back("ended, password [" + a.Password() + "]");
    } catch (const Exception& e) {
        record.events.push_back("raised " + Text(e.Message(), out.Path()));
    }
    record.decodedAhead = a.EntriesDecodedAhead();
    a.CloseArchive();
    record.tree = TreeBelow(out.Path());
    for (const std::string& file : FilesBelow(out.Path())) record.files[file] = ReadFileBytes(out.File(file));
    return record;
}

void ExpectSameBatch(const TBatchRecord& ahead, const TBatchRecord& alone) {
    EXPECT_EQ(ahead.events, alone.events);
    EXPECT_EQ(ahead.tree, alone.tree);
    EXPECT_TRUE(ahead.files == alone.files) << "file contents differ";
    EXPECT_EQ(alone.decodedAhead, 0);
}

// ---- an Info-ZIP archive with entries of every kind a batch meets ----

// In archive order: entries under "secret" (empty, one byte, text, stored noise, noise of two
// read blocks, text), one under "other", then under "secret" again with one too large to read
// ahead, a folder entry, and two entries in the folder. a2.txt's recorded CRC is wrong and
// c3.txt has a flipped byte in its data.
class ReadAheadFixture {
public:
    ReadAheadFixture() {
        dir.MakeWithHostTools("batch.zip", [this] {
            const std::string src = dir.File("src");
            WriteFileBytes(src + "/a0.txt", Bytes{});
            WriteFileBytes(src + "/a1.txt", Bytes{'1'});
            WriteFileBytes(src + "/a2.txt", SampleText(50000, 41));
            WriteFileBytes(src + "/a3.bin", SampleNoise(30000, 42));
            WriteFileBytes(src + "/a4.bin", SampleNoise(1500000, 43));
            WriteFileBytes(src + "/a5.txt", SampleText(120000, 44));
            WriteFileBytes(src + "/b.txt", SampleText(40000, 45));
            WriteFileBytes(src + "/c0.txt", SampleText(7000, 46));
            WriteFileBytes(src + "/big.bin", SampleNoise(4500000, 47));
            WriteFileBytes(src + "/c1.txt", SampleText(300000, 48));
            WriteFileBytes(src + "/sub/c2.txt", SampleText(2000, 49));
            WriteFileBytes(src + "/sub/c3.txt", SampleText(90000, 50));
            WriteFileBytes(src + "/c4.txt", SampleText(60000, 51));
            const std::string plain = dir.File("plain.zip");
            // The PKWARE header checks one byte, so "secret" passes b.txt's header for one archive in
            // 256 and b.txt then fails on its data instead of asking for its own password: such an
            // archive is made again.
            WriteText(dir.File("refuses.py"),
                      "import sys, zipfile\n"
                      "z = zipfile.ZipFile(sys.argv[1])\n"
                      "try:\n"
                      "    z.open('b.txt', pwd=b'secret').close()\n"
                      "except RuntimeError:\n"
                      "    sys.exit(0)\n"
                      "sys.exit(1)\n");
            for (int attempt = 0;; ++attempt) {
                std::filesystem::remove(plain);
                RunOrThrow("cd " + Quote(src) + " && zip -q -X -P secret " + Quote(plain) +
                           " a0.txt a1.txt a2.txt a3.bin a4.bin a5.txt && zip -q -X -P other " + Quote(plain) +
                           " b.txt && zip -q -X -P secret " + Quote(plain) +
                           " c0.txt big.bin c1.txt sub sub/c2.txt sub/c3.txt c4.txt");
                if (RunCommand("python3 " + Quote(dir.File("refuses.py")) + " " + Quote(plain)) == 0) break;
                if (attempt == 50) throw std::runtime_error("\"secret\" kept passing b.txt's header check");
            }
            MakeFixture("patchcd " + Quote(plain) + " " + Quote(dir.File("crc.zip")) + " a2.txt crc 0x12345678");
            MakeFixture("corrupt " + Quote(dir.File("crc.zip")) + " " + Quote(Archive()) + " sub/c3.txt");
        });
    }
    std::string Archive() const { return dir.File("batch.zip"); }
    SharedFixtures dir{"read-ahead"};
};

const ReadAheadFixture& Fixture() {
    static ReadAheadFixture fixture;
    return fixture;
}

// The password event's answer: "other" for b.txt, "secret" for every other entry.
void AnswerThePasswordOfEachEntry(const std::string& name, AnsiString& password, bool&) {
    password = name == "b.txt" ? "other" : "secret";
}

class ReadAheadBatchTest : public ::testing::TestWithParam<TBatchCase> {};

TEST_P(ReadAheadBatchTest, ShowsTheSameAsEveryEntryOnItsOwn) {
    const TBatchCase& c = GetParam();
    const TBatchRecord ahead = RunBatch(Fixture().Archive(), c, true);
    const TBatchRecord alone = RunBatch(Fixture().Archive(), c, false);
    ExpectSameBatch(ahead, alone);
    if (c.readsAhead) {
        EXPECT_GT(ahead.decodedAhead, 0) << "nothing was read ahead: the case shows nothing";
    }
}

TEST(ReadAheadFixtureTest, HoldsTheEntriesTheCasesNeed) {
    const TBatchRecord alone = RunBatch(
        Fixture().Archive(), {"", "secret", nullptr, {.password = AnswerThePasswordOfEachEntry}, {}, false}, false);
    const auto failed = [&](const std::string& name) {
        for (const std::string& e : alone.events)
            if (e.rfind("failure " + name + " ", 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(failed("a2.txt")) << "the wrong CRC is noticed";
    EXPECT_TRUE(failed("sub/c3.txt")) << "the flipped byte is noticed";
    EXPECT_FALSE(failed("b.txt"));
    EXPECT_EQ(alone.files.at("b.txt"), ReadFileBytes(Fixture().dir.File("src/b.txt")));
    EXPECT_EQ(alone.files.at("a4.bin"), ReadFileBytes(Fixture().dir.File("src/a4.bin")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAheadBatchTest,
    ::testing::Values(
        TBatchCase{"PasswordGivenAndAskedForTheOddEntry",
                   "secret",
                   nullptr,
                   {.password = AnswerThePasswordOfEachEntry},
                   {},
                   true},
        TBatchCase{"NoPasswordAtFirst", "", nullptr, {.password = AnswerThePasswordOfEachEntry}, {}, true},
        // b.txt under "secret": its check usually fails and it is decoded anyway, or it passes by
        // chance (1 in 256); either way both runs do the same.
        TBatchCase{"PasswordEventSuppressed",
                   "secret",
                   [](TReadAheadArchiver& a) { a.FSuppressPasswordEvent = true; },
                   {},
                   {},
                   true},
        TBatchCase{"SkippedAtThePrompt",
                   "secret",
                   nullptr,
                   {.password = [](const std::string&, AnsiString&, bool& skip) { skip = true; }},
                   {},
                   true},
        TBatchCase{"SomeOverwritesDeclined",
                   "secret",
                   [](TReadAheadArchiver& a) { a.Options().OverwriteMode = omPrompt; },
                   {.confirmOverwrite = [](const std::string& name, bool& confirm) { confirm = name != "c1.txt"; },
                    .password = AnswerThePasswordOfEachEntry},
                   {"a3.bin", "a5.txt", "c1.txt", "sub/c2.txt"},
                   true},
        TBatchCase{"EveryOtherEntryDeclined",
                   "secret",
                   nullptr,
                   {.confirmProcess = [](const std::string& name,
                                         bool& confirm) { confirm = name.find_first_of("024") == std::string::npos; },
                    .password = AnswerThePasswordOfEachEntry},
                   {},
                   false},
        TBatchCase{"FailedEntryRetriedOnce",
                   "secret",
                   nullptr,
                   {.password = AnswerThePasswordOfEachEntry,
                    .failure =
                        [](const std::string& name, int attempt, TZAAction& action) {
                            if (name == "a2.txt" && attempt == 1) action = fxaRetry;
                        }},
                   {},
                   true},
        TBatchCase{"AbortedAtTheFirstFailure",
                   "secret",
                   nullptr,
                   {.password = AnswerThePasswordOfEachEntry,
                    .failure = [](const std::string&, int, TZAAction& action) { action = fxaAbort; }},
                   {},
                   true},
        TBatchCase{
            "CancelledWithinAnEntryReadAhead",
            "secret",
            nullptr,
            {.password = AnswerThePasswordOfEachEntry,
             .fileProgress = [](const std::string& name, double progress, TZAProgressPhase phase,
                                bool& cancel) { cancel = name == "c1.txt" && phase == ppProcess && progress > 0; }},
            {},
            true}),
    [](const ::testing::TestParamInfo<TBatchCase>& testInfo) { return std::string(testInfo.param.name); });

// ---- the external corpus ----

struct CorpusFile {
    std::string path;
    std::string password;
};

void PrintTo(const CorpusFile& file, std::ostream* os) { *os << file.path; }

std::vector<CorpusFile> EncryptedCorpusFiles() {
    std::vector<CorpusFile> files;
    for (const CorpusManifestRow& m : ReadCorpusManifest())
        if (!m.password.empty()) files.push_back({m.path, m.password});
    return files;
}

class ReadAheadCorpusTest : public ::testing::TestWithParam<CorpusFile> {};

// The corpus archives with a password, extracted with it and with the prompt answered by a skip.
TEST_P(ReadAheadCorpusTest, ShowsTheSameAsEveryEntryOnItsOwn) {
    const std::string archive = std::string(FOLIO_CORPUS_DIR) + "/" + GetParam().path;
    const TBatchCase c{"",      GetParam().password,
                       nullptr, {.password = [](const std::string&, AnsiString&, bool& skip) { skip = true; }},
                       {},      false};
    ExpectSameBatch(RunBatch(archive, c, true), RunBatch(archive, c, false));
}

INSTANTIATE_TEST_SUITE_P(Manifest, ReadAheadCorpusTest, ::testing::ValuesIn(EncryptedCorpusFiles()),
                         [](const ::testing::TestParamInfo<CorpusFile>& testInfo) {
                             std::string out;
                             for (char ch : testInfo.param.path)
                                 out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return out;
                         });

}  // namespace
}  // namespace folio
