// Helpers of the crypto tests beside the shared ones (tests/support): a minimal reader of one entry
// of a ZIP file (just enough to reach its raw data), zlib raw inflate, hex conversion, and running a
// check on both SHA-1 paths.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/ZAsha1.h"
#include "tests/support/TestSupport.h"

namespace folio::testing {

inline std::uint16_t Le16(const Bytes& b, std::size_t at) {
    if (at + 2 > b.size()) throw std::runtime_error("ZIP field beyond the end");
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return Le16(b, at) | (static_cast<std::uint32_t>(Le16(b, at + 2)) << 16);
}

// The first entry of a small ZIP file (no zip64, no archive comment): the fields of its local
// header, the sizes and CRC-32 of its central record, and where its data starts.
struct FirstEntry {
    std::uint16_t localFlags = 0;
    std::uint16_t localMethod = 0;
    std::uint16_t localTime = 0;
    std::uint32_t localCrc32 = 0;
    Bytes localExtra;
    std::uint16_t centralFlags = 0;
    std::uint32_t centralCrc32 = 0;
    std::uint32_t compSize = 0;
    std::uint32_t uncompSize = 0;
    std::size_t dataOffset = 0;
};

inline FirstEntry ReadFirstEntry(const Bytes& zip) {
    if (zip.size() < 22 || Le32(zip, zip.size() - 22) != 0x06054B50u)
        throw std::runtime_error("no end record at the end of the file");
    const std::size_t cd = Le32(zip, zip.size() - 22 + 16);
    if (Le32(zip, cd) != 0x02014B50u) throw std::runtime_error("no central record");
    FirstEntry e;
    e.centralFlags = Le16(zip, cd + 8);
    e.centralCrc32 = Le32(zip, cd + 16);
    e.compSize = Le32(zip, cd + 20);
    e.uncompSize = Le32(zip, cd + 24);
    const std::size_t lh = Le32(zip, cd + 42);
    if (Le32(zip, lh) != 0x04034B50u) throw std::runtime_error("no local header");
    e.localFlags = Le16(zip, lh + 6);
    e.localMethod = Le16(zip, lh + 8);
    e.localTime = Le16(zip, lh + 10);
    e.localCrc32 = Le32(zip, lh + 14);
    const std::size_t nameLength = Le16(zip, lh + 26);
    const std::size_t extraLength = Le16(zip, lh + 28);
    const std::size_t extraAt = lh + 30 + nameLength;
    e.dataOffset = extraAt + extraLength;
    if (e.dataOffset + e.compSize > zip.size()) throw std::runtime_error("entry data beyond the end");
    e.localExtra.assign(zip.begin() + static_cast<std::ptrdiff_t>(extraAt),
                        zip.begin() + static_cast<std::ptrdiff_t>(e.dataOffset));
    return e;
}

inline Bytes Slice(const Bytes& b, std::size_t at, std::size_t count) {
    if (at + count > b.size()) throw std::runtime_error("slice beyond the end");
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + count));
}

// Raw deflate (no zlib header) to bytes; throws when the stream is not complete and valid.
inline Bytes RawInflate(const Bytes& deflated) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2");
    Bytes out;
    std::uint8_t chunk[16384];
    z.next_in = const_cast<Bytef*>(deflated.data());
    z.avail_in = static_cast<uInt>(deflated.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate stream damaged");
    return out;
}

inline Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string ToHex(const std::uint8_t* data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

// Runs check on the portable SHA-1, then on SHA-NI where the processor has it: every known answer
// holds on both.
template <class Check>
inline void OnEverySha1Path(Check check) {
    struct Restore {
        ~Restore() { Sha1SetHardwareAllowed(true); }
    } restore;
    for (bool hardware : {false, true}) {
        if (hardware && !Sha1HardwareAvailable()) continue;
        SCOPED_TRACE(hardware ? "on SHA-NI" : "on portable SHA-1");
        Sha1SetHardwareAllowed(hardware);
        check();
    }
}

}  // namespace folio::testing
