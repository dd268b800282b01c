// Author signatures of ZIP files (books): an Ed25519 signature over every byte of the file before
// its archive comment, carried in that comment, so every ZIP reader still reads the file and shows
// the comment as text. Built on libsodium. The signing side is folio-pack's, the checking side
// the viewer's; both share the one layout defined here.
//
// Layout: the end record is the last record of the file, its comment is exactly
// kSignatureCommentSize bytes: kSignatureMarker, the public key in 64 lower-case hex digits, one
// blank, the signature in 128 lower-case hex digits. The signed message is kSignatureDomain
// followed by the file's bytes from offset 0 up to the comment (the end record's comment length
// included), hashed with SHA-512 as Ed25519ph does, so a file of any size is read once.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace folio {

inline constexpr char kSignatureMarker[] = "FOLIO-SIGNATURE-1 ";
inline constexpr std::size_t kSignatureMarkerSize = sizeof(kSignatureMarker) - 1;
inline constexpr std::size_t kSignatureCommentSize = kSignatureMarkerSize + 64 + 1 + 128;

using TPublicKey = std::array<std::uint8_t, 32>;
using TSha256 = std::array<std::uint8_t, 32>;

// Raised when the signature library cannot start or a key cannot be made.
class ESignatureError : public Exception {
    using Exception::Exception;
};

// An author's Ed25519 key pair, made from a 32-byte seed. The secret part is wiped when the
// object goes and is never shown; only the seed leaves it, for the key file.
class TSigningKey {
public:
    // A new key from the system's random generator.
    static TSigningKey Generate();
    // The key of a seed (exactly 32 bytes).
    static TSigningKey FromSeed(const std::uint8_t* seed, std::size_t size);

    TSigningKey(const TSigningKey& other) = default;
    TSigningKey& operator=(const TSigningKey& other) = default;
    ~TSigningKey();

    const TPublicKey& PublicKey() const { return public_; }
    const std::array<std::uint8_t, 32>& Seed() const { return seed_; }
    // The archive comment that signs source: every byte from its start to its end, which must
    // already end with an end record whose comment length is kSignatureCommentSize. Reads source
    // from position 0; stream errors travel to the caller.
    std::string SignatureComment(TStream& source) const;

private:
    TSigningKey() = default;
    std::array<std::uint8_t, 32> seed_{};
    std::array<std::uint8_t, 64> secret_{};
    TPublicKey public_{};
};

enum class TSignatureState {
    Unsigned,  // no signature comment: a file made without a key
    Signed,    // the signature comment verifies with the key it names
    Broken,    // a signature comment is there but does not verify (or is malformed)
};

struct TSignatureCheck {
    TSignatureState state = TSignatureState::Unsigned;
    TPublicKey signer{};    // Signed only
    TSha256 contentHash{};  // Unsigned only: SHA-256 of the whole file
};

// Reads the whole file once (from position 0) and tells whether and by whom it is signed. Stream
// errors travel to the caller.
TSignatureCheck CheckArchiveSignature(TStream& file);

// SHA-256 of bytes (names derived from keys and contents).
TSha256 Sha256(const std::string& bytes);

// Lower-case hex digits of bytes.
std::string HexDigits(const std::uint8_t* bytes, std::size_t size);

}  // namespace folio
