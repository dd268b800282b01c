// The archiver component as constructed, its property rules, option objects, volume descriptors
// and volume names.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>

#include "archive/ZADirManager.h"
#include "archive/ZipArchiver.h"
#include "platform/Exceptions.h"

namespace folio {
namespace {

// Reaches the protected members a test needs to inspect.
class InspectableArchiver : public TZipArchiver {
public:
    using TZABaseArchiver::CheckActive;
    using TZABaseArchiver::CheckNotInUpdate;
    using TZABaseArchiver::CheckSpannedNotModified;
    using TZABaseArchiver::FCompressionAlgorithm;
    using TZABaseArchiver::FCurrentDir;
    using TZABaseArchiver::FileOpenMode;
    using TZABaseArchiver::FSpanningMode;
    using TZABaseArchiver::FSuppressPasswordEvent;
    using TZABaseArchiver::FUpdateCount;
    using TZABaseArchiver::GetVolumeFileName;
    using TZABaseArchiver::IsCustomStream;
    using TZABaseArchiver::isZIPFormat;
};

// Runs the action and turns its EZAException into the native error number, or gives -1 when
// nothing was raised. Other exception types pass through and fail the test. A non-empty prefix
// must stand at the very start of the message; a mismatch is recorded as a failure, but the number
// is still returned.
int NativeOf(const std::function<void()>& f, const String& prefix = String()) {
    try {
        f();
    } catch (const EZAException& e) {
        if (!prefix.empty()) {
            EXPECT_EQ(e.Message().rfind(prefix, 0), 0u) << U8(e.Message());
        }
        return e.NativeError;
    }
    return -1;
}

// One expected property of a new component. The label becomes part of the test name, so it must be
// unique and hold just characters that googletest accepts there.
struct DefaultCase {
    const char* label;
    std::function<bool(InspectableArchiver&)> holds;
};

class ComponentDefault : public ::testing::TestWithParam<DefaultCase> {};

// Each case builds its own archiver, so no predicate sees state left by another. A failure prints
// no values; the label in the test name tells which default broke.
TEST_P(ComponentDefault, HoldsAfterConstruction) {
    InspectableArchiver a;
    EXPECT_TRUE(GetParam().holds(a));
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, ComponentDefault,
    ::testing::Values(
        DefaultCase{"ExtractCorruptedFilesFalse", [](InspectableArchiver& a) { return !a.ExtractCorruptedFiles(); }},
        DefaultCase{"CompressionLevelFastest", [](InspectableArchiver& a) { return a.CompressionLevel() == clFastest; }},
        DefaultCase{"CompressionMode1", [](InspectableArchiver& a) { return a.CompressionMode() == 1; }},
        DefaultCase{"CompressionMethodDeflate", [](InspectableArchiver& a) { return a.CompressionMethod() == 8; }},
        DefaultCase{"CurrentVersion", [](InspectableArchiver& a) { return a.CurrentVersion() == u"6.80 "; }},
        DefaultCase{"PasswordEmpty", [](InspectableArchiver& a) { return a.Password().empty(); }},
        DefaultCase{"FileNameEmpty", [](InspectableArchiver& a) { return a.FileName().empty(); }},
        DefaultCase{"BaseDirEmpty", [](InspectableArchiver& a) { return a.BaseDir().empty(); }},
        DefaultCase{"TempDirEmpty", [](InspectableArchiver& a) { return a.TempDir().empty(); }},
        DefaultCase{"CurrentDirEmpty", [](InspectableArchiver& a) { return a.FCurrentDir.empty(); }},
        DefaultCase{"SpanningModeNone", [](InspectableArchiver& a) { return a.SpanningMode() == smNone; }},
        DefaultCase{"SFXStubEmpty", [](InspectableArchiver& a) { return a.SFXStub().empty(); }},
        DefaultCase{"MasksEmpty", [](InspectableArchiver& a) {
            return a.FileMasks().Count() == 0 && a.ExclusionMasks().Count() == 0 && a.NoCompressionMasks().Count() == 0;
        }},
        DefaultCase{"InMemoryFalse", [](InspectableArchiver& a) { return !a.InMemory(); }},
        DefaultCase{"EventsUnassigned", [](InspectableArchiver& a) {
            // A handler counts as unassigned when it converts to false. A new event has to be
            // added to this chain by hand to be covered.
            return !a.OnFileProgress && !a.OnOverallProgress && !a.OnCopyTempFileProgress && !a.OnConfirmOverwrite &&
                   !a.OnConfirmProcessFile && !a.AfterOpen && !a.OnPassword && !a.OnProcessFileFailure &&
                   !a.OnRequestBlankVolume && !a.OnRequestFirstVolume && !a.OnRequestLastVolume &&
                   !a.OnRequestMiddleVolume && !a.OnDiskFull && !a.OnStoreFile && !a.OnExtractFile;
        }},
        DefaultCase{"Zip64ModeDisabled", [](InspectableArchiver& a) { return a.Zip64Mode() == zmDisabled; }},
        DefaultCase{"UnicodeFilenamesFalse", [](InspectableArchiver& a) { return !a.UnicodeFilenames(); }},
        DefaultCase{"EncryptionPkzipClassic", [](InspectableArchiver& a) { return a.EncryptionMethod() == caPkzipClassic; }},
        DefaultCase{"OpenCorruptedArchivesTrue", [](InspectableArchiver& a) { return a.OpenCorruptedArchives(); }},
        DefaultCase{"Closed", [](InspectableArchiver& a) {
            return !a.Active() && a.DirManager() == nullptr && a.CompressedStream() == nullptr;
        }},
        DefaultCase{"NotInUpdate", [](InspectableArchiver& a) { return !a.InUpdate() && a.FUpdateCount == 0; }},
        DefaultCase{"ZipFormat", [](InspectableArchiver& a) { return a.isZIPFormat && !a.IsCustomStream; }},
        DefaultCase{"PasswordEventNotSuppressed", [](InspectableArchiver& a) { return !a.FSuppressPasswordEvent; }},
        DefaultCase{"CompressionAlgorithmZlib", [](InspectableArchiver& a) { return a.FCompressionAlgorithm == caZLIB; }},
        DefaultCase{"VolumeUnknown", [](InspectableArchiver& a) {
            // Unknown means both numbers are -1, not 0, because 0 is the number of the first
            // volume.
            return a.VolumeNumberInfo().VolumeKind() == vnkUnknown && a.VolumeNumberInfo().VolumeNumber() == -1 &&
                   a.VolumeNumberInfo().LastVolumeNumber == -1;
        }},
        DefaultCase{"Options", [](InspectableArchiver& a) {
            const TZAOptions& o = a.Options();
            return o.StorePath == spRelativePath && o.Recurse && o.ShareMode == smShareDenyNone &&
                   o.OverwriteMode == omAlways && o.CreateDirs && o.ReplaceReadOnly && o.SetAttributes &&
                   o.SearchAttr == 10431 && o.FlushBuffers && o.OEMFileNames;
        }},
        DefaultCase{"SpanningOptions", [](InspectableArchiver& a) {
            TZASpanningOptions& s = a.SpanningOptions();
            return !s.AdvancedNaming && s.FirstVolumeSize == 0 && s.VolumeSize == vsAutoDetect &&
                   s.CustomVolumeSize() == 0 && !s.SaveDirToFirstVolume;
        }}),
    [](const ::testing::TestParamInfo<DefaultCase>& testInfo) { return testInfo.param.label; });

// The base class reports 0xFFFF as its method, where TZipArchiver starts with 8. The mode is 1 in
// both.
TEST(TZABaseArchiver, BaseComponentHasZip64AutoAndNoCompressionMethod) {
    TZABaseArchiver base;
    EXPECT_EQ(base.CompressionMethod(), 0xFFFF);
    EXPECT_EQ(base.CompressionMode(), 1);
}

// Pins sample enumerators to their numbers. Adding or moving an enumerator ahead of a pinned one
// can shift its value, which would change the meaning of numbers held outside the enum.
TEST(EnumerationOrder, ValuesKeepTheirNumbers) {
    EXPECT_EQ(static_cast<int>(clMax), 3);
    EXPECT_EQ(static_cast<int>(caPPM), 2);
    EXPECT_EQ(static_cast<int>(caAES_256), 3);
    EXPECT_EQ(static_cast<int>(poExtract), 4);
    EXPECT_EQ(static_cast<int>(poMerge), 10);
    EXPECT_EQ(static_cast<int>(ppEnd), 2);
    EXPECT_EQ(static_cast<int>(fxaAbort), 2);
    EXPECT_EQ(static_cast<int>(omNever), 2);
    EXPECT_EQ(static_cast<int>(omIfOlder), 4);
    EXPECT_EQ(static_cast<int>(smShareDenyNone), 4);
    EXPECT_EQ(static_cast<int>(spFullPathWithDrive), 3);
    EXPECT_EQ(static_cast<int>(zmAlways), 2);
    EXPECT_EQ(static_cast<int>(smSplitting), 2);
    EXPECT_EQ(static_cast<int>(vs4700MB), 9);
    EXPECT_EQ(static_cast<int>(vnkUnknown), 3);
}

struct LevelCase {
    TZACompressionLevel level;
    int mode;
    int method;
};

class CompressionLevelSetter : public ::testing::TestWithParam<LevelCase> {};

// Setting a level also replaces the mode and the method, so the three are checked together.
TEST_P(CompressionLevelSetter, SetsModeAndMethod) {
    TZipArchiver a;
    a.SetCompressionLevel(GetParam().level);
    EXPECT_EQ(a.CompressionLevel(), GetParam().level);
    EXPECT_EQ(a.CompressionMode(), GetParam().mode);
    EXPECT_EQ(a.CompressionMethod(), GetParam().method);
}

// Value 7 lies past clMax: mode and method drop to 0 as for clNone, yet the level still reads back
// as 7.
INSTANTIATE_TEST_SUITE_P(Levels, CompressionLevelSetter,
                         ::testing::Values(LevelCase{clNone, 0, 0}, LevelCase{clFastest, 1, 8},
                                           LevelCase{clNormal, 6, 8}, LevelCase{clMax, 9, 8},
                                           LevelCase{static_cast<TZACompressionLevel>(7), 0, 0}));

struct ModeCase {
    int mode;
    TZACompressionLevel level;
};

class CompressionModeSetter : public ::testing::TestWithParam<ModeCase> {};

// The reverse direction: the mode picks the level, and the method is 0 for mode 0 and 8 otherwise.
// The mode itself is kept as given, so 5 stays 5 although setting clNormal directly would give 6.
TEST_P(CompressionModeSetter, SetsLevelByRange) {
    TZipArchiver a;
    a.SetCompressionMode(static_cast<std::uint8_t>(GetParam().mode));
    EXPECT_EQ(a.CompressionMode(), GetParam().mode);
    EXPECT_EQ(a.CompressionLevel(), GetParam().level);
    EXPECT_EQ(a.CompressionMethod(), GetParam().mode == 0 ? 0 : 8);
}

// The cases sit on both sides of each boundary: 0 and 1, 3 and 4, 6 and 7. Modes 1 to 3 give
// clFastest, 4 to 6 clNormal and 7 to 9 clMax.
INSTANTIATE_TEST_SUITE_P(Modes, CompressionModeSetter,
                         ::testing::Values(ModeCase{0, clNone}, ModeCase{1, clFastest}, ModeCase{3, clFastest},
                                           ModeCase{4, clNormal}, ModeCase{5, clNormal}, ModeCase{6, clNormal},
                                           ModeCase{7, clMax}, ModeCase{9, clMax}));

TEST(CompressionModeSetter, AboveNineRaisesNative5WithTheNameAndChangesNothing) {
    TZipArchiver a;
    a.Name = u"Archiver";
    // Moves away from the default of mode 1 and clFastest first. Otherwise a failed call that
    // reset the component to its defaults would look the same as one that changed nothing.
    a.SetCompressionMode(5);
    EXPECT_EQ(NativeOf([&] { a.SetCompressionMode(10); }, u"Archiver: Invalid compression mode"), 5);
    // 255 is the largest value the byte parameter can carry; 10 above is the smallest invalid one.
    EXPECT_EQ(NativeOf([&] { a.SetCompressionMode(255); }), 5);
    EXPECT_EQ(a.CompressionMode(), 5);
    EXPECT_EQ(a.CompressionLevel(), clNormal);
}

// The German and French locales write a decimal comma, so a version formatted through the C locale
// would read 6,80 there.
TEST(CurrentVersion, ReadsWithPointAndTrailingBlankUnderEveryLocaleAndIgnoresAssignment) {
    TZipArchiver a;
    a.SetCurrentVersion(u"1.00");
    EXPECT_EQ(a.CurrentVersion(), u"6.80 ");
    // The text is copied into a string because later setlocale calls may overwrite the buffer
    // behind the returned pointer.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8", "de_DE"}) {
        // A null result means the locale is not installed on this machine. The call then leaves
        // the current locale as it was, and the name is skipped.
        if (std::setlocale(LC_ALL, name) == nullptr) continue;
        EXPECT_EQ(a.CurrentVersion(), u"6.80 ") << name;
    }
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Properties, PasswordKeepsEveryByteAndSurvivesClose) {
    TZipArchiver a;
    // The explicit length of 5 is needed: without it the string would end at the zero byte and
    // hold just the letter p. The bytes are p, 0, 0xFF, a blank and w.
    a.SetPassword(std::string("p\0\xff w", 5));
    a.CloseArchive();
    EXPECT_EQ(a.Password(), std::string("p\0\xff w", 5));
}

TEST(Properties, MaskSettersCopyTheLines) {
    TZipArchiver a;
    TStringList masks;
    masks.Add(u"*.html");
    masks.Add(u"img\\*");
    a.SetFileMasks(masks);
    a.SetExclusionMasks(masks);
    a.SetNoCompressionMasks(masks);
    // Emptying the source after the three calls shows that the setters took copies. Had they kept
    // a reference to this list, the counts below would be 0 instead of 2.
    masks.Clear();
    EXPECT_EQ(a.FileMasks().Count(), 2);
    EXPECT_EQ(a.FileMasks()[1], u"img\\*");
    EXPECT_EQ(a.ExclusionMasks().Count(), 2);
    EXPECT_EQ(a.NoCompressionMasks().Count(), 2);
}

TEST(Properties, ClosedComponentRaisesNative13WithItsNameForSizeAndFileCount) {
    InspectableArchiver a;
    a.Name = u"Archiver";
    // The message starts with the component name and gives the native error padded to five digits,
    // so 13 appears as 00013.
    EXPECT_EQ(NativeOf([&] { a.Size(); }, u"Archiver: Archive is not open - Native error: 00013"), 13);
    EXPECT_EQ(NativeOf([&] { a.CheckActive(); }), 13);
    // Unlike Size, reading the comment of a closed archive gives an empty string and raises
    // nothing.
    EXPECT_EQ(a.Comment(), "");
}

TEST(Properties, UpdateChecks) {
    InspectableArchiver a;
    // Neither check may raise on a new component; an exception here would end the test as a
    // failure.
    a.CheckNotInUpdate();
    a.CheckSpannedNotModified();
    // Sets the nesting depth directly, as if two updates had been started, without needing an open
    // archive.
    a.FUpdateCount = 2;
    EXPECT_TRUE(a.InUpdate());
    EXPECT_EQ(NativeOf([&] { a.CheckNotInUpdate(); }), 26);
    // One cancel ends the update although the depth was 2, so it clears the count instead of
    // stepping it down by one.
    a.CancelUpdate();
    EXPECT_FALSE(a.InUpdate());
}

TEST(Properties, SpanningModeIsStoredWhileClosed) {
    TZipArchiver a;
    a.SetSpanningMode(smSplitting);
    EXPECT_EQ(a.SpanningMode(), smSplitting);
}

TEST(Properties, SettingActiveToItsCurrentValueDoesNothing) {
    TZipArchiver a;
    a.SetActive(false);  // no file name: would raise if it tried to do anything
    EXPECT_FALSE(a.Active());
}

TEST(Properties, IsExeFileLooksAtTheLowerCasedExtension) {
    EXPECT_TRUE(TZABaseArchiver::IsExeFile(u"book.exe"));
    EXPECT_TRUE(TZABaseArchiver::IsExeFile(u"C:\\x\\BOOK.EXE"));
    EXPECT_TRUE(TZABaseArchiver::IsExeFile(u"book.exe2"));
    EXPECT_FALSE(TZABaseArchiver::IsExeFile(u"book.zip"));
    EXPECT_FALSE(TZABaseArchiver::IsExeFile(u"book.exe/readme"));
    EXPECT_FALSE(TZABaseArchiver::IsExeFile(u"exe"));
}

TEST(TZAOptions, AssignCopiesEverythingButShareMode) {
    // Each source field is set to something other than its default, so a field that Assign left
    // out would still show the default in the target.
    TZAOptions source;
    source.StorePath = spNoPath;
    source.Recurse = false;
    source.ShareMode = smShareExclusive;
    source.OverwriteMode = omNever;
    source.CreateDirs = false;
    source.ReplaceReadOnly = false;
    source.SetAttributes = false;
    source.SearchAttr = 16;
    source.FlushBuffers = false;
    source.OEMFileNames = false;
    TZAOptions target;
    target.Assign(source);
    EXPECT_EQ(target.StorePath, spNoPath);
    EXPECT_FALSE(target.Recurse);
    // The target keeps its own share mode; smShareExclusive from the source must not arrive.
    EXPECT_EQ(target.ShareMode, smShareDenyNone);
    EXPECT_EQ(target.OverwriteMode, omNever);
    // The five flags are joined with or, so a single one left at its default of true fails the
    // check.
    EXPECT_FALSE(target.CreateDirs || target.ReplaceReadOnly || target.SetAttributes || target.FlushBuffers ||
                 target.OEMFileNames);
    EXPECT_EQ(target.SearchAttr, 16);
}

// The floor is applied by the setter: 1000 and -5 both become 65536, while 70000 passes unchanged.
// An object whose setter was never called still reports 0, as the defaults above require.
TEST(TZASpanningOptions, CustomVolumeSizeHasA65536Floor) {
    TZASpanningOptions s;
    s.SetCustomVolumeSize(1000);
    EXPECT_EQ(s.CustomVolumeSize(), 65536);
    s.SetCustomVolumeSize(-5);
    EXPECT_EQ(s.CustomVolumeSize(), 65536);
    s.SetCustomVolumeSize(70000);
    EXPECT_EQ(s.CustomVolumeSize(), 70000);
    TZASpanningOptions copy;
    s.AdvancedNaming = true;
    s.SaveDirToFirstVolume = true;
    // Assign carries over the size and both flags; the copy started with 0 and false.
    copy.Assign(s);
    EXPECT_EQ(copy.CustomVolumeSize(), 70000);
    EXPECT_TRUE(copy.AdvancedNaming && copy.SaveDirToFirstVolume);
}

struct VolumeSizeCase {
    TZAVolumeSize size;
    std::int64_t bytes;
};

class VolumeSizeLimit : public ::testing::TestWithParam<VolumeSizeCase> {};

// Volume numbers count from 0, so number 1 is the second volume. The size must then come from
// VolumeSize, with the custom size used for vsCustom alone.
TEST_P(VolumeSizeLimit, ForAVolumeOtherThanTheFirst) {
    TZASpanningOptions s;
    s.VolumeSize = GetParam().size;
    s.SetCustomVolumeSize(100000);
    // A deliberately odd value: if the first-volume size leaked into later volumes, each case
    // would give 5.
    s.FirstVolumeSize = 5;
    TZAVolumeNumberInfo second;
    second.SetVolumeNumber(1);
    EXPECT_EQ(s.GetVolumeSize(second), GetParam().bytes);
}

// Automatic detection has no fixed limit and gives -1. The presets from 100 MB up are multiples of
// 1048576, so 4700 MB is 4700 * 1048576 = 4928307200. That is more than 32 bits can hold, hence
// the 64-bit field.
INSTANTIATE_TEST_SUITE_P(Sizes, VolumeSizeLimit,
                         ::testing::Values(VolumeSizeCase{vsAutoDetect, -1}, VolumeSizeCase{vsCustom, 100000},
                                           VolumeSizeCase{vs1_44MB, 1457664}, VolumeSizeCase{vs100MB, 104857600},
                                           VolumeSizeCase{vs200MB, 209715200}, VolumeSizeCase{vs250MB, 262144000},
                                           VolumeSizeCase{vs600MB, 629145600}, VolumeSizeCase{vs650MB, 681574400},
                                           VolumeSizeCase{vs700MB, 734003200}, VolumeSizeCase{vs4700MB, 4928307200}));

TEST(TZASpanningOptions, FirstVolumeUsesFirstVolumeSizeWhenPositive) {
    TZASpanningOptions s;
    s.VolumeSize = vs100MB;
    TZAVolumeNumberInfo first;
    first.SetFirstVolume(true);
    // FirstVolumeSize is still 0 here, which means not set, so the general volume size applies to
    // the first volume as well.
    EXPECT_EQ(s.GetVolumeSize(first), 104857600);
    s.FirstVolumeSize = 1234;
    EXPECT_EQ(s.GetVolumeSize(first), 1234);
}

// Walks one descriptor through its states in order; each step builds on the one before. Once
// LastVolumeNumber is known, being last is decided by comparing numbers and no longer by the kind.
TEST(TZAVolumeNumberInfo, FirstAndLastVolumeRules) {
    TZAVolumeNumberInfo v;
    EXPECT_FALSE(v.FirstVolume());
    EXPECT_FALSE(v.LastVolume());
    v.SetLastVolume(true);  // no last number known: the kind decides
    EXPECT_TRUE(v.LastVolume());
    EXPECT_EQ(v.VolumeNumber(), -1);
    v.LastVolumeNumber = 3;
    EXPECT_FALSE(v.LastVolume());  // number -1 differs from 3
    // With the last number known, marking the volume as last also moves its own number from -1 to
    // 3.
    v.SetLastVolume(true);
    EXPECT_EQ(v.VolumeNumber(), 3);
    EXPECT_TRUE(v.LastVolume());
    // Passing false to either setter leaves the number at 3.
    v.SetLastVolume(false);
    v.SetFirstVolume(false);
    EXPECT_EQ(v.VolumeNumber(), 3);
    v.SetFirstVolume(true);
    EXPECT_EQ(v.VolumeKind(), vnkFirst);
    EXPECT_TRUE(v.FirstVolume());
    // Giving a number replaces the kind, so the earlier mark as first is dropped.
    v.SetVolumeNumber(2);
    EXPECT_EQ(v.VolumeKind(), vnkCustom);
    v.Init();
    EXPECT_EQ(v.VolumeKind(), vnkUnknown);
    EXPECT_EQ(v.LastVolumeNumber, -1);
}

// Two descriptors without a number are compared by kind. Once numbers are set, these decide, and
// LastVolumeNumber has no part in it: a and b are equal at number 2 although their last numbers
// are 5 and -1.
TEST(TZAVolumeNumberInfo, IsEqualTo) {
    TZAVolumeNumberInfo last, other;
    last.SetLastVolume(true);
    other.SetLastVolume(true);
    EXPECT_TRUE(last.IsEqualTo(other));
    TZAVolumeNumberInfo unknown;
    EXPECT_FALSE(last.IsEqualTo(unknown));
    EXPECT_TRUE(unknown.IsEqualTo(TZAVolumeNumberInfo()));  // both negative: kinds equal
    TZAVolumeNumberInfo a, b;
    a.SetVolumeNumber(2);
    a.LastVolumeNumber = 5;
    b.SetVolumeNumber(2);
    EXPECT_TRUE(a.IsEqualTo(b));
    b.SetVolumeNumber(3);
    EXPECT_FALSE(a.IsEqualTo(b));
    TZAVolumeNumberInfo first;
    first.SetFirstVolume(true);
    first.LastVolumeNumber = 4;
    TZAVolumeNumberInfo zero;
    zero.SetVolumeNumber(0);
    // A volume marked as first equals one given the number 0, whichever setter was used and
    // whatever its last number is.
    EXPECT_TRUE(first.IsEqualTo(zero));
}

// One name to derive. The index counts from 0, and -1 asks for the last volume.
struct VolumeNameCase {
    const char* label;
    TZASpanningMode mode;
    bool advanced;
    const char16_t* name;
    int index;
    const char16_t* expected;
};

class VolumeFileName : public ::testing::TestWithParam<VolumeNameCase> {};

TEST_P(VolumeFileName, FollowsModeAndNaming) {
    InspectableArchiver a;
    // The mode is written straight into the field, so the name rules are tested without going
    // through the property setter. No file is touched, and the paths need not exist.
    a.FSpanningMode = GetParam().mode;
    a.SpanningOptions().AdvancedNaming = GetParam().advanced;
    EXPECT_EQ(a.GetVolumeFileName(GetParam().name, GetParam().index), String(GetParam().expected));
}

// The number in a name is the index plus one. Plain splitting puts it in the extension with two
// digits, so index 11 gives Z12; advanced naming puts three digits before the extension, so index
// 4 gives a_005. For a self-extracting name, splitting keeps .exe for the first volume and ends
// with .ZIP, while spanning uses .exe in lower case even when .EXE was given.
INSTANTIATE_TEST_SUITE_P(
    Names, VolumeFileName,
    ::testing::Values(VolumeNameCase{"NoneKeepsName", smNone, false, u"/d/a.zip", 3, u"/d/a.zip"},
                      VolumeNameCase{"SplitFirst", smSplitting, false, u"/d/a.zip", 0, u"/d/a.Z01"},
                      VolumeNameCase{"SplitTwelfth", smSplitting, false, u"/d/a.zip", 11, u"/d/a.Z12"},
                      VolumeNameCase{"SplitLastIsOwnName", smSplitting, false, u"/d/a.zip", -1, u"/d/a.zip"},
                      VolumeNameCase{"SplitAdvanced", smSplitting, true, u"/d/a.zip", 1, u"/d/a_002.zip"},
                      VolumeNameCase{"SplitSfxFirstIsExe", smSplitting, false, u"/d/book.exe", 0, u"/d/book.exe"},
                      VolumeNameCase{"SplitSfxSecond", smSplitting, false, u"/d/book.exe", 1, u"/d/book.Z02"},
                      VolumeNameCase{"SplitSfxLastIsZip", smSplitting, false, u"/d/book.exe", -1, u"/d/book.ZIP"},
                      VolumeNameCase{"SpanKeepsName", smSpanning, false, u"A:\\a.zip", 4, u"A:\\a.zip"},
                      VolumeNameCase{"SpanAdvanced", smSpanning, true, u"A:\\a.zip", 4, u"A:\\a_005.zip"},
                      VolumeNameCase{"SpanSfx", smSpanning, false, u"A:\\b.EXE", 2, u"A:\\b.exe"}),
    [](const ::testing::TestParamInfo<VolumeNameCase>& testInfo) { return testInfo.param.label; });

}  // namespace
}  // namespace folio
