/*
 * Passes a buffer down a chain of protections; one whose FActions lacks the action still hands it
 * on.
 */
#include "crypto/ZADecUtil.h"

namespace folio {

void TProtection::CodeBuffer(void* buffer, std::int32_t size, TPAction action) {
    if (FActions.Contains(action)) {
        BeginAction(action);
        TransformChunk(action, static_cast<std::uint8_t*>(buffer), size);
        EndAction(action);
    }
    if (FProtection) FProtection->CodeBuffer(buffer, size, action);
}

}  // namespace folio
