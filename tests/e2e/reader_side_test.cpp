// The reader's side of the real viewer under Xvfb: a book damaged as downloads and disks damage
// it says so once, in words, and a book that cannot start ends with a non-zero status; a page the
// book lacks or cannot deliver shows the viewer's own page with Back and Home; --help, --version
// and a viewer without a book; the menu in the reader's or the book's language; zoom kept across
// starts; find in page; the window's icon. What a box said is read from the viewer's standard
// error, where every box it shows is echoed.
#include <regex>

#include "FolioConfig.h"
#include "tests/e2e/E2EDesktop.h"

namespace folio::e2e {
namespace {

const std::string kFolder = "{5B1F0C2E-7A43-4D8E-9C61-2F0B8D4A7E19}";

// The lines of a log that report a box the viewer showed ("folio: ..."), bubblewrap's note left out.
std::vector<std::string> BoxLines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("folio: ", 0) == 0 && line.find("bubblewrap") == std::string::npos)
            lines.push_back(line.substr(7));
    return lines;
}

class ReaderSideTest : public DesktopTest {
protected:
    // The sample book without music, with an ASCII title (a search by title also works in the C
    // locale), its first chapter's link in the top-left corner and a link to a page it lacks below.
    fs::path Source(const std::string& name = "source") {
        const fs::path source = temp_ / name;
        fs::copy(fs::path(FOLIO_SOURCE_DIR) / "examples/sample-book", source, fs::copy_options::recursive);
        std::string config = ReadText(source / "config.ini");
        config = std::regex_replace(config, std::regex("bgmusic=1"), "bgmusic=0");
        config = std::regex_replace(config, std::regex("name=.*"), "name=Reader Test");
        WriteText(source / "config.ini", config);
        std::ofstream(source / "html/style.css", std::ios::binary | std::ios::app)
            << "\n#ch1 { position: fixed; left: 0; top: 0; width: 300px; height: 60px; display: block; }"
               "\n#lost { position: fixed; left: 0; top: 70px; width: 300px; height: 60px; display: block; }\n";
        std::string index = ReadText(source / "index.html");
        index =
            std::regex_replace(index, std::regex("</body>"), "<a id=\"lost\" href=\"html/ch/03.html\">lost</a></body>");
        WriteText(source / "index.html", index);
        return source;
    }

    fs::path Work(const fs::path& book) const { return WorkingFolderOf(book, kFolder); }

    // A book as every book made before signing is: the viewer with an Info-ZIP archive of the
    // source (config.ini first) appended. Damage in it shows at the entry, not at a signature.
    fs::path PackUnsigned(const fs::path& source, const std::string& name) {
        const fs::path book = temp_ / name;
        fs::copy_file(FOLIO_VIEWER_BIN, book);
        int status = 0;
        const std::string output = Capture(
            "cd " + Quote(source) + " && zip -q -X -P " + config::kArchivePassword + " " +
                Quote(temp_ / (name + ".zip")) + " config.ini index.html && zip -q -r -X -P " +
                config::kArchivePassword + " " + Quote(temp_ / (name + ".zip")) + " html && cat " +
                Quote(temp_ / (name + ".zip")) + " >> " + Quote(book) + " && zip -q -A " + Quote(book) + " 2>&1",
            &status);
        EXPECT_EQ(status, 0) << output;
        return book;
    }

    // Flips one byte in the middle of an entry's stored data (after its encryption header).
    void FlipEntryByte(const fs::path& book, const std::string& entry) {
        const fs::path script = temp_ / "flip.py";
        WriteText(script,
                  "import sys, zipfile, struct\n"
                  "book, name = sys.argv[1], sys.argv[2]\n"
                  "info = zipfile.ZipFile(book).getinfo(name)\n"
                  "data = bytearray(open(book, 'rb').read())\n"
                  "at = info.header_offset\n"
                  "n, m = struct.unpack('<HH', data[at + 26:at + 30])\n"
                  "start = at + 30 + n + m + 12\n"
                  "data[start + (info.compress_size - 12) // 2] ^= 0x55\n"
                  "open(book, 'wb').write(data)\n");
        int status = 0;
        const std::string output =
            Capture("python3 " + Quote(script) + " " + Quote(book) + " " + Quote(entry) + " 2>&1", &status);
        ASSERT_EQ(status, 0) << output;
    }

    struct Ended {
        int status = -1;
        std::string log;
    };

