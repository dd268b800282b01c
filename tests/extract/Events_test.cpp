// The event dispatchers on their own: what a handler receives and what each default does.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/CodePage.h"
#include "platform/Lock.h"
#include "platform/headless/HeadlessDialogs.h"
#include "tests/extract/ExtractTestSupport.h"
#include "tests/support/SharedFixtures.h"

namespace folio {
namespace {

using namespace folio::testing;
using B = TMsgDlgBtn;

// Drives the archiver's event dispatchers directly, with no archive open, and checks what a set
// handler receives and what happens when none is set. The derived class makes the dispatchers
// callable from the tests through using-declarations. The fixture owns one such archiver and
// resets the headless dialogs around each test, because scripted answers and recorded prompts live
// outside it. An answer has to be scripted before the dispatcher call that uses it. The last test
// runs real extractions instead and probes the process lock from a second thread while events
// fire.
class TEventArchiver : public TZipArchiver {
public:
    using TZABaseArchiver::DoConfirmOverwrite;
    using TZABaseArchiver::DoConfirmProcessFile;
    using TZABaseArchiver::DoCopyTempFileProgress;
    using TZABaseArchiver::DoDiskFull;
    using TZABaseArchiver::DoExtractFile;
    using TZABaseArchiver::DoFileProgress;
    using TZABaseArchiver::DoOverallProgress;
    using TZABaseArchiver::DoPassword;
    using TZABaseArchiver::DoProcessFileFailure;
};

class EventsTest : public ::testing::Test {
protected:
    // Answers and prompts left by an earlier test would otherwise be used up or counted here.
    void SetUp() override {
        headless::ResetDialogs();
        // The disk-full test depends on this name: it checks that "Archiver" is absent from the
        // message, which proves something only when the component has a name.
        a.Name = u"Archiver";
    }
    void TearDown() override { headless::ResetDialogs(); }
    TEventArchiver a;
};

TEST_F(EventsTest, ProgressWithoutHandlerClearsCancel) {
    // The flag is set to true before each of the three calls, so the false seen afterwards can
    // only have been written by that dispatcher.
    bool cancel = true;
    a.DoFileProgress(u"a/b", 10, poExtract, ppProcess, cancel);
    EXPECT_FALSE(cancel);
    cancel = true;
    a.DoOverallProgress(10, poExtract, ppProcess, cancel);
    EXPECT_FALSE(cancel);
    cancel = true;
    a.DoCopyTempFileProgress(10, ppProcess, cancel);
    EXPECT_FALSE(cancel);
}

TEST_F(EventsTest, FileProgressHandlerSeesTheStoredNameAndMayCancel) {
    a.OnFileProgress = [&](TComponent* sender, const String& name, double progress, TZAProcessOperation op,
                           TZAProgressPhase phase, bool& cancel) {
        EXPECT_EQ(sender, &a);
        EXPECT_EQ(name, u"html/001/000.html");
        EXPECT_EQ(progress, 42.0);
        EXPECT_EQ(op, poExtract);
        EXPECT_EQ(phase, ppProcess);
        cancel = true;
    };
    bool cancel = false;
    // The flag goes in as false, so true afterwards can only come from the handler. The name must
    // arrive whole, folders and forward slashes included.
    a.DoFileProgress(u"html/001/000.html", 42.0, poExtract, ppProcess, cancel);
    EXPECT_TRUE(cancel);
}

TEST_F(EventsTest, ConfirmProcessFileStartsTrue) {
    // Starting from false shows that the dispatcher overwrites the caller's value: with no
    // handler, each file is confirmed.
    bool confirm = false;
    a.DoConfirmProcessFile(u"x", poExtract, confirm);
    EXPECT_TRUE(confirm);
}

TEST_F(EventsTest, OverwriteHandlerGetsTheCallersStartingValue) {
    // Unlike the confirmation before processing a file, this dispatcher does not preset the flag:
    // the handler sees the value the caller passed in.
    a.OnConfirmOverwrite = [](TComponent*, const String&, String&, bool& confirm) { EXPECT_TRUE(confirm); };
    String dest = u"d";
    bool confirm = true;
    a.DoConfirmOverwrite(u"s", dest, confirm);
    EXPECT_TRUE(confirm);
    // A set handler takes the place of the dialog, so no prompt may be recorded.
    EXPECT_TRUE(headless::ShownPrompts().empty());
}

TEST_F(EventsTest, DefaultPasswordDialogConvertsTheTypedText) {
    // The letter outside ASCII makes the conversion to AnsiString matter; plain ASCII would
    // compare equal under almost any conversion.
    headless::ScriptPassword(u"p\u00E4ss");
    AnsiString password = "old";
    bool skip = true;
    a.DoPassword(u"dir/file.txt", password, skip);
    EXPECT_FALSE(skip);
    EXPECT_EQ(password, StringToAnsi(u"p\u00E4ss"));
    ASSERT_EQ(headless::ShownPrompts().size(), 1u);
    EXPECT_EQ(headless::ShownPrompts()[0].Caption, u"Password for \"dir/file.txt\"");
}

TEST_F(EventsTest, DefaultPasswordDialogCancelSkipsAndKeepsThePassword) {
    AnsiString password = "old";
    bool skip = false;
    // No password is scripted, and the headless dialog then acts as if it were cancelled. The
    // caller's password must survive that.
    a.DoPassword(u"f", password, skip);
    EXPECT_TRUE(skip);
    EXPECT_EQ(password, "old");
}

TEST_F(EventsTest, DefaultPasswordDialogAcceptsAnEmptyPassword) {
    // An empty answer is not a cancel: skip goes from true to false and the old password is
    // replaced by the empty one.
    headless::ScriptPassword(u"");
    AnsiString password = "old";
    bool skip = true;
    a.DoPassword(u"f", password, skip);
    EXPECT_FALSE(skip);
    EXPECT_EQ(password, "");
}

TEST_F(EventsTest, FailureDefaultAbortsVolumeCancellationWithoutPrompt) {
    // Starting from retry makes the change to abort visible. Native error 45 is settled without
    // asking the user.
    TZAAction action = fxaRetry;
    a.DoProcessFileFailure(u"f", poExtract, 45, 24, u"msg", action);
    EXPECT_EQ(action, fxaAbort);
    EXPECT_TRUE(headless::ShownPrompts().empty());
}

TEST_F(EventsTest, FailureDefaultForLongNamesOffersAbortOrIgnore) {
    headless::ScriptMessageResult(mrIgnore);
    TZAAction action = fxaAbort;
    a.DoProcessFileFailure(u"f", poExtract, 61, 36, u"long name text", action);
    EXPECT_EQ(action, fxaIgnore);
    ASSERT_EQ(headless::ShownPrompts().size(), 1u);
    EXPECT_EQ(headless::ShownPrompts()[0].Text, u"long name text");
    // Retry is not offered for this error, and the text is the bare message, without the "File
    // processing error" ending that other failures get.
    EXPECT_EQ(headless::ShownPrompts()[0].Buttons, (TMsgDlgButtons{B::mbAbort, B::mbIgnore}));
}

// One dialog answer and the action it must turn into; the name becomes the end of the test's name.
struct FailureAnswer {
    const char* name;
    TModalResult answer;
    TZAAction action;
};

// EventsTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class FailurePromptTest : public EventsTest, public ::testing::WithParamInterface<FailureAnswer> {};

TEST_P(FailurePromptTest, MapsTheAnswer) {
    headless::ScriptMessageResult(GetParam().answer);
    TZAAction action = fxaIgnore;
    a.DoProcessFileFailure(u"f", poExtract, 8, 4, u"E", action);
    EXPECT_EQ(action, GetParam().action);
    ASSERT_EQ(headless::ShownPrompts().size(), 1u);
    EXPECT_EQ(headless::ShownPrompts()[0].Text, u"E. File processing error");
    EXPECT_EQ(headless::ShownPrompts()[0].Type, TMsgDlgType::mtConfirmation);
}

TEST_F(EventsTest, OnlyAFullDiskMakesTheFailurePromptGuessAFullDisk) {
    // One answer for each of the two failures below, as each of them shows its own prompt.
    headless::ScriptMessageResult(mrAbort);
    headless::ScriptMessageResult(mrAbort);
    TZAAction action = fxaIgnore;
    a.DoProcessFileFailure(u"f", poExtract, neDiskFull, 39, u"E", action);
    a.DoProcessFileFailure(u"f", poExtract, neCannotCreateFile, 10, u"E", action);
    ASSERT_EQ(headless::ShownPrompts().size(), 2u);
    // The guess about the disk hangs on the native error: neDiskFull adds it, while
    // neCannotCreateFile in the second call leaves the plain text.
    EXPECT_EQ(headless::ShownPrompts()[0].Text, u"E. File processing error, possibly disk is full");
    EXPECT_EQ(headless::ShownPrompts()[1].Text, u"E. File processing error");
}

// The "Closed" row covers a dialog dismissed without a choice: mrCancel has no action of its own
// and counts as abort.
INSTANTIATE_TEST_SUITE_P(
    Answers, FailurePromptTest,
    ::testing::Values(FailureAnswer{"Retry", mrRetry, fxaRetry}, FailureAnswer{"Ignore", mrIgnore, fxaIgnore},
                      FailureAnswer{"Abort", mrAbort, fxaAbort}, FailureAnswer{"Closed", mrCancel, fxaAbort}),
    [](const ::testing::TestParamInfo<FailureAnswer>& testInfo) { return std::string(testInfo.param.name); });

TEST_F(EventsTest, FailureHandlerStartsFromIgnore) {
    // The dispatcher sets fxaIgnore before calling the handler, so a handler that leaves the
    // action alone ignores the failure, even though the caller passed fxaAbort.
    a.OnProcessFileFailure = [](TComponent*, const String&, TZAProcessOperation, std::int32_t, std::int32_t,
                                const String&, TZAAction& action) { EXPECT_EQ(action, fxaIgnore); };
    TZAAction action = fxaAbort;
    a.DoProcessFileFailure(u"f", poExtract, 8, 4, u"E", action);
    EXPECT_EQ(action, fxaIgnore);
}

TEST_F(EventsTest, DiskFullHandlerGetsTheVolumeNumberPlusOne) {
    // A value the handler is not expected to receive, so the 0 checked below also proves that the
    // handler ran.
    std::int32_t seen = -5;
    a.OnDiskFull = [&](TComponent*, std::int32_t volume, const String& name, bool& cancel) {
        seen = volume;
        EXPECT_EQ(name, u"arc.zip");
        EXPECT_FALSE(cancel);
    };
    bool cancel = true;
    // Volume -1 reaches the handler as -1 + 1 = 0. The caller's true is also cleared before the
    // handler sees it.
    a.DoDiskFull(-1, u"arc.zip", cancel);
    EXPECT_EQ(seen, 0);
    EXPECT_FALSE(cancel);
}

TEST_F(EventsTest, DiskFullWithoutHandlerRaises65WithoutComponentName) {
    bool cancel = false;
    try {
        a.DoDiskFull(-1, u"arc.zip", cancel);
        FAIL() << "no error";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, 65);
        // Other errors of this component begin with its name, as in "Archiver: File ...", but this
        // one must not.
        EXPECT_EQ(e.Message().find(u"Archiver"), String::npos);
    }
}

TEST_F(EventsTest, ExtractFileHandsOnSlashesEvenWithoutHandler) {
    String name = u"a\\b/c.txt";
    std::uint32_t attr = 0x20;
    // The name is an in-out parameter: its backslash is rewritten in the caller's string, and the
    // slash already there stays.
    a.DoExtractFile(name, attr, "");
    EXPECT_EQ(name, u"a/b/c.txt");
}

TEST_F(EventsTest, HandlerExceptionsPassThrough) {
    // An exception type foreign to the archiver shows that the dispatcher neither swallows nor
    // wraps what a handler throws.
    a.OnOverallProgress = [](TComponent*, double, TZAProcessOperation, TZAProgressPhase, bool&) {
        throw std::runtime_error("from handler");
    };
    bool cancel = false;
    EXPECT_THROW(a.DoOverallProgress(0, poExtract, ppStart, cancel), std::runtime_error);
}

// ---- the processing lock ----

bool LockIsFreeForAnotherThread() {
    // The probe needs its own thread: a recursive lock would be granted again to the thread that
    // holds it, and a plain mutex must not be tried by its owner. Joining before the return makes
    // reading the flag free of a race.
    bool free = false;
    std::thread probe([&] {
        free = ProcessLock().try_lock();
        if (free) ProcessLock().unlock();
    });
    probe.join();
    return free;
}

TEST(ProcessLockTest, ExtractFilesHoldsTheLockAndExtractToStreamDoesNot) {
    TempDir work;
    SharedFixtures store("events");
    store.MakeWithHostTools("one.zip", [&] { MakeFixture("names " + Quote(store.File("one.zip")) + " one.txt"); });
    OpenedArchive archive(store.File("one.zip"));
    archive->SetBaseDir(work.PathS() + u"/out");
    std::vector<bool> freeDuringBatch;
    archive->OnFileProgress = [&](TComponent*, const String&, double, TZAProcessOperation, TZAProgressPhase, bool&) {
        freeDuringBatch.push_back(LockIsFreeForAnotherThread());
    };
    archive->ExtractFiles(u"*.*");
    // Without at least one event the loop below would pass without checking anything.
    ASSERT_FALSE(freeDuringBatch.empty());
    for (bool f : freeDuringBatch) EXPECT_FALSE(f);
    EXPECT_TRUE(LockIsFreeForAnotherThread());

    // The same handler stays set and fills the vector again, so the results of the batch must go
    // first.
    freeDuringBatch.clear();
    TMemoryStream stream;
    archive->ExtractToStream(u"one.txt", stream);
    ASSERT_FALSE(freeDuringBatch.empty());
    for (bool f : freeDuringBatch) EXPECT_TRUE(f);
}

}  // namespace
}  // namespace folio
