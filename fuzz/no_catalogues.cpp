// The settings fuzzer is built without the viewer's library and its compiled catalogues (po/
// needs the viewer build); its texts stay in the English they are written in.
#include "viewer/ReaderTexts.h"

namespace folio {

std::vector<TCatalogueData> BuiltInCatalogues() { return {}; }

}  // namespace folio