    // Runs a program (a book) until it ends; each time a box captioned boxTitle shows, it is
    // answered with Return. The status is the program's exit status (-1: it did not end).
    Ended RunToEnd(const std::string& program, const std::string& boxTitle, const std::string& name) {
        const fs::path status = temp_ / (name + ".status"), pidFile = temp_ / (name + ".pid"),
                       log = temp_ / (name + ".log");
        Background("( cd " + Quote(temp_) + " && " + ViewerEnvironment() + " " + program + " >" + Quote(log) +
                   " 2>&1 & echo $! >" + Quote(pidFile) + "; wait $!; echo $? >" + Quote(status) +
                   " ) >/dev/null 2>&1");
        WaitFor([&] { return !ReadText(pidFile).empty(); }, 10s);
        std::string pid = ReadText(pidFile);
        while (!pid.empty() && pid.back() == '\n') pid.pop_back();
        started_.push_back(pid);
        WaitFor(
            [&] {
                if (!ReadText(status).empty()) return true;
                X("timeout 2 xdotool search --onlyvisible --name '^" + boxTitle +
                  "$' windowfocus --sync key Return 2>/dev/null");
                return false;
            },
            60s);
        Ended ended;
        const std::string text = ReadText(status);
        if (!text.empty()) ended.status = std::atoi(text.c_str());
        ended.log = ReadText(log);
        return ended;
    }

    Ended RunBookToEnd(const fs::path& book) {
        return RunToEnd(Quote(book), book.filename().string(), book.filename().string());
    }

    // The first chapter's link, and the one to the page the book lacks, clicked.
    void Click(const Viewer& viewer, int x, int y) {
        X("xdotool mousemove --window " + viewer.window + " " + std::to_string(x) + " " + std::to_string(y) +
          " click 1 mousemove --window " + viewer.window + " 20 400");
    }

    long WaitUntilLike(const Viewer& viewer, const fs::path& shot, const std::string& name) {
        long differing = 0;
        WaitFor([&] { return (differing = Differing(shot, Shot(viewer.window, name))) < 3000; }, 20s);
        return differing;
    }
};

// ---- damaged and incomplete books ----

struct DamageCase {
    const char* name;
    bool signedBook;    // packed (and signed) by folio-pack, else an unsigned book of old
    const char* entry;  // the entry whose data is damaged
    const char* said;   // what the one box says (a regular expression)
};

