// The native error number an archiver call raises, for tests of the archive library.
#pragma once

#include "archive/ZAExcept.h"

namespace folio::testing {

// The native error of the EZAException that fn raises; 0 when fn raises nothing. Any other
// exception goes on to the test, which then fails with it.
template <typename Fn>
int NativeErrorOf(Fn&& fn) {
    try {
        fn();
    } catch (const EZAException& e) {
        return e.NativeError;
    }
    return 0;
}

}  // namespace folio::testing
