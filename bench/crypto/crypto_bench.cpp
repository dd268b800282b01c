// Entry-cipher throughput in MB/s (bytes_per_second) and the time of one AES key setup.
//   bench_crypto --benchmark_filter=Aes
// "Table" and "AesNi" name the two Rijndael paths; AesNi rows are skipped without the instructions.
// shani:0 and shani:1 name the portable SHA-1 and SHA-NI; shani:1 rows are skipped without SHA-NI.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/AESCryptoTransform.h"
#include "crypto/Crc32.h"
#include "crypto/PkzipClassic.h"
#include "crypto/ZACipher.h"
#include "crypto/ZAPBKDF_2.h"
#include "crypto/ZAhmac.h"
#include "crypto/ZApb_kdf.h"
#include "crypto/ZAsha1.h"
#include "platform/Streams.h"

namespace {

using namespace folio;

constexpr std::size_t kBlock = 64 * 1024;  // the size of the pipeline's read blocks

std::vector<std::uint8_t> Data(std::size_t n) {
    std::vector<std::uint8_t> d(n);
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return d;
}

bool SelectPath(benchmark::State& state, bool hardware) {
    if (hardware && !TCipher_Rijndael::HardwareAvailable()) {
        state.SkipWithError("no AES-NI on this processor");
        return false;
    }
    TCipher_Rijndael::SetHardwareAllowed(hardware);
    return true;
}

// AES-CTR alone over 64 KiB blocks.
void AesCtr(benchmark::State& state, bool hardware) {
    if (!SelectPath(state, hardware)) return;
    const std::uint16_t keyBytes = static_cast<std::uint16_t>(state.range(0) / 8);
    std::vector<std::uint8_t> key(keyBytes, 0x42);
    TCipher_Rijndael cipher(&key, keyBytes);
    cipher.SetMode(TCipherMode::cmCTR);
    std::vector<std::uint8_t> data = Data(kBlock);
    for (auto _ : state) {
        cipher.DecodeBuffer(data.data(), data.data(), static_cast<std::int32_t>(data.size()));
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlock));
    TCipher_Rijndael::SetHardwareAllowed(true);
}

// What an AES entry costs per byte: HMAC-SHA1 over the ciphertext plus AES-CTR, through the transform.
void AesTransformDecrypt(benchmark::State& state, bool hardware) {
    if (!SelectPath(state, hardware)) return;
    TAESCryptoTransform t(static_cast<std::int32_t>(state.range(0)), 2, 8);
    t.Initialize(TCryptoTransformMode::Decryption);
    t.GenerateKey("SECRET");
    std::vector<std::uint8_t> data = Data(kBlock);
    for (auto _ : state) {
        t.DecryptBuffer(data.data(), 0, static_cast<std::int32_t>(data.size()), data.data(), 0);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlock));
    TCipher_Rijndael::SetHardwareAllowed(true);
}

void BM_AesCtr_Table(benchmark::State& s) { AesCtr(s, false); }
void BM_AesCtr_AesNi(benchmark::State& s) { AesCtr(s, true); }
void BM_AesCtrHmacSha1_Table(benchmark::State& s) { AesTransformDecrypt(s, false); }
void BM_AesCtrHmacSha1_AesNi(benchmark::State& s) { AesTransformDecrypt(s, true); }
BENCHMARK(BM_AesCtr_Table)->Arg(128)->Arg(256);
BENCHMARK(BM_AesCtr_AesNi)->Arg(128)->Arg(256);
BENCHMARK(BM_AesCtrHmacSha1_Table)->Arg(128)->Arg(192)->Arg(256);
BENCHMARK(BM_AesCtrHmacSha1_AesNi)->Arg(128)->Arg(192)->Arg(256);

// Selects the SHA-1 path for one benchmark: argument 0 the portable code, 1 SHA-NI (skipped
// without the instructions).
class UseSha1Path {
public:
    UseSha1Path(benchmark::State& state, std::int64_t hardware) {
        if (hardware && !Sha1HardwareAvailable()) state.SkipWithError("no SHA-NI on this processor");
        Sha1SetHardwareAllowed(hardware != 0);
    }
    ~UseSha1Path() { Sha1SetHardwareAllowed(true); }
};

void BM_HmacSha1(benchmark::State& state) {
    const UseSha1Path path(state, state.range(0));
    THMAC_Context c;
    HmacBegin(c, Sha1Descriptor(), "key", 3);
    std::vector<std::uint8_t> data = Data(kBlock);
    for (auto _ : state) HmacAppend(c, data.data(), static_cast<std::uint32_t>(data.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlock));
}
BENCHMARK(BM_HmacSha1)->ArgNames({"shani"})->Arg(0)->Arg(1);

