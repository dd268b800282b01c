// The archiver's enumerations, shared by the component, its catalogue and the extraction code.
// Values are in their fixed order from 0; code and stored settings rely on the numbers.
#pragma once

#include <cstdint>

namespace folio {

// Search attributes that select every entry, files and folders alike (0x28BF): the default of
// TZAOptions::SearchAttr and ExtractFiles, and what FindFirst takes to list a whole archive.
inline constexpr std::int32_t kZASearchEveryEntry = 10431;
// The nine attribute bits (0x1FF): a search of FindFirst, ExtractFiles or the platform's FindFiles
// with them lets every file and folder through.
inline constexpr std::int32_t kZASearchAnyAttributes = 0x1FF;

enum TZACompressionLevel : std::uint8_t { clNone, clFastest, clNormal, clMax };
enum TZACompressionAlgorithm : std::uint8_t { caZLIB, caBZIP, caPPM };
enum TZACryptoAlgorithm : std::uint8_t { caPkzipClassic, caAES_128, caAES_192, caAES_256 };
enum TZAProcessOperation : std::uint8_t {
    poAdd,
    poMove,
    poDelete,
    poUpdate,
    poExtract,
    poTest,
    poRename,
    poChangeAttr,
    poChangeComment,
    poMakeSFX,
    poMerge
};
enum TZAProgressPhase : std::uint8_t { ppStart, ppProcess, ppEnd };
enum TZAAction : std::uint8_t { fxaRetry, fxaIgnore, fxaAbort };
enum TZAOverwriteMode : std::uint8_t { omPrompt, omAlways, omNever, omIfNewer, omIfOlder };
enum TZAFileShareMode : std::uint8_t {
    smShareCompat,
    smShareExclusive,
    smShareDenyWrite,
    smShareDenyRead,
    smShareDenyNone
};
enum TZAStorePathMode : std::uint8_t { spNoPath, spRelativePath, spFullPath, spFullPathWithDrive };
enum TZip64Mode : std::uint8_t { zmDisabled, zmAuto, zmAlways };
// smSpanning: volumes on removable disks, all with the archive's name; smSplitting: numbered
// files side by side.
enum TZASpanningMode : std::uint8_t { smNone, smSpanning, smSplitting };
enum TZAVolumeSize : std::uint8_t {
    vsAutoDetect,
    vsCustom,
    vs1_44MB,
    vs100MB,
    vs200MB,
    vs250MB,
    vs600MB,
    vs650MB,
    vs700MB,
    vs4700MB
};
enum TZAVolumeNumberKind : std::uint8_t { vnkFirst, vnkLast, vnkCustom, vnkUnknown };

}  // namespace folio
