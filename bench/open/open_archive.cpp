// Opens each archive named on the command line through TZipArchiver, loads its central directory
// into the catalogue, and prints the entry count: the library's part of `bench/open/run`.
#include <cstdio>
#include <exception>

#include "archive/ZipArchiver.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_open ARCHIVE...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        try {
            folio::TZipArchiver archiver(nullptr);
            archiver.SetFileName(folio::S(argv[i]));
            archiver.OpenArchive(folio::fmOpenRead | folio::fmShareDenyNone);
            std::printf("%s: %d entries\n", argv[i], archiver.FileCount());
            archiver.CloseArchive();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
            return 1;
        }
    }
    return 0;
}
