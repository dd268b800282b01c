// Fuzz target: arbitrary bytes opened as an archive, once as a plain ".zip" file and once as a
// program file (".exe", the path that looks for an archive appended to a program), then listed
// with FindFirst/FindNext, counted with FileCount and looked up by name; once more with
// OpenCorruptedArchives off. Every failure must be an exception of our hierarchy; anything else
// (or a crash, a leak, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive/ZADirManager.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Exceptions.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void OpenAndList(const folio::String& path, bool openCorrupted) {
    folio::fuzz::QuietArchiver arc;
    arc.SetOpenCorruptedArchives(openCorrupted);
    arc.SetFileName(path);
    try {
        arc.OpenArchive(folio::fmOpenRead | folio::fmShareDenyNone);
    } catch (const folio::Exception&) {
        arc.CloseArchive();
        return;
    }
    Check(arc.Active());
    folio::TZADirArray& dir = arc.DirManager()->CDir;
    const int count = arc.FileCount();
    Check(count >= 0 && count <= dir.Count());
    (void)arc.Comment();
    (void)arc.Size();

    int listed = 0;
    folio::TZAArchiveItem item;
    for (bool found = arc.FindFirst(u"*.*", item, 511); found; found = arc.FindNext(item)) {
        Check(item.Handle.ItemNo >= 0 && item.Handle.ItemNo < dir.Count());
        ++listed;
    }
    Check(listed <= dir.Count());
    // The name index answers for every entry with an entry of the same folded name.
    for (int i = 0; i < dir.Count(); ++i) {
        int at = -1;
        Check(dir.FileExists(dir.GetItemPtr(i)->Name, at));
        Check(at >= i || folio::LowerCase(dir.GetItemPtr(at)->Name) == folio::LowerCase(dir.GetItemPtr(i)->Name));
    }
    arc.CloseArchive();
    Check(!arc.Active() && arc.DirManager() == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const folio::String zip = folio::fuzz::WriteInput("input.zip", data, size);
    OpenAndList(zip, true);
    OpenAndList(zip, false);
    const folio::String exe = folio::fuzz::WriteInput("book.exe", data, size);
    OpenAndList(exe, true);
    return 0;
}
