// Modification times read from extra-field blocks: Info-ZIP's extended timestamp ("UT") and the
// NTFS block, including blocks too short or malformed to hold one.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "archive/ZAZipFormat.h"

namespace folio {
namespace {

using Block = std::vector<std::uint8_t>;

struct TTimeCase {
    const char* name;
    // Chooses the parser: true for NtfsModTime, false for ExtendedTimestampModTime.
    bool ntfs;
    // The block's content alone, without the tag and size that precede it in an extra field.
    Block data;
    // Seconds since 1970, or nullopt when the block gives no time. The two stay distinct: -1 is a
    // real time, one second before 1970.
    std::optional<std::int64_t> time;
};

void PrintTo(const TTimeCase& c, std::ostream* os) { *os << c.name; }

// 2021-03-04 05:06:07 UTC as a FILETIME (100 ns ticks since 1601), little-endian.
const Block kFileTime = {0x80, 0xC9, 0x67, 0x15, 0xB4, 0x10, 0xD7, 0x01};
// The same instant as kFileTime: its ticks divided by 10,000,000, less the 11,644,473,600 seconds
// between 1601 and 1970.
constexpr std::int64_t kTime = 1614834367;

Block Ntfs(std::vector<Block> attributes) {
    // Four reserved bytes come before the first attribute.
    Block out = {0, 0, 0, 0};
    for (const auto& a : attributes) out.insert(out.end(), a.begin(), a.end());
    return out;
}

Block NtfsTimes(const Block& mtime, std::uint8_t size = 24) {
    Block a = {0x01, 0x00, size, 0x00};
    a.insert(a.end(), mtime.begin(), mtime.end());
    // Zero-fills up to the declared size. With 24 the access and creation times become zero; with
    // 8 only the modification time fits, too small for the three times.
    a.resize(4 + size, 0);
    return a;
}

class ExtraTimes : public ::testing::TestWithParam<TTimeCase> {};

TEST_P(ExtraTimes, ReadsTheModificationTime) {
    const TTimeCase& c = GetParam();
    EXPECT_EQ(c.ntfs ? NtfsModTime(c.data) : ExtendedTimestampModTime(c.data), c.time);
}

// Flag bit 0 announces a modification time, so 0x03 yields one and 0x02 does not, though four
// bytes follow. NtfsSizePastTheEnd declares 0x18, or 24, bytes but holds two.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ExtraTimes,
    ::testing::Values(TTimeCase{"UtWithModTime", false, {0x03, 0xBF, 0x6A, 0x40, 0x60}, kTime},
                      TTimeCase{"UtWithAccessTimeOnly", false, {0x02, 0xBF, 0x6A, 0x40, 0x60}, std::nullopt},
                      TTimeCase{"UtBefore1970", false, {0x01, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
                      TTimeCase{"UtTooShort", false, {0x01, 0xBF, 0x6A, 0x40}, std::nullopt},
                      TTimeCase{"UtEmpty", false, {}, std::nullopt},
                      TTimeCase{"NtfsTimes", true, Ntfs({NtfsTimes(kFileTime)}), kTime},
                      TTimeCase{"NtfsTimesAfterAnotherTag", true,
                                Ntfs({{0x07, 0x00, 0x02, 0x00, 0xAA, 0xBB}, NtfsTimes(kFileTime)}), kTime},
                      TTimeCase{"NtfsTimesTooSmall", true, Ntfs({NtfsTimes(kFileTime, 8)}), std::nullopt},
                      TTimeCase{"NtfsSizePastTheEnd", true, Ntfs({{0x01, 0x00, 0x18, 0x00, 0x80, 0xC9}}), std::nullopt},
                      TTimeCase{"NtfsZeroTime", true, Ntfs({NtfsTimes({0, 0, 0, 0, 0, 0, 0, 0})}), std::nullopt},
                      TTimeCase{"NtfsOnlyReserved", true, {0, 0, 0, 0}, std::nullopt},
                      TTimeCase{"NtfsShorterThanReserved", true, {0, 0}, std::nullopt}),
    [](const ::testing::TestParamInfo<TTimeCase>& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace folio
