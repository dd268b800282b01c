#include "viewer/WorkingFolder.h"

#include <vector>

#include "archive/ZATypes.h"
#include "crypto/Crc32.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Streams.h"

namespace folio {

void CheckBookFolderName(const String& name) {
    bool unsafe = name == u"." || name == u".." || name.find_first_of(u"\\/") != String::npos ||
                  name.find(u'\0') != String::npos;
    if (unsafe) throw Exception(u"Invalid book folder name \"" + name + u"\"");
}

void DeleteUnlessReadOnly(const String& path) {
    const TPathKind kind = PathKindOf(path);
    if (kind == TPathKind::Link) {
        RemoveFile(path);
        return;
    }
    if (kind != TPathKind::File) return;
    std::int32_t attributes = FileGetAttr(path);
    if (attributes < 0 || (attributes & faReadOnly) != 0) return;
    RemoveFile(path);
}

void RemoveLink(const String& path) {
    if (PathKindOf(path) == TPathKind::Link) RemoveFile(path);
}

void PrepareWorkingFolder(const String& folder) {
    RemoveLink(folder);
    if (PathKindOf(folder) == TPathKind::Missing) {
        ForceDirectories(ExtractFilePath(folder));
        CreateDirWithMode(folder, 0700);
    }
    FileSetMode(folder, 0700);
}

void RemoveLinksBelow(const String& folder) {
    std::vector<TSearchRec> found;
    FindFiles(folder, u"*.*", kZASearchAnyAttributes, [&](const TSearchRec& entry) {
        found.push_back(entry);
        return true;
    });
    for (const TSearchRec& entry : found) {
        const String path = folder + u"\\" + entry.Name;
        const TPathKind kind = PathKindOf(path);
        if (kind == TPathKind::Link) RemoveFile(path);
        if (kind == TPathKind::Directory) RemoveLinksBelow(path);
    }
}

bool FileCrc32(const String& path, std::uint32_t& crc) {
    try {
        TFileStream in(path, fmOpenRead | fmShareDenyNone);
        std::vector<unsigned char> buffer(1 << 16);
        std::uint32_t crcRegister = 0xFFFFFFFFu;
        for (std::int64_t n; (n = in.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()))) > 0;)
            crcRegister = Crc32Update(crcRegister, buffer.data(), static_cast<std::size_t>(n));
        crc = crcRegister ^ 0xFFFFFFFFu;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool FileMatchesEntry(const String& path, const TZAArchiveItem& entry) {
    if (FileSizeOf(path) != entry.UncompressedSize) return false;
    std::uint32_t crc = 0;
    return FileCrc32(path, crc) && crc == entry.CRC;
}

void RemoveLinksOnTheWay(const String& folder, const String& storedPath) {
    for (std::size_t cut = storedPath.find(u'\\'); cut != String::npos; cut = storedPath.find(u'\\', cut + 1)) {
        const String step = folder + storedPath.substr(0, cut);
        const TPathKind kind = PathKindOf(step);
        if (kind == TPathKind::Link) RemoveFile(step);
        if (kind != TPathKind::Directory) return;
    }
}

String ResolvedPath(const String& address) {
    if (address.empty() || (address[0] != u'\\' && address[0] != u'/')) return String();
    std::vector<String> segments;
    std::size_t start = 1;
    while (start <= address.size()) {
        std::size_t end = address.find_first_of(u"\\/", start);
        if (end == String::npos) end = address.size();
        const String segment = address.substr(start, end - start);
        if (segment == u"..") {
            if (segments.empty()) return String();
            segments.pop_back();
        } else if (!segment.empty() && segment != u".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    String path;
    for (const String& segment : segments) path += u"\\" + segment;
    return path;
}

}  // namespace folio
