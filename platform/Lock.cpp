#include "platform/Lock.h"

namespace folio {

std::recursive_mutex& ProcessLock() {
    // Never destroyed, so code running during static destruction can still take it.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

}  // namespace folio
