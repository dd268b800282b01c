// The book viewer's main window: the form with its components as designed, the state the viewer
// keeps for the whole run, and every handler (settings at creation, access password and page
// delivery, the context menu and message hook, music, clean-up at close).
// The viewer sees the desktop only through platform/ui; the executable links one backend.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/Strings.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MediaPlayer.h"
#include "platform/ui/Menus.h"
#include "platform/ui/WebBrowser.h"
#include "viewer/BookArchiver.h"
#include "viewer/WorkingFolder.h"

namespace folio {

// The main window "Form1". Construction builds the components with their design-time settings
// and binds the handlers; OnCreate (FormCreate) runs after that, from TApplication::CreateForm.
class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* owner);
    ~TForm1() override;

    // Components, in their declared order.
    std::unique_ptr<TApplicationEvents> ApplicationEvents1;
    std::unique_ptr<TPopupMenu> PopupMenu1;
    std::unique_ptr<TMenuItem> N1;  // "返回上页": back to the previous page
    std::unique_ptr<TMenuItem> N2;  // "刷新页面": reload the page
    std::unique_ptr<TMenuItem> N4;  // "返回首页": back to the start page
    std::unique_ptr<TMenuItem> N3;  // "复制内容": copy the selection (shown only when the book allows it)
    std::unique_ptr<TWebBrowser> WebBrowser1;
    std::unique_ptr<TBookArchiver> Archiver;
    std::unique_ptr<TMediaPlayer> MediaPlayer1;
    std::unique_ptr<TMenuItem> N5;  // "关闭音乐": stop the background music
    std::unique_ptr<TMenuItem> N6;  // "播放音乐": play the background music from its start
    // The reader's tools, after the items above.
    std::unique_ptr<TMenuItem> N7;   // zoom in
    std::unique_ptr<TMenuItem> N8;   // zoom out
    std::unique_ptr<TMenuItem> N9;   // actual size
    std::unique_ptr<TMenuItem> N10;  // find in page

    // Handlers. Errors they raise go to the caller (the toolkit's dispatch shows them).
    void FormCreate(TComponent* Sender);
    void FormShow(TComponent* Sender);
    void FormClose(TComponent* Sender, TCloseAction& Action);
    void ApplicationEvents1Message(TMsg& Msg, bool& Handled);
    void WebBrowser1BeforeNavigate2(TComponent* Sender, const String& URL, bool& Cancel);
    void WebBrowser1NavigateComplete2(TComponent* Sender, const String& URL);
    void WebBrowser1NewWindow2(TComponent* Sender, bool& Cancel);
    void WebBrowser1KeyUnhandled(TComponent* Sender, std::uintptr_t Key, bool& Handled);
    void N1Click(TComponent* Sender);   // back
    void N2Click(TComponent* Sender);   // refresh
    void N3Click(TComponent* Sender);   // copy
    void N4Click(TComponent* Sender);   // home
    void N5Click(TComponent* Sender);   // music off
    void N6Click(TComponent* Sender);   // music on
    void N7Click(TComponent* Sender);   // zoom in
    void N8Click(TComponent* Sender);   // zoom out
    void N9Click(TComponent* Sender);   // actual size
    void N10Click(TComponent* Sender);  // find in page

