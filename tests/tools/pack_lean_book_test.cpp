// What a book carries besides its pages: packed with the viewer the build makes for books, or with
// the build's own viewer program, it holds no debug information, no symbol table and no folder of
// the machine that built it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/tools/ToolTestSupport.h"

namespace folio {
namespace {

using tooltest::Quote;
using tooltest::ReadText;
using tooltest::RunShell;
using tooltest::TempDir;
using tooltest::TRun;

// The viewer given: none (folio-pack takes the one beside it, stripped at build time) or the
// build's own program with its symbols (and, in builds with debug information, that too).
class LeanBook : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const std::string viewer = GetParam();
        // A signing key of the test's own, never the caller's.
        const TRun run =
            RunShell(dir, "XDG_CONFIG_HOME=" + Quote(dir.File("config")) + " " + Quote(FOLIO_PACK_BIN) + " -q " +
                              Quote(FOLIO_SOURCE_DIR "/examples/sample-book") + " -o " + Quote(dir.File("book")) +
                              (viewer.empty() ? "" : " --viewer " + Quote(viewer)));
        ASSERT_EQ(run.status, 0) << run.err;
        book = ReadText(dir.File("book"));
        ASSERT_GT(book.size(), 0u);
    }

    TempDir dir{"lean-book"};
    std::string book;
};

TEST_P(LeanBook, NamesNoFolderOfTheBuildMachine) {
#ifdef FOLIO_SANITIZED
    // GCC 12 writes the sanitizers' source locations of headers unmapped; such a build is never shipped.
    GTEST_SKIP() << "a sanitizer build keeps the folders of its headers in its runtime checks";
#endif
    for (const std::string folder : {FOLIO_SOURCE_DIR, FOLIO_BINARY_DIR})
        EXPECT_EQ(book.find(folder), std::string::npos) << "the book names " << folder;
}

TEST_P(LeanBook, CarriesNoDebugInformationOrSymbolTable) {
    // Section names live in the ELF section-name table; a stripped program keeps none of these.
    for (const std::string section : {".debug_info", ".debug_line", ".debug_str", ".symtab", ".strtab"})
        EXPECT_EQ(book.find(section + '\0'), std::string::npos) << "the book's viewer has a section " << section;
}

TEST_P(LeanBook, CarriesNoMoreOfTheViewerThanTheStrippedCopy) {
    // The copy stripped at build time keeps a section table; the book carries even less of it.
    const std::string stripped = ReadText(FOLIO_BOOK_VIEWER);
    const std::size_t loaded = book.find("PK\x03\x04");
    ASSERT_NE(loaded, std::string::npos);
    EXPECT_LE(loaded, stripped.size());
    EXPECT_TRUE(book.compare(0, 4,
                             "\x7F"
                             "ELF") == 0);
}

INSTANTIATE_TEST_SUITE_P(Viewers, LeanBook, ::testing::Values("", FOLIO_VIEWER_BIN), [](const auto& testInfo) {
    return std::string(*testInfo.param ? "BuildsOwnViewer" : "DefaultViewer");
});

}  // namespace
}  // namespace folio
