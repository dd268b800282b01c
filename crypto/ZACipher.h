// Block ciphers of the framework: TCipher with its chaining modes and TCipher_Rijndael (AES-128,
// AES-192, AES-256). The archive reader keys a TCipher_Rijndael, switches it to cmCTR and codes byte
// streams of any length with it; the other modes exist for completeness.
// A cipher object is used from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/ZADecUtil.h"
#include "platform/Strings.h"

namespace folio {

enum class TCipherMode : std::uint8_t {
    cmCTS = 0,     // cipher-text stealing chain; the mode of a new cipher
    cmCBC = 1,     // cipher block chaining
    cmCFB = 2,     // 8-bit cipher feedback
    cmOFB = 3,     // 8-bit output feedback
    cmCTR = 4,     // counter mode, little-endian counter in bytes 0 .. 7
    cmECB = 5,     // each block on its own
    cmCTSMAC = 6,  // the MAC modes leave the data alone and only advance the feedback register
    cmCBCMAC = 7,
    cmCFBMAC = 8,
};

// Block size, largest key and key-schedule size of a cipher class, in bytes.
struct TCipherSizes {
    std::int32_t BufSize = 0;
    std::int32_t KeySize = 0;
    std::int32_t UserSize = 0;
};

// FFlags bits.
inline constexpr int kCipherFlagKeySet = 0;       // a key was set through InitKey
inline constexpr int kCipherFlagInitialized = 1;  // key schedule and initial vector in place

class TCipher : public TProtection {
public:
    // A cipher of the generic class (no block function, sizes 0): keyed only in name, every coding
    // raises. Use a concrete cipher such as TCipher_Rijndael.
    TCipher(std::vector<std::uint8_t>* key, std::uint16_t keyLength);
    // Protect, then the buffers are wiped and freed.
    ~TCipher() override;

    static TCipherSizes GetSizes() { return {}; }
    // There is no known-answer self-test: always raises Exception "Not implemented 14".
    [[noreturn]] static void GetTestVector();
    // The class name used in messages.
    virtual String ClassName() const { return u"TCipher"; }

    TCipherMode Mode() const { return FMode; }
    // Chooses the chaining mode; set it after construction, before coding.
    void SetMode(TCipherMode mode) { FMode = mode; }

    // Builds the key schedule from min(KeySize, keyLength) bytes of key (Init) and replaces key by a
    // new buffer of keyLength bytes holding the key coded in the current mode, so the caller no longer
    // holds the plain key (the old bytes are wiped). Then Done and flag bit 0. iVector, when given,
    // points to BufSize bytes of initial vector. Raises EArgumentError when key holds fewer than
    // keyLength bytes, and ECipherException 3 when the class has no key schedule.
    void InitKey(std::vector<std::uint8_t>& key, std::uint16_t keyLength, const std::uint8_t* iVector = nullptr);

    // Builds the key schedule from size bytes of key; nothing in TCipher itself.
    virtual void Init(const std::uint8_t* key, std::int32_t size, const std::uint8_t* iVector);
    // Returns the chaining state to the initial vector.
    void Done();
    // Wipes all key and chaining state and clears both flag bits; the cipher must be initialised again
    // before it codes. The counter of cmCTR returns to zero; the counter position is kept.
    virtual void Protect();

    // Code dataSize bytes from source to dest in the current mode (source and dest may be the same
    // buffer; otherwise they must not overlap). The chaining state carries on from call to call, so a
    // stream may be coded in pieces. Allocate nothing. Raise ECipherException 3
    // ("<class> is not initialized call Init() or InitKey() before.") when no key schedule is in place.
    void EncodeBuffer(const void* source, void* dest, std::int32_t dataSize);
    void DecodeBuffer(const void* source, void* dest, std::int32_t dataSize);

    void SetFlagBit(int index, bool value);
    std::int32_t Flags() const { return FFlags; }

    // Sizes and state, for inspection.
    std::int32_t BufSize() const { return FBufSize; }
    std::int32_t KeySize() const { return FKeySize; }
    std::int32_t UserSize() const { return FUserSize; }
    const std::vector<std::uint8_t>& Vector() const { return FVector; }
    const std::vector<std::uint8_t>& Feedback() const { return FFeedback; }
    const std::vector<std::uint8_t>& CtrNonce() const { return ctrMode_Nonce; }
    const std::vector<std::uint8_t>& CtrEncryptionBlock() const { return ctrMode_EncryptionBlock; }
    std::int32_t CtrPosition() const { return ctrMode_Position; }

