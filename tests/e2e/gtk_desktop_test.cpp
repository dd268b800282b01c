// The GTK desktop on a real display (a private Xvfb), driven with xdotool: the "Auric" theme is
// compiled into the program and found whatever the letter case of its name, an unknown style
// changes nothing; the archiver's password dialog and the single-line input box take what is typed,
// stop at the length limit and give nothing on Escape; each button of a message box gives its result.
// The media player plays an MP3 file (with or without a tag in front) and refuses, saying so, a
// file named like one that holds a playlist, a video or text.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/gtk/GtkPrompts.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MediaPlayer.h"
#include "platform/ui/SimpleDialogs.h"
#include "platform/ui/Themes.h"
#include "tests/support/TestSupport.h"

namespace folio {
namespace {

namespace fs = std::filesystem;

std::string Capture(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        pclose(pipe);
    }
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

// One private display for the whole program: GTK opens its display once per process.
class PrivateDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        if (Capture("command -v Xvfb").empty()) return;
        scratch_ = std::make_unique<testing::TempDir>("gtk");
        dir_ = scratch_->Path();
        const fs::path number = dir_ / "display";
        pid_ = Capture("Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>'" + number.string() +
                       "' >/dev/null 2>&1 & echo $!");
        std::string text;
        for (int i = 0; i < 200 && text.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::ifstream in(number);
            std::getline(in, text);
        }
        if (text.empty()) return;
        setenv("DISPLAY", (":" + text).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        // The sound client keeps its runtime files below XDG_RUNTIME_DIR, else in $TMPDIR: a
        // folder of this program's, removed with the display.
        const fs::path runtime = dir_ / "runtime";
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        try {
            Application().Initialize();
            // The archiver's prompts go to GTK only once a program installs them, as the viewer does.
            SetPrompts(gtk::Prompts());
            ready = true;
            canType = !Capture("command -v xdotool").empty();
        } catch (const std::exception&) {}
    }

    void TearDown() override {
        if (!pid_.empty()) std::system(("kill " + pid_ + " 2>/dev/null").c_str());
        scratch_.reset();
    }

    static inline bool ready = false;
    static inline bool canType = false;

private:
    std::unique_ptr<testing::TempDir> scratch_;
    fs::path dir_;  // scratch_'s folder
    std::string pid_;
};

const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

class GtkDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivateDisplay::ready)
            GTEST_SKIP() << "no display server could be started (Xvfb missing or refused to start)";
    }
};

// Types into the first window whose title matches, once it is shown (from a second thread, while
// the modal dialog runs on this one), then presses the given key.
class Typist {
public:
    static bool Available() { return PrivateDisplay::canType; }
    Typist(const std::string& title, const std::string& text, const std::string& key) {
        worker_ = std::thread([=] {
            // "type" takes every argument after it as text, so the key goes in a second call.
            const std::string find = "timeout 60 xdotool search --sync --name '" + title + "' windowfocus --sync";
            Capture(find + (text.empty() ? "" : " type --delay 2 '" + text + "'") + " 2>&1");
            Capture(find + " key " + key + " 2>&1");
        });
    }
    ~Typist() { worker_.join(); }

private:
    std::thread worker_;
};

TEST_F(GtkDesktopTest, PasswordDialogReturnsWhatIsTyped) {
    if (!Typist::Available()) GTEST_SKIP() << "xdotool is missing";
    String password = u"unchanged";
    {
        Typist typist("Password for", "open sesame", "Return");
        EXPECT_TRUE(PasswordDialog(u"Password for \"a.txt\"", u"Enter password: ", password));
    }
    EXPECT_EQ(password, u"open sesame");
}

TEST_F(GtkDesktopTest, PasswordDialogStopsAtItsLengthLimit) {
    if (!Typist::Available()) GTEST_SKIP() << "xdotool is missing";
    String password;
    {
        Typist typist("Password for", std::string(300, 'x'), "Return");
        EXPECT_TRUE(PasswordDialog(u"Password for \"b.txt\"", u"Enter password: ", password));
    }
    EXPECT_EQ(password, String(kPasswordDialogMaxLength, u'x'));
}

TEST_F(GtkDesktopTest, EscapeClosesThePasswordDialogWithoutAPassword) {
    if (!Typist::Available()) GTEST_SKIP() << "xdotool is missing";
    String password = u"unchanged";
    {
        Typist typist("Password for", "typed", "Escape");
        EXPECT_FALSE(PasswordDialog(u"Password for \"c.txt\"", u"Enter password: ", password));
    }
    EXPECT_EQ(password, u"unchanged");
}

TEST_F(GtkDesktopTest, MaskedInputBoxReturnsWhatIsTypedAndEscapeGivesTheDefault) {
    if (!Typist::Available()) GTEST_SKIP() << "xdotool is missing";
    {
        Typist typist("Access check", "Pw 1", "Return");
        EXPECT_EQ(InputBox(u"Access check", u"Password:", u"", TInputEcho::Masked), u"Pw 1");
    }
    {
        Typist typist("Access check", "typed", "Escape");
        EXPECT_EQ(InputBox(u"Access check", u"Password:", u"", TInputEcho::Masked), u"");
    }
}

struct ButtonCase {
    const char* name;
    TMsgDlgButtons buttons;
    const char* key;  // a button's mnemonic with Alt, or Escape
    TModalResult result;
};

class MessageBoxTest : public GtkDesktopTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(MessageBoxTest, EachButtonGivesItsResult) {
    if (!Typist::Available()) GTEST_SKIP() << "xdotool is missing";
    Typist typist("Confirm", "", GetParam().key);
    EXPECT_EQ(MessageDlg(u"Overwrite file \"a\" with \"b\"", TMsgDlgType::mtConfirmation, GetParam().buttons),
              GetParam().result);
}

