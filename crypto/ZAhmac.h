// HMAC (RFC 2104) over any hash of the framework; with SHA-1 it is the HMAC-SHA1 that the AES
// transform uses for its key derivation and its authentication code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/ZAHash.h"

namespace folio {

// The state of one HMAC computation, from HmacBegin to HmacEnd. Plain data: copying it forks the
// computation. A finished context is not reused; start a new one with HmacBegin.
struct THMAC_Context {
    THashContext hashctx;
    THashBuffer hmacbuf{};       // the key, padded; the inner pad while running
    PHashDesc phashd = nullptr;  // nullptr: started without a descriptor, does nothing
};

// Starts an HMAC keyed with keyLength bytes of key. A key longer than the hash's block length is
// hashed first; a key of exactly the block length is used as it is. With desc nullptr the context
// stays empty and HmacAppend / HmacEnd do nothing.
void HmacBegin(THMAC_Context& context, PHashDesc desc, const void* key, std::size_t keyLength) noexcept;

// Feeds length bytes of data.
void HmacAppend(THMAC_Context& context, const void* data, std::uint32_t length) noexcept;

// Finishes: writes HDigestlen bytes of the code into mac (the rest of mac is zero). Without a
// descriptor mac keeps its contents.
void HmacEnd(THMAC_Context& context, THashDigest& mac) noexcept;

}  // namespace folio
