// The AES cipher stage of the entry decoder: a WinZip AES entry's data is a salt and a password
// verifier, AES-CTR ciphertext and an authentication code. The stage reads the salt first and
// then keys its transform once per password; the PBKDF2 derivation runs when the check needs it.
#include <memory>

#include "archive/ZADirManager.h"
#include "crypto/AESCryptoTransform.h"
#include "extract/ZAEntryDecoder.h"

namespace folio {

namespace {

std::int32_t AesStrengthBits(TZACryptoAlgorithm algorithm) {
    switch (algorithm) {
        case caAES_128: return 128;
        case caAES_192: return 192;
        case caAES_256: return 256;
        case caPkzipClassic: break;
    }
    return 0;
}

class TZAAesStage final : public TZACipherStage {
public:
    TZAAesStage(std::unique_ptr<TZACryptoTransform> transform, std::uint32_t storedCrc)
        : transform_(std::move(transform)), storedCrc_(storedCrc) {
        transform_->Initialize(TCryptoTransformMode::Decryption);
    }

    std::int64_t Overhead() const override {
        return static_cast<std::int64_t>(transform_->GetFileStorageStartBlockSize()) +
               transform_->GetFileStorageEndBlockSize();
    }
    bool CheckPassword(TStream& Source, const AnsiString& Password) override {
        // The salt and the stored verifier first; keys are set up only for a password the
        // transform does not hold yet.
        transform_->LoadFileStorageStartBlock(Source, 0);
        if (!keyed_ || transform_->GetPassword() != Password) {
            transform_->GenerateKey(Password);
            keyed_ = true;
        }
        return transform_->CheckPassword(Password);
    }
    void AcceptUnchecked(TStream&, const AnsiString&) override {}
    void Decrypt(std::uint8_t* Block, std::int32_t Count) override {
        transform_->DecryptBuffer(Block, 0, Count, Block, 0);
    }
    bool VerifiesEntry() const override { return true; }
    bool VerifyTail(TStream& Source, std::uint32_t Crc) override {
        transform_->LoadFileStorageEndBlock(Source, 0);
        return !transform_->IsDirItemCorrupted(storedCrc_, Crc);
    }

private:
    std::unique_ptr<TZACryptoTransform> transform_;
    std::uint32_t storedCrc_;
    bool keyed_ = false;
};

}  // namespace

std::unique_ptr<TZACipherStage> MakeAesStage(TZADecodeHost& Host, const TDirItem& Item) {
    return std::make_unique<TZAAesStage>(Host.CreateAesTransform(AesStrengthBits(Item.ZAEncryptionAlgorithm)),
                                         Item.CentralDir.crc32);
}

}  // namespace folio
