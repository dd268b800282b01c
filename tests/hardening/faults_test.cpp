// Faults from outside during extraction: an archive that is cut short or grows between open and
// extract, output that stops being accepted at each block, a base folder that is or becomes
// read-only, a file where a folder must go and a folder where a file must go. In every case the
// failure is an error of our hierarchy, no partial output file stays, nothing appears outside the
// base folder, and the archiver works again after CloseArchive.
#include <gtest/gtest.h>

#include <string>

#include "platform/Streams.h"
#include "tests/hardening/HardeningSupport.h"
#include "tests/platform/FailingReads.h"

namespace folio::hardening {
namespace {

constexpr std::int64_t kBigSize = 3500000;  // four read blocks of 1 MiB
constexpr std::int64_t kBlock = 0x100000;

// The mounts of the tests below: a tmpfs and a read-only bind mount, by the mount command. Shell
// runs a command quietly; true when it succeeded. Windows has neither mount, so nothing is run.
#ifdef _WIN32
constexpr const char* kNoSmallDisk = "Windows has no tmpfs to mount; FullOutputTest covers the write path";
constexpr const char* kNoReadOnlyMount =
    "Windows has no read-only bind mount (its read-only attribute does not stop new files in a folder)";
bool Shell(const std::string&) { return false; }
#else
constexpr const char* kNoSmallDisk = "mounting a tmpfs needs root; FullOutputTest covers the write path";
constexpr const char* kNoReadOnlyMount = "a read-only bind mount needs root";
bool Shell(const std::string& command) { return RunCommand(command + " >/dev/null 2>&1") == 0; }
#endif

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeFixture(dir.File("book.zip"), "book");
        fs::create_directory(dir.File("out"));
    }

    // Everything in the scratch folder except the base folder's content.
    std::vector<std::string> Outside() const {
        std::vector<std::string> tree = TreeBelow(dir.Path());
        std::erase_if(tree, [](const std::string& p) { return p.rfind("out/", 0) == 0 && p != "out/"; });
        return tree;
    }

    // After CloseArchive the same component opens a sound archive and extracts all of it.
    void ExpectUsableAgain(QuietArchiver& arc) {
        arc.CloseArchive();
        arc.failures.clear();
        fs::create_directories(dir.File("again"));
        arc.SetBaseDir(S(dir.File("again")));
        arc.Open(dir.File("book.zip"));
        arc.ExtractFiles(u"*.*");
        EXPECT_TRUE(arc.failures.empty());
        EXPECT_EQ(TreeBelow(dir.File("again")),
                  (std::vector<std::string>{"config.ini", "html/", "html/001/", "html/001/000.html", "html/001/1.jpg",
                                            "index.html"}));
        EXPECT_EQ(ReadText(dir.File("again/config.ini")).substr(0, 8), "[config]");
        arc.CloseArchive();
    }

    TempDir dir;
};

// ---- the archive changes between open and extract ----

struct CutCase {
    const char* name;
    const char* fixture;  // make_fixtures.py subcommand making one 3.5 MB entry "big.bin"
    std::int64_t keep;    // bytes of the archive left after the cut
};

class CutArchiveTest : public FaultTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutArchiveTest, ExtractOfACutArchiveFailsAndLeavesNoFile) {
    MakeFixture(dir.File("big.zip"), std::string(GetParam().fixture) + " big.bin " + std::to_string(kBigSize));
    const std::string whole = ReadText(dir.File("big.zip"));
    QuietArchiver arc;
    arc.Open(dir.File("big.zip"));
    const std::vector<std::string> before = Outside();
    fs::resize_file(dir.File("big.zip"), static_cast<std::uintmax_t>(GetParam().keep));

    arc.SetBaseDir(S(dir.File("out")));
    bool raised = false;
    try {
        arc.ExtractFiles(u"*.*");
    } catch (const Exception&) {
        raised = true;  // a read error of the platform ends the batch at once
    }
    EXPECT_TRUE(raised || arc.failures == std::vector<std::int32_t>{8});
    EXPECT_TRUE(TreeBelow(dir.File("out")).empty());
    EXPECT_EQ(Outside(), before);

