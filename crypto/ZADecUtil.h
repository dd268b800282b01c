// The base of the block-cipher framework: protection objects that transform buffers for an action
// (encode, decode, ...) and may pass their work on along a chain, and the framework's exception
// ECipherException. The ciphers themselves (TCipher, TCipher_Rijndael) derive from TProtection
// in ZACipher; nothing here encrypts on its own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "platform/Exceptions.h"

namespace folio {

enum class TPAction : std::uint8_t { paEncode = 0, paDecode = 1, paScramble = 2, paCalc = 3, paWipe = 4 };

// A set of TPAction values, one bit per action.
class TPActions {
public:
    constexpr TPActions() = default;
    constexpr TPActions(std::initializer_list<TPAction> actions) {
        for (TPAction a : actions) bits_ |= Bit(a);
    }
    static constexpr TPActions All() {
        return {TPAction::paEncode, TPAction::paDecode, TPAction::paScramble, TPAction::paCalc, TPAction::paWipe};
    }
    constexpr bool Contains(TPAction a) const { return (bits_ & Bit(a)) != 0; }

private:
    static constexpr std::uint8_t Bit(TPAction a) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(a)); }
    std::uint8_t bits_ = 0;
};

// Misuse of the cipher framework, such as coding with a cipher that has no key schedule (ErrorCode 3).
class ECipherException : public Exception {
public:
    ECipherException(String message, std::int32_t errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
    std::int32_t ErrorCode;
};

// ErrorCode of coding before Init or InitKey.
inline constexpr std::int32_t kCipherNotInitialized = 3;

// A protection object. It takes part in the actions of FActions when driven through CodeBuffer, and
// hands each buffer on to the protection it is chained to, if any (the chain is shared ownership).
// Used from one thread at a time.
class TProtection {
public:
    TProtection() = default;
    virtual ~TProtection() = default;
    TProtection(const TProtection&) = delete;
    TProtection& operator=(const TProtection&) = delete;

    // The protection that each buffer passes through after this one; nullptr for none.
    void SetProtection(std::shared_ptr<TProtection> next) { FProtection = std::move(next); }
    const std::shared_ptr<TProtection>& Protection() const { return FProtection; }

    TPActions FActions = TPActions::All();

    virtual void BeginAction(TPAction /*action*/) {}
    virtual void EndAction(TPAction /*action*/) {}
    // Transforms size bytes of data in place for action. Does nothing here.
    virtual void TransformChunk(TPAction /*action*/, std::uint8_t* /*data*/, std::int32_t /*size*/) {}

    // Codes size bytes of buffer in place: BeginAction, TransformChunk, EndAction when action is one of
    // FActions, then the same along the chain. Raises what the transforms raise.
    virtual void CodeBuffer(void* buffer, std::int32_t size, TPAction action);

protected:
    std::shared_ptr<TProtection> FProtection;
};

}  // namespace folio
