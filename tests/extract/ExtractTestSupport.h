// Helpers of the extraction tests beside the shared ones (tests/support): the fixture maker
// (Info-ZIP zip, 7z, Python's zipfile through make_fixtures.py) and an archiver opened on a fixture.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "archive/ZADirManager.h"
#include "archive/ZipArchiver.h"
#include "crypto/PkzipClassic.h"
#include "platform/Strings.h"
#include "tests/support/ArchiveErrors.h"
#include "tests/support/TestSupport.h"

namespace folio::testing {

namespace fs = std::filesystem;

inline std::string FixtureScript() { return std::string(FOLIO_SOURCE_DIR) + "/tests/extract/make_fixtures.py"; }

// Runs make_fixtures.py with the arguments (already quoted as needed).
inline void MakeFixture(const std::string& arguments) {
    RunOrThrow("python3 " + Quote(FixtureScript()) + " " + arguments);
}

// An archiver opened on a file; closed when it goes.
struct OpenedArchive {
    explicit OpenedArchive(const std::string& path, const AnsiString& password = AnsiString()) {
        archiver = std::make_unique<TZipArchiver>();
        archiver->Name = u"Archiver";
        archiver->SetFileName(S(path));
        archiver->SetPassword(password);
        archiver->OpenArchive();
    }
    ~OpenedArchive() { archiver->CloseArchive(); }
    TZipArchiver& operator*() { return *archiver; }
    TZipArchiver* operator->() { return archiver.get(); }
    std::unique_ptr<TZipArchiver> archiver;
};

// A password that the PKWARE header check of every entry of the archive at path rejects. A wrong
// password passes the one-byte check of an entry with a chance of 1 in 256 (and zip writes new
// random header bytes each time a fixture is made), so tests that need a wrong password to be
// noticed take this one.
inline AnsiString PasswordRejectedByEveryEntry(const std::string& path) {
    OpenedArchive archive(path);
    TFileStream file(S(path), fmOpenRead | fmShareDenyNone);
    TZADirArray& dir = archive->DirManager()->CDir;
    for (int attempt = 0;; ++attempt) {
        const AnsiString candidate = "wrong" + std::to_string(attempt);
        bool rejected = true;
        for (int i = 0; i < dir.Count() && rejected; ++i) {
            if (!dir.GetItemPtr(i)->IsEncrypted()) continue;
            file.SetPosition(static_cast<std::int64_t>(dir.GetItemPtr(i)->LocalHeaderOffset()));
            std::uint8_t raw[TZAZipLocalHeader::kSize];
            file.ReadBuffer(raw, sizeof raw);
            const TZAZipLocalHeader header = TZAZipLocalHeader::Decode(raw);
            file.Seek(header.nameLength + header.extraLength, TSeekOrigin::soCurrent);
            TZAPkzipClassicKeys keys;
            rejected =
                !CheckPkzipHeader(file, candidate, header.genPurposeFlag, header.lastModTime, header.crc32, keys);
        }
        if (rejected) return candidate;
    }
}

inline Bytes ExtractBytes(TZABaseArchiver& archiver, const String& name) {
    TMemoryStream stream;
    archiver.ExtractToStream(name, stream);
    return stream.Bytes();
}

}  // namespace folio::testing
