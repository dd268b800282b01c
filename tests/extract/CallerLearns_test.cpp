// What a caller learns when an entry cannot be extracted and nobody can be asked (no handler, the
// non-interactive prompt set of a program without a desktop): a wrong or missing password and
// damaged data reach it as the entry's EZAException, and the batch record tells what a batch did.
// Where a prompt set that asks is installed, its answers decide as before.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/headless/HeadlessDialogs.h"
#include "platform/ui/Dialogs.h"
#include "tests/extract/ExtractTestSupport.h"
#include "tests/support/SharedFixtures.h"

namespace folio {
namespace {

using namespace folio::testing;

// The archives, made once per run (tests/support/SharedFixtures.h): PKWARE (zip) and AES-256 (7z)
// with the password "secret", a plain one and the plain one with a flipped byte in b.txt's data.
struct CallerFixtures {
    // The three names go into each archive in the order a.txt, b.txt, docs/c.txt. The tests count
    // on that order: a.txt is the first to fail on a bad password, and b.txt lies between a sound
    // entry before it and one after it.
    CallerFixtures() {
        dir.MakeWithHostTools("archives", [&] {
            const std::string src = dir.File("archives/src");
            WriteFileBytes(src + "/a.txt", SampleText(20000, 31));
            WriteFileBytes(src + "/b.txt", SampleText(30000, 32));
            WriteFileBytes(src + "/docs/c.txt", SampleText(4000, 33));
            // Running the tools from inside src keeps the stored names relative, such as
            // docs/c.txt, which the tests compare exactly.
            const std::string cd = "cd " + Quote(src) + " && ";
            RunOrThrow(cd + "zip -q -X -P secret " + Quote(Pkware()) + " a.txt b.txt docs/c.txt");
            RunOrThrow(cd + "7z a -bd -bso0 -tzip -mem=AES256 -psecret " + Quote(Aes()) + " a.txt b.txt docs/c.txt");
            RunOrThrow(cd + "zip -q -X " + Quote(Plain()) + " a.txt b.txt docs/c.txt");
            // Only the middle entry is damaged, so a test can tell a batch that stopped there
            // (a.txt alone on disk) from one that went on to docs/c.txt.
            MakeFixture("corrupt " + Quote(Plain()) + " " + Quote(Damaged()) + " b.txt");
        });
        // This needs the finished PKWARE archive, so it comes after the block above. That cipher
        // checks a password against very few bits per entry, so a fixed wrong password could now
        // and then pass the check and fail later as bad data instead.
        wrongPkware = PasswordRejectedByEveryEntry(Pkware());
    }
    std::string Pkware() const { return dir.File("archives/pkware.zip"); }
    std::string Aes() const { return dir.File("archives/aes.zip"); }
    std::string Plain() const { return dir.File("archives/plain.zip"); }
    std::string Damaged() const { return dir.File("archives/damaged.zip"); }

    SharedFixtures dir{"caller-learns"};
    AnsiString wrongPkware;
};

// The static is built on the first call, from inside a running test. If a tool fails and the
// constructor throws, that test fails and the next call tries again.
CallerFixtures& Fixtures() {
    static CallerFixtures fixtures;
    return fixtures;
}

// The scripted prompts, which ask (and record what they asked), as a desktop's would.
class PromptsThatAsk : public ::testing::Test {
protected:
    // Resetting both before and after keeps scripted answers and recorded prompts from leaking
    // between tests.
    void SetUp() override { headless::ResetDialogs(); }
    void TearDown() override { headless::ResetDialogs(); }

    // The archive at path, opened, extracting below out.
    TZipArchiver& Open(const std::string& path, const AnsiString& password = AnsiString()) {
        // The reference returned below belongs to this pointer, so a second Open in the same test
        // would leave the earlier reference dangling.
        opened = std::make_unique<OpenedArchive>(path, password);
        (*opened)->SetBaseDir(out.PathS());
        // The first star goes through the unique_ptr, the second through OpenedArchive to the
        // archiver it holds.
        return **opened;
    }

