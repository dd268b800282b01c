// The ZIP format's fixed values, each under one name: record signatures, general-purpose flag bits,
// compression methods, extra-field ids, the all-ones markers that send a reader to the zip64 field,
// and the DOS attribute bits the archives carry. Header-only and free of any library, so the reader
// (archive/), the extraction engine (extract/) and the writer of folio-pack share it.
#pragma once

#include <cstdint>

namespace folio {

// Record signatures, as little-endian numbers.
inline constexpr std::uint32_t kZipCentralDirEndSignature = 0x06054B50;
inline constexpr std::uint32_t kZip64CentralDirEndLocatorSignature = 0x07064B50;
inline constexpr std::uint32_t kZip64CentralDirEndSignature = 0x06064B50;
inline constexpr std::uint32_t kZipCentralDirSignature = 0x02014B50;
inline constexpr std::uint32_t kZipLocalHeaderSignature = 0x04034B50;
inline constexpr std::uint32_t kZipDataDescriptorSignature = 0x08074B50;

// General-purpose flag bits.
inline constexpr std::uint16_t kZipFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kZipFlagMaximumCompression = 0x0002;  // deflate option bit 1
inline constexpr std::uint16_t kZipFlagDataDescriptor = 0x0008;      // sizes and CRC-32 follow the data
inline constexpr std::uint16_t kZipFlagUtf8Name = 0x0800;            // name and comment are UTF-8

// Compression methods.
inline constexpr std::uint16_t kZipMethodStored = 0;
inline constexpr std::uint16_t kZipMethodDeflated = 8;
inline constexpr std::uint16_t kZipMethodDeflate64 = 9;

// Extra-field header ids.
inline constexpr std::uint16_t kExtraZip64 = 0x0001;
inline constexpr std::uint16_t kExtraUnicodeName = 0x554E;
inline constexpr std::uint16_t kExtraAes = 0x9901;
inline constexpr std::uint16_t kExtraNtfsTimes = 0x000A;
inline constexpr std::uint16_t kExtraExtendedTimestamp = 0x5455;  // Info-ZIP's "UT"

// Version-needed values from this one up switch off the encryption-algorithm rules of the reader
// and the integrity checks of the pipeline.
inline constexpr std::uint16_t kStrongEncryptionVersion = 0x4114;

// A 32-bit size or offset, or a 16-bit disk number, with every bit set: the value is in the
// entry's zip64 extended information field (or, in an end record, in the zip64 end record).
inline constexpr std::uint32_t kNoZip32Value = 0xFFFFFFFFu;
inline constexpr std::uint16_t kNoZip16Value = 0xFFFF;

// DOS attribute bits in the low byte of an entry's external attributes.
inline constexpr std::uint32_t kDosDirectoryAttribute = 0x10;
inline constexpr std::uint32_t kDosArchiveAttribute = 0x20;

}  // namespace folio
