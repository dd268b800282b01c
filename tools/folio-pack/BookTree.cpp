#include "tools/folio-pack/BookTree.h"

#include <algorithm>

#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace folio::pack {

namespace {

constexpr int kMaxDepth = 64;
// The earliest time a DOS date-time holds: 1980-01-01 00:00.
constexpr std::uint32_t kDosEpoch = (1u << 21) | (1u << 16);

String Join(const String& folder, const String& name) {
    return folder.empty() ? name : ExcludeTrailingPathDelimiter(folder) + u"/" + name;
}

std::uint32_t DosTimeOf(std::int32_t time) {
    const auto t = static_cast<std::uint32_t>(time);
    return time <= 0 || t < kDosEpoch ? kDosEpoch : t;
}

class TTreeWalker {
public:
    TTreeWalker(String sourceDir, String excludePath)
        : sourceDir_(std::move(sourceDir)), excludePath_(std::move(excludePath)) {}

    TBookTree Walk() {
        if (!DirectoryExists(sourceDir_))
            throw EBookSourceError(u"\"" + sourceDir_ + u"\" is not a folder");
        AddStartFile(u"config.ini");
        AddStartFile(u"index.html");
        WalkFolder(String(), 0);
        return std::move(tree_);
    }

private:
    void AddStartFile(const String& name) {
        const String path = Join(sourceDir_, name);
        if (!FileExists(path))
            throw EBookSourceError(u"\"" + path + u"\" is missing; every book needs " + name);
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
        if (folderName.empty() && (rec.Name == u"config.ini" || rec.Name == u"index.html")) return;
        if (rec.Name.front() == u'.') {
            tree_.skipped.push_back(name);
            return;
        }
        if (rec.Name.find(u'\\') != String::npos)
            throw EBookSourceError(u"\"" + name + u"\" holds a backslash, which a book cannot store in a name");
        const String path = Join(sourceDir_, name);
        const bool folder = (rec.Attr & faDirectory) != 0;
        if (!folder && !FileExists(path)) {
            tree_.skipped.push_back(name);  // a socket, a device or a dangling link
            return;
        }
        if (!folder && AbsolutePath(path) == excludePath_) {
            tree_.skipped.push_back(name);
            return;
        }
        TBookEntry entry;
        entry.name = name;
        entry.path = path;
        entry.folder = folder;
        entry.dosDateTime = DosTimeOf(rec.Time);
        entry.size = folder ? 0 : rec.Size;
        tree_.entries.push_back(std::move(entry));
        if (folder) WalkFolder(name, depth + 1);
    }

    String sourceDir_;
    String excludePath_;
    TBookTree tree_;
};

}  // namespace

String AbsolutePath(const String& path) {
    const String full = !path.empty() && IsPathDelimiter(path.front()) ? path : GetCurrentDir() + u"/" + path;
    std::vector<String> segments;
    String segment;
    auto flush = [&] {
        if (segment == u"..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != u".") {
            segments.push_back(segment);
        }
        segment.clear();
    };
    for (const char16_t c : full) {
        if (IsPathDelimiter(c)) flush();
        else segment += c;
    }
    flush();
    String out;
    for (const auto& s : segments) out += u"/" + s;
    return out.empty() ? String(u"/") : out;
}

TBookTree CollectBookTree(const String& sourceDir, const String& excludePath) {
    return TTreeWalker(sourceDir, excludePath.empty() ? String() : AbsolutePath(excludePath)).Walk();
}

}  // namespace folio::pack
