// list-extract ARCHIVE FOLDER [PASSWORD]: prints every entry of a ZIP archive (size, name; folders
// end in "/"), then extracts the archive below FOLDER and names each entry that failed (a wrong or
// missing password, damaged data). Exit status 0 when every entry was extracted, 1 otherwise.
#include <cinttypes>
#include <cstdio>
#include <string>

#include <folio/Version.h>
#include <folio/archive/ZipArchiver.h>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: list-extract ARCHIVE FOLDER [PASSWORD]   (Folio %s)\n", FOLIO_VERSION_STRING);
        return 2;
    }
    using namespace folio;
    try {
        TZipArchiver zip;
        zip.SetFileName(S(argv[1]));
        if (argc == 4) zip.SetPassword(argv[3]);
        zip.OpenArchive(fmOpenRead | fmShareDenyNone);

        TZAArchiveItem entry;
        for (bool found = zip.FindFirst(u"*", entry, kZASearchEveryEntry); found; found = zip.FindNext(entry)) {
            const bool folder = (entry.ExternalFileAttributes & faDirectory) != 0;
            std::printf("%10" PRId64 "  %s%s\n", entry.UncompressedSize, U8(entry.PathName()).c_str(),
                        folder ? "/" : "");
        }

        // Without a handler the first entry that fails ends the batch with its EZAException; this
        // one goes on with the next entry (a full disk ends the batch), and the record says which.
        zip.OnProcessFileFailure = [](TComponent*, const String&, TZAProcessOperation, std::int32_t native,
                                      std::int32_t, const String&,
                                      TZAAction& action) { action = native == neDiskFull ? fxaAbort : fxaIgnore; };
        zip.SetBaseDir(S(argv[2]));
        zip.ExtractFiles(u"*");

        const TZABatchRecord& batch = zip.LastBatch();
        for (const TZABatchFailure& failure : batch.Failures) {
            const std::string why =
                failure.Detail != TZAErrorDetail::None ? ZAErrorDetailText(failure.Detail) : U8(failure.Message);
            std::fprintf(stderr, "%s: %s\n", U8(failure.FileName).c_str(), why.c_str());
        }
        std::printf("%d files written, %d failed\n", batch.Written, batch.Failed());
        return batch.Failed() == 0 ? 0 : 1;
    } catch (const Exception& error) {
        std::fprintf(stderr, "list-extract: %s\n", error.what());
        return 1;
    }
}
