// The traditional PKWARE stream cipher of ZIP: key schedule, keystream, decryption and encryption
// of entry data, and the 12-byte encryption header with its one-byte password check.
// All routines work on a caller-owned key state and keep no state of their own besides the
// read-only CRC-32 table, so they may run on any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/Streams.h"
#include "platform/Strings.h"

namespace folio {

// The cipher state of one entry. Arithmetic is modulo 2^32; the upper halves of the slots stay zero.
struct TZAPkzipClassicKeys {
    std::uint64_t Key0 = 0;
    std::uint64_t Key1 = 0;
    std::uint64_t Key2 = 0;
};

// Length of the encryption header that precedes an encrypted entry's compressed data. It is
// counted in the entry's compressed size.
inline constexpr std::int64_t kPkzipHeaderSize = 12;

// Sets keys to the start values, then advances them by every password byte in order. The bytes
// are used as they are (no terminator, no character-set conversion); an empty password leaves the
// start values.
void PkzipInitKeys(const AnsiString& password, TZAPkzipClassicKeys& keys) noexcept;

// Advances keys by one plaintext byte.
void PkzipUpdateKeys(std::uint8_t plainByte, TZAPkzipClassicKeys& keys) noexcept;

// The next keystream byte; keys are not changed.
std::uint8_t PkzipKeystreamByte(const TZAPkzipClassicKeys& keys) noexcept;

// PkzipInitKeys with password, then decrypts the 12 header bytes in place. keys are left
// positioned after the header, ready for the compressed data.
void PkzipDecryptHeader(const AnsiString& password, TZAPkzipClassicKeys& keys,
                        std::uint8_t header[kPkzipHeaderSize]) noexcept;

// Decrypts count bytes of buffer in place, continuing the key state, so an entry's data may be
// decrypted in pieces of any sizes. A count of 0 or less changes neither buffer nor keys.
// Allocates nothing.
void PkzipDecryptBuffer(void* buffer, std::int32_t count, TZAPkzipClassicKeys& keys) noexcept;

// One of the independent streams that PkzipDecryptBuffers decrypts: Count bytes at Data, in place,
// continuing Keys. A Count of 0 or less leaves both alone.
struct TZAPkzipStream {
    std::uint8_t* Data = nullptr;
    std::int64_t Count = 0;
    TZAPkzipClassicKeys* Keys = nullptr;
};

// How many streams PkzipDecryptBuffers decrypts side by side.
inline constexpr std::size_t kPkzipLanes = 4;

// Decrypts every stream exactly as PkzipDecryptBuffer would (same bytes, same keys after), but
// kPkzipLanes streams at a time in one interleaved loop: the cipher is serial within a stream, and
// independent streams fill the gaps of each other's chains. A lane that finishes takes the next
// stream; the last streams run on fewer lanes. Each stream needs keys and bytes of its own (no two
// may share either). Allocates nothing.
void PkzipDecryptBuffers(std::span<const TZAPkzipStream> streams) noexcept;

// Encrypts one byte (writer side) and advances keys by the plaintext byte.
std::uint8_t PkzipEncryptByte(std::uint8_t plainByte, TZAPkzipClassicKeys& keys) noexcept;

// Encrypts bytes startIndex .. startIndex+count-1 of buffer in place (writer side), continuing the
// key state. A count of 0 or less does nothing.
void PkzipEncryptBuffer(std::int32_t count, std::int32_t startIndex, void* buffer, TZAPkzipClassicKeys& keys) noexcept;

// The byte that the last decrypted header byte must equal: the high byte of the DOS time when bit 3
// (0x0008, sizes and CRC in a data descriptor) of the general-purpose flags is set, otherwise the top
// byte of the CRC-32. flags, time and crc32 are those of the local file header.
std::uint8_t PkzipCheckByte(std::uint16_t flags, std::uint16_t time, std::uint32_t crc32) noexcept;

// Reads the 12-byte encryption header at source's position, decrypts it with password into keys and
// returns true when its last byte equals PkzipCheckByte(flags, time, crc32); bytes 0 to 10 are not
// looked at. Whatever the result, keys have consumed the header and source stands at the first byte
// of the compressed data. A stream that ends within the header raises its read error (EReadError).
// The archiver's CheckPkzipHeader forwards here.
bool CheckPkzipHeader(TStream& source, const AnsiString& password, std::uint16_t flags, std::uint16_t time,
                      std::uint32_t crc32, TZAPkzipClassicKeys& keys);

// Writer side: sets keys up from password and builds the encrypted 12-byte header to store ahead of
// the entry's compressed data, leaving keys ready for PkzipEncryptBuffer over that data. Bytes 0 to 9
// come from the OS random source, bytes 10 and 11 carry the check value, chosen as PkzipCheckByte
// does: bits 16-31 of the entry's final CRC-32, or the DOS time when flag bit 3 is set (the CRC is not
// known before the data is written). Raises Exception when the OS random source fails.
void PkzipEncryptHeader(const AnsiString& password, std::uint16_t flags, std::uint16_t time, std::uint32_t crc32,
                        TZAPkzipClassicKeys& keys, std::uint8_t header[kPkzipHeaderSize]);

}  // namespace folio