private:
    void BuildComponents();
    void BindHandlers();
    // Sets omNever, the program file and BaseDir, and opens the archive read-only (0x40).
    void OpenBookArchive(const String& workingFolder);
    // Before an extraction with the same selection: removes every link, and every file whose size
    // or CRC-32 differs from its entry, at the places the entries go, so that omNever keeps only
    // files that are the archive's own. Links among the entries' folders are removed too. A file
    // the record vouches for is not read; one found sound is noted in it. Missing gets the entries
    // whose file is not there (the extraction writes them).
    void RemoveStaleFiles(const String& workingFolder, const String& mask, std::int32_t attributes,
                          TWrittenRecord& record, std::vector<TZAArchiveItem>& missing);
    // After the extraction: notes the files written for the entries that were missing, and saves
    // the record.
    static void RecordWritten(const String& workingFolder, const std::vector<TZAArchiveItem>& missing,
                              TWrittenRecord& record);
    // The page of this book an address names: a path inside the working folder ("." and ".."
    // resolved) whose extension is ".html" in any letter case; empty for anything else.
    String BookPageOf(const String& address) const;
    // The reader's keys on the page: Alt+Left / Alt+Right (back, forward), F5 (refresh), the Menu
    // key and Shift+F10 (the context menu at the focused element). True when msg was one of them.
    bool ReaderKey(const TMsg& Msg);
    void StartMusic(const String& workingFolder);
    // Opens the music and plays it from the start. Raises EMCIDeviceError with the reader's text
    // when the player refuses it.
    void PlayMusic();
    // Runs an unpacking (extraction calls on the open archive) so that the window stays
    // responsive and closable: the desktop's events are handled between pieces, a unpacking that
    // takes long shows its progress in the window, and a close asked for meanwhile ends the
    // unpacking (CloseAsked then tells the caller to close).
    void Unpack(const std::function<void()>& extraction);
    void UnpackProgress(double progress, bool& cancel);
    bool unpacking_ = false;
    bool closeAsked_ = false;
    std::chrono::steady_clock::time_point unpackStart_;
    std::chrono::steady_clock::time_point lastPump_;

    // The captions of the menu in the language chosen now.
    void ApplyCaptions();
    // The book's language (the lang of index.html's <html>) when the reader's locale leaves the
    // choice to the book.
    void ChooseLanguageOfBook();
    // Says once what the unpacking found damaged: a damaged start page ends the book (raised);
    // a damaged page is kept for its own page; any other file is shown in the error box.
    void ReportDamage();
    // The viewer's page for a page that cannot be loaded (empty for an address not of the book).
    String OwnPageFor(const String& address);
    // The book's icon, html/icon.png, when it is a PNG file.
    void ShowBookIcon(const String& workingFolder);
    // The zoom kept for this book in its working folder, and keeping a new one.
    void RestoreZoom(const String& workingFolder);
    void Zoom(int steps);  // +1 in, -1 out, 0 actual size
    // The reader's key for finding: F3 (find; Shift+F3 the match before). True when msg was it.
    bool ToolKey(const TMsg& Msg);
    // The zoom keys: + and - (zoom in and out), 0 (actual size), on the main keyboard or the
    // number pad. They are typing keys too, so they count only once the page left them (a form
    // field takes them as text). True when key was one of them.
    bool ZoomKey(std::uintptr_t key);

    std::map<String, String> damagedPages_;  // entry ("html/ch03.html") -> its damage text
};

// The window instance, set by CreateForm before FormCreate runs; owned by the application.
extern TForm1* Form1;

// The state of the unit for the whole run (all start empty).
struct TUnit1State {
    String BookGuid;        // the book's folder name as its settings give it ("getguid" line)
    String BookFolder;      // the working folder's name: the getguid with the book's identity
    String LastUrl;         // latest navigation address, rewritten to an entry path on unpacking
    String AccessPassword;  // decoded access password; empty = none
    String MusicLine;       // the whole settings line holding "bgmusic"
    String CopyFlag;        // settings key "copyright"
    String CacheFlag;       // settings key "cache"
};
TUnit1State& Unit1State();
// The unit's finalization: clears the six values (tests call it between runs).
void FinalizeUnit1();

// The user's local application-data folder followed by "\book\"; creates that folder (one level)
// when missing, ignoring the result. Paths of the viewer use "\" throughout.
String GetBookRoot();
// Hex pairs XOR the password key table, one character per pair; an odd last character is
// ignored. Raises EConvertError for a pair that is not two hexadecimal digits.
String DecodePassword(const String& Password);
// Deletes, below Folder (no trailing "\") and its plain sub-folders, every file whose extension
// equals Ext exactly. Folders with any attribute besides the directory bit are not entered;
// read-only files stay; nothing raises.
void DeleteFilesByExt(const String& Ext, const String& Folder);

}  // namespace folio
