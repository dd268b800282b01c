// The inflate stage's inflaters on raw deflate streams made by zlib: the build's inflater gives
// zlib's bytes and verdicts on valid, cut and damaged streams, block by block as the decoder feeds
// it, and leaves the upper vector state clean (ISA-L's CRC code would not; it is never run).
#include <gtest/gtest.h>

#include <zlib.h>

#include <cpuid.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "extract/ZAEntryDecoder.h"

namespace folio {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Sample(std::size_t size) {
    Bytes out(size);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<std::uint8_t>("abcdefgh \n"[(x >> 16) % 10] + ((i >> 12) & 1));
    }
    return out;
}

Bytes RawDeflate(const Bytes& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.erase(out.end() - static_cast<std::ptrdiff_t>(z.avail_out), out.end());
    deflateEnd(&z);
    return out;
}

struct Outcome {
    Bytes output;
    bool ended = false;    // the stream's end was seen
    bool damaged = false;  // the data was refused
};

// Feeds stream in blocks of blockSize and takes the output in pieces of outSize, as the decoder does.
Outcome InflateInBlocks(TZAInflater& inflater, const Bytes& stream, std::size_t blockSize, std::uint32_t outSize) {
    Outcome o;
    inflater.Reset();
    Bytes out(outSize);
    for (std::size_t at = 0; at < stream.size() && !o.ended && !o.damaged; at += blockSize) {
        const auto n = static_cast<std::uint32_t>(std::min(blockSize, stream.size() - at));
        inflater.SetInput(stream.data() + at, n);
        for (;;) {
            std::uint32_t produced = 0;
            const TZAInflater::TResult r = inflater.Inflate(out.data(), outSize, produced);
            o.output.insert(o.output.end(), out.begin(), out.begin() + produced);
            if (r == TZAInflater::TResult::Damaged) o.damaged = true;
            if (r == TZAInflater::TResult::StreamEnd) o.ended = true;
            if (o.damaged || o.ended || r == TZAInflater::TResult::Starved) break;
            if (produced < outSize && inflater.InputLeft() == 0) break;
        }
    }
    return o;
}

// A case names its stream's maker, not the stream: the table is built in every process of the
// test executable (one per test under ctest), a 3 MiB deflate only in the processes that use it.
struct StreamCase {
    const char* name;
    Bytes (*stream)();
    bool ended;
    bool damaged;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

const Bytes& ValidStream() {
    static const Bytes valid = RawDeflate(Sample(3 << 20));
    return valid;
}

Bytes Valid() { return ValidStream(); }

Bytes BytesAfterTheEnd() {
    Bytes trailing = ValidStream();
    trailing.insert(trailing.end(), {0x50, 0x4B, 0x07, 0x08, 1, 2, 3, 4});
    return trailing;
}

Bytes CutInTheMiddle() {
    const Bytes& valid = ValidStream();
    return Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(valid.size() / 2));
}

// A final block of the reserved type 3.
Bytes ReservedBlockType() { return {0x07, 0x00}; }
// A fixed block copying from before its start.
Bytes DistanceBeforeTheStart() { return {0x63, 0x00, 0x42, 0x00, 0x00}; }
Bytes StoredBlock() { return {0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o'}; }

Bytes StoredLengthWithoutItsComplement() {
    Bytes stored = StoredBlock();
    stored[3] ^= 0x01;  // length and its complement disagree
    return stored;
}

const StreamCase kCases[] = {{"Valid", Valid, true, false},
                             {"BytesAfterTheEnd", BytesAfterTheEnd, true, false},
                             {"CutInTheMiddle", CutInTheMiddle, false, false},
                             {"ReservedBlockType", ReservedBlockType, false, true},
                             {"DistanceBeforeTheStart", DistanceBeforeTheStart, false, true},
                             {"StoredBlock", StoredBlock, true, false},
                             {"StoredLengthWithoutItsComplement", StoredLengthWithoutItsComplement, false, true}};

class InflaterTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(InflaterTest, GivesZlibsBytesAndVerdictInAnyBlockSize) {
    const StreamCase& c = GetParam();
    const Bytes stream = c.stream();
    const std::unique_ptr<TZAInflater> zlib = MakeZlibInflater();
    const std::unique_ptr<TZAInflater> chosen = MakeInflater();
    const Outcome reference = InflateInBlocks(*zlib, stream, 1 << 20, 1 << 20);
    EXPECT_EQ(reference.ended, c.ended);
    EXPECT_EQ(reference.damaged, c.damaged);
    for (const std::size_t block : {std::size_t{1} << 20, std::size_t{4093}, std::size_t{1}}) {
        for (const std::uint32_t outSize : {1u << 20, 65535u, 7u}) {
            if (block == 1 && stream.size() > 100000) continue;  // byte by byte only for the small ones
            const Outcome got = InflateInBlocks(*chosen, stream, block, outSize);
            EXPECT_EQ(got.ended, reference.ended) << block << " " << outSize;
            EXPECT_EQ(got.damaged, reference.damaged) << block << " " << outSize;
            if (reference.ended) {
                EXPECT_TRUE(got.output == reference.output) << block << " " << outSize;
            } else if (!reference.damaged) {
                // A stream cut short: what is given out is zlib's, though an inflater may keep back
                // the last few bytes it has not proven yet (the entry then fails its size check).
                ASSERT_LE(got.output.size(), reference.output.size()) << block << " " << outSize;
                EXPECT_TRUE(std::equal(got.output.begin(), got.output.end(), reference.output.begin()))
                    << block << " " << outSize;
                EXPECT_GE(got.output.size() + 1024, reference.output.size()) << block << " " << outSize;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, InflaterTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StreamCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// XINUSE (XGETBV with ECX = 1): bit 2 is the upper halves of ymm0-15, bit 6 those of zmm0-15.
bool UpperVectorStateInUse() {
    std::uint32_t lo = 0, hi = 0;
    asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    return (lo & 0x44u) != 0;
}

bool CanReadVectorStateInUse() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 0xD || !__builtin_cpu_supports("avx")) return false;
    __cpuid_count(0xD, 1, a, b, c, d);
    return (a & 0x4u) != 0;
}

TEST(InflaterVectorState, InflatingLeavesTheUpperVectorStateClean) {
    if (!CanReadVectorStateInUse()) GTEST_SKIP() << "no XGETBV with ECX = 1 on this processor";
    const Bytes stream = RawDeflate(Sample(4 << 20));
    const std::unique_ptr<TZAInflater> inflater = MakeInflater();
    inflater->Reset();
    inflater->SetInput(stream.data(), static_cast<std::uint32_t>(stream.size()));
    Bytes out(5 << 20);
    std::uint32_t produced = 0;
    asm volatile("vzeroupper");
    const TZAInflater::TResult result = inflater->Inflate(out.data(), static_cast<std::uint32_t>(out.size()), produced);
    const bool dirty = UpperVectorStateInUse();
    EXPECT_EQ(result, TZAInflater::TResult::StreamEnd);
    EXPECT_EQ(produced, 4u << 20);
    EXPECT_FALSE(dirty) << "the inflater returned with the upper vector state in use (a CRC path of ISA-L?)";
}

}  // namespace
}  // namespace folio
