// A scope guard over the archiver's options, shared by the selection and extraction sources.
#pragma once

#include "archive/ZipArchiver.h"

namespace folio {

// Sets Options.Recurse for a scope and restores the old value on every way out.
class TRecurseOverride {
public:
    TRecurseOverride(TZAOptions& options, bool value) : options_(options), saved_(options.Recurse) {
        options_.Recurse = value;
    }
    ~TRecurseOverride() { options_.Recurse = saved_; }
    TRecurseOverride(const TRecurseOverride&) = delete;
    TRecurseOverride& operator=(const TRecurseOverride&) = delete;

private:
    TZAOptions& options_;
    bool saved_;
};

}  // namespace folio
