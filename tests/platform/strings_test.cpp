#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/Strings.h"

namespace folio {
namespace {

TEST(Utf8, RoundTripsBmpAndSupplementaryCharacters) {
    const std::string text = "a\xC3\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80";  // a ä 中 😀
    const String s = Utf8ToString(text);
    EXPECT_EQ(s, String(u"a\u00E4\u4E2D\U0001F600"));
    EXPECT_EQ(StringToUtf8(s), text);
}

TEST(StrToInt, RaisesConvertErrorNamingTheText) {
    try {
        StrToInt(u"12a");
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"'12a' is not a valid integer value");
    }
}

}  // namespace
}  // namespace folio
