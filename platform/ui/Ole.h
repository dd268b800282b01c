// Initialising and releasing the component library for the user-interface thread. The calls stay
// where the viewer makes them; this desktop needs nothing behind them beyond counting.
#pragma once

namespace folio {

// Returns 0 (success). Defined by the backend.
long OleInitialize(void* reserved);
void OleUninitialize();

}  // namespace folio
