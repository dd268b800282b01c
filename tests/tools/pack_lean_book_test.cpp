// What a book carries besides its pages: packed with the viewer the build makes for books, it holds
// no debug information, no symbol table and no folder of the machine that built it.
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

class LeanBook : public ::testing::Test {
protected:
    // The sample book packed without --viewer: folio-pack takes the viewer beside it.
    void SetUp() override {
        const TRun run = RunShell(dir, Quote(FOLIO_PACK_BIN) + " -q " + Quote(FOLIO_SOURCE_DIR "/examples/sample-book") +
                                           " -o " + Quote(dir.File("book")));
        ASSERT_EQ(run.status, 0) << run.err;
        book = ReadText(dir.File("book"));
        ASSERT_GT(book.size(), 0u);
    }

    TempDir dir{"lean-book"};
    std::string book;
};

TEST_F(LeanBook, NamesNoFolderOfTheBuildMachine) {
#ifdef FOLIO_SANITIZED
    // GCC 12 writes the sanitizers' source locations of headers unmapped; such a build is never shipped.
    GTEST_SKIP() << "a sanitizer build keeps the folders of its headers in its runtime checks";
#endif
    for (const std::string folder : {FOLIO_SOURCE_DIR, FOLIO_BINARY_DIR})
        EXPECT_EQ(book.find(folder), std::string::npos) << "the book names " << folder;
}

TEST_F(LeanBook, CarriesNoDebugInformationOrSymbolTable) {
    // Section names live in the ELF section-name table; a stripped program keeps none of these.
    for (const std::string section : {".debug_info", ".debug_line", ".debug_str", ".symtab", ".strtab"})
        EXPECT_EQ(book.find(section + '\0'), std::string::npos) << "the book's viewer has a section " << section;
}

TEST_F(LeanBook, StartsWithTheViewerFolioPackFindsBesideItself) {
    const std::string viewer = ReadText(FOLIO_BOOK_VIEWER);
    ASSERT_LT(viewer.size(), book.size());
    EXPECT_TRUE(book.compare(0, viewer.size(), viewer) == 0);
}

}  // namespace
}  // namespace folio
