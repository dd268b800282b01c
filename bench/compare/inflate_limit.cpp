// The in-memory limit of extraction: every entry's compressed stream of a ZIP archive is read into
// memory first; then only the work no reader can avoid is timed: traditional PKWARE decryption
// (when a password is given; four entries side by side, as the reader does for the small entries
// of a batch), raw inflate (or a copy for stored entries) and CRC-32 of the output (crypto/'s, the
// reader's own), checked against the directory. Prints seconds (median of the runs)
// with zlib's inflate and, in a build with ISA-L, with isal_inflate ("isal_seconds"), and the
// uncompressed bytes.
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

#include "crypto/Crc32.h"
#include "crypto/PkzipClassic.h"

#if FOLIO_BENCH_ISAL
#include <isa-l/igzip_lib.h>
#endif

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
        s.data.assign(file.begin() + static_cast<std::ptrdiff_t>(data),
                      file.begin() + static_cast<std::ptrdiff_t>(data + packed));
        if (s.size > 0 || packed > 0) streams.push_back(std::move(s));
        p += 46 + U16(c + 28) + U16(c + 30) + U16(c + 32);
    }
    return streams;
}

enum class TInflater { Zlib, Isal };

// Inflates one whole raw deflate stream into out (size bytes); false when it is not a whole stream.
bool InflateZlib(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::uint32_t size) {
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(inSize);
    z.next_out = out;
    z.avail_out = size;
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END || (rc == Z_BUF_ERROR && z.avail_out == 0);
}

#if FOLIO_BENCH_ISAL
// As the reader runs it: crc_flag ISAL_DEFLATE, so ISA-L computes no checksum of its own.
bool InflateIsal(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::uint32_t size) {
    static inflate_state state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_DEFLATE;
    state.next_in = const_cast<std::uint8_t*>(in);
    state.avail_in = static_cast<std::uint32_t>(inSize);
    state.next_out = out;
    state.avail_out = size;
    return isal_inflate(&state) == ISAL_DECOMP_OK && state.avail_out == 0;
}
#endif

// Entries decrypted together: PkzipDecryptBuffers keeps four lanes busy over them.
constexpr std::size_t kDecryptGroup = 64;

// Copies the encrypted streams of streams[first, last) into work and decrypts them side by side,
// the longest first; a stream without encryption is left alone.
void DecryptGroup(std::vector<TStreamInMemory>& streams, std::size_t first, std::size_t last,
                  const std::string& password, std::vector<std::vector<std::uint8_t>>& work) {
    std::vector<folio::TZAPkzipClassicKeys> keys(last - first);
    std::vector<folio::TZAPkzipStream> lanes;
    for (std::size_t i = first; i < last; ++i) {
        const TStreamInMemory& s = streams[i];
        if (!(s.flags & 1)) continue;
        std::vector<std::uint8_t>& w = work[i - first];
        w.assign(s.data.begin(), s.data.end());
        folio::PkzipDecryptHeader(password, keys[i - first], w.data());
        lanes.push_back({w.data() + 12, static_cast<std::int64_t>(w.size()) - 12, &keys[i - first]});
    }
    std::sort(lanes.begin(), lanes.end(), [](const auto& a, const auto& b) { return a.Count > b.Count; });
    folio::PkzipDecryptBuffers(lanes);
}

// Decodes every stream once; returns the uncompressed bytes. Throws on a check failure.
std::uint64_t DecodeAll(std::vector<TStreamInMemory>& streams, const std::string& password, TInflater inflater,
                        std::vector<std::vector<std::uint8_t>>& work, std::vector<std::uint8_t>& out) {
    std::uint64_t total = 0;
    work.resize(kDecryptGroup);
    for (std::size_t first = 0; first < streams.size(); first += kDecryptGroup) {
        const std::size_t last = std::min(first + kDecryptGroup, streams.size());
        DecryptGroup(streams, first, last, password, work);
        for (std::size_t i = first; i < last; ++i) {
            const TStreamInMemory& s = streams[i];
            const bool encrypted = (s.flags & 1) != 0;
            const std::uint8_t* in = encrypted ? work[i - first].data() + 12 : s.data.data();
            const std::size_t inSize = encrypted ? work[i - first].size() - 12 : s.data.size();
            if (out.size() < s.size) out.resize(s.size);
            if (s.method == 0) {
                std::memcpy(out.data(), in, inSize);
            } else if (s.method == 8) {
#if FOLIO_BENCH_ISAL
                const bool whole = inflater == TInflater::Isal ? InflateIsal(in, inSize, out.data(), s.size)
                                                               : InflateZlib(in, inSize, out.data(), s.size);
#else
                const bool whole = InflateZlib(in, inSize, out.data(), s.size);
#endif
                if (!whole) throw std::runtime_error("inflate failed");
            } else {
                throw std::runtime_error("method " + std::to_string(s.method) + " is not measured");
            }
            if (folio::Crc32(out.data(), s.size) != s.crc) throw std::runtime_error("CRC-32 mismatch");
            total += s.size;
        }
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
        std::vector<std::vector<std::uint8_t>> work;
        std::vector<std::uint8_t> out;
        std::uint64_t bytes = 0;
        // The median time of the runs with one inflater, after a warm-up run that checks every entry.
        auto median = [&](TInflater inflater) {
            bytes = DecodeAll(streams, password, inflater, work, out);
            std::vector<double> seconds;
            for (int r = 0; r < runs; ++r) {
                const auto start = std::chrono::steady_clock::now();
                bytes = DecodeAll(streams, password, inflater, work, out);
                seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            std::sort(seconds.begin(), seconds.end());
            return seconds[seconds.size() / 2];
        };
        const double zlibSeconds = median(TInflater::Zlib);
#if FOLIO_BENCH_ISAL
        std::printf("{\"seconds\": %.6f, \"isal_seconds\": %.6f, ", zlibSeconds, median(TInflater::Isal));
#else
        std::printf("{\"seconds\": %.6f, ", zlibSeconds);
#endif
        std::printf("\"bytes\": %llu, \"entries\": %zu}\n", static_cast<unsigned long long>(bytes), streams.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_inflate_limit: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