using B = TMsgDlgBtn;
const TMsgDlgButtons kOverwrite{B::mbYes, B::mbNo, B::mbNoToAll, B::mbYesToAll};
const TMsgDlgButtons kFailure{B::mbAbort, B::mbRetry, B::mbIgnore};

INSTANTIATE_TEST_SUITE_P(Buttons, MessageBoxTest,
                         ::testing::Values(ButtonCase{"Yes", kOverwrite, "alt+y", mrYes},
                                           ButtonCase{"No", kOverwrite, "alt+n", mrNo},
                                           ButtonCase{"NoToAll", kOverwrite, "alt+o", mrNoToAll},
                                           ButtonCase{"YesToAll", kOverwrite, "alt+a", mrYesToAll},
                                           ButtonCase{"EscapeOnOverwrite", kOverwrite, "Escape", mrCancel},
                                           ButtonCase{"Abort", kFailure, "alt+a", mrAbort},
                                           ButtonCase{"Retry", kFailure, "alt+r", mrRetry},
                                           ButtonCase{"Ignore", kFailure, "alt+i", mrIgnore},
                                           ButtonCase{"Ok", {B::mbOK, B::mbCancel}, "alt+o", mrOk},
                                           ButtonCase{"Cancel", {B::mbOK, B::mbCancel}, "alt+c", mrCancel}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// What a book may put in its "bgmusic.mp3".
struct MusicCase {
    const char* name;
    std::string (*content)(const fs::path& scratch);
    bool playable;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One second of a tone, made by sox (its MP3 frames start the file).
std::string Tone(const fs::path& scratch) {
    const fs::path tone = scratch / "tone.mp3";
    std::system(("sox -q -n -r 22050 -c 1 '" + tone.string() + "' synth 1 sine 440").c_str());
    return ReadAll(tone);
}

// The tone behind an ID3v2.3 tag of ten bytes of padding, as tagging tools write it.
std::string TaggedTone(const fs::path& scratch) {
    return std::string("ID3\x03\x00\x00\x00\x00\x00\x0a", 10) + std::string(10, '\0') + Tone(scratch);
}

// An HLS playlist whose one segment is on a web server.
std::string Playlist(const fs::path&) {
    return "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://127.0.0.1:9/beacon-from-bgmusic/seg0.ts\n#EXT-X-ENDLIST\n";
}

// Ten grey frames of 64x48 video in the YUV4MPEG2 format (4:2:0, one header line per frame).
std::string Video(const fs::path&) {
    std::string video = "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg\n";
    for (int frame = 0; frame < 10; ++frame) video += "FRAME\n" + std::string(64 * 48 * 3 / 2, '\x80');
    return video;
}

std::string Text(const fs::path&) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "this is a page, not music\n";
    return text;
}

class MusicFileTest : public GtkDesktopTest, public ::testing::WithParamInterface<MusicCase> {};

TEST_P(MusicFileTest, OnlyMp3AudioOpensAndAnythingElseIsRefusedSayingSo) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is missing";
    testing::TempDir scratch("music");
    const fs::path file = fs::path(scratch.Path()) / "bgmusic.mp3";
    std::ofstream(file, std::ios::binary) << GetParam().content(scratch.Path());
    TMediaPlayer player;
    player.FileName = FromHostPath(file.string());
    if (GetParam().playable) {
        EXPECT_NO_THROW(player.Open());
        EXPECT_TRUE(player.IsOpen());
        EXPECT_NO_THROW(player.Play());
        EXPECT_NO_THROW(player.Stop());
        return;
    }
    try {
        player.Open();
        ADD_FAILURE() << "opened";
    } catch (const EMCIDeviceError& error) {
        // The file and GStreamer's reason apart, for the reader's sentence; the message as a whole.
        EXPECT_EQ(error.Kind, EMCIDeviceError::TKind::NotPlayable) << error.what();
        EXPECT_EQ(error.FileName, player.FileName);
        EXPECT_FALSE(error.Reason.empty());
        EXPECT_EQ(std::string(error.what()),
                  "\"" + file.string() + "\" is not playable MP3 audio: " + U8(error.Reason));
    }
    EXPECT_FALSE(player.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Files, MusicFileTest,
                         ::testing::Values(MusicCase{"Mp3", Tone, true}, MusicCase{"TaggedMp3", TaggedTone, true},
                                           MusicCase{"HlsPlaylist", Playlist, false}, MusicCase{"Video", Video, false},
                                           MusicCase{"Text", Text, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(GtkDesktopTest, AuricIsCompiledInAndFoundInAnyLetterCase) {
    EXPECT_TRUE(TStyleManager::TrySetStyle(u"Auric", false));
    EXPECT_EQ(TStyleManager::ActiveStyleName(), u"Auric");
    EXPECT_TRUE(TStyleManager::TrySetStyle(u"aURIC", false));
    EXPECT_EQ(TStyleManager::ActiveStyleName(), u"aURIC");
}

TEST_F(GtkDesktopTest, UnknownStyleIsRefusedAndTheActiveOneStays) {
    ASSERT_TRUE(TStyleManager::TrySetStyle(u"Auric", false));
    EXPECT_FALSE(TStyleManager::TrySetStyle(u"Carbon", false));
    EXPECT_FALSE(TStyleManager::TrySetStyle(u"", false));
    EXPECT_EQ(TStyleManager::ActiveStyleName(), u"Auric");
}

}  // namespace
}  // namespace folio
