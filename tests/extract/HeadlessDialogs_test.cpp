// The headless prompts answer from the script, fall back to the safe choice, and record all.
#include <gtest/gtest.h>

#include "platform/headless/HeadlessDialogs.h"
#include "platform/ui/Dialogs.h"

namespace folio {
namespace {

using B = TMsgDlgBtn;

class HeadlessDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { headless::ResetDialogs(); }
    void TearDown() override { headless::ResetDialogs(); }
};

TEST_F(HeadlessDialogsTest, EmptyScriptAnswersTheSafeChoice) {
    // With no script the fallback follows the offered buttons: Cancel here, Abort when there is no
    // Cancel, No when neither is offered.
    EXPECT_EQ(MessageDlg(u"q", TMsgDlgType::mtConfirmation, {B::mbOK, B::mbCancel}), mrCancel);
    EXPECT_EQ(MessageDlg(u"q", TMsgDlgType::mtConfirmation, {B::mbAbort, B::mbRetry, B::mbIgnore}), mrAbort);
    EXPECT_EQ(MessageDlg(u"q", TMsgDlgType::mtConfirmation, {B::mbYes, B::mbNo, B::mbNoToAll, B::mbYesToAll}), mrNo);
    // A lone OK button still yields mrCancel, so an unscripted prompt never counts as accepted.
    EXPECT_EQ(MessageDlg(u"q", TMsgDlgType::mtInformation, {B::mbOK}), mrCancel);
    // The starting value shows that a refused prompt leaves the caller's string untouched.
    String password = u"kept";
    EXPECT_FALSE(PasswordDialog(u"Password", u"Enter password: ", password));
    EXPECT_EQ(password, u"kept");
    // Four message prompts plus one password prompt; unscripted ones are recorded too.
    EXPECT_EQ(headless::ShownPrompts().size(), 5u);
}

TEST_F(HeadlessDialogsTest, ScriptedAnswersComeInOrder) {
    headless::ScriptMessageResult(mrYesToAll);
    headless::ScriptPassword(u"secret");
    headless::ScriptMessageResult(mrRetry);
    // The scripted result comes back as given, although only Yes and No are offered here.
    EXPECT_EQ(MessageDlg(u"first", TMsgDlgType::mtConfirmation, {B::mbYes, B::mbNo}), mrYesToAll);
    String password;
    EXPECT_TRUE(PasswordDialog(u"cap", u"prompt", password));
    EXPECT_EQ(password, u"secret");
    EXPECT_EQ(MessageDlg(u"third", TMsgDlgType::mtConfirmation, {B::mbAbort, B::mbRetry}), mrRetry);
    EXPECT_EQ(headless::PendingAnswers(), 0u);
}

TEST_F(HeadlessDialogsTest, RecordsCaptionTextButtonsAndResult) {
    headless::ScriptMessageResult(mrIgnore);
    MessageDlg(u"it failed", TMsgDlgType::mtConfirmation, {B::mbAbort, B::mbIgnore});
    String password;
    PasswordDialog(u"Password for \"a.txt\"", u"Enter password: ", password);
    const auto shown = headless::ShownPrompts();
    // Stops the test here on a wrong count, since the lines below index both records.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Kind, headless::TPromptKind::MessageDlg);
    EXPECT_EQ(shown[0].Caption, u"Confirm");
    EXPECT_EQ(shown[0].Text, u"it failed");
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(shown[0].Buttons, (TMsgDlgButtons{B::mbAbort, B::mbIgnore}));
    EXPECT_EQ(shown[0].Result, mrIgnore);
    EXPECT_EQ(shown[1].Kind, headless::TPromptKind::PasswordDialog);
    EXPECT_EQ(shown[1].Caption, u"Password for \"a.txt\"");
    EXPECT_EQ(shown[1].Text, u"Enter password: ");
    // The only scripted answer went to the message prompt, so the password prompt fell back to
    // cancel.
    EXPECT_EQ(shown[1].Result, mrCancel);
}

TEST_F(HeadlessDialogsTest, PasswordStopsAtTheEditBoxLimit) {
    // The input must be longer than kPasswordDialogMaxLength for the cut to show.
    headless::ScriptPassword(String(300, u'x'));
    String password;
    ASSERT_TRUE(PasswordDialog(u"c", u"p", password));
    EXPECT_EQ(password.size(), static_cast<std::size_t>(kPasswordDialogMaxLength));
}

TEST_F(HeadlessDialogsTest, EmptyPasswordWithOkIsReturned) {
    headless::ScriptPassword(String());
    String password = u"old";
    // The return value alone separates an accepted empty password from a cancelled prompt; "old"
    // must be overwritten.
    EXPECT_TRUE(PasswordDialog(u"c", u"p", password));
    EXPECT_EQ(password, u"");
}

TEST_F(HeadlessDialogsTest, ButtonsGiveTheirResults) {
    EXPECT_EQ(ModalResultOf(B::mbYes), mrYes);
    EXPECT_EQ(ModalResultOf(B::mbNoToAll), mrNoToAll);
    EXPECT_EQ(ModalResultOf(B::mbYesToAll), mrYesToAll);
    EXPECT_EQ(ModalResultOf(B::mbIgnore), mrIgnore);
}

}  // namespace
}  // namespace folio
