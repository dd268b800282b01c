// The part of a viewer program a book carries, on small ELF images written byte by byte: a header,
// program headers, loaded bytes, then sections and their table that only tools read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Streams.h"
#include "tools/folio-pack/LeanViewer.h"

namespace folio::pack {
namespace {

void Put(std::vector<std::uint8_t>& image, std::size_t at, int bytes, std::uint64_t value) {
    for (int i = 0; i < bytes; ++i, value >>= 8)
        image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
}

std::uint64_t Get(const std::vector<std::uint8_t>& image, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | image[at + static_cast<std::size_t>(i)];
    return value;
}

// 64-byte header, two program headers at 64 (loaded bytes 0..loadedEnd and a note inside them),
// filler up to size, the section table at sectionTable (0: none).
std::vector<std::uint8_t> Image(std::size_t size, std::uint64_t loadedEnd, std::uint64_t sectionTable,
                                unsigned char elfClass = 2) {
    std::vector<std::uint8_t> image(size, 0xAB);
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', elfClass, 1, 1, 0};
    std::copy(std::begin(ident), std::end(ident), image.begin());
    Put(image, 0x20, 8, 64);            // e_phoff
    Put(image, 0x28, 8, sectionTable);  // e_shoff
    Put(image, 0x36, 2, 56);            // e_phentsize
    Put(image, 0x38, 2, 2);             // e_phnum
    Put(image, 0x3C, 2, 9);             // e_shnum
    Put(image, 0x3E, 2, 8);             // e_shstrndx
    Put(image, 64 + 8, 8, 0);           // LOAD: offset 0 ...
    Put(image, 64 + 32, 8, loadedEnd);  // ... file size
    Put(image, 120 + 8, 8, 200);        // NOTE inside the loaded bytes
    Put(image, 120 + 32, 8, 40);
    return image;
}

std::vector<std::uint8_t> Lean(const std::vector<std::uint8_t>& image, std::int64_t& leftOut) {
    TMemoryStream in;
    in.WriteBuffer(image.data(), static_cast<std::int64_t>(image.size()));
    TMemoryStream out;
    leftOut = WriteLeanViewer(in, out);
    return out.Bytes();
}

TEST(LeanViewer, LeavesOutWhatFollowsTheLoadedBytesAndTheSectionTable) {
    const auto image = Image(10000, 4096, 9000);
    std::int64_t leftOut = 0;
    const auto lean = Lean(image, leftOut);
    ASSERT_EQ(lean.size(), 4096u);
    EXPECT_EQ(leftOut, 10000 - 4096);
    EXPECT_EQ(Get(lean, 0x28, 8), 0u);  // no section table
    EXPECT_EQ(Get(lean, 0x3C, 2), 0u);
    EXPECT_EQ(Get(lean, 0x3E, 2), 0u);
    // Everything else the loader reads is as it was.
    EXPECT_TRUE(std::equal(lean.begin() + 0x40, lean.end(), image.begin() + 0x40));
    EXPECT_TRUE(std::equal(lean.begin(), lean.begin() + 0x28, image.begin()));
}

struct TWholeCase {
    const char* name;
    std::vector<std::uint8_t> image;
};

class LeanViewerWhole : public ::testing::TestWithParam<TWholeCase> {};

TEST_P(LeanViewerWhole, CarriesAProgramItCannotCutWhole) {
    std::int64_t leftOut = -1;
    const auto lean = Lean(GetParam().image, leftOut);
    EXPECT_EQ(leftOut, 0);
    EXPECT_EQ(lean, GetParam().image);
}

std::vector<std::uint8_t> WithSegmentPastTheEnd() {
    auto image = Image(10000, 4096, 9000);
    Put(image, 120 + 32, 8, 20000);
    return image;
}

INSTANTIATE_TEST_SUITE_P(Cases, LeanViewerWhole,
                         ::testing::Values(TWholeCase{"NothingAfterTheLoadedBytes", Image(4096, 4096, 0)},
                                           TWholeCase{"SectionTableInsideTheLoadedBytes", Image(10000, 4096, 2000)},
                                           TWholeCase{"ThirtyTwoBitProgram", Image(10000, 4096, 9000, 1)},
                                           TWholeCase{"SegmentPastTheEndOfTheFile", WithSegmentPastTheEnd()},
                                           TWholeCase{"NotAnElfFile", std::vector<std::uint8_t>(300, 'M')},
                                           TWholeCase{"ShorterThanAHeader",
                                                      std::vector<std::uint8_t>{0x7F, 'E', 'L', 'F', 2, 1}}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace folio::pack
