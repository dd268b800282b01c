// Standard input saved to a file, for `folio-zip list -`: a ZIP archive is read from its end (the
// directory is there), which a pipe does not have. The copy lies in a folder of its own below
// $TMPDIR (else $TEMP, $TMP, /tmp), made with a random name and for the owner only, and goes with
// the object.
#pragma once

#include "platform/Strings.h"

namespace folio::zip {

class TInputCopy {
public:
    // Reads standard input to its end into the copy. Raises Exception when the folder or the file
    // cannot be made or written, or when Ctrl-C stops the reading (nothing is left behind).
    TInputCopy();
    ~TInputCopy();
    TInputCopy(const TInputCopy&) = delete;
    TInputCopy& operator=(const TInputCopy&) = delete;

    const String& Path() const { return file_; }

private:
    void Remove();

    String folder_;
    String file_;
};

}  // namespace folio::zip
