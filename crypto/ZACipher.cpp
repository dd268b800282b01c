/*
 * Codes byte buffers with a block cipher in one of nine chaining modes, while the block function
 * itself comes from a derived class. Coding raises until flag bit 1 is set, which FinishKeySetup
 * does at the end of key setup. EncodeBuffer and DecodeBuffer meet in CodeInMode, which copies the
 * data to its destination and codes it there with the routine for FMode. Counter mode keeps its
 * state in the nonce, the keystream block and the position; the other modes chain through
 * FFeedback with FBuffer as scratch, and Done rewinds only that register.
 */
#include "crypto/ZACipher.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "crypto/Wipe.h"

namespace folio {
namespace {

// Largest block of any cipher class here; scratch blocks on the stack have this size.
constexpr std::size_t kMaxBlock = 32;
// Keystream bytes produced per batch in counter mode.
constexpr std::size_t kCtrBatchBytes = 128;

// The memcpy calls let dst and src have any alignment. For n = 20 the first loop covers 16 bytes
// and the second the last 4.
void XorInto(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, dst + i, 8);
        std::memcpy(&b, src + i, 8);
        a ^= b;
        std::memcpy(dst + i, &a, 8);
    }
    for (; i < n; ++i) dst[i] ^= src[i];
}

}  // namespace

TCipher::TCipher(TCipherSizes sizes)
    : FKeySize(sizes.KeySize), FBufSize(sizes.BufSize), FUserSize(sizes.UserSize),
      FBuffer(static_cast<std::size_t>(sizes.BufSize)), FVector(static_cast<std::size_t>(sizes.BufSize)),
      FFeedback(static_cast<std::size_t>(sizes.BufSize)), FUser(static_cast<std::size_t>(sizes.UserSize)),
      ctrMode_EncryptionBlock(static_cast<std::size_t>(sizes.BufSize)),
      ctrMode_Nonce(static_cast<std::size_t>(sizes.BufSize)) {
    // Zero sizes pass, as the generic class needs. The upper limit matters because AdvanceMac
    // copies up to BufSize bytes into a stack array of kMaxBlock.
    if (sizes.BufSize < 0 || static_cast<std::size_t>(sizes.BufSize) > kMaxBlock || sizes.KeySize < 0 ||
        sizes.UserSize < 0)
        throw EArgumentError(u"Unsupported cipher sizes");
    TCipher::Protect();
    // Marks the keystream block as used up, so the first byte coded in cmCTR makes a fresh one.
    ctrMode_Position = FBufSize;
}

// Virtual calls made here still resolve to TCipher: Init does nothing, and a key of sufficient
// length ends in the exception of CheckInitialized.
TCipher::TCipher(std::vector<std::uint8_t>* key, std::uint16_t keyLength) : TCipher(GetSizes()) {
    if (key) InitKey(*key, keyLength);
}

TCipher::~TCipher() {
    TCipher::Protect();
    // Protect leaves the current keystream block alone, so it is wiped here.
    SecureWipe(ctrMode_EncryptionBlock);
}

void TCipher::GetTestVector() { throw Exception(u"Not implemented 14"); }

void TCipher::InitKey(std::vector<std::uint8_t>& key, std::uint16_t keyLength, const std::uint8_t* iVector) {
    if (key.size() < keyLength) throw EArgumentError(u"Key buffer shorter than the key length");
    Init(key.data(), std::min<std::int32_t>(FKeySize, keyLength), iVector);
    std::vector<std::uint8_t> coded(keyLength);
    EncodeBuffer(key.data(), coded.data(), keyLength);
    // Wiped only after the coding has succeeded; if Init or EncodeBuffer raises, the caller's key
    // is still intact.
    SecureWipe(key);
    key = std::move(coded);
    // Coding the key moved the feedback register, so it is taken back before real data comes. Done
    // does not rewind the counter; keying before the switch to cmCTR keeps the counter at its
    // start.
    Done();
    SetFlagBit(kCipherFlagKeySet, true);
}

void TCipher::Init(const std::uint8_t*, std::int32_t, const std::uint8_t*) {}

void TCipher::Done() {
    // Equal registers mean there is nothing to rewind. Otherwise the last register value stays in
    // FBuffer until that is next written.
    if (FVector != FFeedback) {
        FBuffer = FFeedback;
        FFeedback = FVector;
    }
}

