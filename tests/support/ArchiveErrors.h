// The native error number an archiver call raises, for tests of the archive library.
#pragma once

#include "archive/ZAExcept.h"
#include "platform/Exceptions.h"

namespace folio::testing {

// The native error of the EZAException that fn raises; -1 when it raises another exception of our
// hierarchy (a platform read error, say); 0 when it raises nothing. A failure that is not an
// exception of our hierarchy goes on to the test, which then fails with it.
template <typename Fn>
int NativeErrorOf(Fn&& fn) {
    try {
        fn();
    } catch (const EZAException& e) {
        return e.NativeError;
    } catch (const Exception&) {
        return -1;
    }
    return 0;
}

}  // namespace folio::testing
