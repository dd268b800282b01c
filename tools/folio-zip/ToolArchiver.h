// The archiver as folio-zip drives it: the ZIP archiver plus decoding one catalogue entry picked by
// its index, so that test and cat reach exactly the entry they selected even when another entry
// has the same name in other letter case (a lookup by name folds case).
#pragma once

#include "archive/ZipArchiver.h"

namespace folio::zip {

class TToolArchiver : public TZipArchiver {
public:
    // Decodes catalogue entry Index into Stream with the same events, in the same order, as
    // ExtractToStream: overall progress start, the entry's progress, its end (with Cancel set when
    // the entry was cancelled), overall progress end. Raises what ExtractToStream raises.
    void ExtractEntryToStream(std::int32_t Index, TStream& Stream) {
        CheckActive();
        CheckNotInUpdate();
        FProgressEnabled = true;
        FProgressCancel = false;
        FProcessedFileNo = 0;
        DoOverallProgress(0.0, poExtract, ppStart, FProgressCancel);
        FProcessedFileCount = 1;
        TDirItem& item = *DMHandle->CDir.GetItemPtr(Index);
        item.Operation = poExtract;
        ExtractItemToStream(Index, Stream);
        DoFileProgress(item.Name, 100.0, poExtract, ppEnd, FProgressCancel);
        DoOverallProgress(100.0, poExtract, ppEnd, FProgressCancel);
    }
};

}  // namespace folio::zip
