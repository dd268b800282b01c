// Helpers of the extraction tests beside the shared ones (tests/support): the fixture maker
// (Info-ZIP zip, 7z, Python's zipfile through make_fixtures.py) and an archiver opened on a fixture.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "archive/ZipArchiver.h"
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

inline Bytes ExtractBytes(TZABaseArchiver& archiver, const String& name) {
    TMemoryStream stream;
    archiver.ExtractToStream(name, stream);
    return stream.Bytes();
}

}  // namespace folio::testing
