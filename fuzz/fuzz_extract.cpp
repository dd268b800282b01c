// Fuzz target: arbitrary bytes opened as an archive and every catalogue entry decoded into a null
// stream under a fixed password (the book password, which also opens the seeds made with it), so
// that stored, deflated, PKWARE and AES entries all reach the pipeline. A wrong password skips the
// entry. Every failure must be an exception of our hierarchy.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FolioConfig.h"
#include "archive/ZADirManager.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Exceptions.h"

namespace {

// Counts what the pipeline writes, so that the bound on an entry's output can be checked.
class CountingNullStream : public folio::TNullStream {
public:
    std::int64_t Write(const void*, std::int64_t count) override {
        written += count;
        return count;
    }
    std::int64_t written = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const folio::String path = folio::fuzz::WriteInput("input.zip", data, size);
    folio::fuzz::QuietArchiver arc;
    arc.SetFileName(path);
    arc.SetPassword(folio::config::kArchivePassword);
    arc.SetExtractCorruptedFiles((size & 1) != 0);
    try {
        arc.OpenArchive(folio::fmOpenRead | folio::fmShareDenyNone);
    } catch (const folio::Exception&) {
        return 0;
    }
    const int count = arc.DirManager()->CDir.Count();
    for (int i = 0; i < count; ++i) {
        CountingNullStream out;
        try {
            arc.ExtractItemToStream(i, out);
        } catch (const folio::Exception&) {}
        // No entry ever produces more than its declared uncompressed size.
        const folio::TDirItem& item = *arc.DirManager()->CDir.GetItemPtr(i);
        if (static_cast<std::uint64_t>(out.written) > item.UncompressedSize()) {
            std::fprintf(stderr,
                         "entry %d (method %u, flags 0x%x, sizes %x/%x, zip64 %llu/%llu) wrote %lld bytes, "
                         "declares %llu\n",
                         i, item.CompressionMethod, item.CentralDir.genPurposeFlag, item.CentralDir.compSize,
                         item.CentralDir.unCompSize, static_cast<unsigned long long>(item.Zip64ExtInfo.compSize),
                         static_cast<unsigned long long>(item.Zip64ExtInfo.uncompSize),
                         static_cast<long long>(out.written), static_cast<unsigned long long>(item.UncompressedSize()));
            std::abort();
        }
    }
    if (count > 0) {
        CountingNullStream out;
        try {
            arc.ExtractToStream(arc.DirManager()->CDir.GetItemPtr(0)->Name, out);
        } catch (const folio::Exception&) {}
    }
    arc.CloseArchive();
    return 0;
}