    // Declared before opened, so it is destroyed after it: the archive goes first, then the folder
    // it extracts into.
    TempDir out;
    std::unique_ptr<OpenedArchive> opened;
};

// Nobody can be asked: the set every program starts with.
class NobodyToAsk : public PromptsThatAsk {
protected:
    // The base resets the scripted prompts first, then the set that asks nobody replaces them.
    // TearDown undoes this in reverse, so the scripted set is back in place for later tests.
    void SetUp() override {
        PromptsThatAsk::SetUp();
        SetPrompts(NonInteractivePrompts());
    }
    void TearDown() override {
        SetPrompts(headless::Prompts());
        PromptsThatAsk::TearDown();
    }
};

// ---- a wrong or missing password ----

struct TPasswordCase {
    // Becomes the last part of the test's name, so it must be unique and hold only characters
    // GoogleTest allows there.
    const char* name;
    bool aes;
    bool missing;  // no password at all, else a wrong one
};

class PasswordNobodyGives : public NobodyToAsk, public ::testing::WithParamInterface<TPasswordCase> {
protected:
    std::string Archive() const { return GetParam().aes ? Fixtures().Aes() : Fixtures().Pkware(); }
    // A missing password is the empty string, the same as Open's default argument.
    AnsiString Password() const {
        if (GetParam().missing) return AnsiString();
        return GetParam().aes ? AnsiString("wrong") : Fixtures().wrongPkware;
    }
};

TEST_P(PasswordNobodyGives, ExtractToStreamRaisesWrongPassword) {
    OpenedArchive archive(Archive(), Password());
    TMemoryStream data;
    try {
        archive->ExtractToStream(u"a.txt", data);
        FAIL() << "returned normally with " << data.Size() << " bytes";
    } catch (const EZAException& e) {
        // The native error and the message are the general ones for a bad entry, and the damaged
        // archive gives the same neBadItem. Only Detail tells a caller that the password was at
        // fault.
        EXPECT_EQ(e.NativeError, neBadItem);
        EXPECT_EQ(e.Detail, TZAErrorDetail::WrongPassword);
        EXPECT_EQ(
            e.Message(),
            u"Archiver: Invalid size or check sum of file or unsupported compression format - Native error: 00008");
    }
    // Nothing may reach the caller's stream before the password is refused.
    EXPECT_EQ(data.Size(), 0);
    EXPECT_TRUE(headless::ShownPrompts().empty());
}

// With no handler to choose an action, the first failure ends the batch: one failure is recorded,
// Aborted is set, and b.txt and docs/c.txt are not tried.
TEST_P(PasswordNobodyGives, ExtractFilesRaisesTheFirstEntrysFailure) {
    TZipArchiver& archive = Open(Archive(), Password());
    try {
        archive.ExtractFiles(u"*");
        FAIL() << "the batch returned normally";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, neBadItem);
        EXPECT_EQ(e.Detail, TZAErrorDetail::WrongPassword);
    }
    EXPECT_TRUE(FilesBelow(out.Path()).empty());
    // The record stays readable after the exception, so a caller that catches it can still see
    // which entry failed.
    const TZABatchRecord& batch = archive.LastBatch();
    ASSERT_EQ(batch.Failed(), 1);
    EXPECT_EQ(batch.Failures[0].FileName, u"a.txt");
    EXPECT_EQ(batch.Failures[0].Detail, TZAErrorDetail::WrongPassword);
    EXPECT_TRUE(batch.Aborted);
    EXPECT_EQ(batch.Written, 0);
}

TEST_P(PasswordNobodyGives, AFailureHandlerHearsOfEveryEntry) {
    TZipArchiver& archive = Open(Archive(), Password());
    std::vector<String> reported;
    archive.OnProcessFileFailure = [&](TComponent*, const String& name, TZAProcessOperation, std::int32_t native,
                                       std::int32_t, const String&, TZAAction& action) {
        EXPECT_EQ(native, neBadItem);
        // The handler's parameters carry no detail, so it is asked of the archive while the
        // callback runs.
        EXPECT_EQ(archive.FailureDetail(), TZAErrorDetail::WrongPassword);
        reported.push_back(name);  // as the archive stores it
        // Ignoring each failure lets the batch go on, so all three entries are reported, no
        // exception leaves ExtractFiles and Aborted stays false.
        action = fxaIgnore;
    };
    archive.ExtractFiles(u"*");
    EXPECT_EQ(reported, (std::vector<String>{u"a.txt", u"b.txt", u"docs/c.txt"}));
    EXPECT_TRUE(FilesBelow(out.Path()).empty());
    EXPECT_EQ(archive.LastBatch().Failed(), 3);
    EXPECT_FALSE(archive.LastBatch().Aborted);
}

// Two ciphers times wrong or missing password give four cases, and each TEST_P above runs once for
// each of them.
INSTANTIATE_TEST_SUITE_P(Ciphers, PasswordNobodyGives,
                         ::testing::Values(TPasswordCase{"PkwareWrong", false, false},
                                           TPasswordCase{"PkwareMissing", false, true},
                                           TPasswordCase{"AesWrong", true, false},
                                           TPasswordCase{"AesMissing", true, true}),
                         [](const auto& c) { return std::string(c.param.name); });

// A skip is a decision, not an error: the batch counts it under SkippedNoPassword, and
// ExtractToStream returns normally with the stream left empty.
TEST_F(NobodyToAsk, ASkipChosenByThePasswordHandlerIsNoFailure) {
    TZipArchiver& archive = Open(Fixtures().Pkware());
    archive.OnPassword = [](TComponent*, const String&, AnsiString&, bool& skip) { skip = true; };
    archive.ExtractFiles(u"*");
    EXPECT_EQ(archive.LastBatch().SkippedNoPassword, 3);
    EXPECT_EQ(archive.LastBatch().Failed(), 0);
    TMemoryStream data;
    archive.ExtractToStream(u"a.txt", data);
    EXPECT_EQ(data.Size(), 0);
}

TEST_F(NobodyToAsk, TheRightPasswordExtractsEverything) {
    TZipArchiver& archive = Open(Fixtures().Aes(), "secret");
    archive.ExtractFiles(u"*");
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"a.txt", "b.txt", "docs/c.txt"}));
    EXPECT_EQ(archive.LastBatch().Written, 3);
    EXPECT_EQ(archive.LastBatch().Failed(), 0);
}

