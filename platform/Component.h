// The base of non-visual components: a name, a tag and the owner named at construction. The owner
// is a reference only and frees nothing: whoever makes a component holds it (its owner keeps it
// in a std::unique_ptr member).
#pragma once

#include <cstdint>

#include "platform/Strings.h"

namespace folio {

class TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr) : owner_(owner) {}
    virtual ~TComponent() = default;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    String Name;
    std::intptr_t Tag = 0;
    TComponent* Owner() const { return owner_; }

private:
    TComponent* owner_;
};

}  // namespace folio
