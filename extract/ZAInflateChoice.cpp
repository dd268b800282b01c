// Which inflater the decoder uses, chosen when a program is linked. The library carries the
// choice of its build (ISA-L's with FOLIO_ISAL_INFLATE, else zlib's); the viewer links this unit
// compiled without ISA-L as an object of its own (folio_inflate_zlib), which takes precedence over
// the library's copy, so the viewer neither runs nor needs ISA-L.
#include "extract/ZAEntryDecoder.h"

namespace folio {

std::unique_ptr<TZAInflater> MakeInflater() {
#if FOLIO_ISAL_INFLATE
    return MakeIsalInflater();
#else
    return MakeZlibInflater();
#endif
}

}  // namespace folio
