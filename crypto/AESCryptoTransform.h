// The WinZip AES entry format (extra field 0x9901, AE-1 and AE-2): a salt and a 2-byte password
// verifier before the data, AES-CTR over the data with a little-endian counter, and the first 10
// bytes of HMAC-SHA1 over the ciphertext after it. Keys come from PBKDF2-HMAC-SHA1 with 1000
// iterations: K bytes of AES key, K bytes of HMAC key and the 2-byte verifier (K = 16, 24, 32).
//
// Reading one entry (what the extraction pipeline does):
//   TAESCryptoTransform t(strengthBits, 2, compressionMethod);
//   t.Initialize(TCryptoTransformMode::Decryption);
//   t.LoadFileStorageStartBlock(stream, 0);       // salt + stored verifier first
//   t.GenerateKey(password);                      // keys of that salt (derived when first needed)
//   if (!t.CheckPassword(password)) ... ask again: seek back, reload, GenerateKey(newPassword)
//   t.DecryptBuffer(block, 0, n, block, 0);       // for each block, in place
//   t.LoadFileStorageEndBlock(stream, 0);         // authentication code
//   bool corrupted = t.IsDirItemCorrupted(storedCrc32, computedCrc32);
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/CryptoTransform.h"
#include "crypto/ZACipher.h"
#include "crypto/ZAHash.h"
#include "crypto/ZAPBKDF_2.h"
#include "crypto/ZAhmac.h"

namespace folio {

inline constexpr std::uint16_t kAesExtraFieldId = 0x9901;
inline constexpr std::uint16_t kAesExtraFieldSize = 7;
inline constexpr std::int32_t kAesIterations = 1000;
inline constexpr std::int32_t kAesAuthenticationCodeSize = 10;

// The key strength in bits of the 0x9901 field's strength byte (1, 2, 3), or 0 for another value.
inline constexpr std::int32_t AesStrengthBitsOf(std::uint8_t strengthByte) {
    return strengthByte >= 1 && strengthByte <= 3 ? 64 + 64 * strengthByte : 0;
}

class TAESCryptoTransform final : public TZACryptoTransform {
public:
    // strength: key bits (128, 192 or 256); version: the AE version (the archiver always gives 2,
    // so entries are judged by their authentication code); actualCompMethod: the real compression
    // method, used only by GetExtraFieldData. No keys exist until GenerateKey.
    TAESCryptoTransform(std::int32_t strength, std::uint16_t version, std::uint16_t actualCompMethod);
    ~TAESCryptoTransform() override;

