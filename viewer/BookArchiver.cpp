// The viewer's archiver and the test of the book file's end.
#include "viewer/BookArchiver.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Paths.h"
#include "platform/Streams.h"

namespace folio {

std::optional<TBookDamage> TBookArchiver::TakeDamage() {
    std::optional<TBookDamage> damage = std::move(damage_);
    damage_.reset();
    return damage;
}

bool IsBookDamage(std::int32_t NativeError, TZAErrorDetail Detail) {
    return NativeError == neBadItem || Detail != TZAErrorDetail::None;
}

void TBookArchiver::DoProcessFileFailure(const String& FileName, TZAProcessOperation Operation,
                                         std::int32_t NativeError, std::int32_t ErrorCode, const String& ErrorMessage,
                                         TZAAction& Action) {
    if (!IsBookDamage(NativeError, FailureDetail())) {
        TZipArchiver::DoProcessFileFailure(FileName, Operation, NativeError, ErrorCode, ErrorMessage, Action);
        return;
    }
    if (!damage_) damage_ = TBookDamage{ToSlashes(FileName), FailureDetail()};
    Action = fxaIgnore;
}

namespace {

constexpr std::int64_t kEndSearch = 65535 + 22;
constexpr std::int64_t kChunk = 1 << 20;

// The local header of config.ini, as every book begins: signature, then at offset 26 a name
// length of 10 and an extra length, then the name at offset 30.
bool IsFirstEntryHeader(const unsigned char* at, std::size_t left) {
    if (left < 40 || std::memcmp(at, "PK\x03\x04", 4) != 0) return false;
    if (at[26] != 10 || at[27] != 0) return false;
    return std::memcmp(at + 30, "config.ini", 10) == 0;
}

bool HasFirstEntry(TFileStream& file, std::int64_t size) {
    std::vector<unsigned char> buffer(static_cast<std::size_t>(kChunk + 64));
    for (std::int64_t at = 0; at < size; at += kChunk) {
        file.SetPosition(at);
        const std::int64_t got = file.Read(buffer.data(), std::min<std::int64_t>(kChunk + 64, size - at));
        if (got <= 0) return false;
        const std::size_t n = static_cast<std::size_t>(got);
        for (std::size_t i = 0; i + 4 <= n && i < static_cast<std::size_t>(kChunk); ++i)
            if (buffer[i] == 'P' && IsFirstEntryHeader(buffer.data() + i, n - i)) return true;
    }
    return false;
}

// An end record that ends the file: its comment (a book's signature lives there) reaches exactly
// to the file's last byte. One whose comment runs past the end was cut short with it.
bool HasEndRecord(TFileStream& file, std::int64_t size) {
    const std::int64_t from = std::max<std::int64_t>(0, size - kEndSearch);
    std::vector<unsigned char> tail(static_cast<std::size_t>(size - from));
    file.SetPosition(from);
    if (file.Read(tail.data(), static_cast<std::int64_t>(tail.size())) != static_cast<std::int64_t>(tail.size()))
        return false;
    for (std::size_t at = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; at-- > 0;) {
        if (std::memcmp(tail.data() + at, "PK\x05\x06", 4) != 0) continue;
        const std::size_t comment = tail[at + 20] | static_cast<std::size_t>(tail[at + 21]) << 8;
        if (at + 22 + comment == tail.size()) return true;
    }
    return false;
}

}  // namespace

TBookFileEnd InspectBookFile(const String& path) {
    try {
        TFileStream file(path, fmOpenRead | fmShareDenyNone);
        const std::int64_t size = file.Size();
        if (HasEndRecord(file, size)) return TBookFileEnd::Whole;
        return HasFirstEntry(file, size) ? TBookFileEnd::EndMissing : TBookFileEnd::NoBook;
    } catch (const Exception&) {
        return TBookFileEnd::NoBook;
    }
}

}  // namespace folio
