// The interface through which the archiver encrypts and decrypts entries of strong-encryption
// formats: one transform object per entry, asked to check the password against the entry's start
// block, to code the data block by block and to judge the entry's integrity at the end.
// TAESCryptoTransform (crypto/AESCryptoTransform.h) is its one implementation.
//
// The catalogue entry is not passed in: an operation that needs a field of it takes that field.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Streams.h"
#include "platform/Strings.h"

namespace folio {

enum class TCryptoTransformMode : std::uint8_t { Encryption = 0, Decryption = 1 };

// An extra-field block made by a transform for a writer (headerID, dataSize, dataSize bytes).
struct TZACryptoExtraField {
    std::uint16_t headerID = 0;
    std::uint16_t dataSize = 0;
    std::vector<std::uint8_t> pData;
};

// Abstract; a transform is used by one extraction on one thread and then destroyed.
class TZACryptoTransform {
public:
    TZACryptoTransform() = default;
    virtual ~TZACryptoTransform() = default;
    TZACryptoTransform(const TZACryptoTransform&) = delete;
    TZACryptoTransform& operator=(const TZACryptoTransform&) = delete;

    // Sets up key material from password (see the implementation for the salt it uses).
    virtual void GenerateKey(const AnsiString& password) = 0;
    // True when password produces the verifier of the loaded start block. Raises nothing.
    virtual bool CheckPassword(const AnsiString& password) = 0;
    // The key buffer itself (not a copy); valid until the next key setup or destruction.
    virtual const std::vector<std::uint8_t>& GetKey() = 0;
    // The password of the current key material.
    virtual const AnsiString& GetPassword() const = 0;
    // Sets the direction of the transform.
    virtual void Initialize(TCryptoTransformMode mode) { FTransformMode = mode; }
    // Drops all key material and the password.
    virtual void Reset() = 0;
    // Codes inputCount bytes from inputBuffer[inputOffset] to outputBuffer[outputOffset] (the two
    // may be the same bytes) and returns inputCount. State carries on from call to call.
    virtual std::int32_t DecryptBuffer(const std::uint8_t* inputBuffer, std::int32_t inputOffset,
                                       std::int32_t inputCount, std::uint8_t* outputBuffer,
                                       std::int32_t outputOffset) = 0;
    virtual std::int32_t EncryptBuffer(const std::uint8_t* inputBuffer, std::int32_t inputOffset,
                                       std::int32_t inputCount, std::uint8_t* outputBuffer,
                                       std::int32_t outputOffset) = 0;
    // The block stored before the entry's data (writer side): a new buffer owned by the caller.
    virtual std::vector<std::uint8_t> GetFileStorageStartBlock() = 0;
    // Reads the start block at stream's position moved by offset.
    virtual void LoadFileStorageStartBlock(TStream& stream, std::int64_t offset) = 0;
    virtual std::int32_t GetFileStorageStartBlockSize() const = 0;
    // The block stored after the entry's data (writer side); empty when the format has none.
    virtual std::vector<std::uint8_t> GetFileStorageEndBlock() = 0;
    // Reads the end block at stream's position moved by offset.
    virtual void LoadFileStorageEndBlock(TStream& stream, std::int64_t offset) = 0;
    virtual std::int32_t GetFileStorageEndBlockSize() const = 0;
    // True when the entry fails its integrity check. storedCrc32 is the CRC-32 of the entry's
    // central record; crc32 is the CRC-32 computed over the extracted data.
    virtual bool IsDirItemCorrupted(std::uint32_t storedCrc32, std::uint32_t crc32) = 0;
    // The extra field a writer stores with the entry.
    virtual TZACryptoExtraField GetExtraFieldData() const = 0;

    TCryptoTransformMode TransformMode() const { return FTransformMode; }

protected:
    TCryptoTransformMode FTransformMode = TCryptoTransformMode::Encryption;
};

}  // namespace folio