void TCipher::Protect() {
    SetFlagBit(kCipherFlagKeySet, false);
    SetFlagBit(kCipherFlagInitialized, false);
    SecureWipe(FVector);
    SecureWipe(FFeedback);
    SecureWipe(FBuffer);
    SecureWipe(FUser);
    // Must follow the wipe. The 0xFF pattern is what FinishKeySetup encrypts if it runs next
    // without an iVector.
    std::fill(FVector.begin(), FVector.end(), 0xFF);
    std::fill(FFeedback.begin(), FFeedback.end(), 0xFF);
    SecureWipe(ctrMode_Nonce);
}

void TCipher::SetFlagBit(int index, bool value) {
    if (value) FFlags |= (1 << index);
    else FFlags &= ~(1 << index);
}

// Call this once the round keys are in place, because without iVector the initial vector comes
// from EncodeBlock.
void TCipher::FinishKeySetup(const std::uint8_t* iVector) {
    if (iVector) std::memcpy(FVector.data(), iVector, FVector.size());
    else EncodeBlock(FVector.data());
    FFeedback = FVector;
    SetFlagBit(kCipherFlagInitialized, true);
}

void TCipher::EncodeBlock(std::uint8_t*) {}
void TCipher::DecodeBlock(std::uint8_t*) {}

void TCipher::EncodeBlocks(std::uint8_t* blocks, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) EncodeBlock(blocks + i * static_cast<std::size_t>(FBufSize));
}

// The size test also keeps a zero block size from the mode routines, where it would divide by zero
// or loop forever.
void TCipher::CheckInitialized() const {
    if (!(FFlags & (1 << kCipherFlagInitialized)) || FBufSize <= 0)
        throw ECipherException(Format(u"%s is not initialized call Init() or InitKey() before.", {ClassName()}),
                               kCipherNotInitialized);
}

void TCipher::EncodeBuffer(const void* source, void* dest, std::int32_t dataSize) {
    CodeInMode(source, dest, dataSize, true);
}

void TCipher::DecodeBuffer(const void* source, void* dest, std::int32_t dataSize) {
    CodeInMode(source, dest, dataSize, false);
}

void TCipher::CodeInMode(const void* source, void* dest, std::int32_t dataSize, bool encode) {
    // Comes before the size test, so even an empty call raises on an uninitialised cipher.
    CheckInitialized();
    if (dataSize <= 0) return;
    const std::size_t n = static_cast<std::size_t>(dataSize);
    auto* d = static_cast<std::uint8_t*>(dest);
    if (source != dest) std::memmove(d, source, n);
    // cmCTR and cmOFB take no direction: their keystream does not depend on the data, so the same
    // XOR encodes and decodes.
    switch (FMode) {
        case TCipherMode::cmCTR: CodeCtr(d, n); break;
        case TCipherMode::cmCTS: encode ? EncodeCts(d, n) : DecodeCts(d, n); break;
        case TCipherMode::cmCBC: CodeCbc(d, n, encode); break;
        case TCipherMode::cmCFB: CodeCfb8(d, n, encode); break;
        case TCipherMode::cmOFB: CodeOfb8(d, n); break;
        case TCipherMode::cmECB: CodeEcb(d, n, encode); break;
        case TCipherMode::cmCTSMAC:
        case TCipherMode::cmCBCMAC:
        case TCipherMode::cmCFBMAC: AdvanceMac(d, n); break;
    }
}

void TCipher::IncrementCounter(std::uint8_t* nonce, std::size_t size) {
    // Bytes 0 .. 7 count as one little-endian integer; a carry out of byte 7 is lost and bytes
    // 8 .. 15 are never touched.
    const std::size_t counterBytes = std::min<std::size_t>(8, size);
    // Moves to the next byte only when one wraps to zero: FF FF 00 becomes 00 00 01.
    for (std::size_t i = 0; i < counterBytes && ++nonce[i] == 0; ++i) {}
}

void TCipher::NextCounterBlock(std::uint8_t* block) {
    IncrementCounter(ctrMode_Nonce.data(), ctrMode_Nonce.size());
    std::memcpy(block, ctrMode_Nonce.data(), ctrMode_Nonce.size());
}

