// WinZip AES entries in the extraction pipeline: the pieces of DecodeItem and DecodeItemData that
// differ for an entry whose data is a salt and password verifier, AES-CTR ciphertext and an
// authentication code. The pipeline (ZAPipeline.cpp) calls these at its marked steps A to E and
// owns the transform for one DecodeItem call.
#include <memory>

#include "archive/ZipArchiver.h"
#include "crypto/AESCryptoTransform.h"

namespace folio {

namespace {

// Every transform the pipeline makes is of AE version 2, so an entry is judged by its
// authentication code alone, whichever version its extra field records.
constexpr std::uint16_t kPipelineAesVersion = 2;

std::int32_t AesStrengthBits(TZACryptoAlgorithm algorithm) {
    switch (algorithm) {
        case caAES_128: return 128;
        case caAES_192: return 192;
        case caAES_256: return 256;
        case caPkzipClassic: break;
    }
    return 0;
}

}  // namespace

std::unique_ptr<TZACryptoTransform> TZABaseArchiver::CreateAesTransform(std::int32_t Strength, std::uint16_t Version,
                                                                        std::uint16_t ActualCompMethod) {
    return std::make_unique<TAESCryptoTransform>(Strength, Version, ActualCompMethod);
}

std::unique_ptr<TZACryptoTransform> TZABaseArchiver::PrepareAesTransform(const TDirItem& Item) {
    std::unique_ptr<TZACryptoTransform> transform =
        CreateAesTransform(AesStrengthBits(Item.ZAEncryptionAlgorithm), kPipelineAesVersion, FCompressionMethod);
    transform->Initialize(TCryptoTransformMode::Decryption);
    transform->GenerateKey(FPassword);
    return transform;
}

std::int64_t TZABaseArchiver::AesStorageOverhead(const TZACryptoTransform& Transform) {
    return static_cast<std::int64_t>(Transform.GetFileStorageStartBlockSize()) + Transform.GetFileStorageEndBlockSize();
}

bool TZABaseArchiver::AesPasswordIsRight(TZACryptoTransform& Transform, TStream& Source) {
    Transform.LoadFileStorageStartBlock(Source, 0);
    return Transform.CheckPassword(FPassword);
}

void TZABaseArchiver::RenewAesKeys(TZACryptoTransform& Transform) {
    if (!FSkipFile && Transform.GetPassword() != FPassword) Transform.GenerateKey(FPassword);
}

void TZABaseArchiver::DecryptAesBlock(TZACryptoTransform& Transform, std::uint8_t* Block, std::int32_t Count) {
    Transform.DecryptBuffer(Block, 0, Count, Block, 0);
}

bool TZABaseArchiver::AesEntryIsIntact(TZACryptoTransform& Transform, TStream& Source, const TDirItem& Item,
                                       std::uint32_t Crc) {
    Transform.LoadFileStorageEndBlock(Source, 0);
    return !Transform.IsDirItemCorrupted(Item.CentralDir.crc32, Crc ^ 0xFFFFFFFFu);
}

}  // namespace folio
