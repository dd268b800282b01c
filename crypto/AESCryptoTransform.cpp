/*
 * Encrypts or decrypts the data of one AES entry and authenticates its ciphertext, with every key
 * taken from a password and a salt. GenerateKey and LoadFileStorageStartBlock only mark a key
 * setup as pending; the first operation that needs key material runs the costly derivation through
 * MaterializeKeys. The buffer calls then advance one cipher counter and one running HMAC together,
 * so blocks must arrive in stream order. The end-block and corruption calls close that HMAC, after
 * which no more data belongs to the entry until a new key setup.
 */
#include "crypto/AESCryptoTransform.h"

#include <algorithm>
#include <cstring>

#include "crypto/Wipe.h"

namespace folio {
namespace {

// Copies count bytes starting at from. The caller must ensure from + count <= bytes.size(), since
// nothing is checked here, and must wipe the source itself.
std::vector<std::uint8_t> Range(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
    return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

void WipeAndClear(std::vector<std::uint8_t>& bytes) {
    // Wiping has to come first: clear() only sets the size to 0 and leaves the old bytes in the
    // vector's storage.
    SecureWipe(bytes);
    bytes.clear();
}

// Compares without an early exit, so the time taken tells nothing about where codes differ.
bool SameBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) return false;
    // Gathers every differing bit: 0x5A against 0x5B gives 0x01, which later equal bytes cannot
    // clear again.
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}

[[noreturn]] void RaiseNoKey() {
    throw ECipherException(u"TCipher_Rijndael is not initialized call Init() or InitKey() before.",
                           kCipherNotInitialized);
}

}  // namespace

// The strength is turned from bits into bytes, so 256 gives K = 32; zero or a negative strength
// gives K = 0.
TAESCryptoTransform::TAESCryptoTransform(std::int32_t strength, std::uint16_t version, std::uint16_t actualCompMethod)
    : FPHash(LookupHashByName("SHA1")), FKeyLengthBytes(static_cast<std::uint16_t>(strength > 0 ? strength / 8 : 0)),
      FVersion(version), FActualCompressionMethod(actualCompMethod) {}

TAESCryptoTransform::~TAESCryptoTransform() {
    Reset();
    // Reset leaves the HMAC state, the derived verifier and the finished code in place, so they
    // are wiped here.
    SecureWipe(&FHMAC_Context, sizeof FHMAC_Context);
    SecureWipe(FDerivedVerifier);
    SecureWipe(FFinalMac);
}

void TAESCryptoTransform::GenerateKey(const AnsiString& password) {
    // The old password is wiped before the assignment, which may otherwise leave its bytes behind
    // in memory.
    SecureWipe(FPassword);
    FPassword = password;
    if (FTransformMode != TCryptoTransformMode::Decryption || !FHasSalt) {
        // Writing: a fresh salt from the OS. Reading never gets here once the salt is loaded.
        FSaltValue = TPBKDF2(FPassword, FKeyLengthBytes / 2, kAesIterations).GetSaltValue();
        FHasSalt = true;
        FVerifierLoaded = false;
    }
    DeriveKeys();
}

void TAESCryptoTransform::DeriveKeys() {
    // The old cipher and keys are gone from here on; a fresh counter and HMAC come with the new ones.
    FKeyGenerator.reset();
    // The cipher was built with the address of FEncryptionKey, so it is dropped before that vector
    // is wiped.
    FCryptor.reset();
    WipeAndClear(FEncryptionKey);
    WipeAndClear(FHashKey);
    WipeAndClear(FDerivedVerifier);
    FKeysSetUp = true;
    FKeysPending = true;
    // A verifier read from the entry stays the one the check compares with.
    FVerifierIsDerived = !FVerifierLoaded;
    // Without this, FinishMac would return early and hand out the code of the previous key setup.
    FMacFinished = false;
    WipeAndClear(FFinalMac);
}