// With 16-byte blocks a batch holds 8, so 20 blocks run as 8, 8 and 4. The nonce is left at the
// last counter used, ready for the next increment.
void TCipher::CtrXorBlocks(std::uint8_t* nonce, std::uint8_t* data, std::size_t blocks, std::uint8_t* keystream) {
    const std::size_t blockSize = static_cast<std::size_t>(FBufSize);
    std::uint8_t batch[kCtrBatchBytes];
    const std::size_t perBatch = kCtrBatchBytes / blockSize;
    while (blocks > 0) {
        const std::size_t k = std::min(perBatch, blocks);
        for (std::size_t j = 0; j < k; ++j) {
            IncrementCounter(nonce, blockSize);
            std::memcpy(batch + j * blockSize, nonce, blockSize);
        }
        EncodeBlocks(batch, k);
        XorInto(data, batch, k * blockSize);
        data += k * blockSize;
        blocks -= k;
        if (blocks == 0) std::memcpy(keystream, batch + (k - 1) * blockSize, blockSize);
    }
    SecureWipe(batch, sizeof batch);
}

// Position counts the used bytes of the keystream block. With 16-byte blocks and a used-up block,
// 40 bytes take two whole blocks, then 8 bytes of a third; the next call starts at position 8.
void TCipher::CodeCtr(std::uint8_t* d, std::size_t n) {
    const std::size_t blockSize = static_cast<std::size_t>(FBufSize);
    std::size_t i = 0;
    while (i < n) {
        if (static_cast<std::size_t>(ctrMode_Position) >= blockSize) {
            const std::size_t fullBlocks = (n - i) / blockSize;
            if (fullBlocks > 0) {
                // Whole keystream blocks at once; the last one stays as the current (used-up)
                // block, exactly as if it had been produced byte by byte.
                CtrXorBlocks(ctrMode_Nonce.data(), d + i, fullBlocks, ctrMode_EncryptionBlock.data());
                i += fullBlocks * blockSize;
                // Position still equals the block size here, and testing i again avoids spending a
                // counter value when the data ends on a block boundary.
                continue;
            }
            NextCounterBlock(ctrMode_EncryptionBlock.data());
            EncodeBlock(ctrMode_EncryptionBlock.data());
            ctrMode_Position = 0;
        }
        const std::size_t take = std::min(n - i, blockSize - static_cast<std::size_t>(ctrMode_Position));
        XorInto(d + i, ctrMode_EncryptionBlock.data() + ctrMode_Position, take);
        i += take;
        ctrMode_Position += static_cast<std::int32_t>(take);
    }
}

// Serves both directions, since the register absorbs keystream and not data. A partial block in
// mid-stream alters what follows: with 16-byte blocks, pieces of 20 and 12 bytes differ from one
// of 32, so both sides must cut alike.
void TCipher::CodeTail(std::uint8_t* data, std::size_t n) {
    // A final partial block: XOR with the encrypted feedback register, which then absorbs it.
    FBuffer = FFeedback;
    EncodeBlock(FBuffer.data());
    XorInto(data, FBuffer.data(), n);
    XorInto(FFeedback.data(), FBuffer.data(), FFeedback.size());
}

// Each block is XORed with the register and encrypted, and the result is XORed into the register,
// which so accumulates the ciphertext blocks; CodeCbc keeps just the latest.
void TCipher::EncodeCts(std::uint8_t* d, std::size_t n) {
    const std::size_t bs = static_cast<std::size_t>(FBufSize);
    std::size_t off = 0;
    for (; off + bs <= n; off += bs) {
        std::uint8_t* p = d + off;
        for (std::size_t k = 0; k < bs; ++k) FBuffer[k] = p[k] ^ FFeedback[k];
        EncodeBlock(FBuffer.data());
        for (std::size_t k = 0; k < bs; ++k) {
            p[k] = FBuffer[k];
            FFeedback[k] ^= FBuffer[k];
        }
    }
    if (off < n) CodeTail(d + off, n - off);
}

void TCipher::DecodeCts(std::uint8_t* d, std::size_t n) {
    const std::size_t bs = static_cast<std::size_t>(FBufSize);
    std::size_t off = 0;
    for (; off + bs <= n; off += bs) {
        std::uint8_t* p = d + off;
        std::memcpy(FBuffer.data(), p, bs);
        DecodeBlock(FBuffer.data());
        for (std::size_t k = 0; k < bs; ++k) {
            // Saves the ciphertext byte, which the register still needs after p[k] is overwritten.
            const std::uint8_t y = p[k];
            p[k] = FBuffer[k] ^ FFeedback[k];
            FFeedback[k] ^= y;
        }
    }
    if (off < n) CodeTail(d + off, n - off);
}

