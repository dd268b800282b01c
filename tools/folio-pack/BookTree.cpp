/*
 * Turns a source folder into a flat, ordered list of archive entries, along with the names left
 * out and warnings about refused links. CollectBookTree builds a walker for a single use. Walk
 * resolves the root first, because LinkRefusal compares link targets with it, then adds the two
 * start files, then descends. WalkFolder lists and sorts one folder and hands each item to Visit,
 * which drops it, raises, or appends it and calls WalkFolder again for a folder. All results
 * gather in tree_, which Walk moves out at the end.
 */
#include "tools/folio-pack/BookTree.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/ProgramImage.h"
#include "platform/Streams.h"

namespace folio::pack {

namespace {

// The source folder itself is depth 0, so a folder at depth 64 is still read and one at depth 65
// raises.
constexpr int kMaxDepth = 64;
// The earliest time a DOS date-time holds: 1980-01-01 00:00.
constexpr std::uint32_t kDosEpoch = (1u << 21) | (1u << 16);

// An empty folder yields the bare name, which keeps archive names at the top level free of a
// leading slash.
String Join(const String& folder, const String& name) {
    return folder.empty() ? name : ExcludeTrailingPathDelimiter(folder) + u"/" + name;
}

// A DOS date-time has the day in bits 16 to 20 and the month in bits 21 to 24, both counted from
// 1. Zero, negative and smaller values, such as one with month 0, are raised to kDosEpoch
// (0x210000).
std::uint32_t DosTimeOf(std::int32_t time) {
    const auto t = static_cast<std::uint32_t>(time);
    return time <= 0 || t < kDosEpoch ? kDosEpoch : t;
}

String Quoted(const String& text) { return u"\"" + text + u"\""; }

// Compares whole path components: "/a/bookshelf" is not below "/a/book", since the character after
// the prefix is "s". The folder "/" needs its own case because its slash is already part of the
// prefix.
bool IsBelow(const String& path, const String& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              (folder == u"/" || path[folder.size()] == u'/'));
}

class TTreeWalker {
public:
    TTreeWalker(String sourceDir, const TTreeOptions& options)
        : sourceDir_(std::move(sourceDir)), excludePath_(options.excludePath), followLinks_(options.followLinks) {}

    TBookTree Walk() {
        if (!DirectoryExists(sourceDir_) || ResolvePath(sourceDir_, root_) != 0)
            throw EBookSourceError(u"\"" + sourceDir_ + u"\" is not a folder");
        AddStartFile(u"config.ini");
        AddStartFile(u"index.html");
        WalkFolder(String(), 0);
        return std::move(tree_);
    }

private:
    // Why the symbolic link at path must be left out, or nullopt when it may be followed (or path
    // is no link at all).
    std::optional<String> LinkRefusal(const String& path) {
        if (PathKindOf(path) != TPathKind::Link) return std::nullopt;
        String target;
        switch (const int error = ResolvePath(path, target)) {
            case 0: break;
            case ENOENT: return u"a link to " + Quoted(ReadLinkText(path)) + u", which does not exist";
            case ELOOP: return String(u"a link in a loop of links");
            default: return u"a link that cannot be followed (" + SysErrorMessage(error) + u")";
        }
        // This test comes before followLinks_ is looked at, so that option does not lift it. For a
        // link /b/html/up to /b, the link's own folder /b/html lies below the target, and
        // descending would meet the same link again.
        String folder;
        if (DirectoryExists(target) && ResolvePath(ExtractFileDir(path), folder) == 0 && IsBelow(folder, target))
            return u"a link back to the folder " + Quoted(target) +
                   u" that holds it, which would pack it again and again";
        if (!followLinks_ && !IsBelow(target, root_))
            return u"a link to " + Quoted(target) + u", outside the source folder (--follow-links packs it)";
        return std::nullopt;
    }

