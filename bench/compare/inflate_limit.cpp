// The in-memory limit of extraction: every entry's compressed stream of a ZIP archive is read into
// memory first; then only the work no reader can avoid is timed: traditional PKWARE decryption
// (when a password is given), raw inflate (or a copy for stored entries) and CRC-32 of the output,
// checked against the directory. Prints seconds (median of the runs) and uncompressed bytes.
// Usage: bench_inflate_limit ARCHIVE [PASSWORD] [RUNS]
// The archive is parsed here with the least code that reads the benchmark's corpus (no zip64, no
// AES): it is a measuring stick, not a reader.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/PkzipClassic.h"

namespace {

struct TStreamInMemory {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t time = 0;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> data;  // the compressed stream, encryption header included
};

std::uint32_t U16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) { return U16(p) | (U16(p + 2) << 16); }

std::vector<TStreamInMemory> LoadStreams(const std::vector<std::uint8_t>& file) {
    // The end record is the last "PK\5\6" within the final 64 KiB + 22 bytes.
    if (file.size() < 22) throw std::runtime_error("too short for a ZIP archive");
    const std::size_t lowest = file.size() > 65557 ? file.size() - 65557 : 0;
    std::size_t end = file.size() - 22;
    while (U32(&file[end]) != 0x06054B50) {
        if (end == lowest) throw std::runtime_error("no end record");
        --end;
    }
    const std::uint32_t count = U16(&file[end + 10]);
    std::size_t p = U32(&file[end + 16]);
    std::vector<TStreamInMemory> streams;
    for (std::uint32_t n = 0; n < count; ++n) {
        if (p + 46 > file.size()) throw std::runtime_error("central directory beyond the file");
        const std::uint8_t* c = &file[p];
        if (U32(c) != 0x02014B50) throw std::runtime_error("bad central record");
        TStreamInMemory s;
        s.flags = static_cast<std::uint16_t>(U16(c + 8));
        s.method = static_cast<std::uint16_t>(U16(c + 10));
        s.time = static_cast<std::uint16_t>(U16(c + 12));
        s.crc = U32(c + 16);
        const std::uint32_t packed = U32(c + 20);
        s.size = U32(c + 24);
        const std::size_t local = U32(c + 42);
        if (local + 30 > file.size()) throw std::runtime_error("local header beyond the file");
        const std::uint8_t* l = &file[local];
        // Time for the check byte comes from the local header, as readers take it.
        s.time = static_cast<std::uint16_t>(U16(l + 10));
        const std::size_t data = local + 30 + U16(l + 26) + U16(l + 28);
        if (data + packed > file.size()) throw std::runtime_error("entry beyond the file");
        s.data.assign(file.begin() + static_cast<std::ptrdiff_t>(data), file.begin() + static_cast<std::ptrdiff_t>(data + packed));
        if (s.size > 0 || packed > 0) streams.push_back(std::move(s));
        p += 46 + U16(c + 28) + U16(c + 30) + U16(c + 32);
    }
    return streams;
}

// Decodes every stream once; returns the uncompressed bytes. Throws on a check failure.
std::uint64_t DecodeAll(std::vector<TStreamInMemory>& streams, const std::string& password,
                        std::vector<std::uint8_t>& work, std::vector<std::uint8_t>& out) {
    std::uint64_t total = 0;
    for (auto& s : streams) {
        const std::uint8_t* in = s.data.data();
        std::size_t inSize = s.data.size();
        if (s.flags & 1) {
            work.assign(s.data.begin(), s.data.end());
            folio::TZAPkzipClassicKeys keys;
            folio::PkzipDecryptHeader(password, keys, work.data());
            folio::PkzipDecryptBuffer(work.data() + 12, static_cast<std::int32_t>(work.size() - 12), keys);
            in = work.data() + 12;
            inSize = work.size() - 12;
        }
        if (out.size() < s.size) out.resize(s.size);
        if (s.method == 0) {
            std::memcpy(out.data(), in, inSize);
        } else if (s.method == 8) {
            z_stream z{};
            inflateInit2(&z, -MAX_WBITS);
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = static_cast<uInt>(inSize);
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(s.size);
            const int rc = inflate(&z, Z_FINISH);
            inflateEnd(&z);
            if (rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && z.avail_out == 0)) throw std::runtime_error("inflate failed");
        } else {
            throw std::runtime_error("method " + std::to_string(s.method) + " is not measured");
        }
        if (crc32(0, out.data(), s.size) != s.crc) throw std::runtime_error("CRC-32 mismatch");
        total += s.size;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_inflate_limit ARCHIVE [PASSWORD] [RUNS]\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto streams = LoadStreams(file);
        const std::string password = argc > 2 ? argv[2] : "";
        const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
        std::vector<std::uint8_t> work, out;
        std::uint64_t bytes = DecodeAll(streams, password, work, out);  // warm-up, and the check
        std::vector<double> seconds;
        for (int r = 0; r < runs; ++r) {
            const auto start = std::chrono::steady_clock::now();
            bytes = DecodeAll(streams, password, work, out);
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(seconds.begin(), seconds.end());
        std::printf("{\"seconds\": %.6f, \"bytes\": %llu, \"entries\": %zu}\n", seconds[seconds.size() / 2],
                    static_cast<unsigned long long>(bytes), streams.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_inflate_limit: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