void TCipher::CodeCbc(std::uint8_t* d, std::size_t n, bool encode) {
    const std::size_t bs = static_cast<std::size_t>(FBufSize);
    std::size_t off = 0;
    for (; off + bs <= n; off += bs) {
        std::uint8_t* p = d + off;
        if (encode) {
            for (std::size_t k = 0; k < bs; ++k) FBuffer[k] = p[k] ^ FFeedback[k];
            EncodeBlock(FBuffer.data());
            std::memcpy(p, FBuffer.data(), bs);
            std::memcpy(FFeedback.data(), FBuffer.data(), bs);
        } else {
            std::memcpy(FBuffer.data(), p, bs);
            DecodeBlock(FBuffer.data());
            for (std::size_t k = 0; k < bs; ++k) {
                const std::uint8_t y = p[k];
                p[k] = FBuffer[k] ^ FFeedback[k];
                FFeedback[k] = y;
            }
        }
    }
    if (off < n) CodeTail(d + off, n - off);
}

// Drops the oldest byte and appends in: 1 2 3 4 with 5 becomes 2 3 4 5.
void TCipher::ShiftFeedback(std::uint8_t in) {
    std::memmove(FFeedback.data(), FFeedback.data() + 1, FFeedback.size() - 1);
    FFeedback.back() = in;
}

void TCipher::CodeCfb8(std::uint8_t* d, std::size_t n, bool encode) {
    for (std::size_t i = 0; i < n; ++i) {
        FBuffer = FFeedback;
        EncodeBlock(FBuffer.data());
        const std::uint8_t in = d[i];
        d[i] = static_cast<std::uint8_t>(in ^ FBuffer[0]);
        // The register takes the ciphertext byte in both directions: the result when encoding, the
        // input when decoding.
        ShiftFeedback(encode ? d[i] : in);
    }
}

void TCipher::CodeOfb8(std::uint8_t* d, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        FBuffer = FFeedback;
        EncodeBlock(FBuffer.data());
        d[i] ^= FBuffer[0];
        ShiftFeedback(FBuffer[0]);
    }
}

void TCipher::CodeEcb(std::uint8_t* d, std::size_t n, bool encode) {
    const std::size_t bs = static_cast<std::size_t>(FBufSize);
    std::size_t off = 0;
    for (; off + bs <= n; off += bs) {
        if (encode) EncodeBlock(d + off);
        else DecodeBlock(d + off);
    }
    // Whole blocks leave the register untouched in this mode; only a tail uses and changes it.
    if (off < n) CodeTail(d + off, n - off);
}

void TCipher::AdvanceMac(const std::uint8_t* d, std::size_t n) {
    // The data passes unchanged; the feedback register runs as in the underlying mode's encoding.
    std::array<std::uint8_t, kMaxBlock> scratch{};
    const std::size_t bs = static_cast<std::size_t>(FBufSize);
    for (std::size_t off = 0; off < n;) {
        // Pieces of one full block keep scratch large enough and give the same chain as a single
        // pass: 20 bytes run as 16 and 4.
        const std::size_t take = FMode == TCipherMode::cmCFBMAC ? 1 : std::min(bs, n - off);
        std::memcpy(scratch.data(), d + off, take);
        switch (FMode) {
            case TCipherMode::cmCTSMAC: EncodeCts(scratch.data(), take); break;
            case TCipherMode::cmCBCMAC: CodeCbc(scratch.data(), take, true); break;
            default: CodeCfb8(scratch.data(), take, true); break;
        }
        off += take;
    }
    SecureWipe(scratch.data(), scratch.size());
}

// Actions other than encode and decode leave the data as it is.
void TCipher::TransformChunk(TPAction action, std::uint8_t* data, std::int32_t size) {
    if (action == TPAction::paEncode) EncodeBuffer(data, data, size);
    else if (action == TPAction::paDecode) DecodeBuffer(data, data, size);
}

// Rewinds the register so that the next action starts from the initial vector; the cmCTR counter
// runs on.
void TCipher::EndAction(TPAction) { Done(); }

}  // namespace folio
