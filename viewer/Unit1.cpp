// The main window of the book viewer and its handlers.
#include "viewer/Unit1.h"

#include <iterator>
#include <optional>
#include <vector>

#include "FolioConfig.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Streams.h"
#include "platform/StringList.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Ole.h"
#include "platform/ui/Shell.h"
#include "platform/ui/SimpleDialogs.h"
#include "viewer/BookIdentity.h"
#include "viewer/BookSettings.h"
#include "viewer/ReaderTexts.h"
#include "viewer/StartUnpack.h"
#include "viewer/WorkingFolder.h"

namespace folio {

TForm1* Form1 = nullptr;

TUnit1State& Unit1State() {
    static TUnit1State state;
    return state;
}

void FinalizeUnit1() { Unit1State() = TUnit1State{}; }

namespace {

// Open mode of every unpacking: read only, other programs keep every access.
constexpr std::uint16_t kReadShared = fmOpenRead | fmShareDenyNone;  // 0x40

const String kStartPage = u"index.html";

// While unpacking, the desktop's events are handled at least this often; an unpacking that has
// run for kProgressAfter shows its progress.
constexpr std::chrono::milliseconds kPumpInterval{40};
constexpr std::chrono::milliseconds kProgressAfter{100};
const String kMusicFile = u"bgmusic.mp3";

String WorkingFolder() { return GetBookRoot() + Unit1State().BookFolder + u"\\"; }
String StartPagePath() { return WorkingFolder() + kStartPage; }
bool MusicWanted() { return MusicOn(Unit1State().MusicLine); }

// Closes the archive on every way out of an unpacking step.
class ArchiveSession {
public:
    explicit ArchiveSession(TZipArchiver& archiver) : archiver_(archiver) {}
    ~ArchiveSession() { archiver_.CloseArchive(); }
    ArchiveSession(const ArchiveSession&) = delete;
    ArchiveSession& operator=(const ArchiveSession&) = delete;

private:
    TZipArchiver& archiver_;
};

bool StartsWithNoCase(const String& text, const String& prefix) {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// Addresses a reader expects to open in their own programs (web browser, mail).
bool IsExternalAddress(const String& address) {
    for (const char16_t* scheme : {u"http:", u"https:", u"mailto:"})
        if (StartsWithNoCase(address, scheme)) return true;
    return false;
}

// The question before an address leaves the book, naming the program that will take it.
bool ReaderAgreesToOpen(const String& address) {
    const String question =
        StartsWithNoCase(address, u"mailto:") ? Tr("Open %s in your mail program?") : Tr("Open %s in your browser?");
    return MessageDlg(Format(question, {address}), TMsgDlgType::mtConfirmation,
                      {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
}

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

}  // namespace

String GetBookRoot() {
    String root = ExcludeTrailingPathDelimiter(ToBackslashes(GetLocalAppDataFolder())) + u"\\book\\";
    if (!DirectoryExists(root)) CreateDir(root);
    return root;
}

String DecodePassword(const String& Password) {
    String result;
    const std::size_t pairs = Password.size() / 2;
    std::size_t key = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        const String pair = Password.substr(2 * i, 2);
        // The integer conversion forgives blanks and control characters around a number ("$2 "
        // reads as 2); a pair is two hexadecimal digits or it does not decode.
        if (!IsHexDigit(pair[0]) || !IsHexDigit(pair[1])) {
            throw EConvertError(Format(u"'%s' is not a valid integer value", {u"$" + pair}));
        }
        int value = StrToInt(u"$" + pair);
        auto code = static_cast<std::uint16_t>(value ^ static_cast<std::uint16_t>(config::kPasswordKey[key]));
        result.push_back(static_cast<char16_t>(code));
        key = (key + 1) % config::kPasswordKey.size();
    }
    return result;
}

void DeleteFilesByExt(const String& Ext, const String& Folder) {
    const String prefix = Folder + u"\\";
    std::vector<TSearchRec> found;
    FindFiles(Folder, u"*.*", kZASearchAnyAttributes, [&](const TSearchRec& entry) {
        found.push_back(entry);
        return true;
    });
    for (const TSearchRec& entry : found) {
        if (entry.Name == u"." || entry.Name == u"..") continue;
        if (PathKindOf(prefix + entry.Name) == TPathKind::Link) {
            // Never entered, and never a way to files elsewhere: only the link itself may go.
            if (ExtractFileExt(entry.Name) == Ext) RemoveFile(prefix + entry.Name);
        } else if (entry.Attr == faDirectory) {
            DeleteFilesByExt(Ext, prefix + entry.Name);
        } else if (ExtractFileExt(entry.Name) == Ext) {
            DeleteUnlessReadOnly(prefix + entry.Name);
        }
    }
}

TForm1::TForm1(TComponent* owner) : TForm(owner) {
    BuildComponents();
    BindHandlers();
}

TForm1::~TForm1() {
    // The player is closed with the window; a hook must not outlive the handlers it calls.
    MediaPlayer1->Close();
    ApplicationEvents1->OnMessage = nullptr;
}

void TForm1::BuildComponents() {
    Name = u"Form1";
    SetCaption(u"ZORLI");
    SetClientWidth(624);
    SetClientHeight(681);
    SetPosition(TPosition::poOwnerFormCenter);

    ApplicationEvents1 = std::make_unique<TApplicationEvents>(this);
    PopupMenu1 = std::make_unique<TPopupMenu>(this);
    auto item = [&](const char16_t* name, bool visible) {
        auto menuItem = std::make_unique<TMenuItem>(this);
        menuItem->Name = name;
        menuItem->SetVisible(visible);
        return menuItem;
    };
    N1 = item(u"N1", true);
    N2 = item(u"N2", true);
    N4 = item(u"N4", true);
    N3 = item(u"N3", false);
    N5 = item(u"N5", false);
    N6 = item(u"N6", false);
    N7 = item(u"N7", true);
    N8 = item(u"N8", true);
    N9 = item(u"N9", true);
    N10 = item(u"N10", true);
    for (TMenuItem* menuItem :
         {N5.get(), N6.get(), N1.get(), N3.get(), N2.get(), N4.get(), N7.get(), N8.get(), N9.get(), N10.get()})
        PopupMenu1->Add(menuItem);
    ApplyCaptions();

    WebBrowser1 = std::make_unique<TWebBrowser>(*this);
    WebBrowser1->Name = u"WebBrowser1";
    WebBrowser1->PopupMenu = PopupMenu1.get();

    Archiver = std::make_unique<TBookArchiver>(this);
    Archiver->Name = u"Archiver";
    Archiver->SetExtractCorruptedFiles(false);
    Archiver->SetCompressionLevel(clFastest);
    Archiver->SetCompressionMode(1);
    Archiver->SetCurrentVersion(u"6.80 ");
    Archiver->SetSpanningMode(smNone);
    Archiver->SpanningOptions().AdvancedNaming = false;
    Archiver->SpanningOptions().FirstVolumeSize = 0;
    Archiver->SpanningOptions().VolumeSize = vsAutoDetect;
    Archiver->SpanningOptions().SetCustomVolumeSize(65536);
    Archiver->Options().OverwriteMode = omNever;
    Archiver->Options().FlushBuffers = true;
    Archiver->Options().OEMFileNames = true;
    Archiver->SetZip64Mode(zmDisabled);
    Archiver->SetUnicodeFilenames(false);
    Archiver->SetEncryptionMethod(caPkzipClassic);

    MediaPlayer1 = std::make_unique<TMediaPlayer>(this);
    MediaPlayer1->Name = u"MediaPlayer1";
    MediaPlayer1->Visible = false;
}

void TForm1::BindHandlers() {
    OnCreate = [this](TComponent* s) { FormCreate(s); };
    OnShow = [this](TComponent* s) { FormShow(s); };
    OnClose = [this](TComponent* s, TCloseAction& a) { FormClose(s, a); };
    ApplicationEvents1->OnMessage = [this](TMsg& m, bool& h) { ApplicationEvents1Message(m, h); };
    WebBrowser1->OnBeforeNavigate2 = [this](TComponent* s, const String& u, bool& c) {
        WebBrowser1BeforeNavigate2(s, u, c);
    };
    WebBrowser1->OnNavigateComplete2 = [this](TComponent* s, const String& u) { WebBrowser1NavigateComplete2(s, u); };
    WebBrowser1->OnNewWindow2 = [this](TComponent* s, bool& c) { WebBrowser1NewWindow2(s, c); };
    WebBrowser1->OnKeyUnhandled = [this](TComponent* s, std::uintptr_t k, bool& h) {
        WebBrowser1KeyUnhandled(s, k, h);
    };
    N1->OnClick = [this](TComponent* s) { N1Click(s); };
    N2->OnClick = [this](TComponent* s) { N2Click(s); };
    N3->OnClick = [this](TComponent* s) { N3Click(s); };
    N4->OnClick = [this](TComponent* s) { N4Click(s); };
    N5->OnClick = [this](TComponent* s) { N5Click(s); };
    N6->OnClick = [this](TComponent* s) { N6Click(s); };
    N7->OnClick = [this](TComponent* s) { N7Click(s); };
    N8->OnClick = [this](TComponent* s) { N8Click(s); };
    N9->OnClick = [this](TComponent* s) { N9Click(s); };
    N10->OnClick = [this](TComponent* s) { N10Click(s); };
    WebBrowser1->OnOwnPage = [this](const String& address) { return OwnPageFor(address); };
    WebBrowser1->OnFindStatus = [](int matches) { return FindStatusText(matches, TWebBrowser::kMostFindMatches); };
}

void TForm1::FormCreate(TComponent*) {
    TUnit1State& unit = Unit1State();
    auto settings = std::make_unique<TMemoryStream>();
    TStringList lines;

    Archiver->SetFileName(Application().ExeName());
    // Who the book is decides where its data lives; a book whose signature does not verify, or
    // whose names are ambiguous, is not opened at all.
    const TBookIdentity identity = IdentifyBook(Application().ExeName());
    try {
        Archiver->OpenArchive();
    } catch (const EZAException&) {
        // The reader needs to know the book is broken, not which record of it.
        throw Exception(BookDirectoryDamagedText());
    }
    {
        ArchiveSession session(*Archiver);
        RefuseCaseTwins(*Archiver);
        Archiver->SetPassword(config::kArchivePassword);
        try {
            Archiver->ExtractToStream(u"config.ini", *settings);
        } catch (const EZAException& error) {
            if (!IsBookDamage(error.NativeError, error.Detail)) throw;
            throw Exception(DamagedEntryText(u"config.ini", error.Detail));
        }
    }
    settings->SetPosition(0);
    lines.LoadFromStream(*settings);
    settings.reset();

    TSettingLines found;
    for (const String& line : lines) found.Take(line);
    unit.BookGuid = FolderNameOf(found.folderLine);
    unit.MusicLine = found.musicLine;
    const String bookRoot = GetBookRoot();
    if (unit.BookGuid.empty()) throw Exception(NoBookFolderText());
    try {
        CheckBookFolderName(unit.BookGuid);
    } catch (...) {
        unit.BookGuid.clear();  // nothing of the book is shown or touched
        throw;
    }
    // The getguid alone is any author's to copy: the folder belongs to the book's signer (or to
    // its content, unsigned) and the getguid together.
    unit.BookFolder = BookFolderName(identity, unit.BookGuid);
    const String settingsCopy = bookRoot + unit.BookFolder + u"\\config.ini";

    // A second copy of an open book hands over to the first and ends without touching its files.
    if (!Application().ClaimSingleInstance(unit.BookFolder)) {
        unit.BookGuid.clear();
        Application().Terminate();
        return;
    }
    try {
        PrepareWorkingFolder(bookRoot + unit.BookFolder);
        RemoveLink(settingsCopy);
        lines.SaveToFile(settingsCopy);
    } catch (const Exception&) {
        // Nothing of the book can be unpacked: the reader learns where, in this machine's form.
        const String folder = S(ToHostPath(bookRoot + unit.BookFolder));
        unit.BookGuid.clear();
        throw Exception(WorkingFolderText(folder));
    }
    lines.Clear();

    String name, width, height;
    {
        TIniFile ini(settingsCopy);
        name = ini.ReadString(u"config", u"name", u"");
        String password = ini.ReadString(u"config", u"Password", u"");
        try {
            unit.AccessPassword = DecodePassword(password);
        } catch (...) {
            // A password that does not decode must not open the book without its check.
            unit.BookGuid.clear();
            throw;
        }
        unit.CopyFlag = ini.ReadString(u"config", u"copyright", u"");
        width = ini.ReadString(u"config", u"width", u"");
        height = ini.ReadString(u"config", u"height", u"");
        unit.CacheFlag = ini.ReadString(u"config", u"cache", u"");
        ChooseLanguageOfBook();
        if (unit.CopyFlag == u"1") N3->SetVisible(true);
        if (!name.empty()) SetCaption(u"  " + name);
    }
    try {
        WebBrowser1->SetCopyAllowed(unit.CopyFlag == u"1");
        WebBrowser1->ConfineTo(WorkingFolder());
    } catch (...) {
        // A page that could reach beyond the book is not shown at all.
        unit.BookGuid.clear();
        throw;
    }
    WebBrowser1->Navigate(u"about:blank");
    if (unit.CopyFlag == u"1") OleInitialize(nullptr);
    SetWidth(StrToInt(width));
    SetHeight(StrToInt(height));
}

void TForm1::FormShow(TComponent*) {
    TUnit1State& unit = Unit1State();
    String typed;
    if (!unit.AccessPassword.empty())
        typed = InputBox(Tr("Notice"), Tr("Enter the access password:"), u"", TInputEcho::Masked);
    if (typed != unit.AccessPassword) {
        ShowMessage(Tr("Wrong password!"));
        Close();
        return;
    }
    if (unit.BookGuid.empty()) return;

    const String workingFolder = WorkingFolder();
    RemoveLinksBelow(ExcludeTrailingPathDelimiter(workingFolder));
    {
        OpenBookArchive(workingFolder);
        ArchiveSession session(*Archiver);
        // Every file of the book left from an earlier run (pages included) is checked once, so
        // that what the reader sees is this edition's, never a stale or planted copy; by its
        // bytes, unless the record says the viewer wrote or checked it and it has not changed.
        TWrittenRecord record = TWrittenRecord::Load(workingFolder);
        std::vector<TZAArchiveItem> missing;
        RemoveStaleFiles(workingFolder, u"*.*", kZASearchEveryEntry | kZASearchAnyAttributes, record, missing);
        // The start page, then every file that is not a page; refused before a byte is written
        // when it would not fit the disk or expands without measure.
        const std::vector<TUnpackSelection> start{{kStartPage, kZASearchEveryEntry, String()},
                                                  {u"*.*", kZASearchAnyAttributes, u"*.html"}};
        CheckStartSet(MeasureStartSet(*Archiver, workingFolder, start), DiskFree(workingFolder));
        Unpack([&] {
            for (const TUnpackSelection& selection : start)
                Archiver->ExtractFiles(selection.mask, selection.attributes, selection.exclusion);
        });
        RecordWritten(workingFolder, missing, record);
    }
    if (closeAsked_) {
        Close();
        return;
    }
    ReportDamage();
    ShowBookIcon(workingFolder);
    RestoreZoom(workingFolder);
    WebBrowser1->Navigate(workingFolder + kStartPage);
    StartMusic(workingFolder);
}

void TForm1::OpenBookArchive(const String& workingFolder) {
    Archiver->Options().OverwriteMode = omNever;
    Archiver->SetFileName(Application().ExeName());
    Archiver->SetBaseDir(workingFolder);
    Archiver->OpenArchive(kReadShared);
}

void TForm1::RemoveStaleFiles(const String& workingFolder, const String& mask, std::int32_t attributes,
                              TWrittenRecord& record, std::vector<TZAArchiveItem>& missing) {
    TZAArchiveItem entry;
    for (bool found = Archiver->FindFirst(mask, entry, attributes); found; found = Archiver->FindNext(entry)) {
        const String relative = entry.StoredPath + entry.FileName;
        if (relative.empty() || LeavesFolder(relative)) continue;
        RemoveLinksOnTheWay(workingFolder, entry.StoredPath);
        const String target = workingFolder + relative;
        const TPathKind kind = PathKindOf(target);
        const bool folderEntry = (entry.ExternalFileAttributes & faDirectory) != 0;
        if (kind == TPathKind::Link) RemoveFile(target);
        if (folderEntry || kind == TPathKind::Directory || kind == TPathKind::Other) continue;
        if (kind == TPathKind::File) {
            if (record.Vouches(relative, target, entry)) continue;
            if (FileMatchesEntry(target, entry)) {
                record.Note(relative, target, entry);
                continue;
            }
            // A stale file that stays (read-only, say) is kept out of the record as well.
            record.Forget(relative);
            if (!RemoveFile(target)) continue;
        }
        record.Forget(relative);
        missing.push_back(entry);
    }
}

void TForm1::RecordWritten(const String& workingFolder, const std::vector<TZAArchiveItem>& missing,
                           TWrittenRecord& record) {
    // A file now at the place of a missing entry is the extraction's (only the reader writes the
    // folder), and it passed the size and CRC-32 checks on the way.
    for (const TZAArchiveItem& entry : missing) {
        const String relative = entry.StoredPath + entry.FileName;
        const String target = workingFolder + relative;
        if (PathKindOf(target) == TPathKind::File) record.Note(relative, target, entry);
    }
    record.Save();
}

void TForm1::StartMusic(const String& workingFolder) {
    if (!MusicWanted()) return;
    MediaPlayer1->FileName = workingFolder + kMusicFile;
    try {
        PlayMusic();
    } catch (const EMCIDeviceError& error) {
        // The book stays readable without its music; the reader learns why it is silent.
        MediaPlayer1->Close();
        Application().ShowException(error);
        return;
    }
    N5->SetVisible(true);
    N5->SetCaption(Tr("Music off"));
}

void TForm1::PlayMusic() {
    try {
        MediaPlayer1->Open();
        MediaPlayer1->Play();
    } catch (const EMCIDeviceError& error) {
        throw EMCIDeviceError(MusicRefusalText(error));
    }
}

String TForm1::BookPageOf(const String& address) const {
    if (Unit1State().BookGuid.empty()) return String();
    String path = ResolvedPath(address);
    const String workingFolder = ResolvedPath(WorkingFolder()) + u"\\";
    if (path.size() <= workingFolder.size() || path.compare(0, workingFolder.size(), workingFolder) != 0)
        return String();
    if (!SameText(ExtractFileExt(path), u".html")) return String();
    return path;
}

void TForm1::WebBrowser1BeforeNavigate2(TComponent*, const String& URL, bool& Cancel) {
    TUnit1State& unit = Unit1State();
    unit.LastUrl = URL;
    if (unpacking_) {
        // Nothing starts while an unpacking runs (the reader clicked meanwhile).
        Cancel = true;
        return;
    }
    const String page = BookPageOf(URL);
    if (page.empty()) {
        // Only the book's own pages load here. A link the reader follows to the web or to a mail
        // address opens in the desktop's program for it once the reader, shown the address, agrees;
        // a page's script cannot send one there.
        Cancel = true;
        if (IsExternalAddress(URL) && WebBrowser1->NavigationByReader() && ReaderAgreesToOpen(URL)) {
            try {
                OpenExternalAddress(URL);
            } catch (const std::exception& error) {
                Application().ShowException(error);  // shown, and the navigation stays cancelled
            }
        }
        return;
    }
    if (PathKindOf(page) == TPathKind::File) return;

    const String workingFolder = WorkingFolder();
    unit.LastUrl = page.substr(ResolvedPath(workingFolder).size() + 1);
    OpenBookArchive(workingFolder);
    ArchiveSession session(*Archiver);
    TWrittenRecord record = TWrittenRecord::Load(workingFolder);
    std::vector<TZAArchiveItem> missing;
    RemoveStaleFiles(workingFolder, unit.LastUrl, kZASearchEveryEntry, record, missing);
    Unpack([&] { Archiver->ExtractFiles(unit.LastUrl, kZASearchEveryEntry); });
    RecordWritten(workingFolder, missing, record);
    // Said on the page's own place, once: the control finds no file and asks for that page.
    if (std::optional<TBookDamage> damage = Archiver->TakeDamage())
        damagedPages_[damage->Entry] = DamagedEntryText(damage->Entry, damage->Detail);
    if (closeAsked_) {
        Cancel = true;
        Close();
    }
}

void TForm1::Unpack(const std::function<void()>& extraction) {
    unpacking_ = true;
    unpackStart_ = std::chrono::steady_clock::now();
    lastPump_ = unpackStart_ - kPumpInterval;
    Archiver->OnOverallProgress = [this](TComponent*, double progress, TZAProcessOperation, TZAProgressPhase,
                                         bool& cancel) { UnpackProgress(progress, cancel); };
    struct TDone {
        TForm1& form;
        ~TDone() {
            form.unpacking_ = false;
            form.Archiver->OnOverallProgress = nullptr;
            form.HideProgress();
        }
    } done{*this};
    extraction();
}

void TForm1::UnpackProgress(double progress, bool& cancel) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPump_ >= kPumpInterval) {
        lastPump_ = now;
        if (now - unpackStart_ >= kProgressAfter)
            ShowProgress(Format(Tr("Unpacking the book… %d%%"), {static_cast<std::int64_t>(progress)}),
                         progress / 100.0);
        Application().ProcessMessages();
    }
    if (closeAsked_) cancel = true;
}

void TForm1::WebBrowser1NavigateComplete2(TComponent*, const String&) { WebBrowser1->SetSilent(true); }

void TForm1::WebBrowser1NewWindow2(TComponent*, bool& Cancel) { Cancel = true; }

void TForm1::WebBrowser1KeyUnhandled(TComponent*, std::uintptr_t Key, bool& Handled) {
    // With Ctrl a key never reaches the page (ApplicationEvents1Message); with Alt it is no zoom key.
    if (GetKeyState(vkMenu) < 0) return;
    Handled = ZoomKey(Key);
}

void TForm1::ApplicationEvents1Message(TMsg& Msg, bool& Handled) {
    const bool onPage = IsChild(WebBrowser1->Handle(), Msg.hwnd);
    if (onPage && (Msg.message == wmRButtonDown || Msg.message == wmRButtonUp)) {
        TPoint cursor;
        GetCursorPos(cursor);
        PopupMenu1->Popup(cursor.X, cursor.Y);
        Handled = true;
    }
    if (Msg.message == wmKeyDown && GetKeyState(vkControl) < 0 && onPage) Handled = true;
    if (onPage && !Handled && GetKeyState(vkControl) >= 0) Handled = ReaderKey(Msg);
}

bool TForm1::ReaderKey(const TMsg& Msg) {
    const bool alt = Msg.message == wmSysKeyDown;
    if (Msg.message != wmKeyDown && !alt) return false;
    const bool shift = GetKeyState(vkShift) < 0;
    if (alt && Msg.wParam == vkLeft && GetKeyState(vkMenu) < 0) {
        N1Click(this);
    } else if (alt && Msg.wParam == vkRight && GetKeyState(vkMenu) < 0) {
        try {
            if (FileExists(StartPagePath())) WebBrowser1->GoForward();
        } catch (const EOleException&) {
            // No later page: the key does nothing, as a browser's does.
        }
    } else if (!alt && Msg.wParam == vkF5) {
        N2Click(this);
    } else if ((!alt && Msg.wParam == vkApps) || (shift && Msg.wParam == vkF10)) {
        // The keyboard's way to the context menu: at the focused element, as a mouse would.
        TPoint at;
        if (!WebBrowser1->FocusPoint(at)) GetCursorPos(at);
        PopupMenu1->Popup(at.X, at.Y);
    } else {
        return !alt && ToolKey(Msg);
    }
    return true;
}

void TForm1::N1Click(TComponent*) {
    const String startPage = StartPagePath();
    if (!FileExists(startPage)) return;
    try {
        WebBrowser1->GoBack();
    } catch (const std::exception&) {
        WebBrowser1->Navigate(startPage);
    }
}

void TForm1::N2Click(TComponent*) {
    if (FileExists(StartPagePath())) WebBrowser1->Refresh();
}

void TForm1::N3Click(TComponent*) {
    if (Unit1State().CopyFlag != u"1") return;
    int out = 0;
    WebBrowser1->ExecWB(OLECMDID_COPY, OLECMDEXECOPT_PROMPTUSER, 0, out);
}

void TForm1::N4Click(TComponent*) {
    const String startPage = StartPagePath();
    if (FileExists(startPage)) WebBrowser1->Navigate(startPage);
}

void TForm1::N5Click(TComponent*) {
    if (!MusicWanted()) return;
    MediaPlayer1->Stop();
    MediaPlayer1->Close();
    N5->SetVisible(false);
    N6->SetVisible(true);
}

void TForm1::N6Click(TComponent*) {
    if (!MusicWanted()) return;
    PlayMusic();
    N6->SetVisible(false);
    N5->SetVisible(true);
}

void TForm1::FormClose(TComponent*, TCloseAction& Action) {
    if (unpacking_) {
        // The unpacking ends at its next piece; the window closes right after it.
        closeAsked_ = true;
        Action = TCloseAction::caNone;
        return;
    }
    TUnit1State& unit = Unit1State();
    if (unit.CopyFlag == u"1") OleUninitialize();
    if (unit.BookGuid.empty()) return;  // no book folder: nothing of ours on disk
    DeleteUnlessReadOnly(GetBookRoot() + unit.BookFolder + u"\\" + kStartPage);
    if (unit.CacheFlag != u"1") return;
    for (const char16_t* ext : {u".html", u".jpg", u".mp3", u".mp4"})
        DeleteFilesByExt(ext, GetBookRoot() + unit.BookFolder + u"\\html");
}

// ---- the reader's side: language, damage, the viewer's own pages, icon, zoom and find ----

namespace {

// Zoom steps as web browsers offer them.
constexpr int kZoomPercents[] = {30, 50, 67, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};
const String kReaderSettings = u".reader.ini";

// The nearest step above (steps > 0) or below (steps < 0) percent; 100 for steps 0.
int NextZoom(int percent, int steps) {
    if (steps == 0) return 100;
    if (steps > 0) {
        for (int step : kZoomPercents)
            if (step > percent) return step;
        return kZoomPercents[std::size(kZoomPercents) - 1];
    }
    for (auto it = std::rbegin(kZoomPercents); it != std::rend(kZoomPercents); ++it)
        if (*it < percent) return *it;
    return kZoomPercents[0];
}

}  // namespace

void TForm1::ApplyCaptions() {
    N1->SetCaption(Tr("Back"));
    N2->SetCaption(Tr("Refresh"));
    N3->SetCaption(Tr("Copy"));
    N4->SetCaption(Tr("Home"));
    N5->SetCaption(Tr("Music off"));
    N6->SetCaption(Tr("Music on"));
    N7->SetCaption(Tr("Zoom in"));
    N8->SetCaption(Tr("Zoom out"));
    N9->SetCaption(Tr("Actual size"));
    N10->SetCaption(Tr("Find in page"));
}

void TForm1::ChooseLanguageOfBook() {
    if (ReaderLocaleChoseLanguage()) return;
    // The start page says which language the book is written in.
    TMemoryStream page;
    try {
        Archiver->OpenArchive();
        ArchiveSession session(*Archiver);
        Archiver->ExtractToStream(kStartPage, page);
    } catch (const EZAException&) {
        return;  // the start page's own delivery tells what is wrong with it
    }
    std::string html(static_cast<std::size_t>(page.Size()), '\0');
    page.SetPosition(0);
    if (!html.empty()) page.ReadBuffer(html.data(), static_cast<std::int64_t>(html.size()));
    ChooseBookLanguage(HtmlLanguageOf(html));
    ApplyCaptions();
}

void TForm1::ReportDamage() {
    std::optional<TBookDamage> damage = Archiver->TakeDamage();
    if (!damage) return;
    const String text = DamagedEntryText(damage->Entry, damage->Detail);
    // Without its start page the book cannot begin: the program ends saying why.
    if (damage->Entry == kStartPage) throw Exception(text);
    if (SameText(ExtractFileExt(damage->Entry), u".html")) {
        damagedPages_[damage->Entry] = text;
        return;
    }
    Application().ShowException(Exception(text));
}

String TForm1::OwnPageFor(const String& address) {
    const String page = BookPageOf(address);
    if (page.empty()) return String();
    const String entry = ToSlashes(page.substr(ResolvedPath(WorkingFolder()).size() + 1));
    auto damaged = damagedPages_.find(entry);
    if (damaged != damagedPages_.end()) return DamagedPageHtml(entry, damaged->second);
    return MissingPageHtml(entry);
}

void TForm1::ShowBookIcon(const String& workingFolder) {
    const String path = workingFolder + u"html\\icon.png";
    // Not a picture of the book's own, or none: Folio's icon stays.
    if (PathKindOf(path) == TPathKind::File) SetIconFile(path);
}

void TForm1::RestoreZoom(const String& workingFolder) {
    const String path = workingFolder + kReaderSettings;
    if (PathKindOf(path) != TPathKind::File) return;
    const int percent = StrToIntDef(TIniFile(path).ReadString(u"reader", u"zoom", u"100"), 100);
    if (percent >= kZoomPercents[0] && percent <= kZoomPercents[std::size(kZoomPercents) - 1])
        WebBrowser1->SetZoomLevel(percent / 100.0);
}

void TForm1::Zoom(int steps) {
    const int percent = NextZoom(static_cast<int>(WebBrowser1->ZoomLevel() * 100 + 0.5), steps);
    WebBrowser1->SetZoomLevel(percent / 100.0);
    if (Unit1State().BookGuid.empty()) return;
    // Kept for the next start of this book.
    const String path = WorkingFolder() + kReaderSettings;
    RemoveLink(path);
    TStringList settings;
    settings.Add(u"[reader]");
    settings.Add(u"zoom=" + IntToStr(percent));
    settings.SaveToFile(path);
}

bool TForm1::ToolKey(const TMsg& Msg) {
    if (Msg.wParam != vkF3) return false;
    if (WebBrowser1->FindBarVisible()) WebBrowser1->FindNext(GetKeyState(vkShift) < 0);
    else N10Click(this);
    return true;
}

bool TForm1::ZoomKey(std::uintptr_t key) {
    switch (key) {
        case vkOemPlus:
        case vkAdd: N7Click(this); return true;
        case vkOemMinus:
        case vkSubtract: N8Click(this); return true;
        case '0':
        case vkNumpad0: N9Click(this); return true;
        default: return false;
    }
}

void TForm1::N7Click(TComponent*) { Zoom(+1); }
void TForm1::N8Click(TComponent*) { Zoom(-1); }
void TForm1::N9Click(TComponent*) { Zoom(0); }
void TForm1::N10Click(TComponent*) { WebBrowser1->ShowFindBar(Tr("Find in page")); }

}  // namespace folio
