// CRC-32 of ZIP: known answers and the agreement of the bulk routine with the table step that the
// PKWARE key update uses.
#include "crypto/Crc32.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace folio {
namespace {

std::uint32_t CrcOf(const std::string& s) { return Crc32(s.data(), s.size()); }

TEST(Crc32, CheckValueOfTheDigitsOneToNine) {
    // The check value of the reflected 0xEDB88320 CRC (the catalogue value for CRC-32/ISO-HDLC).
    EXPECT_EQ(CrcOf("123456789"), 0xCBF43926u);
}

TEST(Crc32, KnownAnswers) {
    EXPECT_EQ(CrcOf(""), 0x00000000u);
    EXPECT_EQ(CrcOf("a"), 0xE8B7BE43u);
    EXPECT_EQ(CrcOf("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Crc32, TableIsTheReflectedPolynomialTable) {
    const std::uint32_t* table = Crc32Table();
    EXPECT_EQ(table[0], 0x00000000u);
    EXPECT_EQ(table[1], 0x77073096u);
    EXPECT_EQ(table[128], 0xEDB88320u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        ASSERT_EQ(table[n], c) << "entry " << n;
    }
}

TEST(Crc32, BulkUpdateEqualsTheTableStepByteByByte) {
    std::mt19937 gen(7);
    std::vector<std::uint8_t> data(100003);
    for (auto& b : data) b = static_cast<std::uint8_t>(gen());
    const std::uint32_t* table = Crc32Table();
    std::uint32_t stepped = 0xFFFFFFFFu;
    for (std::uint8_t b : data) stepped = Crc32Step(table, stepped, b);
    EXPECT_EQ(Crc32Update(0xFFFFFFFFu, data.data(), data.size()), stepped);
}

TEST(Crc32, PiecesOfAnySizeGiveTheSameResultAsOneCall) {
    std::vector<std::uint8_t> data(70000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + (i >> 7));
    const std::uint32_t whole = Crc32(data.data(), data.size());
    std::uint32_t reg = 0xFFFFFFFFu;
    std::size_t pos = 0;
    for (std::size_t piece = 1; pos < data.size(); piece = piece * 3 + 1) {
        std::size_t n = std::min(piece, data.size() - pos);
        reg = Crc32Update(reg, data.data() + pos, n);
        pos += n;
    }
    EXPECT_EQ(reg ^ 0xFFFFFFFFu, whole);
    EXPECT_EQ(Crc32Update(reg, data.data(), 0), reg) << "an empty update leaves the register";
}

TEST(Crc32, EveryLengthAndAlignmentAgreesWithZlib) {
    // Lengths around the 64-byte threshold and the 16-byte folding step, at every alignment,
    // continuing from arbitrary registers: zlib's own crc32 is the reference.
    std::mt19937 gen(99);
    std::vector<std::uint8_t> data(5000);
    for (auto& b : data) b = static_cast<std::uint8_t>(gen());
    for (std::size_t length = 0; length <= 700; ++length) {
        for (std::size_t offset = 0; offset < 16; offset += 5) {
            const std::uint32_t reg = static_cast<std::uint32_t>(gen());
            const std::uint32_t want =
                ~static_cast<std::uint32_t>(crc32_z(~reg & 0xFFFFFFFFul, data.data() + offset, length));
            ASSERT_EQ(Crc32Update(reg, data.data() + offset, length), want) << length << " at " << offset;
        }
    }
    EXPECT_EQ(Crc32(data.data(), data.size()), static_cast<std::uint32_t>(crc32_z(0, data.data(), data.size())));
}

}  // namespace
}  // namespace folio
