// The archiver's native error numbers by name, and the detail an exception carries about which
// check failed. A native number selects the message (archive/ZAConst.h maps it to an error code
// and its text); the detail never changes the message, it only tells a caller the reason.
#pragma once

#include <cstdint>

namespace folio {

// The native numbers this code raises or tells apart. Plain enumerators, so that they compare
// with EZAException::NativeError and pass to its constructors as the numbers they are.
enum TZANativeError : std::int32_t {
    neUnknown = 0,
    neSetItemIndex = 1,          // catalogue: SetItem outside the catalogue
    neGetItemIndex = 2,          // catalogue: GetItem outside the catalogue
    neItemPtrIndex = 3,          // catalogue: GetItemPtr / SetItemName outside the catalogue
    neDeleteItemIndex = 4,       // catalogue: DeleteItem outside the catalogue
    neCompressionLevel = 5,      // compression level above 9
    neBadItem = 8,               // an entry failed its checks while decoding (see TZAErrorDetail)
    neBlankFileName = 9,         // OpenArchive without a file name
    neBlankOpenFileName = 10,    // OpenArchive(Mode) without a file name
    neArchiveNotFound = 12,      // the archive file does not exist
    neNotActive = 13,            // the archive is not open
    neEntryNotFound = 15,        // no entry of that name
    neEntryIndex = 16,           // an entry index outside the catalogue
    neCannotCreateFile = 19,     // an output file cannot be created (or its name is refused)
    neCannotCreateDir = 20,      // an output folder cannot be created
    neUpdateNotEnded = 26,       // an update is in progress
    neInMemoryCreateOnly = 28,   // an in-memory archive opened for reading
    neNoLocalHeaders = 35,       // rebuilding the directory found no local header
    neZip64EndMissing = 40,      // the zip64 end record is missing
    neSpannedRebuild = 44,       // a spanned archive cannot be rebuilt from local headers
    neOpenAborted = 45,          // opening aborted (create mode, or a volume request cancelled)
    neArchiveDamaged = 48,       // no end record: the archive cannot be opened
    neSpannedModification = 52,  // a multi-volume archive cannot be modified
    neDeflate64 = 55,            // compression method 9
    neDirectoryDamaged = 57,     // the directory's records do not fit the archive
    neNameListGap = 58,          // catalogue: SetItem beyond the name list's end
    neNameListMismatch = 59,     // catalogue: the name list holds a renamed entry elsewhere
    neNameTooLong = 61,          // a file name too long for the file system
    neDiskFull = 65,             // the disk is full
};

// Which check an entry failed. Attached to an EZAException as a reason beside its native number.
enum class TZAErrorDetail : std::uint8_t {
    None,                // no detail known
    Size,                // the output size differs from the size the directory declares
    Crc32,               // the CRC-32 of the output differs from the directory's
    AuthenticationCode,  // an AES entry's authentication code does not match its data
    InflateData,         // the deflate data is invalid
    TruncatedData,       // the archive ends inside the entry's data
    UnsupportedMethod,   // the compression method cannot be decoded
    WrongPassword,       // the password check failed and no right password was given
    Overlap,             // the entry's data overlaps another entry or the directory
    LocalHeader,         // no local header signature where the directory puts the entry's header
};

// A short English text of Detail for a user ("CRC-32 check failed"); empty for None.
const char* ZAErrorDetailText(TZAErrorDetail Detail);

}  // namespace folio