class DamagedBookTest : public ReaderSideTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedBookTest, SaysOnceWhichFileFailedItsCheckAndEndsWithoutAWindow) {
    extraEnvironment_["LANGUAGE"] = "en";
    const fs::path book = GetParam().signedBook ? Pack(Source(), "damaged") : PackUnsigned(Source(), "damaged");
    FlipEntryByte(book, GetParam().entry);
    const Ended ended = RunBookToEnd(book);
    EXPECT_NE(ended.status, 0) << ended.log;
    EXPECT_NE(ended.status, -1) << "the book did not end";
    const std::vector<std::string> boxes = BoxLines(ended.log);
    ASSERT_EQ(boxes.size(), 1u) << ended.log;
    EXPECT_TRUE(std::regex_match(boxes[0], std::regex(GetParam().said))) << boxes[0];
    EXPECT_EQ(ended.log.find("Native error"), std::string::npos) << ended.log;
    EXPECT_EQ(ended.log.find("disk is full"), std::string::npos) << ended.log;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, DamagedBookTest,
    ::testing::Values(
        DamageCase{"Settings", false, "config.ini",
                   "This book is damaged: config.ini failed its check \\((CRC-32|compressed data|size)\\)\\. "
                   "Download the book again\\."},
        DamageCase{"StartPage", false, "index.html",
                   "This book is damaged: index.html failed its check \\((CRC-32|compressed data|size)\\)\\. "
                   "Download the book again\\."},
        DamageCase{"SignedChapter", true, "html/001/001.html",
                   "This book is damaged: its signature does not match its contents\\. Download the book again\\."}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ReaderSideTest, BookCutShortSaysItIsIncompleteAndEnds) {
    extraEnvironment_["LANGUAGE"] = "en";
    const fs::path book = Pack(Source(), "cut");
    fs::resize_file(book, fs::file_size(book) - 22);
    const Ended ended = RunBookToEnd(book);
    EXPECT_EQ(ended.status, 1) << ended.log;
    const std::vector<std::string> boxes = BoxLines(ended.log);
    ASSERT_EQ(boxes.size(), 2u) << ended.log;  // standard error's own line, then the box's
    EXPECT_EQ(boxes[1], "This book is incomplete: its end is missing. Download the book again.");
    EXPECT_FALSE(fs::exists(temp_ / "data/book") && !fs::is_empty(temp_ / "data/book"))
        << "a book that cannot be read made its folder";
}

TEST_F(ReaderSideTest, WithoutAHomeFolderTheBookSaysWhichFolderOnceAndEnds) {
    extraEnvironment_["LANGUAGE"] = "en";
    // A home below a file: no folder can be made there, not even by root.
    extraEnvironment_["HOME"] = "/dev/null/home";
    extraEnvironment_["XDG_DATA_HOME"] = "";
    const fs::path book = Pack(Source(), "homeless");
    const Ended ended = RunBookToEnd(book);
    EXPECT_EQ(ended.status, 1) << ended.log;
    const std::vector<std::string> boxes = BoxLines(ended.log);
    ASSERT_EQ(boxes.size(), 1u) << ended.log;
    EXPECT_EQ(boxes[0], "This book cannot be opened: its folder /dev/null/home/.local/share/book/" +
                            Work(book).filename().string() + " cannot be written.");
    EXPECT_EQ(ended.log.find('\\'), std::string::npos) << "a path in Windows form: " << ended.log;
}

// ---- the viewer's own page ----

TEST_F(ReaderSideTest, PagesTheBookLacksOrCannotDeliverShowTheViewersPageWithBackAndHome) {
    // Unsigned: a signed book with a damaged page would not open at all.
    const fs::path book = PackUnsigned(Source(), "pages");
    FlipEntryByte(book, "html/001/001.html");
    const Viewer viewer = Start(book, "Reader Test");
    ASSERT_FALSE(viewer.window.empty());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Work(book) / "index.html"); }, 30s));
    X("xdotool mousemove --window " + viewer.window + " 20 400 click 1");
    const fs::path start = SettledShot(viewer.window, "start");

    for (const auto& [x, y, name] : {std::tuple{150, 100, "lost"}, std::tuple{150, 30, "damaged"}}) {
        Click(viewer, x, y);
        // The viewer's page: plain white, unlike every page of the book.
        EXPECT_EQ(WaitForPixel(viewer.window, 5, 5, "255,255,255"), "255,255,255") << name;
        const fs::path own = SettledShot(viewer.window, std::string(name) + "-page");
        EXPECT_GT(Differing(start, own), 10000) << name;
        // Back is its first link, Home its second.
        X("xdotool key Tab Return");
        EXPECT_LT(WaitUntilLike(viewer, start, std::string(name) + "-back"), 3000) << name << ": Back did not go back";
        Click(viewer, x, y);
        WaitForPixel(viewer.window, 5, 5, "255,255,255");
        std::this_thread::sleep_for(500ms);
        X("xdotool key Tab Tab Return");
        EXPECT_LT(WaitUntilLike(viewer, start, std::string(name) + "-home"), 3000) << name << ": Home did not go home";
    }
    const std::string log = ReadText(temp_ / "viewer.log");
    EXPECT_TRUE(BoxLines(log).empty()) << "a box was shown: " << log;
    EXPECT_EQ(log.find(temp_.string()), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(Work(book) / "html/001/001.html")) << "the damaged page was left on disk";
    CloseAndWait(viewer);
}

// ---- the program itself ----