// The prompts of a program that can ask (here the scripted ones) keep deciding.
TEST_F(PromptsThatAsk, ACancelledPasswordPromptSkipsTheEntriesAsBefore) {
    TZipArchiver& archive = Open(Fixtures().Pkware());
    archive.ExtractFiles(u"*");  // every password dialog is cancelled
    // One prompt per entry: cancelling the first does not answer for the other two.
    EXPECT_EQ(headless::ShownPrompts().size(), 3u);
    EXPECT_EQ(archive.LastBatch().SkippedNoPassword, 3);
    EXPECT_EQ(archive.LastBatch().Failed(), 0);
}

// ---- damaged data ----

TEST_F(NobodyToAsk, DamageEndsTheBatchWithTheEntrysException) {
    TZipArchiver& archive = Open(Fixtures().Damaged());
    try {
        archive.ExtractFiles(u"*");
        FAIL() << "the batch returned normally";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, neBadItem);
        // Any detail but None will do, since a flipped byte may show up while unpacking or only at
        // the check sum.
        EXPECT_NE(e.Detail, TZAErrorDetail::None);
    }
    // The file finished before the damage stays, and b.txt leaves no partial file behind.
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"a.txt"}));
    const TZABatchRecord& batch = archive.LastBatch();
    // Selected counts every match, even those not reached: 3 selected is 1 written, 1 failed and
    // docs/c.txt untouched.
    EXPECT_EQ(batch.Selected, 3);
    EXPECT_EQ(batch.Written, 1);
    ASSERT_EQ(batch.Failed(), 1);
    EXPECT_EQ(batch.Failures[0].FileName, u"b.txt");
    EXPECT_EQ(batch.Failures[0].NativeError, neBadItem);
}

