// What an entry must be before its data is decoded: its local header carries its signature where
// the directory says, and its declared data fits inside the archive file, however large the
// size a zip64 field declares. Archives are written byte by byte by the test.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "archive/ZipArchiver.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio {
namespace {

using namespace folio::archive_test;
using folio::testing::TempDir;

// One stored entry "a.txt" holding "hello", followed directly by the directory.
Built OneEntry(const std::function<void(Entry&)>& change = {}) {
    Entry e = MakeEntry("a.txt", "hello");
    if (change) change(e);
    return BuildZip({e});
}

// A zip64 field that gives the compressed size only (the one 32-bit field that is all ones).
void DeclareZip64CompressedSize(Entry& e, std::uint64_t size) {
    std::string value;
    Put64(value, size);
    e.version = 45;
    e.centralCompSize = 0xFFFFFFFFu;
    e.centralExtra = ExtraBlock(0x0001, value);
}

struct TCheckCase {
    const char* name;
    std::function<Built()> build;
    TZAErrorDetail detail;  // None: the entry decodes
};

class EntryCheckTest : public ::testing::TestWithParam<TCheckCase> {};

TEST_P(EntryCheckTest, ExtractToStreamTellsTheFailedCheck) {
    TempDir dir;
    dir.WriteFile("t.zip", GetParam().build().bytes);
    TZipArchiver archiver;
    archiver.Name = u"Archiver";
    archiver.SetFileName(dir.FileS("t.zip"));
    archiver.OpenArchive(fmOpenRead | fmShareDenyNone);
    TMemoryStream data;
    if (GetParam().detail == TZAErrorDetail::None) {
        archiver.ExtractToStream(u"a.txt", data);
        EXPECT_TRUE(data.Bytes() == folio::testing::Bytes({'h', 'e', 'l', 'l', 'o'}));
        return;
    }
    try {
        archiver.ExtractToStream(u"a.txt", data);
        FAIL() << "decoded " << data.Size() << " bytes without a failure";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError, neBadItem);
        EXPECT_EQ(e.Detail, GetParam().detail) << ZAErrorDetailText(e.Detail);
    }
    EXPECT_EQ(data.Size(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryCheckTest,
    ::testing::Values(
        TCheckCase{"Intact", [] { return OneEntry(); }, TZAErrorDetail::None},
        TCheckCase{"Zip64SizeWhoseEndSaturates",
                   [] { return OneEntry([](Entry& e) { DeclareZip64CompressedSize(e, 0x7FFFFFFFFFFFFFF0ull); }); },
                   TZAErrorDetail::TruncatedData},
        TCheckCase{"Zip64SizeOfAllOnes",
                   [] { return OneEntry([](Entry& e) { DeclareZip64CompressedSize(e, ~0ull); }); },
                   TZAErrorDetail::TruncatedData},
        TCheckCase{"SizePastTheEndOfTheFile", [] { return OneEntry([](Entry& e) { e.centralCompSize = 1000; }); },
                   TZAErrorDetail::TruncatedData},
        TCheckCase{"LocalHeaderSignatureDamaged",
                   [] {
                       Built b = OneEntry();
                       b.bytes[b.localOffsets[0] + 3] = '\x05';  // PK\3\5
                       return b;
                   },
                   TZAErrorDetail::LocalHeader},
        TCheckCase{"LocalHeaderElsewhere", [] { return OneEntry([](Entry& e) { e.centralOffset = 2; }); },
                   TZAErrorDetail::LocalHeader}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace folio
