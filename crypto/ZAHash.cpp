/*
 * Keeps a process-wide table of hash descriptors indexed by algorithm number and runs a whole hash
 * through a descriptor's function pointers. Registration and both lookups go through TheRegistry
 * and hold its mutex while they touch the slots. HashAll works on the descriptor it is given and
 * needs neither table nor lock.
 */
#include "crypto/ZAHash.h"

#include <mutex>

#include "crypto/ZAsha1.h"

namespace folio {
namespace {

bool IsValidDescriptor(PHashDesc desc) {
    return desc && desc->HSig == kHashDescSignature && desc->HDVersion == kHashDescVersion &&
           desc->HDSize == kHashDescSize;
}

bool IsInSlot(PHashDesc desc, std::int32_t slot) {
    return desc && desc->HSig == kHashDescSignature && desc->HAlgNum == slot;
}

struct Registry {
    std::mutex mutex;  // registration is meant for start-up; the lock only keeps a late one safe
    std::array<PHashDesc, kMaxHashAlgNum + 1> slots{};
};

// The registry comes into being on first use with SHA-1 in place, so no lookup can ever see it empty.
Registry& TheRegistry() {
    // Initialisation of a local static is thread-safe, so concurrent first callers share one
    // registry.
    static Registry* const registry = [] {
        auto* r = new Registry;  // never destroyed: lookups may run during static destruction
        // Written directly, because AddHashDesc would call TheRegistry again while this static is
        // still being initialised.
        r->slots[kSha1AlgNum] = Sha1Descriptor();
        return r;
    }();
    return *registry;
}

// Changes only a to z, so the result does not depend on the locale.
char UpCaseAsciiChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameHashName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpCaseAsciiChar(a[i]) != UpCaseAsciiChar(b[i])) return false;
    return true;
}

}  // namespace

void AddHashDesc(std::int32_t algNum, PHashDesc desc) noexcept {
    if (algNum < 0 || algNum > kMaxHashAlgNum) return;
    if (!IsValidDescriptor(desc) || desc->HAlgNum != algNum) return;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Stores the pointer, not a copy, and replaces an earlier descriptor in the slot.
    r.slots[static_cast<std::size_t>(algNum)] = desc;
}

PHashDesc LookupHashById(std::int32_t algNum) noexcept {
    if (algNum < 0 || algNum > kMaxHashAlgNum) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    PHashDesc desc = r.slots[static_cast<std::size_t>(algNum)];
    return IsInSlot(desc, algNum) ? desc : nullptr;
}

PHashDesc LookupHashByName(std::string_view name) noexcept {
    const THashName wanted(name);  // cuts to 19 characters
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (std::int32_t slot = 0; slot <= kMaxHashAlgNum; ++slot) {
        PHashDesc desc = r.slots[static_cast<std::size_t>(slot)];
        // The first name match decides: if it fails the slot check, later slots are not tried.
        if (desc && SameHashName(desc->HName.View(), wanted.View())) return IsInSlot(desc, slot) ? desc : nullptr;
    }
    return nullptr;
}

// The digest starts zeroed, so bytes the algorithm does not write stay zero.
THashDigest HashAll(PHashDesc desc, const void* data, std::uint32_t length) noexcept {
    THashContext context;
    THashDigest digest{};
    desc->HInit(context);
    desc->HUpdateXL(context, data, length);
    desc->HFinal(context, digest);
    return digest;
}

}  // namespace folio
