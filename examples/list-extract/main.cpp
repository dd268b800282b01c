// list-extract ARCHIVE FOLDER [PASSWORD]: prints every entry of a ZIP archive (size, name; folders
// end in "/"), then extracts the archive below FOLDER. Exit status 0 when every entry was
// extracted, 1 otherwise.
#include <cinttypes>
#include <cstdio>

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
            std::printf("%10" PRId64 "  %s%s\n", entry.UncompressedSize, U8(entry.PathName()).c_str(), folder ? "/" : "");
        }

        // Without a handler every failure would get the library's default answer (skip the entry,
        // say nothing); this one reports it and goes on with the next entry.
        int failed = 0;
        zip.OnProcessFileFailure = [&failed](TComponent*, const String& name, TZAProcessOperation, std::int32_t native,
                                             std::int32_t, const String& message, TZAAction& action) {
            std::fprintf(stderr, "%s: %s (native error %d)\n", U8(name).c_str(), U8(message).c_str(), native);
            ++failed;
            // Native numbers have names (TZANativeError); a full disk ends the batch.
            action = native == neDiskFull ? fxaAbort : fxaIgnore;
        };
        // An entry whose password is wrong or missing is skipped; count it as a failure.
        zip.OnPassword = [&failed](TComponent*, const String& name, AnsiString&, bool& skip) {
            std::fprintf(stderr, "%s: wrong or missing password\n", U8(name).c_str());
            ++failed;
            skip = true;
        };
        zip.SetBaseDir(S(argv[2]));
        zip.ExtractFiles(u"*");
        return failed == 0 ? 0 : 1;
    } catch (const Exception& error) {
        std::fprintf(stderr, "list-extract: %s\n", error.what());
        return 1;
    }
}