TEST_F(ReaderSideTest, HelpVersionAndAViewerWithoutABook) {
    int status = -1;
    const std::string help = Capture(std::string(FOLIO_VIEWER_BIN) + " --help", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(help.find("the viewer of Folio books"), std::string::npos) << help;
    const std::string version = Capture(std::string(FOLIO_VIEWER_BIN) + " --version", &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::regex_match(version, std::regex("folio [0-9]+\\.[0-9]+\\.[0-9]+, the viewer of Folio books")))
        << version;

    // Without a display: standard error only.
    const std::string bare = Capture("env -u DISPLAY " + std::string(FOLIO_VIEWER_BIN) + " 2>&1 >/dev/null", &status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(bare, "folio: this program carries no book");

    // With one: a box too, and still a non-zero status.
    extraEnvironment_["LANGUAGE"] = "en";
    const Ended ended = RunToEnd(FOLIO_VIEWER_BIN, "folio", "bare");
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(BoxLines(ended.log),
              (std::vector<std::string>{"this program carries no book", "This program carries no book."}));
}

// ---- the reader's language ----

struct LanguageCase {
    const char* name;
    const char* variable;  // the locale setting of the reader
    const char* value;
    const char* bookLanguage;
    bool english;  // the menu expected in English
};

class ReaderLanguageTest : public ReaderSideTest, public ::testing::WithParamInterface<LanguageCase> {
protected:
    // The menu's picture: a right click on the page, a shot of the screen around it, Escape.
    fs::path MenuShot(const LanguageCase& c) {
        extraEnvironment_[c.variable] = c.value;
        const fs::path source = Source(std::string("source-") + c.name);
        std::string index = ReadText(source / "index.html");
        index = std::regex_replace(index, std::regex("<html lang=\"[^\"]*\""),
                                   std::string("<html lang=\"") + c.bookLanguage + "\"");
        WriteText(source / "index.html", index);
        const fs::path book = Pack(source, std::string("book-") + c.name);
        const Viewer viewer = Start(book, "Reader Test");
        EXPECT_TRUE(WaitFor([&] { return fs::exists(Work(book) / "index.html"); }, 30s));
        SettledShot(viewer.window, "settled");
        const std::string geometry = X("xdotool getwindowgeometry " + viewer.window);
        std::smatch at;
        std::regex_search(geometry, at, std::regex("Position: ([0-9]+),([0-9]+)"));
        const std::string region =
            "260x330+" + std::to_string(std::stoi(at[1]) + 20) + "+" + std::to_string(std::stoi(at[2]) + 400);
        auto regionShot = [&](const std::string& name) {
            const fs::path file = temp_ / (name + ".png");
            X("import -window root -crop " + region + " +repage " + Quote(file));
            return file;
        };
        const fs::path before = regionShot(std::string("before-") + c.name);
        X("xdotool mousemove --window " + viewer.window + " 20 400 click 3");
        // The menu is open once the place looks different, and drawn once two shots agree.
        fs::path shot = temp_ / (std::string("menu-") + c.name + ".png");
        fs::path previous = before;
        WaitFor(
            [&] {
                const fs::path next = regionShot(std::string("menu-") + c.name);
                const bool drawn = Differing(next, before) > 500 && Differing(next, previous) == 0;
                fs::copy_file(next, temp_ / "menu-previous.png", fs::copy_options::overwrite_existing);
                previous = temp_ / "menu-previous.png";
                return drawn;
            },
            30s);
        X("xdotool key Escape");
        CloseAndWait(viewer);
        fs::remove_all(Work(book));
        extraEnvironment_.erase(c.variable);
        return shot;
    }
};

// Each case's menu is compared with the English menu of a book in English under LC_ALL=C and
// with the Chinese one of a Chinese book there: it must be like the one its language names.
TEST_P(ReaderLanguageTest, MenuCaptionsFollowTheReaderThenTheBook) {
    const fs::path english = MenuShot({"EnglishBookInC", "LC_ALL", "C", "en", true});
    const fs::path chinese = MenuShot({"ChineseBookInC", "LC_ALL", "C", "zh-CN", false});
    ASSERT_GT(Differing(english, chinese), 500) << "the Chinese and the English menu look alike";
    const fs::path shot = MenuShot(GetParam());
    EXPECT_EQ(Differing(shot, GetParam().english ? english : chinese), 0);
}

INSTANTIATE_TEST_SUITE_P(Readers, ReaderLanguageTest,
                         ::testing::Values(LanguageCase{"LanguageEnChineseBook", "LANGUAGE", "en", "zh-CN", true},
                                           LanguageCase{"LanguageEnEnglishBook", "LANGUAGE", "en", "en", true},
                                           LanguageCase{"ChineseReaderEnglishBook", "LANGUAGE", "zh_CN", "en", false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- zoom, find, icon ----

class ReaderToolsTest : public ReaderSideTest {
protected:
    // A book of one long page: a heading at the top, many lines, and one word near the end.
    fs::path LongBook(const std::string& copyright, bool withIcon = false) {
        const fs::path source = temp_ / "tools";
        std::string page =
            "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><style>body{margin:0;background:#fff;"
            "color:#000;font:16px sans-serif}h1{margin:0;font-size:24px}</style></head><body><h1>ZOOM</h1>";
        for (int i = 0; i < 300; ++i) page += "<p>line " + std::to_string(i) + "</p>";
        page += "<p>the needle is here</p>";
        for (int i = 0; i < 20; ++i) page += "<p>after " + std::to_string(i) + "</p>";
        WriteText(source / "index.html", page + "</body></html>");
        WriteText(source / "config.ini",
                  "getguid=" + kFolder + "\r\nbgmusic=0\r\n[config]\r\nname=Reader Tools\r\ncopyright=" + copyright +
                      "\r\nwidth=900\r\nheight=720\r\ncache=0\r\n");
        fs::create_directories(source / "html");
        if (withIcon) X("convert -size 48x48 xc:'rgb(200,16,32)' " + Quote(source / "html/icon.png"));
        return Pack(source, "tools-book");
    }

    // The width of the heading's ink in the page's top-left corner.
    int HeadingWidth(const fs::path& shot) {
        return std::atoi(
            Capture("convert " + Quote(shot) + " -crop 300x80+0+0 +repage -trim -format %w info:").c_str());
    }
};

TEST_F(ReaderToolsTest, ZoomMakesTheTextLargerAndIsKeptForTheNextStart) {
    const fs::path book = LongBook("0");
    Viewer viewer = Start(book, "Reader Tools");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Work(book) / "index.html"); }, 30s));
    X("xdotool mousemove --window " + viewer.window + " 450 400 click 1");
    const int actual = HeadingWidth(SettledShot(viewer.window, "actual"));
    ASSERT_GT(actual, 20);
    // + on the number pad, and = (the main keyboard's + key): two steps, 110 % then 125 %.
    X("xdotool key KP_Add equal");
    const int zoomed = HeadingWidth(SettledShot(viewer.window, "zoomed"));
    EXPECT_GT(zoomed, actual * 115 / 100) << actual << " -> " << zoomed;
    EXPECT_NE(ReadText(Work(book) / ".reader.ini").find("zoom=125"), std::string::npos);
    CloseAndWait(viewer);

    viewer = Start(book, "Reader Tools");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Work(book) / "index.html"); }, 30s));
    EXPECT_NEAR(HeadingWidth(SettledShot(viewer.window, "restarted")), zoomed, 2) << "the zoom was not kept";
    // 0 gives the actual size back.
    X("xdotool mousemove --window " + viewer.window + " 450 400 click 1 key 0");
    EXPECT_NEAR(HeadingWidth(SettledShot(viewer.window, "reset")), actual, 2);
    CloseAndWait(viewer);
}

