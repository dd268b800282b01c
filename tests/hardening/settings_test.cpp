// The settings text of a book comes from the archive: DecodePassword must turn down anything that
// is not pairs of hexadecimal digits, also where the integer conversion would forgive it.
#include <gtest/gtest.h>

#include <string>

#include "platform/Exceptions.h"
#include "viewer/Unit1.h"

namespace folio {
namespace {

struct PairCase {
    const char* name;
    String text;
    String failing;  // the text the conversion error names
};

class DecodePasswordPair : public ::testing::TestWithParam<PairCase> {};

// Found by fuzz_settings: "2\x1e" decoded as 0x02, because the conversion trims characters up to
// the blank from both ends of "$2\x1e".
TEST_P(DecodePasswordPair, PairThatIsNotTwoHexDigitsIsAConversionError) {
    try {
        DecodePassword(GetParam().text);
        FAIL() << "decoded";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"'" + GetParam().failing + u"' is not a valid integer value");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, DecodePasswordPair,
    ::testing::Values(PairCase{"ControlCharacterAfterADigit", u"2\x1e", u"$2\x1e"},
                      PairCase{"BlankAfterADigit", u"2 ", u"$2 "}, PairCase{"TabAfterADigit", u"a\t", u"$a\t"},
                      PairCase{"BlankBeforeADigit", u" 2", u"$ 2"}, PairCase{"SecondPairBad", u"41 1", u"$ 1"},
                      PairCase{"Sign", u"-1", u"$-1"}, PairCase{"NotHex", u"zz", u"$zz"}),
    [](const ::testing::TestParamInfo<PairCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(DecodePasswordHex, UpperAndLowerCaseDigitsDecode) {
    EXPECT_EQ(DecodePassword(u"aB").size(), 1u);
    EXPECT_EQ(DecodePassword(u"00ff0"), DecodePassword(u"00FF"));
}

}  // namespace
}  // namespace folio
