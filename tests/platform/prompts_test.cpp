// The prompt set of a program with no desktop backend: the non-interactive default answers every
// question safely and gives no password, an installed set receives the prompts, and an archiver in
// such a program reports an entry it has no password for to its caller without asking anything.
// This program links folio_archive and folio_ui only: no backend defines the prompts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "archive/ZipArchiver.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/TestSupport.h"

namespace folio {
namespace {

using B = TMsgDlgBtn;
using testing::TempDir;

struct TSafeChoiceCase {
    const char* name;
    TMsgDlgButtons buttons;
    // The result that must come back without anyone being asked.
    TModalResult answer;
};

class NonInteractivePromptsTest : public ::testing::TestWithParam<TSafeChoiceCase> {};

TEST_P(NonInteractivePromptsTest, MessageBoxGetsItsSafeButton) {
    // The installed set is shared by the whole program, so this holds only as long as each test
    // that installs another set puts the default back.
    ASSERT_EQ(InstalledPrompts().MessageDlg, NonInteractivePrompts().MessageDlg) << "a program starts with the default";
    EXPECT_EQ(MessageDlg(u"question", TMsgDlgType::mtConfirmation, GetParam().buttons), GetParam().answer);
}

// Where there is a choice, the answer is the one that stops or declines: Abort before Retry and
// Ignore, and No for the single question rather than NoToAll. A box with only OK answers mrCancel,
// a result that none of its buttons gives, so a caller must not assume that the answer is among
// the buttons it passed.
INSTANTIATE_TEST_SUITE_P(
    Buttons, NonInteractivePromptsTest,
    ::testing::Values(TSafeChoiceCase{"OkCancel", {B::mbOK, B::mbCancel}, mrCancel},
                      TSafeChoiceCase{"AbortRetryIgnore", {B::mbAbort, B::mbRetry, B::mbIgnore}, mrAbort},
                      TSafeChoiceCase{"AbortIgnore", {B::mbAbort, B::mbIgnore}, mrAbort},
                      TSafeChoiceCase{"Overwrite", {B::mbYes, B::mbNo, B::mbNoToAll, B::mbYesToAll}, mrNo},
                      TSafeChoiceCase{"OkOnly", {B::mbOK}, mrCancel}),
    [](const ::testing::TestParamInfo<TSafeChoiceCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(NonInteractivePrompts, PasswordDialogIsCancelledAndLeavesThePassword) {
    // The password is passed in and out by reference. It starts with a value so that the check can
    // tell "left alone" from "cleared".
    String password = u"kept";
    EXPECT_FALSE(PasswordDialog(u"Password for \"a.txt\"", u"Enter password: ", password));
    EXPECT_EQ(password, u"kept");
}

// It lives at namespace scope because the prompt functions below are lambdas that capture nothing
// and so cannot reach a local counter.
int recordedQuestions = 0;

TEST(InstalledPrompts, EveryPromptGoesToTheInstalledSet) {
    // The previous set is kept and put back at the end, since the other tests in this program rely
    // on the default being installed.
    const TPrompts before = InstalledPrompts();
    // Only the two prompt functions are given. CanAsk is left out, and PromptsCanAsk must then
    // answer true.
    SetPrompts(TPrompts{[](const String&, TMsgDlgType, const TMsgDlgButtons&) {
                            ++recordedQuestions;
                            return mrYes;
                        },
                        [](const String&, const String&, String& password) {
                            password = u"typed";
                            return true;
                        }});
    String password;
    EXPECT_EQ(MessageDlg(u"q", TMsgDlgType::mtConfirmation, {B::mbYes, B::mbNo}), mrYes);
    EXPECT_TRUE(PasswordDialog(u"c", u"p", password));
    EXPECT_EQ(password, u"typed");
    EXPECT_EQ(recordedQuestions, 1);
    EXPECT_TRUE(PromptsCanAsk()) << "a set that does not say otherwise asks";
    SetPrompts(before);
    // With the default back in place, the answer returns to false.
    EXPECT_FALSE(PromptsCanAsk());
}

TEST(InstalledPrompts, ASetWithAMissingFunctionInstallsTheDefault) {
    // The set is taken whole or not at all: the message function is null, so the valid password
    // function beside it is dropped too and both come from the default. This also leaves the
    // default installed for the tests that follow.
    SetPrompts(TPrompts{nullptr, [](const String&, const String&, String&) { return true; }});
    EXPECT_EQ(InstalledPrompts().MessageDlg, NonInteractivePrompts().MessageDlg);
    EXPECT_EQ(InstalledPrompts().PasswordDialog, NonInteractivePrompts().PasswordDialog);
}

TEST(ConsolePrompts, WithoutATerminalTheyAnswerAsTheDefault) {
    // Standard input from /dev/null: nobody could type an answer.
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    // The set is used directly and never installed, so nothing has to be restored afterwards.
    // Standard input, however, stays on /dev/null for the rest of the process.
    const TPrompts console = ConsolePrompts();
    EXPECT_EQ(console.MessageDlg(u"q", TMsgDlgType::mtConfirmation, {B::mbAbort, B::mbRetry, B::mbIgnore}), mrAbort);
    EXPECT_EQ(console.MessageDlg(u"q", TMsgDlgType::mtConfirmation, {B::mbYes, B::mbNo}), mrNo);
    String password = u"kept";
    EXPECT_FALSE(console.PasswordDialog(u"c", u"p", password));
    EXPECT_EQ(password, u"kept");
    EXPECT_FALSE(console.CanAsk());
}

class ArchiverWithoutBackend : public ::testing::Test {
protected:
    void SetUp() override {
        // The shell's "command -v" fails when zip is not found. A skip in SetUp also keeps the
        // test body from running.
        if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "Info-ZIP zip is not installed";
        dir.WriteFile("secret.txt", "locked\n");
        dir.WriteFile("open.txt", "plain\n");
        // Two runs build one archive: the first stores secret.txt encrypted, the second adds
        // open.txt without a password. The cd makes zip store bare names, which the tests expect
        // to find in FileName. The locked entry comes first, so open.txt shows whether a batch
        // goes on after a failure.
        const std::string zip =
            "cd '" + dir.Path() + "' && zip -q -P right locked.zip secret.txt && zip -q locked.zip open.txt";
        ASSERT_EQ(std::system(zip.c_str()), 0);
        std::filesystem::create_directory(dir.File("out"));
        archiver.SetFileName(dir.FileS("locked.zip"));
        archiver.OpenArchive(fmOpenRead | fmShareDenyNone);
        archiver.SetBaseDir(dir.FileS("out"));
    }

    // Members are destroyed in reverse order, so the archiver goes first, while the folder with
    // its open archive still exists.
    TempDir dir{"prompts"};
    TZipArchiver archiver;
};

TEST_F(ArchiverWithoutBackend, NobodyCanBeAsked) {
    // The installed set and the default itself are asked separately; neither may claim that it can
    // ask.
    EXPECT_FALSE(PromptsCanAsk());
    EXPECT_FALSE(NonInteractivePrompts().CanAsk());
}

// Nobody is asked, so the missing password is the entry's failure and reaches the caller.
TEST_F(ArchiverWithoutBackend, AnEntryWithoutItsPasswordEndsTheBatchWithItsFailure) {
    try {
        // No failure handler is set here, so the failure of one entry leaves ExtractFiles as an
        // exception. FAIL returns from the test if the call comes back normally.
        archiver.ExtractFiles(u"*");
        FAIL() << "the batch returned normally";
    } catch (const EZAException& e) {
        // NativeError gives just the general class, a bad item; Detail is what tells a missing or
        // wrong password from other damage.
        EXPECT_EQ(e.NativeError, neBadItem);
        EXPECT_EQ(e.Detail, TZAErrorDetail::WrongPassword);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("out/secret.txt")));
    // The record of the batch can still be read after the exception. This must be an ASSERT,
    // because the next line reads element 0.
    ASSERT_EQ(archiver.LastBatch().Failed(), 1);
    EXPECT_EQ(archiver.LastBatch().Failures[0].FileName, u"secret.txt");
}

TEST_F(ArchiverWithoutBackend, AFailureHandlerHearsOfTheMissingPasswordAndTheBatchGoesOn) {
    std::vector<TZAErrorDetail> details;
    // The handler decides through the action reference how the batch goes on. With fxaIgnore the
    // failed entry is skipped and no exception reaches the caller.
    archiver.OnProcessFileFailure = [&](TComponent*, const String&, TZAProcessOperation, std::int32_t, std::int32_t,
                                        const String&, TZAAction& action) {
        // The detail is not among the handler's parameters, so it is read from the archiver while
        // the failure is being reported.
        details.push_back(archiver.FailureDetail());
        action = fxaIgnore;
    };
    archiver.ExtractFiles(u"*");
    // Exactly one element: the handler ran once, for secret.txt, and not for open.txt.
    EXPECT_EQ(details, std::vector<TZAErrorDetail>{TZAErrorDetail::WrongPassword});
    EXPECT_FALSE(std::filesystem::exists(dir.File("out/secret.txt")));
    EXPECT_EQ(dir.ReadFile("out/open.txt"), "plain\n");
}

}  // namespace
}  // namespace folio