// A page with three fields (an input, a textarea, an editable block), each with a cell beside it
// that the page turns green once the field holds exactly "0-+", red otherwise.
fs::path FieldsBook(const fs::path& temp) {
    const fs::path source = temp / "fields";
    std::string page =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><style>body{margin:0;background:#fff;"
        "color:#000;font:16px sans-serif}h1{margin:0;font-size:24px}"
        ".field{position:fixed;left:0;width:300px;height:40px;border:1px solid #000}"
        ".cell{position:fixed;left:400px;width:40px;height:40px;background:rgb(255,0,0)}</style></head><body>"
        "<h1>ZOOM</h1>";
    int top = 100;
    for (const char* field :
         {"<input id=\"input\"", "<textarea id=\"textarea\"", "<div id=\"editable\" contenteditable"}) {
        const std::string tag = std::string(field).substr(1, std::string(field).find(' ') - 1);
        page += std::string(field) + " class=\"field\" style=\"top:" + std::to_string(top) + "px\">" +
                (tag == "input" ? "" : "</" + tag + ">") + "<div class=\"cell\" style=\"top:" + std::to_string(top) +
                "px\"></div>";
        top += 100;
    }
    page +=
        "<script>\n"
        "document.querySelectorAll('.field').forEach(function (field) { field.addEventListener('input', function () {"
        " var value = field.isContentEditable ? field.textContent : field.value;"
        " field.nextElementSibling.style.background = value === '0-+' ? 'rgb(0,255,0)' : 'rgb(255,0,0)'; }); });\n"
        "</script></body></html>";
    WriteText(source / "index.html", page);
    WriteText(source / "config.ini",
              "getguid=" + kFolder +
                  "\r\nbgmusic=0\r\n[config]\r\nname=Reader Tools\r\ncopyright=0\r\nwidth=900\r\n"
                  "height=720\r\ncache=0\r\n");
    fs::create_directories(source / "html");
    return source;
}

// + - and 0 are typing keys as well as the zoom keys: in a field of the page they are text, and
// the zoom stays; on the page outside a field they zoom.
TEST_F(ReaderToolsTest, ZoomKeysTypedIntoAFieldAreTextAndZoomOnlyOutsideIt) {
    const fs::path book = Pack(FieldsBook(temp_), "fields-book");
    const Viewer viewer = Start(book, "Reader Tools");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Work(book) / "index.html"); }, 30s));
    const int actual = HeadingWidth(SettledShot(viewer.window, "actual"));
    ASSERT_GT(actual, 20);
    for (const auto& [name, y] : {std::pair{"input", 120}, std::pair{"textarea", 220}, std::pair{"editable", 320}}) {
        X("xdotool mousemove --window " + viewer.window + " 150 " + std::to_string(y) + " click 1");
        std::this_thread::sleep_for(500ms);
        X("xdotool type --delay 100 0-+");
        EXPECT_EQ(WaitForPixel(viewer.window, 420, y, "0,255,0"), "0,255,0") << name << " does not hold \"0-+\"";
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(fs::exists(Work(book) / ".reader.ini")) << ReadText(Work(book) / ".reader.ini");
    EXPECT_NEAR(HeadingWidth(SettledShot(viewer.window, "typed")), actual, 2) << "the page zoomed";

    // Outside the fields: + zooms in, - out again, 0 back to the actual size.
    X("xdotool mousemove --window " + viewer.window + " 600 600 click 1");
    std::this_thread::sleep_for(500ms);
    auto zoomAfter = [&](const std::string& key, const std::string& zoom) {
        X("xdotool key " + key);
        return WaitFor([&] { return ReadText(Work(book) / ".reader.ini").find("zoom=" + zoom) != std::string::npos; },
                       10s);
    };
    EXPECT_TRUE(zoomAfter("plus", "110"));
    EXPECT_GT(HeadingWidth(SettledShot(viewer.window, "zoomed")), actual * 105 / 100);
    EXPECT_TRUE(zoomAfter("minus", "100"));
    EXPECT_TRUE(zoomAfter("plus", "110"));
    EXPECT_TRUE(zoomAfter("0", "100"));
    EXPECT_NEAR(HeadingWidth(SettledShot(viewer.window, "reset")), actual, 2);
    CloseAndWait(viewer);
}