    // One block in place; nothing in TCipher.
    virtual void EncodeBlock(std::uint8_t* block);
    virtual void DecodeBlock(std::uint8_t* block);
    // count consecutive blocks, each encrypted on its own, in place. A cipher may override this to
    // work on several blocks at once; the result equals count EncodeBlock calls.
    virtual void EncodeBlocks(std::uint8_t* blocks, std::size_t count);

protected:
    // Counter mode over `blocks` whole blocks of data in place, starting with a used-up keystream
    // block: for each block the counter (nonce) is incremented, encrypted and XORed on. Leaves the
    // last keystream block in keystream. The default works through EncodeBlocks in batches; a cipher
    // may override it with a faster fused form that gives the same bytes.
    virtual void CtrXorBlocks(std::uint8_t* nonce, std::uint8_t* data, std::size_t blocks, std::uint8_t* keystream);

    explicit TCipher(TCipherSizes sizes);

    // Copies BufSize bytes of iVector into the initial vector, or without one encrypts the initial
    // vector in place; then the feedback register starts from it and flag bit 1 is set.
    virtual void FinishKeySetup(const std::uint8_t* iVector);

    void TransformChunk(TPAction action, std::uint8_t* data, std::int32_t size) override;
    void EndAction(TPAction action) override;

    // Key-schedule area of UserSize bytes.
    std::uint8_t* User() { return FUser.data(); }

private:
    void CheckInitialized() const;
    // Both directions: the data is copied into dest and coded there in the current mode.
    void CodeInMode(const void* source, void* dest, std::int32_t dataSize, bool encode);
    void CodeCtr(std::uint8_t* data, std::size_t n);
    void NextCounterBlock(std::uint8_t* block);
    static void IncrementCounter(std::uint8_t* nonce, std::size_t size);
    void EncodeCts(std::uint8_t* data, std::size_t n);
    void DecodeCts(std::uint8_t* data, std::size_t n);
    void CodeCbc(std::uint8_t* data, std::size_t n, bool encode);
    void CodeCfb8(std::uint8_t* data, std::size_t n, bool encode);
    void CodeOfb8(std::uint8_t* data, std::size_t n);
    void CodeEcb(std::uint8_t* data, std::size_t n, bool encode);
    void AdvanceMac(const std::uint8_t* data, std::size_t n);
    void CodeTail(std::uint8_t* data, std::size_t n);
    void ShiftFeedback(std::uint8_t in);

    TCipherMode FMode = TCipherMode::cmCTS;
    std::int32_t FKeySize = 0;
    std::int32_t FBufSize = 0;
    std::int32_t FUserSize = 0;
    std::vector<std::uint8_t> FBuffer;
    std::vector<std::uint8_t> FVector;
    std::vector<std::uint8_t> FFeedback;
    std::vector<std::uint8_t> FUser;
    std::int32_t FFlags = 0;
    std::int32_t ctrMode_Position = 0;
    std::vector<std::uint8_t> ctrMode_EncryptionBlock;
    std::vector<std::uint8_t> ctrMode_Nonce;
};

// AES of FIPS-197 with 16-, 24- and 32-byte keys (10, 12, 14 rounds). Blocks are coded with AES-NI
// where the processor has it and with the standard round tables otherwise; both give the same bytes.
class TCipher_Rijndael final : public TCipher {
public:
    // With key: InitKey(*key, keyLength), which replaces *key by its cmCTS coding. Without: an
    // uninitialised cipher that raises on coding until Init or InitKey.
    TCipher_Rijndael(std::vector<std::uint8_t>* key, std::uint16_t keyLength);

    static TCipherSizes GetSizes() { return {16, 32, 480}; }
    // Always raises Exception "Not implemented 20".
    [[noreturn]] static void GetTestVector();
    String ClassName() const override { return u"TCipher_Rijndael"; }

    // Key setup: a size above 32 is cut to 32, a negative one becomes 0; 10 rounds up to 16 bytes,
    // 12 up to 24, 14 above, the key padded with zero bytes to 16, 24 or 32 bytes. The schedule holds
    // the encryption round keys and those of the equivalent inverse cipher.
    void Init(const std::uint8_t* key, std::int32_t size, const std::uint8_t* iVector) override;
    void EncodeBlock(std::uint8_t* block) override;
    void DecodeBlock(std::uint8_t* block) override;
    void EncodeBlocks(std::uint8_t* blocks, std::size_t count) override;

    std::int32_t Rounds() const { return FRounds; }
    // Whether this cipher codes with AES-NI (decided at each Init).
    bool UsesHardware() const { return FUseHardware; }

    // Whether the processor has AES-NI.
    static bool HardwareAvailable();
    // Process-wide switch, on by default: off makes ciphers initialised afterwards use the table
    // code even where AES-NI exists (for comparing the two paths).
    static void SetHardwareAllowed(bool allowed);

protected:
    void CtrXorBlocks(std::uint8_t* nonce, std::uint8_t* data, std::size_t blocks, std::uint8_t* keystream) override;

private:
    std::int32_t FRounds = 0;
    bool FUseHardware = false;
};

}  // namespace folio
