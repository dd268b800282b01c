// The archiver's exception: the native-number map, the message table and how a message is built.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/ZAConst.h"
#include "archive/ZAExcept.h"
#include "platform/Component.h"

namespace folio {
namespace {

// Every row of the message table: code, exact text, the native numbers that map to it.
struct MessageRow {
    // Index into the message table and also the source of the test name, so two rows with the same
    // code would give two tests the same name, which GoogleTest rejects.
    int code;
    // Compared character for character with the table's text, placeholders and line breaks
    // included. Rewording a message therefore means changing it in both places.
    const char16_t* text;
    // The native numbers of all rows together must be 0 to 67 without a gap or a repeat; the
    // whole-table test below counts them and looks each one up.
    std::vector<int> natives;
};

// The rows are built on the first call and then shared, so the per-row test and the whole-table
// test work from one list of expectations.
const std::vector<MessageRow>& MessageRows() {
    static const std::vector<MessageRow> rows = {
        {0, u"Unknown error", {0}},
        {1, u"Index out of bounds", {1, 2, 3, 4, 7, 16, 21, 24}},
        {2, u"Invalid compression mode. Mode must be in [0-9] range", {5}},
        {3, u"Unexpected nil pointer", {6}},
        {4, u"Invalid size or check sum of file or unsupported compression format", {8}},
        {5, u"File name is blank. Specify appropriate file name", {9, 10, 29}},
        {6, u"File \"%s\" not found", {11, 12, 15, 18, 30, 31, 38, 42, 53, 54}},
        {7, u"Archive is not open", {13, 14}},
        {8, u"SFXStub property is not specified", {17}},
        {9, u"Cannot create file \"%s\"", {19, 23}},
        {10, u"Cannot create directory \"%s\"", {20}},
        {11, u"Internal error. Update is not started", {22, 25}},
        {12, u"Cannot open file \"%s\"", {33}},
        {13, u"Cannot proceed when update is not ended. Preceding EndUpdate call is required.", {26}},
        {14, u"Cannot delete file \"%s\"", {27}},
        {15, u"In-memory archive can be created only", {28}},
        {16, u"File is open in read-only mode", {32}},
        {17, u"Invalid compressed size, rfs.size = %d, count = %d", {34}},
        {18, u"Invalid archive file.", {35}},
        {19, u"Cannot create output file. Probably file is locked by another process. FileName = '%s'.", {36}},
        {20, u"Archive is open. You should close it beore performing this operation.", {37}},
        {21, u"Unable to create directory", {39}},
        {22, u"Cannot find 64-bit directory end record", {40}},
        {23, u"Cannot compress file '%s'. Zip64 mode is not enabled", {41, 43}},
        {24, u"Cannot open archive file. Opening aborted or invalid file", {44, 45}},
        {25, u"Write to stream error", {46}},
        {26, u"Cannot place SFX stub on volume. Volume size limit is too small", {47}},
        {27, u"Archive is damaged. Open failed", {48, 57}},
        {28,
         u"MakeSFX is not allowed for splitted or spanned archives. Set SFXStub before archive creation instead of MakeSFX",
         {49}},
        {29, u"Archive already has SFX stub", {50}},
        {30, u"Multi-volume archive is not allowed for custom stream", {51}},
        {31,
         u"Multi-spanned archive is not allowed for modification. Use BeginUpdate/EndUpdate methods to add files several times",
         {52}},
        {32, u"Deflate64 compression method is not supported", {55}},
        {33, u"MakeSFX error", {56}},
        {34, u"Hashed list of file names is invalid", {58, 59}},
        {35, u"Cannot delete folder \"%s\"", {60}},
        {36, u"File name is too long: \r\n\"%s\"", {61}},
        {37, u"Multiple transactions are not supported for multi-volume archives", {62}},
        {38, u"Invalid InitVector index = %d. Index should be >= 0 and < %d", {63, 64}},
        {39, u"Disk is full. There is not enough free space on disk.", {65, 66}},
        {40, u"Invalid password. Cannot decompress encrypted file.", {67}},
    };
    return rows;
}

class MessageTableRow : public ::testing::TestWithParam<MessageRow> {};

TEST_P(MessageTableRow, TextAndEveryNativeNumberOfTheRowMatch) {
    const MessageRow& row = GetParam();
    // Looks the text up by code alone, without an exception, so a wrong table entry shows here
    // apart from any mistake in how messages are put together.
    EXPECT_EQ(ZAMessageText(row.code), String(row.text));
    for (int native : row.natives) {
        EXPECT_EQ(ZAErrorCodeOf(native), row.code) << "native " << native;
        // No arguments and no component are passed, which leaves the bare text plus the number.
        // Native 11, for example, maps to code 6 and reads: File "%s" not found - Native error:
        // 00011.
        EZAException e(native, nullptr);
        EXPECT_EQ(e.ErrorCode, row.code);
        EXPECT_EQ(e.NativeError, native);
        // Without arguments the placeholders stay in the text.
        EXPECT_EQ(e.Message(),
                  String(row.text) + u" - Native error: " + Format(u"%.5d", {static_cast<std::int64_t>(native)}));
    }
}

INSTANTIATE_TEST_SUITE_P(AllCodes, MessageTableRow, ::testing::ValuesIn(MessageRows()),
                         [](const ::testing::TestParamInfo<MessageRow>& testInfo) {
                             // Gives Code0 to Code40, so a failing row can be told by its message
                             // code; the native number at fault comes from the streamed text in
                             // the loop.
                             return "Code" + std::to_string(testInfo.param.code);
                         });

TEST(NativeErrorTable, Holds68PairsInAscendingNativeOrderCoveringEveryRowOnce) {
    // Inverts the rows into native number to code. A number listed under two rows would collapse
    // into one key, and the size check that follows would then come out below 68.
    std::map<int, int> expected;
    for (const MessageRow& row : MessageRows()) {
        for (int native : row.natives) expected[native] = row.code;
    }
    ASSERT_EQ(expected.size(), 68u);
    // An ASSERT rather than an EXPECT, because the loop below uses this count as its bound for
    // indexing ZANativeErrors and should not run when the count is not the expected one.
    ASSERT_EQ(kZANativeErrorCount, 68);
    ASSERT_EQ(kZAMessageCount, 41);
    for (int i = 0; i < kZANativeErrorCount; ++i) {
        // Requiring the number to equal its position proves that the pairs ascend and leave no
        // gap, so entry 15 has to describe native error 15.
        EXPECT_EQ(ZANativeErrors[i].NativeError, i);
        // A number absent from the rows would be inserted here with code 0 by the map's
        // operator[], so it would show up as a mismatch against any table code other than 0.
        EXPECT_EQ(ZANativeErrors[i].ErrorCode, expected[i]) << "native " << i;
    }
}

TEST(EZAExceptionMessage, ComponentNameAndFormattedArgumentPrefixTheText) {
    TComponent archiver;
    archiver.Name = u"Archiver";
    // Native 15 maps to code 6, whose text has one %s. The argument list fills that placeholder,
    // and the component supplies the name that goes in front.
    EZAException e(15, {String(u"config.ini")}, &archiver);
    EXPECT_EQ(e.ErrorCode, 6);
    EXPECT_EQ(e.NativeError, 15);
    // Pins the whole layout: component name, colon and space, the formatted text, then the native
    // number padded to five digits, so 15 becomes 00015.
    EXPECT_EQ(e.Message(), u"Archiver: File \"config.ini\" not found - Native error: 00015");
    // The narrow text from what() has to carry the same content as Message(), since handlers that
    // know nothing of String read this one.
    EXPECT_STREQ(e.what(), "Archiver: File \"config.ini\" not found - Native error: 00015");
}

TEST(EZAExceptionMessage, NoComponentGivesNoPrefix) {
    // With a null component the separating colon must go as well as the name, so the message
    // starts directly with the text of code 0.
    EXPECT_EQ(EZAException(0, nullptr).Message(), u"Unknown error - Native error: 00000");
}

TEST(EZAExceptionMessage, ComponentWithEmptyNameGivesNoPrefix) {
    // Name is left unset, so the component exists but has nothing to show. The result must match
    // the null case, without a stray colon at the start.
    TComponent unnamed;
    EXPECT_EQ(EZAException(48, &unnamed).Message(), u"Archive is damaged. Open failed - Native error: 00048");
}

TEST(EZAExceptionMessage, IntegerArgumentsFillPercentD) {
    // Native 63 maps to code 38, which has two %d placeholders. They are filled in list order, 7
    // as the index and 16 as the limit. The values are spelled as std::int64_t, the integer type
    // these tests also pass to Format.
    EZAException e(63, {std::int64_t{7}, std::int64_t{16}}, nullptr);
    EXPECT_EQ(e.Message(), u"Invalid InitVector index = 7. Index should be >= 0 and < 16 - Native error: 00063");
}

TEST(EZAExceptionMessage, LineBreakOfCode36SurvivesFormatting) {
    // Native 61 maps to code 36, whose text has a carriage return and line feed before the quoted
    // name. Both characters must come through when %s is replaced.
    EZAException e(61, {String(u"a/b.txt")}, nullptr);
    EXPECT_EQ(e.Message(), u"File name is too long: \r\n\"a/b.txt\" - Native error: 00061");
}

TEST(EZAExceptionDetail, DetailLeavesMessageAndCodeAsTheNativeNumberBuildsThem) {
    TComponent archiver;
    archiver.Name = u"Archiver";
    const EZAException plain(neBadItem, &archiver);
    // Same native number and component as the exception above, with the detail passed between
    // them. Any difference between the two messages could then come from the detail alone.
    const EZAException detailed(neBadItem, TZAErrorDetail::Crc32, &archiver);
    EXPECT_EQ(plain.Detail, TZAErrorDetail::None);
    EXPECT_EQ(detailed.Detail, TZAErrorDetail::Crc32);
    EXPECT_EQ(detailed.Message(), plain.Message());
    EXPECT_EQ(detailed.Message(),
              u"Archiver: Invalid size or check sum of file or unsupported compression format - Native error: 00008");
    EXPECT_EQ(detailed.ErrorCode, 4);
    EXPECT_EQ(detailed.NativeError, 8);
}

TEST(EZAExceptionDetail, EveryDetailButNoneHasItsOwnText) {
    // Written out by hand, so a detail added to the enumeration has to be added here too before
    // its text is checked.
    const std::vector<TZAErrorDetail> details = {
        TZAErrorDetail::Size,          TZAErrorDetail::Crc32,         TZAErrorDetail::AuthenticationCode,
        TZAErrorDetail::InflateData,   TZAErrorDetail::TruncatedData, TZAErrorDetail::UnsupportedMethod,
        TZAErrorDetail::WrongPassword, TZAErrorDetail::Overlap,       TZAErrorDetail::LocalHeader};
    // A set drops repeated texts, so ending with as many texts as details proves that no two of
    // them share one.
    std::set<std::string> texts;
    for (const TZAErrorDetail d : details) {
        const std::string text = ZAErrorDetailText(d);
        EXPECT_FALSE(text.empty());
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), details.size());
    // None yields an empty string and not a null pointer, so callers can stream the text without
    // testing it first.
    EXPECT_STREQ(ZAErrorDetailText(TZAErrorDetail::None), "");
}

// The names stand for the numbers the message table knows them by: each maps to its row's text.
TEST(NativeErrorNames, EachNameMapsToTheCodeOfItsMeaning) {
    // Pairs a named constant with the message code it must lead to, not with its own number.
    // Several names may share a code: neArchiveNotFound and neEntryNotFound both expect 6.
    const std::vector<std::pair<std::int32_t, std::int32_t>> named = {{neUnknown, 0},
                                                                      {neSetItemIndex, 1},
                                                                      {neGetItemIndex, 1},
                                                                      {neItemPtrIndex, 1},
                                                                      {neDeleteItemIndex, 1},
                                                                      {neCompressionLevel, 2},
                                                                      {neBadItem, 4},
                                                                      {neBlankFileName, 5},
                                                                      {neBlankOpenFileName, 5},
                                                                      {neArchiveNotFound, 6},
                                                                      {neNotActive, 7},
                                                                      {neEntryNotFound, 6},
                                                                      {neEntryIndex, 1},
                                                                      {neCannotCreateFile, 9},
                                                                      {neCannotCreateDir, 10},
                                                                      {neUpdateNotEnded, 13},
                                                                      {neInMemoryCreateOnly, 15},
                                                                      {neNoLocalHeaders, 18},
                                                                      {neZip64EndMissing, 22},
                                                                      {neSpannedRebuild, 24},
                                                                      {neOpenAborted, 24},
                                                                      {neArchiveDamaged, 27},
                                                                      {neSpannedModification, 31},
                                                                      {neDeflate64, 32},
                                                                      {neDirectoryDamaged, 27},
                                                                      {neNameListGap, 34},
                                                                      {neNameListMismatch, 34},
                                                                      {neNameTooLong, 36},
                                                                      {neDiskFull, 39}};
    for (const auto& [native, code] : named) EXPECT_EQ(ZAErrorCodeOf(native), code) << native;
}

struct UnknownNative {
    int native;
    // The exact characters expected after "Native error: ", written out by hand so that the check
    // does not lean on the same formatting it is testing.
    const char16_t* suffix;
};

class UnknownNativeNumber : public ::testing::TestWithParam<UnknownNative> {};

TEST_P(UnknownNativeNumber, GivesCodeZeroAndUnknownErrorWithoutFailing) {
    EZAException e(GetParam().native, nullptr);
    EXPECT_EQ(e.ErrorCode, 0);
    // The number passed in is kept even though the code falls back to 0, so an unlisted error can
    // still be told from native 0 and from other unlisted ones.
    EXPECT_EQ(e.NativeError, GetParam().native);
    EXPECT_EQ(e.Message(), String(u"Unknown error - Native error: ") + GetParam().suffix);
}

// 68 is the first number past the table's last, 67. 123456 shows that five digits is a minimum
// width and nothing is cut off. For -1 the minus sign counts towards the five characters and the
// zeros go in front of it, giving 000-1, where C's printf would give -00001.
INSTANTIATE_TEST_SUITE_P(OutsideTheTable, UnknownNativeNumber,
                         ::testing::Values(UnknownNative{68, u"00068"}, UnknownNative{100, u"00100"},
                                           UnknownNative{99999, u"99999"}, UnknownNative{123456, u"123456"},
                                           UnknownNative{-1, u"000-1"}),
                         [](const ::testing::TestParamInfo<UnknownNative>& testInfo) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so -1 cannot be turned into N-1 and gets a word instead.
                             return testInfo.param.native < 0 ? std::string("Minus1")
                                                              : "N" + std::to_string(testInfo.param.native);
                         });

TEST(EZAExceptionHierarchy, IsAPlatformException) {
    try {
        // Caught by reference to the base class, so the full message must be readable by code that
        // handles platform errors in general. Were the inheritance missing, the exception would
        // escape the test and fail it.
        throw EZAException(13, nullptr);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Archive is not open - Native error: 00013");
    }
}

TEST(MessageTable, CodeOutsideTheTableReadsAsUnknownError) {
    // The codes run from 0 to 40, so 41 is the first one past the end. Together with the negative
    // code below, it covers both sides of the range check.
    EXPECT_EQ(ZAMessageText(41), u"Unknown error");
    EXPECT_EQ(ZAMessageText(-5), u"Unknown error");
}

}  // namespace
}  // namespace folio
