/*
 * Makes and checks an Ed25519 signature that travels in a ZIP file's archive comment, using
 * libsodium's multi-part signing. Signer and checker both build their message through
 * SignedMessageState, so the two sides hash the same domain text and file bytes. Checking first
 * parses the fixed-size tail, and the outcome decides whether the file is hashed as unsigned,
 * rejected as broken or verified against the key in its comment. The public entry points that use
 * libsodium start it first.
 */
#include "crypto/ArchiveSignature.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "crypto/Wipe.h"
#include "platform/Random.h"

namespace folio {

namespace {

// Put in front of the signed bytes, so a signature over a book means nothing for any other use
// of the same key.
constexpr char kSignatureDomain[] = "Folio archive signature 1\n";
// Length of a ZIP end record without its comment. With the 211-byte signature comment, the tail to
// read is 233 bytes.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kBlockSize = 1 << 16;

// sodium_init returns 1 when the library is already running, so repeated calls are harmless and
// only a negative result is a failure.
void StartSodium() {
    if (sodium_init() < 0) throw ESignatureError(u"The signature library could not start");
}

// The signing state over the domain and the first count bytes of source.
crypto_sign_state SignedMessageState(TStream& source, std::int64_t count) {
    crypto_sign_state state;
    crypto_sign_init(&state);
    // The size less one leaves the string's terminating null out of the signed message.
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(kSignatureDomain), sizeof(kSignatureDomain) - 1);
    std::vector<unsigned char> buffer(kBlockSize);
    source.SetPosition(0);
    while (count > 0) {
        const auto want =
            static_cast<std::int64_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size())));
        source.ReadBuffer(buffer.data(), want);
        crypto_sign_update(&state, buffer.data(), static_cast<unsigned long long>(want));
        count -= want;
    }
    return state;
}

TSha256 WholeFileHash(TStream& file) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> buffer(kBlockSize);
    file.SetPosition(0);
    for (std::int64_t n; (n = file.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()))) > 0;)
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(n));
    TSha256 digest{};
    crypto_hash_sha256_final(&state, digest.data());
    return digest;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper case is not the layout's
}

// Reads 2 * size characters without a length check, so the caller must supply that many. For
// example, "1f" gives 1 * 16 + 15 = 31. On failure, out may already be partly filled.
bool ParseHex(const char* text, std::uint8_t* out, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

// The file's tail, when it ends in a signature comment: the end record and the comment.
struct TTail {
    bool marked = false;  // the comment begins with the marker
    bool wellFormed = false;
    TPublicKey key{};
    std::array<std::uint8_t, 64> signature{};
};

TTail ReadTail(TStream& file, std::int64_t size) {
    TTail tail;
    constexpr auto kTailSize = static_cast<std::int64_t>(kEndRecordSize + kSignatureCommentSize);
    // A file too short for an end record plus a signature comment counts as unsigned, and the seek
    // below never goes negative.
    if (size < kTailSize) return tail;
    std::array<char, kTailSize> bytes{};
    file.SetPosition(size - kTailSize);
    file.ReadBuffer(bytes.data(), kTailSize);
    const char* comment = bytes.data() + kEndRecordSize;
    // The marker is tested before the end record, so a marked file with a damaged record or digits
    // is reported as Broken, not Unsigned.
    if (std::memcmp(comment, kSignatureMarker, kSignatureMarkerSize) != 0) return tail;
    tail.marked = true;
    const auto* record = reinterpret_cast<const unsigned char*>(bytes.data());
    const bool endRecord = record[0] == 'P' && record[1] == 'K' && record[2] == 5 && record[3] == 6;
    // The length is stored low byte first: 211 is the bytes 0xD3, 0x00.
    const unsigned commentLength = record[20] | (record[21] << 8);
    const char* hex = comment + kSignatureMarkerSize;
    // After the marker come 64 key digits, the blank at index 64 and 128 signature digits from
    // index 65. The key may be filled even when a later test fails, so it counts only when
    // wellFormed is true.
    tail.wellFormed = endRecord && commentLength == kSignatureCommentSize && ParseHex(hex, tail.key.data(), 32) &&
                      hex[64] == ' ' && ParseHex(hex + 65, tail.signature.data(), 64);
    return tail;
}

}  // namespace

std::string HexDigits(const std::uint8_t* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

TSha256 Sha256(const std::string& bytes) {
    StartSodium();
    TSha256 digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return digest;
}

TSigningKey TSigningKey::Generate() {
    std::array<std::uint8_t, 32> seed{};
    OsRandomBytes(seed.data(), seed.size());
    TSigningKey key = FromSeed(seed.data(), seed.size());
    SecureWipe(seed.data(), seed.size());
    return key;
}

TSigningKey TSigningKey::FromSeed(const std::uint8_t* seed, std::size_t size) {
    StartSodium();
    // Checked before the copy, which would otherwise overrun the 32-byte seed_ or read past a
    // shorter input.
    if (size != crypto_sign_SEEDBYTES) throw ESignatureError(u"A signing key's seed is 32 bytes");
    TSigningKey key;
    std::memcpy(key.seed_.data(), seed, size);
    if (crypto_sign_seed_keypair(key.public_.data(), key.secret_.data(), key.seed_.data()) != 0)
        throw ESignatureError(u"The signing key could not be made");
    return key;
}

// libsodium's 64-byte secret key contains the seed, so both arrays must be wiped. Each copy of a
// key wipes its own arrays.
TSigningKey::~TSigningKey() {
    SecureWipe(seed_.data(), seed_.size());
    SecureWipe(secret_.data(), secret_.size());
}

std::string TSigningKey::SignatureComment(TStream& source) const {
    StartSodium();
    // Signs all of source, which does not yet hold the comment. If source is 1000 bytes, the
    // finished file is 1211, and the check hashes 1211 - 211 = 1000 bytes again.
    crypto_sign_state state = SignedMessageState(source, source.Size());
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    if (crypto_sign_final_create(&state, signature.data(), nullptr, secret_.data()) != 0)
        throw ESignatureError(u"The book could not be signed");
    return std::string(kSignatureMarker) + HexDigits(public_.data(), public_.size()) + " " +
           HexDigits(signature.data(), signature.size());
}

TSignatureCheck CheckArchiveSignature(TStream& file) {
    StartSodium();
    TSignatureCheck check;
    const std::int64_t size = file.Size();
    TTail tail = ReadTail(file, size);
    if (!tail.marked) {
        check.contentHash = WholeFileHash(file);
        return check;
    }
    // Set before the remaining tests, so each early return below reports Broken and leaves signer
    // zero.
    check.state = TSignatureState::Broken;
    if (!tail.wellFormed) return check;
    crypto_sign_state state = SignedMessageState(file, size - static_cast<std::int64_t>(kSignatureCommentSize));
    // The key comes from the comment itself, so success shows that its holder signed these bytes,
    // not who that holder is.
    if (crypto_sign_final_verify(&state, tail.signature.data(), tail.key.data()) != 0) return check;
    check.state = TSignatureState::Signed;
    check.signer = tail.key;
    return check;
}

}  // namespace folio
