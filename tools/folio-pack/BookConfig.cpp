/*
 * Checks an author's config.ini and builds the copy that goes into a book. PrepareConfig decodes
 * the bytes, sorts the lines into TLine records with ClassifyLine and hands them to
 * TConfigChecker, whose passes gather problems in one list and fill one TPackedConfig. If a
 * problem was found, the whole list is raised as EBookConfigError and no bytes are built.
 * Otherwise the requested folder name and password are written at the line numbers the checker
 * noted, and the bytes are stored with a byte-order mark where the text needs one. The password
 * coding and the folder name helpers further down also serve callers outside the check.
 */
#include "tools/folio-pack/BookConfig.h"

#include <algorithm>
#include <array>
#include <map>

#include "FolioConfig.h"
#include "platform/CodePage.h"
#include "platform/Random.h"
#include "platform/StringList.h"
#include "viewer/BookSettings.h"

namespace folio::pack {

namespace {

// The longest value the viewer's settings reader returns in full.
constexpr std::size_t kMaxValueLength = 2047;
// Upper limit, in pixels, that CheckWindowSize accepts for width and height.
constexpr int kMaxWindowSize = 32767;

// Both names are compared with lower-cased keys in CheckSettingNames, so they must be lower case
// themselves or the comparison would never match.
const String kGetGuid = kFolderSetting;
const String kBgMusic = kMusicSetting;

// ClassifyLine gives a line exactly one of these kinds. Junk is what fits none of the others, and
// it is reported as a problem rather than skipped.
enum class TLineKind { Blank, Comment, Section, Setting, Junk };

// One line of config.ini in two views: raw is the untouched text, which the getguid and bgmusic
// scans search as a whole, while key and value follow the private-profile reading used for
// [config].
struct TLine {
    int number = 0;
    String raw;
    TLineKind kind = TLineKind::Blank;
    String section;  // for Section: the name; for Setting: the section it stands in ("" before any)
    String key;      // for Setting: the trimmed name as written
    String value;    // for Setting: as the settings reader returns it (trimmed, quotes removed)
};

bool StartsWith(const String& text, const String& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

String Quoted(const String& text) { return u"\"" + text + u"\""; }

// A value as the private-profile reader returns it: trimmed, one pair of enclosing quotes removed.
String ProfileValue(const String& afterEquals) {
    // Blanks inside the quotes survive, because trimming comes first: " My Book " in quotes keeps
    // its outer blanks. The size check keeps a lone quote character from being taken for both ends
    // of a pair.
    String value = Trim(afterEquals);
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// The first character decides before any equals sign is looked for, so ";width=800" is a comment
// and "[a=b]" a section. The section argument is the one in force above this line; a header
// replaces it with its own name, which PrepareConfig then carries on to the following lines.
TLine ClassifyLine(int number, const String& raw, const String& section) {
    TLine line;
    line.number = number;
    line.raw = raw;
    line.section = section;
    const String text = Trim(raw);
    if (text.empty()) {
        line.kind = TLineKind::Blank;
    } else if (text.front() == u';') {
        line.kind = TLineKind::Comment;
    } else if (text.front() == u'[') {
        // An opening bracket without a closing one at the end is Junk, even if the line holds an
        // equals sign.
        line.kind = text.back() == u']' ? TLineKind::Section : TLineKind::Junk;
        if (line.kind == TLineKind::Section) line.section = Trim(text.substr(1, text.size() - 2));
    } else if (const auto eq = text.find(u'='); eq != String::npos) {
        line.kind = TLineKind::Setting;
        line.key = Trim(text.substr(0, eq));
        // Key and value split at the first equals sign, so "name = A=B" gives the key "name" and
        // the value "A=B".
        line.value = ProfileValue(raw.substr(raw.find(u'=') + 1));
    } else {
        line.kind = TLineKind::Junk;
    }
    return line;
}

// Decodes the author's bytes the way the viewer's string list does, except that text without a
// byte-order mark must be UTF-8 (the viewer would read it in the reader's ANSI code page).
std::optional<TStringList> DecodeText(const std::vector<std::uint8_t>& bytes, TTextEncoding& encoding) {
    const std::string raw(bytes.begin(), bytes.end());
    const bool hasBom = (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) ||
                        (raw.size() >= 2 && (raw.compare(0, 2, "\xFF\xFE") == 0 || raw.compare(0, 2, "\xFE\xFF") == 0));
    TStringList lines;
    if (hasBom) {
        TMemoryStream stream;
        stream.WriteBuffer(raw.data(), static_cast<std::int64_t>(raw.size()));
        stream.SetPosition(0);
        lines.LoadFromStream(stream);
        encoding = lines.Encoding();
        return lines;
    }
    if (!raw.empty() && !IsValidUtf8(raw)) {
        // Plain ASCII reads the same in UTF-8 and in the ANSI code pages, so it is let through;
        // with any byte from 0x80 up the text cannot be read reliably and the caller gets nullopt.
        const bool ascii =
            std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii) return std::nullopt;
    }
    lines.SetText(Utf8ToString(raw));
    // Ansi here records that the file had no byte-order mark. PrepareConfig relies on it to decide
    // whether the stored copy needs one.
    encoding = TTextEncoding::Ansi;
    return lines;
}

bool IsAscii(const String& text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

// Accepts digits only, so signs, blanks and hexadecimal forms are refused, while leading zeros
// pass: "0800" gives 800. Nine digits reach at most 999999999, which fits an int, so the sum
// cannot overflow. The result is written only on success.
bool IsDecimalInRange(const String& value, int low, int high, int& result) {
    if (value.empty() || value.size() > 9) return false;
    int n = 0;
    for (const char16_t c : value) {
        if (c < u'0' || c > u'9') return false;
        n = n * 10 + (c - u'0');
    }
    if (n < low || n > high) return false;
    result = n;
    return true;
}

// Returns 0 to 15 for a digit in either case, or -1 for any other character.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Collects the problems of one config.ini and the facts the packer needs.
class TConfigChecker {
public:
    // Keeps a reference to changes, which must therefore outlive the checker; the lines are owned.
    TConfigChecker(std::vector<TLine> lines, const TConfigChanges& changes, bool hasMusicFile)
        : lines_(std::move(lines)), changes_(changes), hasMusicFile_(hasMusicFile) {}

    // The first pass must come before CheckConfigValues, which depends on the header line it
    // finds. No pass stops at a problem, so the author sees the problems of one file together.
    void Run() {
        CheckGrammarAndSections();
        CheckSettingNames();
        CheckFolderLines();
        CheckMusicLines();
        CheckConfigValues();
    }

    // Handed out by non-const reference so that PrepareConfig can move the contents out. The
    // result is complete only when the issue list is empty.
    std::vector<TConfigIssue>& Issues() { return issues_; }
    TPackedConfig& Result() { return result_; }
    // These three line numbers are 1-based, with 0 for not found. They refer to the text as read,
    // before any insertion.
    int FolderLine() const { return folderLine_; }
    int PasswordLine() const { return passwordLine_; }
    int ConfigHeaderLine() const { return configHeaderLine_; }

private:
    void Add(int line, String message) { issues_.push_back({line, std::move(message)}); }

    static bool InConfig(const TLine& line) { return SameText(line.section, u"config"); }

    void CheckGrammarAndSections() {
        for (const auto& line : lines_) {
            if (line.kind == TLineKind::Junk) {
                Add(line.number, u"not a setting (name=value), a [section] header or a ; comment: " + Quoted(line.raw));
            } else if (line.kind == TLineKind::Section) {
                if (!SameText(line.section, u"config")) {
                    Add(line.number,
                        u"unknown section [" + line.section + u"]; the book's settings belong in [config]");
                } else if (configHeaderLine_ != 0) {
                    Add(line.number, u"a second [config] section (the first is on line " + IntToStr(configHeaderLine_) +
                                         u"); the viewer reads only the first");
                } else {
                    // Only the first [config] header is remembered; new lines are later inserted
                    // below it.
                    configHeaderLine_ = line.number;
                }
            } else if (line.kind == TLineKind::Setting) {
                if (line.key.empty()) Add(line.number, u"a setting without a name: " + Quoted(line.raw));
                if (line.value.size() > kMaxValueLength)
                    Add(line.number, u"the value is longer than " + IntToStr(kMaxValueLength) +
                                         u" characters; the viewer would cut it");
            }
        }
        if (configHeaderLine_ == 0) Add(0, u"no [config] section; the viewer reads the book's settings from it");
    }

    void CheckSettingNames() {
        static const std::array<const char16_t*, 6> kConfigKeys = {u"name",  u"Password", u"copyright",
                                                                   u"width", u"height",   u"cache"};
        // Keys are folded because the profile names are matched without regard to case: "Width"
        // and "width" count as the same setting.
        std::map<String, int> firstLine;  // folded key -> line
        for (const auto& line : lines_) {
            if (line.kind != TLineKind::Setting || line.key.empty()) continue;
            if (!line.section.empty() && !InConfig(line)) continue;  // already reported as unknown section
            const String folded = LowerCase(line.key);
            // This test stands before the one for a missing section, since the viewer finds these
            // two by scanning whole lines and they may stand above [config].
            if (folded == kGetGuid || folded == kBgMusic) continue;  // checked by the line scans
            const bool known = std::any_of(kConfigKeys.begin(), kConfigKeys.end(),
                                           [&](const char16_t* k) { return SameText(line.key, k); });
            if (!known) {
                Add(line.number, u"unknown setting " + Quoted(line.key) +
                                     u"; known are name, Password, copyright, width, height, cache, getguid, bgmusic");
                continue;
            }
            // Leaving here keeps the misplaced line out of firstLine, so a proper one inside
            // [config] is not called a duplicate.
            if (line.section.empty()) {
                Add(line.number, Quoted(line.key) + u" stands before [config]; the viewer would not see it");
                continue;
            }
            // When the key is already there, emplace leaves the map alone and returns the existing
            // entry, which supplies the line number of the first setting.
            if (auto [it, inserted] = firstLine.emplace(folded, line.number); !inserted) {
                Add(line.number, Quoted(line.key) + u" is set twice (first on line " + IntToStr(it->second) +
                                     u"); the viewer uses the first");
            }
        }
    }

    // The viewer takes the last line that contains "getguid" (case-sensitive), minus its first
    // "getguid=", as the book's folder name (viewer/BookSettings.h), so every such line must be
    // exactly "getguid=NAME".
    void CheckFolderLines() {
        int first = 0;
        for (const auto& line : lines_) {
            const bool mentions = MentionsFolderSetting(line.raw);
            const bool namesIt = line.kind == TLineKind::Setting && SameText(line.key, kGetGuid);
            if (!mentions && !namesIt) continue;
            // The name is there but in other letters, as in "GetGuid=X", so the viewer's
            // case-sensitive scan would pass it by.
            if (!mentions) {
                Add(line.number,
                    u"write " + Quoted(line.key) + u" as \"getguid\" in lower case; the viewer looks for it exactly");
                continue;
            }
            // The raw line is tested, not the trimmed key. A leading blank, or a comment such as
            // "; getguid=OLD", is refused here because the scan would pick up that line too.
            if (line.kind != TLineKind::Setting || !StartsWith(line.raw, u"getguid=")) {
                Add(line.number,
                    u"this line contains \"getguid\" but is not \"getguid=NAME\"; the viewer would take "
                    u"the whole line as the book's folder name: " +
                        Quoted(line.raw));
                continue;
            }
            // Refused even when a new folder name is given: only the first line gets replaced, and
            // a later one left in the copy would win in the viewer.
            if (first != 0) {
                Add(line.number, u"a second getguid line (the first is on line " + IntToStr(first) + u")");
                continue;
            }
            first = line.number;
            const String name = FolderNameOf(line.raw);
            // The old name is not judged when it is about to be replaced.
            if (!changes_.bookFolder && !IsSafeFolderName(name))
                Add(line.number, u"the folder name " + Quoted(name) +
                                     u" is not usable: it must be non-empty, without blanks at either end, "
                                     u"without / \\ : * ? \" < > | or control characters, and not . or ..");
            result_.bookFolder = name;
        }
        folderLine_ = first;
        // A requested folder name overrides the file's and also makes a missing line acceptable.
        // Malformed lines do not count as found, so a file whose only getguid line is malformed
        // gets both messages.
        if (changes_.bookFolder) {
            result_.bookFolder = *changes_.bookFolder;
        } else if (first == 0) {
            Add(0, u"no getguid line; add \"getguid=NAME\" (the book's folder name) or pack with --new-guid");
        }
    }

    // The viewer turns the music on when the last line containing "bgmusic" holds a "1" anywhere.
    void CheckMusicLines() {
        int first = 0;
        for (const auto& line : lines_) {
            const bool mentions = MentionsMusicSetting(line.raw);
            const bool namesIt = line.kind == TLineKind::Setting && SameText(line.key, kBgMusic);
            if (!mentions && !namesIt) continue;
            if (!mentions) {
                Add(line.number,
                    u"write " + Quoted(line.key) + u" as \"bgmusic\" in lower case; the viewer looks for it exactly");
                continue;
            }
            // The question mark stands for a line that does not begin with "bgmusic=". It matches
            // none of the accepted values, so "name=bgmusic 1" is refused below. The 8 is the
            // length of "bgmusic=", and since the rest is not trimmed, "bgmusic=1" with a trailing
            // blank is refused as well.
            const String value = StartsWith(line.raw, u"bgmusic=") ? line.raw.substr(8) : String(u"?");
            if (line.kind != TLineKind::Setting || (value != u"0" && value != u"1" && !value.empty())) {
                Add(line.number,
                    u"this line contains \"bgmusic\" but is not \"bgmusic=1\" or \"bgmusic=0\"; the viewer "
                    u"would turn music on for any such line with a 1 in it: " +
                        Quoted(line.raw));
                continue;
            }
            if (first != 0) {
                Add(line.number, u"a second bgmusic line (the first is on line " + IntToStr(first) + u")");
                continue;
            }
            // Without a bgmusic line nothing is reported and music stays off, whether or not the
            // music file exists.
            first = line.number;
            result_.music = MusicOn(line.raw);
            if (result_.music && !hasMusicFile_)
                Add(line.number, u"bgmusic=1 but the source folder has no bgmusic.mp3");
        }
    }

    // Returns the first match, which is the one the viewer uses, or nullptr. The pointer leads
    // into lines_, which is not changed after construction.
    const TLine* FindConfigSetting(const char16_t* key) const {
        for (const auto& line : lines_)
            if (line.kind == TLineKind::Setting && InConfig(line) && SameText(line.key, key)) return &line;
        return nullptr;
    }

    void CheckConfigValues() {
        // The missing header is already reported; going on would add misleading messages about a
        // missing width and height.
        if (configHeaderLine_ == 0) return;
        CheckWindowSize(u"width", result_.width);
        CheckWindowSize(u"height", result_.height);
        for (const char16_t* key : {u"copyright", u"cache"}) {
            const TLine* line = FindConfigSetting(key);
            // An empty value passes and counts as off, as the comparison with "1" for cache below
            // shows.
            if (line && line->value != u"0" && line->value != u"1" && !line->value.empty())
                Add(line->number,
                    String(key) + u"=" + line->value + u": the viewer understands only 1 (on) or 0 (off)");
        }
        if (const TLine* name = FindConfigSetting(u"name")) result_.title = name->value;
        if (const TLine* cache = FindConfigSetting(u"cache")) result_.cache = cache->value == u"1";
        CheckPassword();
    }

    void CheckWindowSize(const char16_t* key, int& result) {
        const TLine* line = FindConfigSetting(key);
        if (!line) {
            Add(0, u"[config] has no " + String(key) + u"; the viewer needs the window " + String(key) + u" in pixels");
        } else if (!IsDecimalInRange(line->value, 1, kMaxWindowSize, result)) {
            Add(line->number, String(key) + u"=" + line->value + u": the window " + String(key) +
                                  u" must be a decimal number of pixels from 1 to " + IntToStr(kMaxWindowSize));
        }
    }

    void CheckPassword() {
        const TLine* line = FindConfigSetting(u"Password");
        // Noted before the early return, because PrepareConfig needs the line to overwrite it.
        // With a new password the old value is not examined, so a malformed one does no harm.
        if (line) passwordLine_ = line->number;
        if (changes_.accessPassword) {
            result_.hasAccessPassword = true;
            return;
        }
        if (!line || line->value.empty()) return;
        // Must come before decoding, since DecodeAccessPassword ignores an unpaired last digit and
        // would accept the value.
        if (line->value.size() % 2 != 0) {
            Add(line->number, u"the Password value has an odd number of digits; the viewer would drop the last one");
            return;
        }
        const auto decoded = DecodeAccessPassword(line->value);
        if (!decoded) {
            // A pair decodes to NUL when it equals the key byte at its position, which is why
            // valid hexadecimal digits alone are not enough.
            Add(line->number,
                u"the Password value is not pairs of hexadecimal digits; use --access-password to write it");
        } else if (decoded->find(u'\0') != String::npos) {
            Add(line->number, u"the Password value decodes to a NUL character, which nobody can type");
        } else {
            result_.hasAccessPassword = true;
        }
    }

    std::vector<TLine> lines_;
    const TConfigChanges& changes_;
    bool hasMusicFile_;
    std::vector<TConfigIssue> issues_;
    TPackedConfig result_;
    int folderLine_ = 0;
    int passwordLine_ = 0;
    int configHeaderLine_ = 0;
};

std::vector<std::uint8_t> ToBytes(const TMemoryStream& stream) { return stream.Bytes(); }

String JoinIssues(const std::vector<TConfigIssue>& issues) {
    String text;
    for (const auto& issue : issues) {
        if (!text.empty()) text += u"\n";
        text += issue.line > 0 ? u"line " + IntToStr(issue.line) + u": " + issue.message : issue.message;
    }
    return text;
}

}  // namespace

// The base class is initialised before the member, so the message is built from the list before
// the list is moved away.
EBookConfigError::EBookConfigError(std::vector<TConfigIssue> issues)
    : Exception(JoinIssues(issues)), issues_(std::move(issues)) {}

bool IsSafeFolderName(const String& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    // Comparing with the blank also catches control characters at either end. Blanks inside the
    // name are allowed, so "My Book" passes.
    if (name.front() <= u' ' || name.back() <= u' ') return false;
    for (const char16_t c : name) {
        if (c < 0x20 || c == 0x7F) return false;
        if (String(u"/\\:*?\"<>|").find(c) != String::npos) return false;
    }
    return true;
}

// Writes two digits per character, so six characters give twelve digits. DecodeAccessPassword
// reverses it only while both step through the key in the same way.
String EncodeAccessPassword(const String& password) {
    if (password.empty()) throw EBookConfigError({{0, u"the access password is empty"}});
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    String out;
    std::size_t keyPosition = 0;
    for (const char16_t c : password) {
        // A code above 0xFF would not fit in two digits, and the cast below would cut it silently.
        if (c == 0 || c > 0xFF)
            throw EBookConfigError({{0,
                                     u"the access password may hold only characters U+0001 to U+00FF "
                                     u"(Latin-1); the viewer cannot decode others"}});
        const auto byte = static_cast<std::uint8_t>(c ^ config::kPasswordKey[keyPosition]);
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0F];
        // The key position moves once per character, not per digit, and starts over at the end of
        // the key: with 8 key bytes, the ninth character uses the first byte again.
        keyPosition = (keyPosition + 1) % config::kPasswordKey.size();
    }
    return out;
}

std::optional<String> DecodeAccessPassword(const String& value) {
    String out;
    std::size_t keyPosition = 0;
    // Writing the test as i + 1 < size avoids subtracting from an unsigned zero. An empty value
    // gives an empty password, not nullopt, and an unpaired last digit is not read.
    for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
        const int hi = HexDigit(value[i]), lo = HexDigit(value[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char16_t>((hi * 16 + lo) ^ config::kPasswordKey[keyPosition]);
        keyPosition = (keyPosition + 1) % config::kPasswordKey.size();
    }
    return out;
}

String NewBookFolderName() {
    std::array<std::uint8_t, 16> bytes{};
    OsRandomBytes(bytes.data(), bytes.size());
    // Keeps the low four random bits and sets the high four to 4, so 0xA7 becomes 0x47.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    // Keeps the low six bits and sets the top two to binary 10, so 0xFF becomes 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    String out = u"{";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits. With the braces
        // the name has 38 characters, none of which IsSafeFolderName refuses.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += u'-';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out + u"}";
}

TPackedConfig PrepareConfig(const std::vector<std::uint8_t>& authorBytes, const TConfigChanges& changes,
                            bool hasMusicFile) {
    TTextEncoding encoding = TTextEncoding::Ansi;
    auto text = DecodeText(authorBytes, encoding);
    if (!text)
        throw EBookConfigError({{0, u"config.ini is not UTF-8; save it as UTF-8 (or UTF-16 with a byte-order mark)"}});

    std::vector<TLine> lines;
    String section;
    for (int i = 0; i < text->Count(); ++i) {
        // The list counts from 0 and the messages from 1. The section is carried from line to
        // line, empty until the first header.
        TLine line = ClassifyLine(i + 1, (*text)[i], section);
        if (line.kind == TLineKind::Section) section = line.section;
        lines.push_back(std::move(line));
    }

    TConfigChecker checker(std::move(lines), changes, hasMusicFile);
    checker.Run();
    // Past this point a [config] header is certain to exist, which the insertions below depend on.
    if (!checker.Issues().empty()) throw EBookConfigError(std::move(checker.Issues()));
    TPackedConfig result = std::move(checker.Result());

    // Apply the changes to the copy. Insertions go right after the [config] header, so line
    // numbers of replaced lines are taken before anything is inserted.
    TStringList copy = std::move(*text);
    bool changed = false;
    std::vector<String> inserts;
    if (changes.bookFolder) {
        const String line = u"getguid=" + *changes.bookFolder;
        // Replacing a line keeps the number of lines, so the password line number below still
        // holds. Inserting here at once would shift it, hence the separate list.
        if (checker.FolderLine() > 0) copy.Put(checker.FolderLine() - 1, line);
        else inserts.push_back(line);
        changed = true;
    }
    if (changes.accessPassword) {
        const String line = u"Password=" + EncodeAccessPassword(*changes.accessPassword);
        if (checker.PasswordLine() > 0) copy.Put(checker.PasswordLine() - 1, line);
        else inserts.push_back(line);
        changed = true;
    }
    // The header's 1-based number is also the 0-based index of the line after it. Each insertion
    // at that index pushes the earlier one down, so going backwards leaves getguid above Password.
    for (auto it = inserts.rbegin(); it != inserts.rend(); ++it) copy.Insert(checker.ConfigHeaderLine(), *it);

    // Tested on the changed copy, because a new folder name may bring in the first non-ASCII
    // character.
    const bool needsBom = encoding == TTextEncoding::Ansi && !IsAscii(copy.Text());
    if (!changed && !needsBom) {
        // With nothing to change, the author's bytes are stored exactly as they are.
        result.bytes = authorBytes;
    } else if (!changed) {
        // Only the UTF-8 mark is put in front. The author's bytes follow untouched, since
        // DecodeText has already found them to be valid UTF-8.
        result.bytes = {0xEF, 0xBB, 0xBF};
        result.bytes.insert(result.bytes.end(), authorBytes.begin(), authorBytes.end());
    } else {
        // A file that came with a mark keeps its encoding, and an unmarked one becomes UTF-8 only
        // if it holds non-ASCII text. The encoding has to be set before saving, as the stream is
        // written from it.
        copy.SetEncoding(needsBom ? TTextEncoding::Utf8 : encoding);
        TMemoryStream stream;
        copy.SaveToStream(stream);
        result.bytes = ToBytes(stream);
    }
    return result;
}

}  // namespace folio::pack
