// The part of output placement that is the same on every system: moving a placed item and
// dating it from a DOS date-time. Opening, closing and changing it are the system parts'.
#include <cerrno>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/FileSystemShared.h"

namespace folio {

TPlacedItem::TPlacedItem(TPlacedItem&& other) noexcept
    : folder_(other.folder_), name_(std::move(other.name_)), item_(other.item_), error_(other.error_) {
    other.folder_ = other.item_ = -1;
}

TPlacedItem& TPlacedItem::operator=(TPlacedItem&& other) noexcept {
    if (this != &other) {
        Close();
        folder_ = other.folder_;
        item_ = other.item_;
        name_ = std::move(other.name_);
        error_ = other.error_;
        other.folder_ = other.item_ = -1;
    }
    return *this;
}

int TPlacedItem::SetDosDate(std::int32_t dosDateTime) const {
    const auto dos = static_cast<std::uint32_t>(dosDateTime);
    if (!detail::IsValidDosDateTime(dos)) return EINVAL;
    return SetUnixTime(DosDateTimeToUnix(dos));
}

}  // namespace folio
