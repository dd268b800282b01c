// The zlib inflater of the decoder's inflate stage: raw deflate (negative window bits), so no
// stream header is needed and no Adler-32 is computed. One z_stream serves every entry.
#include <zlib.h>

#include <cstring>
#include <new>

#include "extract/ZAEntryDecoder.h"

namespace folio {

namespace {

constexpr int kRawDeflateWindowBits = -MAX_WBITS;

class TZAZlibInflater final : public TZAInflater {
public:
    TZAZlibInflater() {
        std::memset(&stream_, 0, sizeof stream_);
        if (inflateInit2(&stream_, kRawDeflateWindowBits) != Z_OK) throw std::bad_alloc();
    }
    ~TZAZlibInflater() override { inflateEnd(&stream_); }
    TZAZlibInflater(const TZAZlibInflater&) = delete;
    TZAZlibInflater& operator=(const TZAZlibInflater&) = delete;

    void Reset() override { inflateReset(&stream_); }
    void SetInput(const std::uint8_t* Data, std::uint32_t Count) override {
        stream_.next_in = const_cast<Bytef*>(Data);
        stream_.avail_in = Count;
    }
    TResult Inflate(std::uint8_t* Out, std::uint32_t Capacity, std::uint32_t& Produced) override {
        stream_.next_out = Out;
        stream_.avail_out = Capacity;
        const int rc = inflate(&stream_, Z_NO_FLUSH);
        Produced = Capacity - stream_.avail_out;
        switch (rc) {
            case Z_OK: return TResult::Progress;
            case Z_STREAM_END: return TResult::StreamEnd;
            case Z_BUF_ERROR: return TResult::Starved;
            default: return TResult::Damaged;
        }
    }
    std::uint32_t InputLeft() const override { return stream_.avail_in; }

private:
    z_stream stream_;
};

}  // namespace

std::unique_ptr<TZAInflater> MakeZlibInflater() { return std::make_unique<TZAZlibInflater>(); }

}  // namespace folio