// An abort that a handler chose is not raised as an exception, unlike the same failure with nobody
// to answer. The caller learns of it from Aborted and the failure count.
TEST_F(NobodyToAsk, AbortAnsweredByAHandlerReturnsNormally) {
    TZipArchiver& archive = Open(Fixtures().Damaged());
    archive.OnProcessFileFailure = [](TComponent*, const String&, TZAProcessOperation, std::int32_t, std::int32_t,
                                      const String&, TZAAction& action) { action = fxaAbort; };
    EXPECT_NO_THROW(archive.ExtractFiles(u"*"));
    EXPECT_TRUE(archive.LastBatch().Aborted);
    EXPECT_EQ(archive.LastBatch().Failed(), 1);
}

TEST_F(PromptsThatAsk, AbortAnsweredAtTheFailurePromptReturnsNormally) {
    TZipArchiver& archive = Open(Fixtures().Damaged());
    // The answer has to be queued before the extraction that will ask for it.
    headless::ScriptMessageResult(mrAbort);
    EXPECT_NO_THROW(archive.ExtractFiles(u"*"));
    EXPECT_EQ(headless::ShownPrompts().size(), 1u);
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"a.txt"}));
}

// ---- the batch record ----

TEST_F(NobodyToAsk, TheRecordCountsEveryWayAnEntryCanGo) {
    TZipArchiver& archive = Open(Fixtures().Damaged());
    WriteText(out.File("a.txt"), "kept");
    archive.Options().OverwriteMode = omNever;
    archive.OnConfirmProcessFile = [](TComponent*, const String& name, TZAProcessOperation, bool& confirm) {
        confirm = name != u"docs/c.txt";
    };
    archive.OnProcessFileFailure = [](TComponent*, const String&, TZAProcessOperation, std::int32_t, std::int32_t,
                                      const String&, TZAAction& action) { action = fxaIgnore; };
    archive.ExtractFiles(u"*", kZASearchEveryEntry);
    const TZABatchRecord& batch = archive.LastBatch();
    EXPECT_EQ(batch.Selected, 3);
    EXPECT_EQ(batch.Written, 0);
    EXPECT_EQ(batch.SkippedExisting, 1);
    EXPECT_EQ(batch.SkippedByEvent, 1);
    EXPECT_EQ(batch.SkippedNoPassword, 0);
    ASSERT_EQ(batch.Failed(), 1);
    EXPECT_EQ(batch.Failures[0].FileName, u"b.txt");
    EXPECT_FALSE(batch.Aborted);
    EXPECT_FALSE(batch.Cancelled);
    EXPECT_EQ(ReadText(out.File("a.txt")), "kept");

    // The next batch starts a record of its own.
    archive.OnConfirmProcessFile = nullptr;
    archive.Options().OverwriteMode = omAlways;
    // Only docs/c.txt matches, and it is sound. Had the counts carried over, Selected would be 4
    // and Failed 1.
    archive.ExtractFiles(u"docs/*");
    EXPECT_EQ(archive.LastBatch().Selected, 1);
    EXPECT_EQ(archive.LastBatch().Written, 1);
    EXPECT_EQ(archive.LastBatch().Failed(), 0);
}

TEST_F(NobodyToAsk, TheRecordTellsACancelledBatch) {
    TZipArchiver& archive = Open(Fixtures().Plain());
    // Cancel is set only once b.txt's data is being processed, so a.txt is complete by then. The
    // half-done b.txt must not remain on disk, and the cancellation is told by the record, not by
    // an exception.
    archive.OnFileProgress = [](TComponent*, const String& name, double, TZAProcessOperation, TZAProgressPhase phase,
                                bool& cancel) { cancel = name == u"b.txt" && phase == ppProcess; };
    archive.ExtractFiles(u"*");
    EXPECT_TRUE(archive.LastBatch().Cancelled);
    EXPECT_EQ(archive.LastBatch().Written, 1);
    EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"a.txt"}));
}

}  // namespace
}  // namespace folio