    void AddStartFile(const String& name) {
        const String path = Join(sourceDir_, name);
        // A refused link whose target is no existing file falls through to the "is missing"
        // message below.
        if (const auto refusal = LinkRefusal(path); refusal && FileExists(path))
            throw EBookSourceError(Quoted(path) + u" is " + *refusal + u"; every book needs its own " + name);
        if (!FileExists(path)) throw EBookSourceError(u"\"" + path + u"\" is missing; every book needs " + name);
        TBookEntry entry;
        entry.name = name;
        entry.path = path;
        entry.dosDateTime = DosTimeOf(FileAge(path));
        entry.size = FileSizeOf(path);
        tree_.entries.push_back(std::move(entry));
    }

    void WalkFolder(const String& folderName, int depth) {
        if (depth > kMaxDepth)
            throw EBookSourceError(u"folders nest deeper than " + IntToStr(kMaxDepth) + u" levels below \"" +
                                   sourceDir_ + u"\" (a link cycle?)");
        // The whole folder is gathered before any item is visited, so the archive order does not
        // depend on the order the disk lists names. Comparing UTF-16 units instead would put
        // U+1F600 (first unit D83D) before U+FF5E, while their UTF-8 bytes F0 and EF order them
        // the other way.
        std::vector<TSearchRec> found;
        FindFiles(Join(sourceDir_, folderName), u"*", faAnyFile, [&](const TSearchRec& rec) {
            found.push_back(rec);
            return true;
        });
        // Byte order of the UTF-8 names, which is also code-point order.
        std::sort(found.begin(), found.end(),
                  [](const TSearchRec& a, const TSearchRec& b) { return StringToUtf8(a.Name) < StringToUtf8(b.Name); });
        for (const auto& rec : found) Visit(folderName, rec, depth);
    }

    void Visit(const String& folderName, const TSearchRec& rec, int depth) {
        const String name = Join(folderName, rec.Name);
        // Walk has already added these two; only the top level is exempt, so html/index.html is
        // packed like any other file.
        if (folderName.empty() && (rec.Name == u"config.ini" || rec.Name == u"index.html")) return;
        if (rec.Name.front() == u'.') {
            tree_.skipped.push_back(name);
            return;
        }
        if (rec.Name.find(u'\\') != String::npos)
            throw EBookSourceError(u"\"" + name + u"\" holds a backslash, which a book cannot store in a name");
        const String path = Join(sourceDir_, name);
        // Links are judged before the FileExists test below, so a dangling link earns a warning
        // with its reason instead of a bare line in skipped.
        if (const auto refusal = LinkRefusal(path)) {
            tree_.warnings.push_back(u"left out " + name + u": " + *refusal);
            return;
        }
        const bool folder = (rec.Attr & faDirectory) != 0;
        if (!folder && !FileExists(path)) {
            tree_.skipped.push_back(name);  // a socket, a pipe or a device
            return;
        }
        if (!folder && !excludePath_.empty() && SameFile(path, excludePath_) && IsProgramFile(path)) {
            tree_.skipped.push_back(name);  // an earlier build of the book being written
            return;
        }
        TBookEntry entry;
        entry.name = name;
        entry.path = path;
        entry.folder = folder;
        entry.dosDateTime = DosTimeOf(rec.Time);
        entry.size = folder ? 0 : rec.Size;
        tree_.entries.push_back(std::move(entry));
        // The folder's entry is already in the list, so it precedes its contents. Folder "html"
        // and file "html.txt" give html, html/a, html.txt, although "html.txt" sorts before
        // "html/a" as a whole string.
        if (folder) WalkFolder(name, depth + 1);
    }

    String sourceDir_;
    String excludePath_;
    bool followLinks_;
    String root_;  // the source folder with its links resolved
    TBookTree tree_;
};

}  // namespace

TBookTree CollectBookTree(const String& sourceDir, const TTreeOptions& options) {
    return TTreeWalker(sourceDir, options).Walk();
}

bool IsProgramFile(const String& path) {
    if (!FileExists(path)) return false;
    try {
        TFileStream file(path, fmOpenRead | fmShareDenyNone);
        return ProgramKindOf(file) != TProgramKind::Unknown;
    } catch (const EStreamError&) {
        return false;  // unreadable: not known to be a program
    }
}

}  // namespace folio::pack
