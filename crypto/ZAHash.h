// The hash framework under key derivation: descriptors of hash algorithms, the working context of one
// computation, and the registry through which the AES transform finds SHA-1. The registry holds nine
// slots (algorithm numbers 0 .. 8); SHA-1 is registered in slot 3 before the first lookup can see
// the registry, and nothing else is registered by the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace folio {

using THashState = std::array<std::uint32_t, 16>;
using THashBuffer = std::array<std::uint8_t, 128>;
// Digests are written into 64 bytes; an algorithm fills its first HDigestlen.
using THashDigest = std::array<std::uint8_t, 64>;

// The working state of one hash computation. Plain data: copying a context forks the computation.
struct THashContext {
    THashState Hash{};                    // SHA-1 uses the first five words
    std::array<std::uint32_t, 4> MLen{};  // message length in bits, low word first
    THashBuffer Buffer{};                 // bytes of an incomplete block
    std::int32_t Index = 0;               // number of bytes in Buffer
};

using HashInitProc = void (*)(THashContext& context);
using HashFinalProc = void (*)(THashContext& context, THashDigest& digest);
using HashUpdateXLProc = void (*)(THashContext& context, const void* data, std::uint32_t length);

// A length-prefixed algorithm name of at most 19 characters.
struct THashName {
    std::uint8_t Length = 0;
    std::array<char, 19> Chars{};

    constexpr THashName() = default;
    constexpr explicit THashName(std::string_view name) {
        Length = static_cast<std::uint8_t>(name.size() < 19 ? name.size() : 19);
        for (std::size_t i = 0; i < Length; ++i) Chars[i] = name[i];
    }
    constexpr std::string_view View() const { return std::string_view(Chars.data(), Length); }
};

inline constexpr std::uint16_t kHashDescSignature = 0x3D7A;
// The descriptor size the registry expects in HDSize (the size of the record as first laid out;
// it identifies the layout and is not sizeof(THashDesc)).
inline constexpr std::uint16_t kHashDescSize = 80;
inline constexpr std::int32_t kHashDescVersion = 0x00010003;
inline constexpr std::int32_t kMaxHashAlgNum = 8;

// The descriptor of one hash algorithm. Descriptors are static data that outlive every use.
struct THashDesc {
    std::uint16_t HSig = 0;
    std::uint16_t HDSize = 0;
    std::int32_t HDVersion = 0;
    std::uint16_t HBlockLen = 0;   // block length in bytes
    std::uint16_t HDigestlen = 0;  // digest length in bytes
    HashInitProc HInit = nullptr;
    HashFinalProc HFinal = nullptr;
    HashUpdateXLProc HUpdateXL = nullptr;
    std::int32_t HAlgNum = 0;  // 0 .. 8
    THashName HName;
    const std::int32_t* HPtrOID = nullptr;  // ASN.1 object identifier components
    std::uint16_t HLenOID = 0;
    std::array<std::uint8_t, 26> HReserved{};
};
using PHashDesc = const THashDesc*;

// Stores desc in slot algNum when desc is given, its signature, version and size are those of a
// valid descriptor and its HAlgNum equals algNum; otherwise does nothing. Meant for start-up, before
// other threads look hashes up.
void AddHashDesc(std::int32_t algNum, PHashDesc desc) noexcept;

// The descriptor in slot algNum when algNum is 0 .. 8, the slot is filled, its signature is valid
// and its HAlgNum is algNum; otherwise nullptr.
PHashDesc LookupHashById(std::int32_t algNum) noexcept;

// The descriptor of the first slot whose name equals name, both cut to 19 characters and with
// ASCII letters compared without regard to case, provided its signature is valid and its HAlgNum
// is its slot number; otherwise nullptr. LookupHashByName("sha1") finds SHA-1.
PHashDesc LookupHashByName(std::string_view name) noexcept;

// The digest of length bytes of data: HInit, one HUpdateXL, HFinal. desc must not be null.
THashDigest HashAll(PHashDesc desc, const void* data, std::uint32_t length) noexcept;

}  // namespace folio
