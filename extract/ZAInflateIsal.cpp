// The ISA-L inflater of the decoder's inflate stage: isal_inflate on raw deflate in a fixed state
// of about 90 KB, reused from entry to entry. The CRC-32 of the output is the checked sink's
// (crypto/'s own code): crc_flag stays ISAL_DEFLATE, so ISA-L computes no checksum and never runs
// its AVX-512 CRC path, which returns with the upper vector state dirty and slows the SSE code
// that follows it until a vzeroupper.
#include <isa-l/igzip_lib.h>

#include "extract/ZAEntryDecoder.h"

namespace folio {

namespace {

class TZAIsalInflater final : public TZAInflater {
public:
    TZAIsalInflater() : state_(std::make_unique<inflate_state>()) { isal_inflate_init(state_.get()); }

    void Reset() override {
        isal_inflate_reset(state_.get());
        state_->crc_flag = ISAL_DEFLATE;
    }
    void SetInput(const std::uint8_t* Data, std::uint32_t Count) override {
        state_->next_in = const_cast<std::uint8_t*>(Data);
        state_->avail_in = Count;
    }
    TResult Inflate(std::uint8_t* Out, std::uint32_t Capacity, std::uint32_t& Produced) override {
        inflate_state& s = *state_;
        s.next_out = Out;
        s.avail_out = Capacity;
        const std::uint32_t inputBefore = s.avail_in;
        const int rc = isal_inflate(&s);
        Produced = Capacity - s.avail_out;
        if (rc < 0 || rc == ISAL_NEED_DICT) return TResult::Damaged;
        if (s.block_state == ISAL_BLOCK_FINISH) return TResult::StreamEnd;
        if (Produced == 0 && s.avail_in == inputBefore) return TResult::Starved;
        return TResult::Progress;
    }
    std::uint32_t InputLeft() const override { return state_->avail_in; }

private:
    std::unique_ptr<inflate_state> state_;
};

}  // namespace

std::unique_ptr<TZAInflater> MakeIsalInflater() { return std::make_unique<TZAIsalInflater>(); }

}  // namespace folio