TEST_F(ReaderToolsTest, FindHighlightsAndScrollsToTheWordAndNothingReachesAClipboard) {
    const fs::path book = LongBook("0");
    const Viewer viewer = Start(book, "Reader Tools");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Work(book) / "index.html"); }, 30s));
    X("xdotool mousemove --window " + viewer.window + " 450 400 click 1");
    const fs::path top = SettledShot(viewer.window, "top");
    X("xdotool key F3");
    std::this_thread::sleep_for(1s);
    X("xdotool type --delay 50 needle");
    // The search runs again after each letter; a loaded machine may pause between two frames
    // longer than a settled shot waits, so the last search is given a second to draw.
    std::this_thread::sleep_for(1s);
    const fs::path found = SettledShot(viewer.window, "found");
    EXPECT_GT(Differing(top, found), 20000) << "the page did not scroll to the word";
    // The match is marked: Escape closes the bar and takes the mark away, the page stays where
    // the word is.
    X("xdotool key Escape");
    fs::path closed;
    long mark = 0;
    WaitFor(
        [&] {
            closed = SettledShot(viewer.window, "closed");
            mark = std::atol(Capture("compare -metric AE -fuzz 2% '" + found.string() + "[876x600+0+0]' '" +
                                     closed.string() + "[876x600+0+0]' null: 2>&1")
                                 .c_str());
            return mark > 200;
        },
        10s);
    EXPECT_GT(mark, 200) << "no mark on the word";
    EXPECT_LT(mark, 20000) << "the page moved when the bar closed";
    const std::string reader = "/usr/bin/python3 " + Quote(fs::path(FOLIO_SOURCE_DIR) / "tests/e2e/read_clipboard.py");
    EXPECT_EQ(X(reader + " primary 2>/dev/null"), "") << "the find reached the primary selection";
    EXPECT_EQ(X(reader + " 2>/dev/null"), "") << "the find reached the clipboard";
    CloseAndWait(viewer);
}

