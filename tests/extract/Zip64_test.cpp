// A 4 GiB entry (zip64 sizes) decoded through the pipeline: the inner archive of the corpus file
// libzip/bigzero-zip.zip holds one entry of 4294967296 zero bytes, deflated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/extract/ExtractTestSupport.h"

namespace folio {
namespace {

using namespace folio::testing;

// Counts what is written and checks that every byte is zero; keeps nothing.
class TZeroCountingStream : public TStream {
public:
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        static const std::vector<std::uint8_t> zeros(1 << 20, 0);
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        for (std::int64_t done = 0; done < count;) {
            const std::size_t piece = static_cast<std::size_t>(std::min<std::int64_t>(count - done, zeros.size()));
            nonZero += std::memcmp(bytes + done, zeros.data(), piece) != 0;
            done += static_cast<std::int64_t>(piece);
        }
        position += count;
        return count;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        if (origin == TSeekOrigin::soBeginning) position = offset;
        else if (origin == TSeekOrigin::soCurrent) position += offset;
        return position;
    }
    std::int64_t Size() override { return position; }
    std::int64_t position = 0;
    std::int64_t nonZero = 0;
};

TEST(Zip64Test, FourGibEntryDecodesWithItsSizeAndCrc) {
    TempDir work;
    {
        OpenedArchive outer(std::string(FOLIO_CORPUS_DIR) + "/libzip/bigzero-zip.zip");
        TMemoryStream inner;
        outer->ExtractToStream(u"bigzero.zip", inner);
        inner.SaveToFile(S(work.File("bigzero.zip")));
    }
    OpenedArchive archive(work.File("bigzero.zip"));
    TZAArchiveItem item;
    ASSERT_TRUE(archive->FindFirst(u"*", item, 10431));
    ASSERT_EQ(item.UncompressedSize, std::int64_t{4294967296});
    TZeroCountingStream sink;
    double lastProgress = 0;
    archive->OnFileProgress = [&](TComponent*, const String&, double progress, TZAProcessOperation, TZAProgressPhase,
                                  bool&) {
        EXPECT_GE(progress, lastProgress);
        lastProgress = progress;
    };
    archive->ExtractToStream(u"bigzero", sink);  // raises native 8 on a size or CRC mismatch
    EXPECT_EQ(sink.position, std::int64_t{4294967296});
    EXPECT_EQ(sink.nonZero, 0);
    EXPECT_EQ(lastProgress, 100.0);
}

}  // namespace
}  // namespace folio
