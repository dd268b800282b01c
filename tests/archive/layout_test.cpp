// Archives in the layouts other writers leave them: behind a short program whose length nobody
// added to the offsets (a shell-script stub, unzipsfx), zip64 ones among them, and split archives
// whose volumes Info-ZIP names in lower case. Each is read as unzip reads it, entry data included.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ToolArchives.h"
#include "archive/ZADirManager.h"
#include "archive/ZipArchiver.h"
#include "platform/Exceptions.h"
#include "tests/support/SharedFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio {
namespace {

using testing::Quote;
using testing::ReadText;
using testing::RunOrThrow;
using testing::SharedFixtures;
using testing::WriteText;

std::unique_ptr<TZipArchiver> OpenFile(const std::string& path) {
    auto a = std::make_unique<TZipArchiver>();
    a->Name = u"Archiver";
    a->SetFileName(S(path));
    a->OpenArchive(fmOpenRead | fmShareDenyNone);
    return a;
}

// Every entry that is not a folder decodes to the content of the file below src it was made from.
void ExpectEntriesEqualTheSources(TZipArchiver& a, const std::string& src) {
    const TZADirArray& cdir = a.DirManager()->CDir;
    ASSERT_GT(cdir.Count(), 0);
    for (int i = 0; i < cdir.Count(); ++i) {
        const TDirItem& item = *cdir.GetItemPtr(i);
        if (item.Name.empty() || item.Name.back() == u'/') continue;
        TMemoryStream out;
        a.ExtractToStream(item.Name, out);
        const std::string data(reinterpret_cast<const char*>(out.Memory()), static_cast<std::size_t>(out.Size()));
        EXPECT_EQ(data, ReadText(src + "/" + U8(item.Name))) << U8(item.Name);
    }
}

// A source tree, an archive of it made by a peer tool in the folder, and the program put in
// front of that archive without touching its offsets; made once per run, in a folder of the
// case's name (tests/support/SharedFixtures.h).
struct StubCase {
    const char* name;
    const char* archive;  // shell command run in src/ writing ../a.zip
    const char* stub;     // shell command writing the program to stdout
};

class UnadjustedStub : public ::testing::TestWithParam<StubCase> {
protected:
    void SetUp() override {
        store.MakeWithHostTools(GetParam().name, [this] {
            WriteText(File("src/d/empty.txt"), "");
            std::filesystem::create_directories(File("src/d/e"));
            WriteText(File("src/a.txt"), "hello\n");
            std::string numbers;
            for (int i = 1; i <= 5000; ++i) numbers += std::to_string(i) + "\n";
            WriteText(File("src/b.txt"), numbers);
            RunOrThrow("cd " + Quote(File("src")) + " && " + GetParam().archive);
            RunOrThrow("(" + std::string(GetParam().stub) + ") > " + Quote(File("stub")) + " && cat " +
                       Quote(File("stub")) + " " + Quote(File("a.zip")) + " > " + Quote(File("app.run")));
            // The oracle: unzip reads every entry of it (1: with a warning about the bytes in front).
            RunOrThrow("unzip -tqq " + Quote(File("app.run")) + " >/dev/null 2>&1; test $? -le 1");
        });
    }
    std::string File(const std::string& name) const { return store.File(std::string(GetParam().name) + "/" + name); }
    SharedFixtures store{"unadjusted-stubs"};
};

TEST_P(UnadjustedStub, EveryEntryIsReadAtItsLocalHeader) {
    auto a = OpenFile(File("app.run"));
    EXPECT_EQ(a->DirManager()->StubSize, static_cast<std::int64_t>(ReadText(File("stub")).size()));
    const std::string file = ReadText(File("app.run"));
    const TZADirArray& cdir = a->DirManager()->CDir;
    for (int i = 0; i < cdir.Count(); ++i) {
        const TDirItem& item = *cdir.GetItemPtr(i);
        if (item.IsDirectory()) continue;
        const std::uint64_t at = item.LocalHeaderOffset();
        ASSERT_LT(at + 30, file.size()) << U8(item.Name);
        EXPECT_EQ(file.substr(at, 4), std::string("PK\x03\x04", 4)) << U8(item.Name);
    }
    ExpectEntriesEqualTheSources(*a, File("src"));
}

constexpr const char* kScript = "printf '#!/bin/sh\\nexit 0\\n'";

INSTANTIATE_TEST_SUITE_P(
    Layouts, UnadjustedStub,
    ::testing::Values(
        // A folder and an empty file come first, so the first entry with data is recorded past
        // the script's length although the offsets are relative.
        StubCase{"FoldersFirstBehindAScript", "zip -q -r ../a.zip d a.txt b.txt", kScript},
        StubCase{"EmptyFileFirstBehindAScript", "zip -q ../a.zip d/empty.txt a.txt b.txt", kScript},
        StubCase{"FilesFirstBehindAScript", "zip -q ../a.zip a.txt d/empty.txt b.txt", kScript},
        // Zip64 end records behind a program: the locator's recorded offset is short by the
        // program's length.
        StubCase{"Zip64BehindAScript", "zip -q -fz ../a.zip a.txt b.txt", kScript},
        StubCase{"Zip64FoldersFirstBehindAScript", "zip -q -r -fz ../a.zip d a.txt b.txt", kScript},
        StubCase{"Zip64BehindUnzipsfx", "zip -q -fz ../a.zip a.txt b.txt", "cat /usr/bin/unzipsfx"},
        StubCase{"PythonZip64BehindAScript",
                 "python3 -c \"import zipfile\nwith zipfile.ZipFile('../a.zip', 'w') as z:\n"
                 "  for n in ['a.txt', 'b.txt']:\n"
                 "    with z.open(n, 'w', force_zip64=True) as w: w.write(open(n, 'rb').read())\"",
                 kScript},
        // Written to a stream that cannot seek (as jar tools write): CRC-32 and sizes follow the
        // data, the local headers hold zeros for them.
        StubCase{"StreamedBehindAScript",
                 "python3 -c \"import zipfile, io\nclass W(io.RawIOBase):\n  def __init__(s, f): s.f = f\n"
                 "  def writable(s): return True\n  def write(s, b): return s.f.write(b)\n"
                 "with open('../a.zip', 'wb') as f, zipfile.ZipFile(W(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
                 "  for n in ['d/', 'd/empty.txt', 'a.txt', 'b.txt']: z.write(n)\"",
                 kScript}),
    [](const ::testing::TestParamInfo<StubCase>& testInfo) { return std::string(testInfo.param.name); });

// Info-ZIP writes split.z01, split.z02 and split.zip; the volumes are found under the spelling
// ".Z01" first and then under the lower-case one, and every entry reads whole.
TEST(SplitVolumes, LowerCaseVolumeNamesAsInfoZipWritesThemAreFound) {
    const std::string split = archive_test::ToolArchives::Get().File("split");
    ASSERT_TRUE(std::filesystem::exists(split + "/split.z01"));
    auto a = OpenFile(split + "/split.zip");
    EXPECT_EQ(a->SpanningMode(), smSplitting);
    ASSERT_EQ(a->DirManager()->CDir.Count(), 2);
    ExpectEntriesEqualTheSources(*a, split + "/src");
}

}  // namespace
}  // namespace folio