// One PBKDF2 derivation as an AES entry needs it: 1000 iterations, 2K+2 bytes.
void BM_Pbkdf2AesKeySetup(benchmark::State& state) {
    const UseSha1Path path(state, state.range(1));
    const std::int32_t k = static_cast<std::int32_t>(state.range(0) / 8);
    const std::vector<std::uint8_t> salt(static_cast<std::size_t>(k / 2), 0x11);
    for (auto _ : state) {
        TPBKDF2 generator("SECRET", salt.data(), k / 2, 1000);
        benchmark::DoNotOptimize(generator.GetKeyBytes(2 * k + 2));
    }
}
BENCHMARK(BM_Pbkdf2AesKeySetup)
    ->ArgNames({"bits", "shani"})
    ->ArgsProduct({{128, 192, 256}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The same derivation one block after the other (a copy of the SHA-1 descriptor is not recognised
// by the four-lane path), for comparison.
void BM_Pbkdf2AesKeySetupOneBlockAtATime(benchmark::State& state) {
    const UseSha1Path path(state, state.range(1));
    const std::size_t k = static_cast<std::size_t>(state.range(0) / 8);
    const std::vector<std::uint8_t> salt(k / 2, 0x11);
    const THashDesc generic = *Sha1Descriptor();
    std::vector<std::uint8_t> out(2 * k + 2);
    for (auto _ : state) {
        Pbkdf2Derive(&generic, "SECRET", 6, salt.data(), salt.size(), 1000, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Pbkdf2AesKeySetupOneBlockAtATime)
    ->ArgNames({"bits", "shani"})
    ->ArgsProduct({{128, 192, 256}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The whole reading-road key work of one AES-256 entry: GenerateKey, start block, password check.
void BM_AesEntryPasswordCheck(benchmark::State& state) {
    std::vector<std::uint8_t> start(18, 0x22);
    TMemoryStream stream;
    stream.WriteBuffer(start.data(), 18);
    for (auto _ : state) {
        TAESCryptoTransform t(256, 2, 8);
        t.Initialize(TCryptoTransformMode::Decryption);
        t.GenerateKey("SECRET");
        stream.SetPosition(0);
        t.LoadFileStorageStartBlock(stream, 0);
        benchmark::DoNotOptimize(t.CheckPassword("SECRET"));
    }
}
BENCHMARK(BM_AesEntryPasswordCheck)->Unit(benchmark::kMicrosecond);

void BM_PkzipDecrypt(benchmark::State& state) {
    TZAPkzipClassicKeys keys;
    PkzipInitKeys("t4Rq8vNz2Lw6", keys);
    std::vector<std::uint8_t> data = Data(kBlock);
    for (auto _ : state) {
        PkzipDecryptBuffer(data.data(), static_cast<std::int32_t>(data.size()), keys);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlock));
}
BENCHMARK(BM_PkzipDecrypt);

// Several entries side by side (PkzipDecryptBuffers): lanes:N streams of kib:K KiB each; the
// rate counts the bytes of all streams, so it compares with BM_PkzipDecrypt directly (lanes:1 is
// the same loop through the multi-stream call). 4 MiB streams no longer fit the caches, as the
// entries that extraction reads ahead.
void BM_PkzipDecryptLanes(benchmark::State& state) {
    const auto lanes = static_cast<std::size_t>(state.range(0));
    const auto bytes = static_cast<std::size_t>(state.range(1)) * 1024;
    std::vector<TZAPkzipClassicKeys> keys(lanes);
    std::vector<std::vector<std::uint8_t>> data(lanes, Data(bytes));
    std::vector<TZAPkzipStream> streams(lanes);
    for (std::size_t k = 0; k < lanes; ++k) {
        PkzipInitKeys("t4Rq8vNz2Lw6" + std::to_string(k), keys[k]);
        streams[k] = {data[k].data(), static_cast<std::int64_t>(bytes), &keys[k]};
    }
    for (auto _ : state) {
        PkzipDecryptBuffers(streams);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lanes * bytes));
}
BENCHMARK(BM_PkzipDecryptLanes)->ArgNames({"lanes", "kib"})->ArgsProduct({{1, 2, 3, 4, 8}, {64, 4096}});

void BM_Crc32(benchmark::State& state) {
    std::vector<std::uint8_t> data = Data(kBlock);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (auto _ : state) {
        crc = Crc32Update(crc, data.data(), data.size());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlock));
}
BENCHMARK(BM_Crc32);

}  // namespace

BENCHMARK_MAIN();
