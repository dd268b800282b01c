/*
 * Checks that an exception holds its message as UTF-16 and gives the same text as UTF-8 through
 * what, that derived classes are caught as their bases, and that system error numbers become
 * readable text.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/Exceptions.h"

namespace folio {
namespace {

TEST(Exception, MessageIsUtf16AndWhatIsUtf8) {
    const Exception e(u"Datei \u00BBa\u00AB fehlt \u4E2D");
    EXPECT_EQ(e.Message(), u"Datei \u00BBa\u00AB fehlt \u4E2D");
    EXPECT_STREQ(e.what(),
                 "Datei \xC2\xBB"
                 "a\xC2\xAB fehlt \xE4\xB8\xAD");
}

TEST(Exception, SetMessageUpdatesBothForms) {
    Exception e(u"first");
    e.SetMessage(u"second \u00E4");
    EXPECT_EQ(e.Message(), u"second \u00E4");
    EXPECT_STREQ(e.what(), "second \xC3\xA4");
}

TEST(Exception, SubclassesAreCaughtAsTheirBases) {
    try {
        throw EFOpenError(u"Cannot open file \"x\". No such file or directory");
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), u"Cannot open file \"x\". No such file or directory");
    }
    try {
        throw EInOutError(u"disk", 28);
    } catch (const Exception& e) {
        // Catching by reference keeps the EInOutError whole, so the cast can still reach
        // ErrorCode; with a sliced copy it would throw.
        EXPECT_EQ(dynamic_cast<const EInOutError&>(e).ErrorCode, 28);
    }
}

TEST(SysErrorMessage, GivesTheOsReasonText) {
    EXPECT_EQ(SysErrorMessage(ENOENT), Utf8ToString(std::strerror(ENOENT)));
    EXPECT_EQ(SysErrorMessage(ENOENT), u"No such file or directory");
    EXPECT_EQ(SysErrorMessage(ETXTBSY), u"Text file busy");
    // A number the system does not know still has to give some text.
    EXPECT_FALSE(SysErrorMessage(123456).empty());
}

}  // namespace
}  // namespace folio