    // The stream form reports the same fault to its caller.
    CountingStream out;
    const int native = NativeErrorOf([&] { arc.ExtractToStream(u"big.bin", out); });
    EXPECT_TRUE(native == 8 || native == -1) << native;
    EXPECT_LT(out.written, kBigSize);

    WriteText(dir.File("big.zip"), whole);
    ExpectUsableAgain(arc);
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutArchiveTest,
                         ::testing::Values(CutCase{"InsideTheLocalHeader", "big", 12},
                                           CutCase{"InTheFirstBlock", "big", 1000},
                                           CutCase{"InTheSecondBlock", "big", kBlock + kBlock / 2},
                                           CutCase{"InTheLastBlock", "big", kBigSize - 100},
                                           CutCase{"DeflatedInTheMiddle", "bigdeflate", 100000},
                                           CutCase{"DeflatedToNothing", "bigdeflate", 0}),
                         [](const ::testing::TestParamInfo<CutCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// A read that fails with an OS error in the middle of an entry: after the first block has been
// written, every later read of the archive file fails. The entry is stored, so its data spans four
// read blocks (a deflated one of this size is read whole in its first block).
TEST_F(FaultTest, ReadThatFailsInTheMiddleOfAnEntryEndsItCleanly) {
    const std::string path = dir.File("big.zip");
    MakeFixture(path, "big big.bin " + std::to_string(kBigSize));
    QuietArchiver arc;
    arc.Open(path);
    const std::vector<std::string> before = Outside();
    bool broken = false;
    arc.OnFileProgress = [&](TComponent*, const String&, double progress, TZAProcessOperation, TZAProgressPhase phase,
                             bool&) {
        if (broken || phase != ppProcess || progress <= 0 || progress >= 100) return;
        auto* file = dynamic_cast<TFileStream*>(arc.CompressedStream());
        ASSERT_NE(file, nullptr);
        broken = testing_support::MakeReadsFail(file->Handle());
    };
    arc.SetBaseDir(S(dir.File("out")));
    bool raised = false;
    try {
        arc.ExtractFiles(u"*.*");
    } catch (const Exception&) {
        raised = true;  // a read error of the platform ends the batch at once
    }
    ASSERT_TRUE(broken) << "the entry was not read in several blocks";
    EXPECT_TRUE(raised || !arc.failures.empty());
    EXPECT_TRUE(TreeBelow(dir.File("out")).empty());
    EXPECT_EQ(Outside(), before);

    // The archive file itself is fine: the component opens it again and extracts it whole.
    arc.OnFileProgress = nullptr;
    arc.CloseArchive();
    arc.failures.clear();
    arc.Open(path);
    arc.ExtractFiles(u"*.*");
    EXPECT_TRUE(arc.failures.empty());
    EXPECT_EQ(fs::file_size(dir.File("out/big.bin")), static_cast<std::uintmax_t>(kBigSize));
    arc.CloseArchive();
}

TEST_F(FaultTest, ArchiveThatGrowsAfterOpenStillExtractsWhatWasLoaded) {
    QuietArchiver arc;
    arc.Open(dir.File("book.zip"));
    {
        std::ofstream grow(dir.File("book.zip"), std::ios::binary | std::ios::app);
        grow << std::string(2 * kBlock, 'G');
    }
    arc.SetBaseDir(S(dir.File("out")));
    arc.ExtractFiles(u"*.*");
    EXPECT_TRUE(arc.failures.empty());
    EXPECT_EQ(TreeBelow(dir.File("out")).size(), 6u);
    EXPECT_EQ(ReadText(dir.File("out/html/001/1.jpg")).size(), 256u * 40);
    arc.CloseArchive();
}

// ---- output that stops being accepted ----

struct WriteCase {
    const char* name;
    const char* fixture;
    std::int64_t accepted;  // bytes the output takes before it is full
};

class FullOutputTest : public FaultTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(FullOutputTest, OutputThatFillsUpRaises65AndKeepsNoMoreThanItTook) {
    MakeFixture(dir.File("big.zip"), std::string(GetParam().fixture) + " big.bin " + std::to_string(kBigSize));
    QuietArchiver arc;
    arc.Open(dir.File("big.zip"));
    FullAfterStream out(GetParam().accepted);
    EXPECT_EQ(NativeErrorOf([&] { arc.ExtractToStream(u"big.bin", out); }), 65);
    EXPECT_LE(out.Size(), GetParam().accepted);
    ExpectUsableAgain(arc);
}

INSTANTIATE_TEST_SUITE_P(Blocks, FullOutputTest,
                         ::testing::Values(WriteCase{"StoredAtOnce", "big", 0},
                                           WriteCase{"StoredInTheFirstPiece", "big", 1},
                                           WriteCase{"StoredAtThePieceEnd", "big", 65535},
                                           WriteCase{"StoredAtTheFirstBlockEnd", "big", kBlock},
                                           WriteCase{"StoredInTheSecondBlock", "big", kBlock + 12345},
                                           WriteCase{"StoredInTheLastBlock", "big", 3 * kBlock + 1},
                                           WriteCase{"StoredOneByteShort", "big", kBigSize - 1},
                                           WriteCase{"DeflatedAtOnce", "bigdeflate", 0},
                                           WriteCase{"DeflatedAtTheFirstBlockEnd", "bigdeflate", kBlock},
                                           WriteCase{"DeflatedInTheThirdBlock", "bigdeflate", 2 * kBlock + 7},
                                           WriteCase{"DeflatedOneByteShort", "bigdeflate", kBigSize - 1}),
                         [](const ::testing::TestParamInfo<WriteCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// A tmpfs mounted by the test (root only) that runs full at each block of a 3.5 MB entry.
class SmallDisk {
public:
    SmallDisk(const std::string& at, std::int64_t bytes) : at_(at) {
        fs::create_directories(at);
        mounted_ = Shell("mount -t tmpfs -o size=" + std::to_string(bytes) + " folio-hardening " + Quote(at));
    }
    ~SmallDisk() {
        if (mounted_) Shell("umount " + Quote(at_));
    }
    bool Mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_ = false;
};

class FullDiskTest : public FaultTest, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(FullDiskTest, FullDiskFailsTheEntryWith65AndRemovesThePartialFile) {
    MakeFixture(dir.File("big.zip"), "bigdeflate big.bin " + std::to_string(kBigSize));
    SmallDisk disk(dir.File("out/disk"), GetParam());
    if (!disk.Mounted()) GTEST_SKIP() << kNoSmallDisk;
    QuietArchiver arc;
    arc.Open(dir.File("big.zip"));
    const std::vector<std::string> before = Outside();
    arc.SetBaseDir(S(dir.File("out/disk")));
    arc.ExtractFiles(u"*.*");
    EXPECT_EQ(arc.failures, std::vector<std::int32_t>{65});
    EXPECT_TRUE(TreeBelow(dir.File("out/disk")).empty());
    EXPECT_EQ(Outside(), before);
    ExpectUsableAgain(arc);
}

INSTANTIATE_TEST_SUITE_P(Blocks, FullDiskTest,
                         ::testing::Values(std::int64_t{64 * 1024}, kBlock + kBlock / 2, 3 * kBlock),
                         [](const ::testing::TestParamInfo<std::int64_t>& testInfo) {
                             return "Size" + std::to_string(testInfo.param / 1024) + "KiB";
                         });

// ---- the base folder is or becomes read-only ----

// A read-only bind mount of a folder over itself; root ignores permission bits, not this.
class ReadOnlyMount {
public:
    explicit ReadOnlyMount(const std::string& at) : at_(at) {
        mounted_ = Shell("mount --bind " + Quote(at) + " " + Quote(at));
        if (mounted_ && !Shell("mount -o remount,bind,ro " + Quote(at))) {
            Shell("umount " + Quote(at));
            mounted_ = false;
        }
    }
    ~ReadOnlyMount() { Release(); }
    void Release() {
        if (mounted_) Shell("umount " + Quote(at_));
        mounted_ = false;
    }
    bool Mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_ = false;
};

TEST_F(FaultTest, ReadOnlyBaseFolderFailsEveryEntryAndCreatesNothing) {
    ReadOnlyMount ro(dir.File("out"));
    if (!ro.Mounted()) GTEST_SKIP() << kNoReadOnlyMount;
    QuietArchiver arc;
    arc.Open(dir.File("book.zip"));
    const std::vector<std::string> before = Outside();
    arc.SetBaseDir(S(dir.File("out")));
    arc.ExtractFiles(u"*.*");
    ASSERT_EQ(arc.failures.size(), 6u);
    for (std::int32_t native : arc.failures) EXPECT_TRUE(native == 19 || native == 20) << native;
    ro.Release();
    EXPECT_TRUE(TreeBelow(dir.File("out")).empty());
    EXPECT_EQ(Outside(), before);
    ExpectUsableAgain(arc);
}

TEST_F(FaultTest, BaseFolderThatBecomesReadOnlyMidBatchStopsTheRestCleanly) {
    // The folder goes read-only when the first entry is done; what was written before stays.
    QuietArchiver arc;
    arc.Open(dir.File("book.zip"));
    std::unique_ptr<ReadOnlyMount> ro;
    arc.OnFileProgress = [&](TComponent*, const String&, double, TZAProcessOperation, TZAProgressPhase phase, bool&) {
        if (phase == ppEnd && !ro) ro = std::make_unique<ReadOnlyMount>(dir.File("out"));
    };
    arc.SetBaseDir(S(dir.File("out")));
    arc.ExtractFiles(u"*.*");
    if (!ro || !ro->Mounted()) GTEST_SKIP() << kNoReadOnlyMount;
    ro->Release();
    ASSERT_EQ(arc.failures.size(), 5u);
    EXPECT_EQ(TreeBelow(dir.File("out")), std::vector<std::string>{"config.ini"});
    arc.OnFileProgress = nullptr;
    ExpectUsableAgain(arc);
}

// ---- something in the way ----

TEST_F(FaultTest, FileInTheWayOfAFolderFailsItsEntriesWith20AndStaysUntouched) {
    WriteText(dir.File("out/html"), "a file, not a folder");
    QuietArchiver arc;
    arc.Open(dir.File("book.zip"));
    arc.SetBaseDir(S(dir.File("out")));
    arc.ExtractFiles(u"*.*");
    // html/, html/001/, html/001/000.html and html/001/1.jpg all need the folder.
    EXPECT_EQ(arc.failures, std::vector<std::int32_t>(4, 20));
    EXPECT_EQ(ReadText(dir.File("out/html")), "a file, not a folder");
    EXPECT_EQ(TreeBelow(dir.File("out")), (std::vector<std::string>{"config.ini", "html", "index.html"}));
    ExpectUsableAgain(arc);
}

TEST_F(FaultTest, FolderInTheWayOfAFileFailsThatEntryWith19AndStaysUntouched) {
    fs::create_directories(dir.File("out/index.html"));
    WriteText(dir.File("out/index.html/keep.txt"), "keep");
    QuietArchiver arc;
    arc.Open(dir.File("book.zip"));
    arc.SetBaseDir(S(dir.File("out")));
    arc.ExtractFiles(u"*.*");
    EXPECT_EQ(arc.failures, std::vector<std::int32_t>{19});
    ASSERT_EQ(arc.failedNames.size(), 1u);
    EXPECT_EQ(arc.failedNames[0], u"index.html");
    EXPECT_EQ(ReadText(dir.File("out/index.html/keep.txt")), "keep");
    EXPECT_EQ(TreeBelow(dir.File("out")),
              (std::vector<std::string>{"config.ini", "html/", "html/001/", "html/001/000.html", "html/001/1.jpg",
                                        "index.html/", "index.html/keep.txt"}));
    ExpectUsableAgain(arc);
}

}  // namespace
}  // namespace folio::hardening
