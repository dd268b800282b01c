/*
 * Keeps a folder on disk fit for unpacking archive entries into, and decides whether a file
 * already there still holds its entry. Two tests answer that: FileMatchesEntry reads the whole
 * file for its CRC-32, while TWrittenRecord::Vouches compares stored numbers with the file's
 * present identity and reads no content. The record is loaded into a map, changed there by Note
 * and Forget, and reaches the disk when Save runs. Load also sets the folder that Save writes to.
 * The remaining functions deal with names, paths and symbolic links, removing a link itself rather
 * than going through it.
 */
#include "viewer/WorkingFolder.h"

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "archive/ZATypes.h"
#include "crypto/Crc32.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Streams.h"

namespace folio {

void CheckBookFolderName(const String& name) {
    bool unsafe =
        name == u"." || name == u".." || name.find_first_of(u"\\/") != String::npos || name.find(u'\0') != String::npos;
    if (unsafe) throw Exception(u"Invalid book folder name \"" + name + u"\"");
}

// Directories and missing paths are left alone, and so is a file whose attributes come back
// negative.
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
        // The parents are made without the 0700 mode; it is applied to the last folder alone.
        ForceDirectories(ExtractFilePath(folder));
        CreateDirWithMode(folder, 0700);
    }
    // Runs for a folder that already existed too, so one left with wider permissions is narrowed
    // again.
    FileSetMode(folder, 0700);
}

void RemoveLinksBelow(const String& folder) {
    // Entries are gathered first, so removing links and descending happen after the search of this
    // folder has ended.
    std::vector<TSearchRec> found;
    FindFiles(folder, u"*.*", kZASearchAnyAttributes, [&](const TSearchRec& entry) {
        found.push_back(entry);
        return true;
    });
    for (const TSearchRec& entry : found) {
        const String path = folder + u"\\" + entry.Name;
        // The kind is read once, before any removal, so a link to a directory is removed and not
        // descended into.
        const TPathKind kind = PathKindOf(path);
        if (kind == TPathKind::Link) RemoveFile(path);
        if (kind == TPathKind::Directory) RemoveLinksBelow(path);
    }
}

bool FileCrc32(const String& path, std::uint32_t& crc) {
    try {
        TFileStream in(path, fmOpenRead | fmShareDenyNone);
        std::vector<unsigned char> buffer(1 << 16);
        // CRC-32 starts with all bits set and is inverted at the end, so an empty file gives 0.
        // The caller's crc is assigned after the last read and stays untouched on failure.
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
    // The size is compared first, which spares reading a file that cannot match.
    if (FileSizeOf(path) != entry.UncompressedSize) return false;
    std::uint32_t crc = 0;
    return FileCrc32(path, crc) && crc == entry.CRC;
}

// ---- the record of what the viewer wrote ----

const String TWrittenRecord::kFileName = u".folio-written";

namespace {

// The first line of a record; a file that begins otherwise is no record of this viewer's.
constexpr std::string_view kRecordHeader = "folio written files 1\n";

// A record line: CRC-32, entry size, file size, modified and changed times, device, inode, then a
// tab and the name (UTF-8). Names with a tab, a line end or a zero in them are not recorded.
bool RecordableName(const String& name) {
    return name.find_first_of(u"\t\r\n") == String::npos && name.find(u'\0') == String::npos;
}

// The number at the start of text and the space after it (none after the last), taken off text.
bool TakeNumber(std::string_view& text, std::int64_t& value) {
    const char* end = text.data() + text.size();
    // "12 34" yields 12 and leaves "34"; "12x" and a number too large for 64 bits are refused,
    // with text left as it was.
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc()) return false;
    if (result.ptr != end && *result.ptr != ' ') return false;
    text.remove_prefix(static_cast<std::size_t>(result.ptr - text.data()) + (result.ptr == end ? 0 : 1));
    return true;
}

}  // namespace

