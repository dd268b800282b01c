// The base of non-visual components: a name, a tag and an owner that frees what it owns.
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
