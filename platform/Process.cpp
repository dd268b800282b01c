// The part of the process module that is the same on every system: the framing of messages on a
// channel (a 4-byte length, then the bytes). The pipes and the workers are the system parts'.
#include "platform/Process.h"

#include <cstdint>
#include <cstring>

#include "platform/ProcessSystem.h"

namespace folio {

namespace {

// Writes all of data to fd; false when the other end is gone.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const long long n = detail::WriteSome(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int detail::RunWorkerMain(TWorkerMain main, TMessageChannel& channel, const std::string& handover) {
    try {
        return main(channel, handover);
    } catch (...) {
        return kStatusUncaught;
    }
}

std::size_t TMessageChannel::PendingLength() const {
    std::uint32_t length = 0;
    std::memcpy(&length, buffered_.data(), sizeof length);
    return length;
}

bool TMessageChannel::Send(const std::string& message) {
    const auto length = static_cast<std::uint32_t>(message.size());
    std::string frame(reinterpret_cast<const char*>(&length), sizeof length);
    frame += message;
    return WriteAll(writeFd_, frame.data(), frame.size());
}

bool TMessageChannel::Receive(std::string& message) {
    for (;;) {
        // Reads do not follow message borders. "abc" takes 7 bytes, and bytes beyond them stay for
        // the next call.
        if (buffered_.size() >= 4 && buffered_.size() >= 4 + PendingLength()) {
            const std::size_t length = PendingLength();
            message.assign(buffered_, 4, length);
            buffered_.erase(0, 4 + length);
            return true;
        }
        if (closed_ || !Fill(true)) {
            closed_ = true;
            return false;
        }
    }
}

}  // namespace folio