void TAESCryptoTransform::MaterializeKeys() {
    // Makes repeated calls cheap: one setup derives once. It also returns when no setup was made,
    // leaving FCryptor null, which is why the buffer methods test it afterwards.
    if (!FKeysPending) return;
    const std::size_t k = FKeyLengthBytes;
    FKeyGenerator = std::make_unique<TPBKDF2>(FPassword, FSaltValue.data(),
                                              static_cast<std::int32_t>(FSaltValue.size()), kAesIterations);
    // One derivation yields all three parts in a row. For K = 32 that is 66 bytes: 0 to 31 the AES
    // key, 32 to 63 the HMAC key, 64 and 65 the verifier.
    std::vector<std::uint8_t> derived = FKeyGenerator->GetKeyBytes(static_cast<std::int32_t>(2 * k + 2));
    FEncryptionKey = Range(derived, 0, k);
    FHashKey = Range(derived, k, k);
    FDerivedVerifier = Range(derived, 2 * k, 2);
    SecureWipe(derived);
    HmacBegin(FHMAC_Context, FPHash, FHashKey.data(), FHashKey.size());
    FCryptor = std::make_unique<TCipher_Rijndael>(&FEncryptionKey, FKeyLengthBytes);
    FCryptor->SetMode(TCipherMode::cmCTR);
    // A verifier read from an entry must survive this point; overwriting it with the derived one
    // would make the transform's own password pass every check.
    if (FVerifierIsDerived) FPasswordVerificationValue = FDerivedVerifier;
    FKeysPending = false;
}

// Works on a local generator, so trying another password leaves the cipher, the HMAC and the
// pending setup as they are. The caller wipes the result.
std::vector<std::uint8_t> TAESCryptoTransform::DerivedBytes(const AnsiString& password) const {
    const TPBKDF2 generator(password, FSaltValue.data(), static_cast<std::int32_t>(FSaltValue.size()), kAesIterations);
    return generator.GetKeyBytes(2 * FKeyLengthBytes + 2);
}

const std::vector<std::uint8_t>& TAESCryptoTransform::PasswordVerificationValue() {
    if (FVerifierIsDerived) MaterializeKeys();
    return FPasswordVerificationValue;
}

bool TAESCryptoTransform::CheckPassword(const AnsiString& password) {
    const std::size_t k = FKeyLengthBytes;
    std::vector<std::uint8_t> candidate;
    // FKeysSetUp matters after Reset: FPassword is then empty and would equal an empty candidate
    // although nothing has been set up.
    if (password == FPassword && FKeysSetUp) {
        // The transform's own password: its derivation is the one decryption needs anyway.
        MaterializeKeys();
        candidate = FDerivedVerifier;
    } else {
        std::vector<std::uint8_t> derived = DerivedBytes(password);
        candidate = Range(derived, 2 * k, 2);
        SecureWipe(derived);
    }
    // Two bytes also match for about 1 wrong password in 65536, so true does not prove the
    // password right; the authentication code settles that.
    const bool match = SameBytes(candidate, PasswordVerificationValue());
    SecureWipe(candidate);
    return match;
}

const std::vector<std::uint8_t>& TAESCryptoTransform::GetKey() {
    MaterializeKeys();
    return FEncryptionKey;
}

void TAESCryptoTransform::Reset() {
    SecureWipe(FPassword);
    FPassword.clear();
    FKeyLengthBytes = 0;
    FKeyGenerator.reset();
    FCryptor.reset();
    WipeAndClear(FEncryptionKey);
    WipeAndClear(FHashKey);
    WipeAndClear(FPasswordVerificationValue);
    WipeAndClear(FSaltValue);
    FHasSalt = false;
    FKeysSetUp = false;
    FKeysPending = false;
    FVerifierIsDerived = false;
    FVerifierLoaded = false;
}

std::int32_t TAESCryptoTransform::DecryptBuffer(const std::uint8_t* inputBuffer, std::int32_t inputOffset,
                                                std::int32_t inputCount, std::uint8_t* outputBuffer,
                                                std::int32_t outputOffset) {
    // Returning before MaterializeKeys keeps an empty block from setting off the derivation.
    if (inputCount <= 0) return inputCount;
    MaterializeKeys();
    if (!FCryptor) RaiseNoKey();
    const std::uint8_t* in = inputBuffer + inputOffset;
    // The HMAC must read the ciphertext before decryption, because the output may be the same
    // buffer and would overwrite it.
    HmacAppend(FHMAC_Context, in, static_cast<std::uint32_t>(inputCount));
    FCryptor->DecodeBuffer(in, outputBuffer + outputOffset, inputCount);
    return inputCount;
}

std::int32_t TAESCryptoTransform::EncryptBuffer(const std::uint8_t* inputBuffer, std::int32_t inputOffset,
                                                std::int32_t inputCount, std::uint8_t* outputBuffer,
                                                std::int32_t outputOffset) {
    if (inputCount <= 0) return inputCount;
    MaterializeKeys();
    if (!FCryptor) RaiseNoKey();
    std::uint8_t* out = outputBuffer + outputOffset;
    FCryptor->EncodeBuffer(inputBuffer + inputOffset, out, inputCount);
    // The reverse order of DecryptBuffer: the ciphertext exists only once EncodeBuffer has filled
    // out.
    HmacAppend(FHMAC_Context, out, static_cast<std::uint32_t>(inputCount));
    return inputCount;
}