TWrittenRecord TWrittenRecord::Load(const String& workingFolder) {
    TWrittenRecord record;
    record.folder_ = workingFolder;
    const String path = workingFolder + kFileName;
    // A link or directory at the record's place is not read. This and the later early returns hand
    // back an empty record whose folder is set, so Save still works on it.
    if (PathKindOf(path) != TPathKind::File) return record;
    std::string text;
    try {
        TMemoryStream bytes;
        bytes.LoadFromFile(path);
        text.assign(reinterpret_cast<const char*>(bytes.Memory()), static_cast<std::size_t>(bytes.Size()));
    } catch (const std::exception&) {
        return record;
    }
    if (text.rfind(kRecordHeader, 0) != 0) return record;
    std::string_view rest(text);
    rest.remove_prefix(kRecordHeader.size());
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) break;  // a line cut short is no line
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        std::string_view numbers = line.substr(0, tab);
        std::int64_t crc = 0, entrySize = 0, device = 0, inode = 0;
        TWritten written;
        // The order must match the one Save writes. A line with too few, too many or malformed
        // numbers is skipped, and reading goes on with the next.
        if (!TakeNumber(numbers, crc) || !TakeNumber(numbers, entrySize) ||
            !TakeNumber(numbers, written.Identity.Size) || !TakeNumber(numbers, written.Identity.ModifiedNs) ||
            !TakeNumber(numbers, written.Identity.ChangedNs) || !TakeNumber(numbers, device) ||
            !TakeNumber(numbers, inode) || !numbers.empty())
            continue;
        written.Crc = static_cast<std::uint32_t>(crc);
        written.EntrySize = entrySize;
        written.Identity.Device = static_cast<std::uint64_t>(device);
        written.Identity.Inode = static_cast<std::uint64_t>(inode);
        // If a name occurs twice, the later line wins.
        record.files_[S(line.substr(tab + 1))] = written;
    }
    return record;
}

bool TWrittenRecord::Vouches(const String& relative, const String& path, const TZAArchiveItem& entry) const {
    const auto found = files_.find(relative);
    if (found == files_.end()) return false;
    const TWritten& written = found->second;
    // The entry itself may differ from the one recorded under the same name, so its CRC-32 and
    // size are checked before the file is looked at.
    if (written.Crc != entry.CRC || written.EntrySize != entry.UncompressedSize) return false;
    TFileIdentity now;
    return FileIdentityNoFollow(path, now) && now == written.Identity;
}

void TWrittenRecord::Note(const String& relative, const String& path, const TZAArchiveItem& entry) {
    TWritten written{entry.CRC, entry.UncompressedSize, {}};
    // Erasing matters when an older entry exists under this name: it would otherwise outlive the
    // file it described. Content is not read here beyond the size check, so the caller must
    // already know that the file holds the entry.
    if (!RecordableName(relative) || !FileIdentityNoFollow(path, written.Identity) ||
        written.Identity.Size != entry.UncompressedSize) {
        files_.erase(relative);
        return;
    }
    files_[relative] = written;
}

void TWrittenRecord::Save() const {
    std::string text(kRecordHeader);
    for (const auto& [name, written] : files_) {
        const TFileIdentity& id = written.Identity;
        // Device and inode are unsigned and may print as negative numbers; Load casts them back to
        // the same 64 bits.
        for (const std::int64_t number :
             {static_cast<std::int64_t>(written.Crc), written.EntrySize, id.Size, id.ModifiedNs, id.ChangedNs,
              static_cast<std::int64_t>(id.Device), static_cast<std::int64_t>(id.Inode)}) {
            text += std::to_string(number);
            text += ' ';
        }
        // The space after the seventh number becomes the tab that Load splits on.
        text.back() = '\t';
        text += U8(name);
        text += '\n';
    }
    const String target = folder_ + kFileName;
    const String fresh = target + u".new";
    try {
        RemoveLink(fresh);
        {
            // The inner block closes the stream before the rename, so the complete file is what
            // takes the target's place.
            TFileStream out(fresh, fmCreate);
            out.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
        }
        if (RenameReplacing(fresh, target) != 0) RemoveFile(fresh);
    } catch (const std::exception&) {
        RemoveFile(fresh);
    }
}

void RemoveLinksOnTheWay(const String& folder, const String& storedPath) {
    // With "html\001\1.jpg" the steps are "html" and "html\001"; the part after the last backslash
    // is not checked. The folder must end in a separator, as the step is appended directly.
    for (std::size_t cut = storedPath.find(u'\\'); cut != String::npos; cut = storedPath.find(u'\\', cut + 1)) {
        const String step = folder + storedPath.substr(0, cut);
        const TPathKind kind = PathKindOf(step);
        if (kind == TPathKind::Link) RemoveFile(step);
        // Once a step is missing, or was a link just removed, nothing is left below it to check.
        if (kind != TPathKind::Directory) return;
    }
}

String ResolvedPath(const String& address) {
    if (address.empty() || (address[0] != u'\\' && address[0] != u'/')) return String();
    std::vector<String> segments;
    std::size_t start = 1;
    // Equality is allowed so that a trailing separator gives one last empty segment, which is
    // dropped: "\a\" becomes "\a".
    while (start <= address.size()) {
        std::size_t end = address.find_first_of(u"\\/", start);
        if (end == String::npos) end = address.size();
        const String segment = address.substr(start, end - start);
        if (segment == u"..") {
            // "\a\..\.." empties the list at the first ".." and is refused at the second. A bare
            // "\" also gives an empty result, having no segments.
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
