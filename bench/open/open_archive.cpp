// Opens each archive named on the command line through TZipArchiver, loads its central directory
// into the catalogue, and prints the entry count: the library's part of `bench/open/run`. With
// --memory it also prints the heap the open archive holds (glibc's malloc statistics before the
// open and with the archive open), per entry and beyond the entries' names.
#include <cstdio>
#include <cstring>
#include <exception>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "archive/ZADirManager.h"
#include "archive/ZipArchiver.h"

namespace {

// Bytes handed out by malloc and not yet freed (0 where the C library does not say).
long long HeapInUse() {
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#else
    return 0;
#endif
}

void PrintMemory(const folio::TZipArchiver& archiver, long long held) {
    const folio::TZADirArray& dir = archiver.DirManager()->CDir;
    const long long entries = dir.Count();
    if (entries == 0) return;
    long long nameUnits = 0;
    for (int i = 0; i < dir.Count(); ++i) nameUnits += static_cast<long long>(dir.GetItemPtr(i)->Name.size());
    const double perEntry = static_cast<double>(held) / static_cast<double>(entries);
    const double units = static_cast<double>(nameUnits) / static_cast<double>(entries);
    std::printf("  heap held by the open archive: %lld bytes, %.1f per entry\n", held, perEntry);
    std::printf(
        "  names: %.1f code units per entry; beyond the name: %.1f bytes per entry (name as "
        "1 byte a unit), %.1f (name as UTF-16)\n",
        units, perEntry - units, perEntry - 2 * units);
}

}  // namespace

int main(int argc, char** argv) {
    bool memory = false;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--memory") == 0) {
        memory = true;
        first = 2;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: bench_open [--memory] ARCHIVE...\n");
        return 2;
    }
    for (int i = first; i < argc; ++i) {
        try {
            const long long before = HeapInUse();
            folio::TZipArchiver archiver(nullptr);
            archiver.SetFileName(folio::S(argv[i]));
            archiver.OpenArchive(folio::fmOpenRead | folio::fmShareDenyNone);
            const long long held = HeapInUse() - before;
            std::printf("%s: %d entries\n", argv[i], archiver.FileCount());
            if (memory) PrintMemory(archiver, held);
            archiver.CloseArchive();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
            return 1;
        }
    }
    return 0;
}
