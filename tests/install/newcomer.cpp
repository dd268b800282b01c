// newcomer ENCRYPTED.zip DAMAGED.zip FOLDER PASSWORD: what a program written from docs/library.md
// alone learns from the installed library, built against the installed headers only. ENCRYPTED.zip
// holds a.txt ("first\n") and docs/b c.txt under PASSWORD (WinZip AES, so that a wrong password is
// always told apart from damage); DAMAGED.zip holds a.txt and b.txt, stored, with a byte of a.txt's
// data changed. Lists, reads one entry into memory, extracts everything, then tries a wrong password
// and the damaged entry, and checks what each step tells its caller. Exit status 0 when every check
// holds; otherwise 1, with the checks that failed on standard error.
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <folio/archive/ZipArchiver.h>

using namespace folio;

namespace {

int failures = 0;

void Check(bool holds, const std::string& what) {
    if (holds) return;
    std::fprintf(stderr, "newcomer: FAILED: %s\n", what.c_str());
    ++failures;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs step, which must raise an EZAException; returns it (a default one when nothing was raised).
EZAException Raised(const std::string& what, const std::function<void()>& step) {
    try {
        step();
    } catch (const EZAException& e) {
        return e;
    }
    Check(false, what + ": returned normally instead of raising");
    return EZAException(0, nullptr);
}

void ListAndExtract(const std::string& archive, const std::string& folder, const std::string& password) {
    TZipArchiver zip;
    zip.SetFileName(S(archive));
    zip.SetPassword(password);
    zip.OpenArchive(fmOpenRead | fmShareDenyNone);

    bool listed = false;
    TZAArchiveItem entry;
    for (bool found = zip.FindFirst(u"*", entry, kZASearchEveryEntry); found; found = zip.FindNext(entry))
        listed = listed || entry.PathName() == u"docs/b c.txt";
    Check(listed, "the listing names docs/b c.txt");

    TMemoryStream data;
    zip.ExtractToStream(u"a.txt", data);
    Check(data.Size() == 6, "a.txt read into memory is 6 bytes long");

    zip.SetBaseDir(S(folder));
    zip.ExtractFiles(u"*");
    Check(FileText(folder + "/a.txt") == "first\n", "a.txt extracted with the password");
    Check(zip.LastBatch().Failed() == 0, "the batch with the right password records no failure");
    Check(zip.LastBatch().Written >= 2, "the batch with the right password records the files it wrote");
}

void WrongPassword(const std::string& archive, const std::string& folder) {
    TZipArchiver zip;
    zip.SetFileName(S(archive));
    zip.SetPassword("not the password");
    zip.OpenArchive(fmOpenRead | fmShareDenyNone);

    TMemoryStream data;
    const EZAException read =
        Raised("ExtractToStream with a wrong password", [&] { zip.ExtractToStream(u"a.txt", data); });
    Check(read.NativeError == neBadItem && read.Detail == TZAErrorDetail::WrongPassword,
          "ExtractToStream with a wrong password raises native 8, detail WrongPassword");

    zip.SetBaseDir(S(folder));
    const EZAException batch = Raised("ExtractFiles with a wrong password", [&] { zip.ExtractFiles(u"*"); });
    Check(batch.Detail == TZAErrorDetail::WrongPassword,
          "ExtractFiles with a wrong password raises detail WrongPassword");
    Check(zip.LastBatch().Failed() == 1 && zip.LastBatch().Failures[0].Detail == TZAErrorDetail::WrongPassword,
          "the batch record holds the entry that had the wrong password");
    Check(zip.LastBatch().Written == 0, "nothing was written with a wrong password");
}

void Damaged(const std::string& archive, const std::string& folder) {
    TZipArchiver zip;
    zip.SetFileName(S(archive));
    zip.OpenArchive(fmOpenRead | fmShareDenyNone);

    TMemoryStream data;
    const EZAException read =
        Raised("ExtractToStream of a damaged entry", [&] { zip.ExtractToStream(u"a.txt", data); });
    Check(read.NativeError == neBadItem && read.Detail == TZAErrorDetail::Crc32,
          "ExtractToStream of a damaged entry raises native 8, detail Crc32");

    // A handler that goes on: the good entry is written, the record names the damaged one.
    zip.OnProcessFileFailure = [](TComponent*, const String&, TZAProcessOperation, std::int32_t, std::int32_t,
                                  const String&, TZAAction& action) { action = fxaIgnore; };
    zip.SetBaseDir(S(folder));
    zip.ExtractFiles(u"*");
    const TZABatchRecord& batch = zip.LastBatch();
    Check(batch.Written == 1 && FileText(folder + "/b.txt") == "second\n", "the whole entry b.txt was written");
    Check(batch.Failed() == 1 && batch.Failures[0].FileName == u"a.txt" &&
              batch.Failures[0].Detail == TZAErrorDetail::Crc32,
          "the batch record names a.txt and its failed check");

    // Without a handler nobody is asked: the batch raises the failure.
    zip.OnProcessFileFailure = nullptr;
    const EZAException unhandled =
        Raised("ExtractFiles of a damaged entry without a handler", [&] { zip.ExtractFiles(u"*"); });
    Check(unhandled.NativeError == neBadItem, "ExtractFiles without a handler raises the damaged entry's native 8");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: newcomer ENCRYPTED.zip DAMAGED.zip FOLDER PASSWORD\n");
        return 2;
    }
    const std::string folder = argv[3];
    try {
        ListAndExtract(argv[1], folder + "/all", argv[4]);
        WrongPassword(argv[1], folder + "/wrong");
        Damaged(argv[2], folder + "/damaged");
    } catch (const Exception& e) {
        std::fprintf(stderr, "newcomer: FAILED: unexpected %s\n", e.what());
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