// What the find bar says beside its field, in the reader's language: how many matches (the
// plural form of the language), or that there are none.
struct FindCountCase {
    const char* name;
    const char* bookLanguage;
    const char* language;  // the reader's LANGUAGE; empty: none (the book's language counts)
    const char* three;     // the text for three matches, one, none
    const char* one;
    const char* none;
};

class FindCountTest : public ReaderToolsTest, public ::testing::WithParamInterface<FindCountCase> {};

TEST_P(FindCountTest, TheFindBarSaysHowManyMatchesOrNotFoundAndCopiesNothing) {
    StartSessionBus();
    if (*GetParam().language) extraEnvironment_["LANGUAGE"] = GetParam().language;
    const fs::path source = temp_ / "find";
    WriteText(source / "index.html", std::string("<!DOCTYPE html><html lang=\"") + GetParam().bookLanguage +
                                         "\"><head><meta charset=\"utf-8\"></head><body><p>a needle</p><p>another "
                                         "Needle</p><p>the last needle, and one unique word</p></body></html>");
    WriteText(source / "config.ini",
              "getguid=" + kFolder +
                  "\r\nbgmusic=0\r\n[config]\r\nname=Reader Tools\r\ncopyright=0\r\nwidth=900\r\n"
                  "height=720\r\ncache=0\r\n");
    fs::create_directories(source / "html");
    const fs::path book = Pack(source, "find-book");
    const Viewer viewer = Start(book, "Reader Tools");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Work(book) / "index.html"); }, 30s));
    X("xdotool mousemove --window " + viewer.window + " 450 400 click 1");
    SettledShot(viewer.window, "settled");
    X("xdotool key F3");
    std::this_thread::sleep_for(1s);
    std::string labels;
    auto says = [&](const std::string& text) {
        return WaitFor(
            [&] { return ("\n" + (labels = Labels()) + "\n").find("\n" + text + "\n") != std::string::npos; }, 20s);
    };
    std::string typed;
    for (const auto& [word, said] : {std::pair{"needle", GetParam().three}, std::pair{"unique", GetParam().one},
                                     std::pair{"haystack", GetParam().none}}) {
        // The field emptied key by key: a selection in it would claim the primary selection.
        for (std::size_t i = 0; i < typed.size(); ++i) X("xdotool key BackSpace");
        X(std::string("xdotool type --delay 50 ") + word);
        typed = word;
        EXPECT_TRUE(says(said)) << word << ": the labels say\n" << labels;
    }
    const std::string reader = "/usr/bin/python3 " + Quote(fs::path(FOLIO_SOURCE_DIR) / "tests/e2e/read_clipboard.py");
    EXPECT_EQ(X(reader + " primary 2>/dev/null"), "") << "the find reached the primary selection";
    EXPECT_EQ(X(reader + " 2>/dev/null"), "") << "the find reached the clipboard";
    CloseAndWait(viewer);
}

INSTANTIATE_TEST_SUITE_P(Readers, FindCountTest,
                         ::testing::Values(FindCountCase{"English", "en", "en", "3 matches", "1 match", "Not found"},
                                           FindCountCase{"ChineseReaderChineseBook", "zh-CN", "", "3 个匹配项",
                                                         "1 个匹配项", "未找到"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The size of the window's icon as xprop describes _NET_WM_ICON ("48x48"); empty without one.
std::string IconSize(const std::string& icon) {
    std::smatch size;
    if (!std::regex_search(icon, size, std::regex("Icon \\(([0-9]+) x ([0-9]+)\\)"))) return std::string();
    return size[1].str() + "x" + size[2].str();
}

TEST_F(ReaderToolsTest, TheWindowHasTheBooksIconElseFolios) {
    for (bool withIcon : {false, true}) {
        fs::remove_all(temp_ / "tools");
        const fs::path book = LongBook("1", withIcon);
        const Viewer viewer = Start(book, "Reader Tools");
        ASSERT_TRUE(WaitFor([&] { return fs::exists(Work(book) / "index.html"); }, 30s));
        std::string icon;
        WaitFor([&] { return !(icon = IconSize(X("xprop -id " + viewer.window + " _NET_WM_ICON"))).empty(); }, 10s);
        // The book's picture is 48 pixels square, Folio's own 64.
        EXPECT_EQ(icon, withIcon ? "48x48" : "64x64");
        CloseAndWait(viewer);
        fs::remove_all(Work(book));
    }
}

}  // namespace
}  // namespace folio::e2e