std::vector<std::uint8_t> TAESCryptoTransform::GetFileStorageStartBlock() {
    // The salt is K/2 bytes, so a 256-bit key gives a block of 16 + 2 = 18 bytes.
    std::vector<std::uint8_t> block = FSaltValue;
    const std::vector<std::uint8_t>& verifier = PasswordVerificationValue();
    block.insert(block.end(), verifier.begin(), verifier.end());
    return block;
}

void TAESCryptoTransform::LoadFileStorageStartBlock(TStream& stream, std::int64_t offset) {
    stream.Seek(offset, TSeekOrigin::soCurrent);
    FSaltValue.resize(FKeyLengthBytes / 2);
    FHasSalt = true;
    stream.Read(FSaltValue.data(), static_cast<std::int64_t>(FSaltValue.size()));
    FVerifierLoaded = false;
    // With FVerifierLoaded cleared just above, this marks the verifier as derived, so that
    // MaterializeKeys may fill both bytes when the read below falls short. If got is 1, byte 0 is
    // the stored one and byte 1 the derived one.
    DeriveKeys();
    std::uint8_t stored[2];
    const std::int64_t got = stream.Read(stored, 2);
    if (got < 2) MaterializeKeys();  // the bytes not read keep the derived ones
    FPasswordVerificationValue.resize(2);
    for (std::int64_t i = 0; i < got; ++i) FPasswordVerificationValue[static_cast<std::size_t>(i)] = stored[i];
    // From here the stored verifier counts: a later GenerateKey while decrypting sees
    // FVerifierLoaded and keeps it, so another password can be tried against it.
    FVerifierIsDerived = false;
    FVerifierLoaded = true;
}

void TAESCryptoTransform::FinishMac() {
    // HmacEnd closes the running context, so it may run once per key setup; later calls use the
    // code kept in FFinalMac.
    if (FMacFinished) return;
    // An entry without data reaches this point with its keys still pending, and the HMAC has not
    // been started until they are derived.
    MaterializeKeys();
    THashDigest mac{};
    HmacEnd(FHMAC_Context, mac);
    FFinalMac.assign(mac.begin(), mac.begin() + std::min<std::ptrdiff_t>(FAuthenticationCodeSize, 20));
    SecureWipe(mac.data(), mac.size());
    FMacFinished = true;
}

std::vector<std::uint8_t> TAESCryptoTransform::GetFileStorageEndBlock() {
    if (FVersion == 1) return {};
    FinishMac();
    // Replaces a code loaded by LoadFileStorageEndBlock, as both share this field.
    FAuthenticationCode = FFinalMac;
    return FAuthenticationCode;
}

void TAESCryptoTransform::LoadFileStorageEndBlock(TStream& stream, std::int64_t offset) {
    if (FVersion == 1) return;
    stream.Seek(offset, TSeekOrigin::soCurrent);
    FAuthenticationCode.assign(static_cast<std::size_t>(FAuthenticationCodeSize), 0);
    stream.Read(FAuthenticationCode.data(), FAuthenticationCodeSize);
}

bool TAESCryptoTransform::IsDirItemCorrupted(std::uint32_t storedCrc32, std::uint32_t crc32) {
    if (FVersion == 1) return crc32 != storedCrc32;
    FinishMac();
    // The stored code must have been loaded before this call. If none was, the sizes differ (10
    // against 0) and the entry counts as corrupted.
    return !SameBytes(FFinalMac, FAuthenticationCode);
}

TZACryptoExtraField TAESCryptoTransform::GetExtraFieldData() const {
    TZACryptoExtraField field;
    field.headerID = kAesExtraFieldId;
    field.dataSize = kAesExtraFieldSize;
    // Any other key length, such as the 0 left by Reset, gives strength 0.
    const std::uint8_t strength = static_cast<std::uint8_t>(FKeyLengthBytes * 8 == 128   ? 1
                                                            : FKeyLengthBytes * 8 == 192 ? 2
                                                            : FKeyLengthBytes * 8 == 256 ? 3
                                                                                         : 0);
    // Both 16-bit values go low byte first. Version 2, a 256-bit key and method 8 give 02 00 41 45
    // 03 08 00.
    field.pData = {static_cast<std::uint8_t>(FVersion),
                   static_cast<std::uint8_t>(FVersion >> 8),
                   'A',
                   'E',
                   strength,
                   static_cast<std::uint8_t>(FActualCompressionMethod),
                   static_cast<std::uint8_t>(FActualCompressionMethod >> 8)};
    return field;
}

}  // namespace folio