    // Password becomes the transform's password. Decrypting with a salt already loaded: keys from
    // that salt, and a verifier loaded with it stays the one CheckPassword compares with. Otherwise
    // a fresh random salt of K/2 bytes (a reader loads the start block first and never draws one).
    // Then key setup: a new cipher with a zero counter and a new HMAC. Raises Exception only when
    // the OS random source fails.
    void GenerateKey(const AnsiString& password) override;
    // True exactly when password (not necessarily the transform's own) derives, with the current salt,
    // the two verifier bytes held. Changes no key material.
    bool CheckPassword(const AnsiString& password) override;
    // The cipher's coded copy of the AES key (creating the cipher replaces the plain key).
    const std::vector<std::uint8_t>& GetKey() override;
    const AnsiString& GetPassword() const override { return FPassword; }
    // Empties the password and drops generator, cipher, keys, verifier and salt; K becomes 0.
    void Reset() override;
    // Appends the ciphertext to the HMAC, then decrypts it (AES-CTR). Returns inputCount; nothing for
    // a count of 0 or less. Allocates nothing.
    std::int32_t DecryptBuffer(const std::uint8_t* inputBuffer, std::int32_t inputOffset, std::int32_t inputCount,
                               std::uint8_t* outputBuffer, std::int32_t outputOffset) override;
    // Encrypts (AES-CTR), then appends the ciphertext to the HMAC. Returns inputCount.
    std::int32_t EncryptBuffer(const std::uint8_t* inputBuffer, std::int32_t inputOffset, std::int32_t inputCount,
                               std::uint8_t* outputBuffer, std::int32_t outputOffset) override;
    // Salt followed by the verifier: K/2 + 2 bytes.
    std::vector<std::uint8_t> GetFileStorageStartBlock() override;
    // Moves stream by offset from its position, reads K/2 salt bytes, derives keys from the
    // transform's password and that salt, then reads the 2 stored verifier bytes. Bytes missing at
    // the end of the stream keep the previous contents (a check then fails later); no error.
    void LoadFileStorageStartBlock(TStream& stream, std::int64_t offset) override;
    std::int32_t GetFileStorageStartBlockSize() const override { return FKeyLengthBytes / 2 + 2; }
    // Version 1: empty. Otherwise finishes the HMAC and returns its first 10 bytes.
    std::vector<std::uint8_t> GetFileStorageEndBlock() override;
    // Version 1: nothing. Otherwise moves stream by offset and reads the 10-byte code (missing bytes
    // stay zero; the entry then fails its check).
    void LoadFileStorageEndBlock(TStream& stream, std::int64_t offset) override;
    std::int32_t GetFileStorageEndBlockSize() const override { return FVersion == 1 ? 0 : FAuthenticationCodeSize; }
    // Version 1: crc32 differs from storedCrc32. Otherwise finishes the HMAC and compares its first
    // 10 bytes with the loaded code (the CRC-32 values are not consulted). Asking again gives the
    // same answer.
    bool IsDirItemCorrupted(std::uint32_t storedCrc32, std::uint32_t crc32) override;
    // Header 0x9901, 7 bytes: version, "AE", strength 1/2/3, actual compression method.
    TZACryptoExtraField GetExtraFieldData() const override;

    std::uint16_t KeyLengthBytes() const { return FKeyLengthBytes; }
    std::uint16_t Version() const { return FVersion; }
    const std::vector<std::uint8_t>& SaltValue() const { return FSaltValue; }
    // The verifier held: derived from the password, or the stored one after a start block was loaded.
    const std::vector<std::uint8_t>& PasswordVerificationValue();
    const std::vector<std::uint8_t>& AuthenticationCode() const { return FAuthenticationCode; }

private:
    // Key setup from FPassword and the current salt. The PBKDF2 work itself (one TPBKDF2, made in
    // MaterializeKeys) runs when key material is first needed, so that a setup replaced before any
    // use costs nothing; what any operation observes is the same as with an immediate derivation.
    void DeriveKeys();
    void MaterializeKeys();
    std::vector<std::uint8_t> DerivedBytes(const AnsiString& password) const;
    void FinishMac();

    std::unique_ptr<TPBKDF2> FKeyGenerator;  // of the last derivation
    THMAC_Context FHMAC_Context;
    PHashDesc FPHash = nullptr;
    std::unique_ptr<TCipher_Rijndael> FCryptor;
    std::uint16_t FKeyLengthBytes = 0;
    std::vector<std::uint8_t> FHashKey;
    std::vector<std::uint8_t> FEncryptionKey;
    std::vector<std::uint8_t> FPasswordVerificationValue;
    std::vector<std::uint8_t> FSaltValue;
    std::vector<std::uint8_t> FAuthenticationCode;
    AnsiString FPassword;
    std::uint16_t FVersion = 0;
    std::uint16_t FActualCompressionMethod = 0;
    std::int32_t FAuthenticationCodeSize = kAesAuthenticationCodeSize;

    bool FHasSalt = false;                       // a salt buffer exists (placeholder, generated or loaded)
    bool FKeysSetUp = false;                     // DeriveKeys ran since the last Reset
    bool FKeysPending = false;                   // DeriveKeys ran; the PBKDF2 output is not computed yet
    bool FVerifierLoaded = false;                // FPasswordVerificationValue holds the verifier read from an entry
    bool FVerifierIsDerived = false;             // FPasswordVerificationValue is to hold the derived bytes
    std::vector<std::uint8_t> FDerivedVerifier;  // of FPassword and the current salt
    bool FMacFinished = false;
    std::vector<std::uint8_t> FFinalMac;  // first 10 bytes of the finished HMAC
};

}  // namespace folio
