#include "archive/ZAEntryName.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace folio {

namespace {

bool FitsOneByte(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < 0x100; });
}

// Writes the units into bytes, one or two a unit.
void StoreUnits(std::u16string_view text, bool wide, unsigned char* bytes) {
    if (wide) {
        std::memcpy(bytes, text.data(), text.size() * sizeof(char16_t));
        return;
    }
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = static_cast<unsigned char>(text[i]);
}

}  // namespace

TZAEntryName::TZAEntryName(std::u16string_view text) {
    const bool wide = !FitsOneByte(text);
    const std::size_t bytes = wide ? 2 * text.size() : text.size();
    if (bytes <= kInlineBytes) {
        SetInline(text.size(), wide);
        StoreUnits(text, wide, raw_);
        return;
    }
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("entry name too long");
    auto* block = new unsigned char[bytes];
    StoreUnits(text, wide, block);
    const auto units = static_cast<std::uint32_t>(text.size());
    std::memcpy(raw_, &block, sizeof block);
    std::memcpy(raw_ + 8, &units, sizeof units);
    raw_[kInlineBytes] = static_cast<unsigned char>(kOnHeap | (wide ? kWide : 0));
}

TZAEntryName::TZAEntryName(const TZAEntryName& other) { CopyFrom(other); }

TZAEntryName::TZAEntryName(TZAEntryName&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.SetInline(0, false);
}

TZAEntryName& TZAEntryName::operator=(const TZAEntryName& other) {
    if (this != &other) {
        TZAEntryName copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TZAEntryName& TZAEntryName::operator=(TZAEntryName&& other) noexcept {
    if (this != &other) {
        Release();
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.SetInline(0, false);
    }
    return *this;
}

void TZAEntryName::CopyFrom(const TZAEntryName& other) {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    if (!other.OnHeap()) return;
    auto* block = new unsigned char[other.ByteCount()];
    std::memcpy(block, other.Bytes(), other.ByteCount());
    std::memcpy(raw_, &block, sizeof block);
}

void TZAEntryName::Release() noexcept {
    if (!OnHeap()) return;
    delete[] const_cast<unsigned char*>(Bytes());
    SetInline(0, false);
}

void TZAEntryName::SetInline(std::size_t units, bool wide) noexcept {
    raw_[kInlineBytes] = static_cast<unsigned char>((wide ? kWide : 0) | (units & kInlineLength));
}

std::size_t TZAEntryName::size() const noexcept {
    if (!OnHeap()) return Tag() & kInlineLength;
    std::uint32_t units = 0;
    std::memcpy(&units, raw_ + 8, sizeof units);
    return units;
}

const unsigned char* TZAEntryName::Bytes() const noexcept {
    if (!OnHeap()) return raw_;
    const unsigned char* block = nullptr;
    std::memcpy(&block, raw_, sizeof block);
    return block;
}

char16_t TZAEntryName::operator[](std::size_t index) const noexcept {
    const unsigned char* bytes = Bytes();
    if (IsNarrow()) return bytes[index];
    char16_t unit = 0;
    std::memcpy(&unit, bytes + 2 * index, sizeof unit);
    return unit;
}

String TZAEntryName::str() const {
    String text;
    CopyTo(text);
    return text;
}

void TZAEntryName::CopyTo(String& out) const {
    const std::size_t units = size();
    out.resize(units);
    const unsigned char* bytes = Bytes();
    if (IsNarrow()) {
        for (std::size_t i = 0; i < units; ++i) out[i] = bytes[i];
    } else {
        std::memcpy(out.data(), bytes, units * sizeof(char16_t));
    }
}

std::string_view TZAEntryName::Narrow() const noexcept {
    if (!IsNarrow()) return {};
    return {reinterpret_cast<const char*>(Bytes()), size()};
}

bool operator==(const TZAEntryName& a, const TZAEntryName& b) noexcept {
    if (a.size() != b.size()) return false;
    if (a.IsNarrow() == b.IsNarrow()) return std::memcmp(a.Bytes(), b.Bytes(), a.ByteCount()) == 0;
    // A name is wide only when some unit needs two bytes, so the two differ.
    return false;
}

bool operator==(const TZAEntryName& a, std::u16string_view b) noexcept {
    const std::size_t units = a.size();
    if (units != b.size()) return false;
    for (std::size_t i = 0; i < units; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

std::ostream& operator<<(std::ostream& out, const TZAEntryName& name) {
    return out << '"' << StringToUtf8(name.str()) << '"';
}

}  // namespace folio
