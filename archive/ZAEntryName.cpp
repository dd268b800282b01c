/*
 * Packs byte strings into 16-byte objects and stores UTF-16 names on top of them at one or two
 * bytes a unit. Allocate picks inline or heap storage and writes the last byte, the tag, which
 * Size, Data and Release then read to tell the two apart. The flag travels in the same tag and
 * tells a name how to turn its bytes back into code units. A heap block has a single owner: copies
 * allocate their own, and moves leave the source empty.
 */
#include "archive/ZAEntryName.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace folio {

// ---- TZACompactBytes ----

TZACompactBytes::TZACompactBytes(const void* data, std::size_t count, bool flag) {
    unsigned char* bytes = Allocate(count, flag);
    if (count > 0) std::memcpy(bytes, data, count);
}

unsigned char* TZACompactBytes::Allocate(std::size_t count, bool flag) {
    if (count <= kInlineBytes) {
        SetInline(count, flag);
        return raw_;
    }
    // The heap form keeps its length in 32 bits, so a larger count would be cut: 4294967296 would
    // read back as 0.
    if (count > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("catalogue string too long");
    auto* block = new unsigned char[count];
    const auto length = static_cast<std::uint32_t>(count);
    std::memcpy(raw_, &block, sizeof block);
    std::memcpy(raw_ + 8, &length, sizeof length);
    // The inline length bits stay 0 here, because Size reads bytes 8 to 11 once the heap bit is
    // set. A flagged block gets tag 0xC0.
    raw_[kInlineBytes] = static_cast<unsigned char>(kOnHeap | (flag ? kFlag : 0));
    return block;
}

TZACompactBytes::TZACompactBytes(const TZACompactBytes& other)
    : TZACompactBytes(other.Data(), other.Size(), other.Flag()) {}

TZACompactBytes::TZACompactBytes(TZACompactBytes&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    // The source must lose its heap bit, or both destructors would delete the same block.
    other.SetInline(0, false);
}

TZACompactBytes& TZACompactBytes::operator=(const TZACompactBytes& other) {
    // The copy is complete before the old content is released, so a failed allocation leaves this
    // object as it was.
    if (this != &other) *this = TZACompactBytes(other);
    return *this;
}

TZACompactBytes& TZACompactBytes::operator=(TZACompactBytes&& other) noexcept {
    if (this != &other) {
        // The old block goes first, since the copy overwrites the only pointer to it.
        Release();
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.SetInline(0, false);
    }
    return *this;
}

void TZACompactBytes::Release() noexcept {
    if (!OnHeap()) return;
    delete[] const_cast<unsigned char*>(Data());
    SetInline(0, false);
}

// Writes the tag alone and leaves the data bytes as they are. Five flagged bytes give 0x45.
void TZACompactBytes::SetInline(std::size_t count, bool flag) noexcept {
    raw_[kInlineBytes] = static_cast<unsigned char>((flag ? kFlag : 0) | (count & kInlineLength));
}

std::size_t TZACompactBytes::Size() const noexcept {
    if (!OnHeap()) return Tag() & kInlineLength;
    std::uint32_t length = 0;
    std::memcpy(&length, raw_ + 8, sizeof length);
    return length;
}

const unsigned char* TZACompactBytes::Data() const noexcept {
    if (!OnHeap()) return raw_;
    const unsigned char* block = nullptr;
    std::memcpy(&block, raw_, sizeof block);
    return block;
}

// ---- TZAEntryName ----

namespace {

bool FitsOneByte(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < 0x100; });
}

}  // namespace

// One unit of 0x100 or more makes the whole name wide. Ten narrow units take 10 bytes and stay
// inline, while ten wide ones take 20 and go to the heap. An empty name counts as narrow.
TZAEntryName::TZAEntryName(std::u16string_view text) {
    const bool wide = !FitsOneByte(text);
    if (wide) {
        bytes_ = TZACompactBytes(text.data(), text.size() * sizeof(char16_t), true);
        return;
    }
    bytes_ = TZACompactBytes(text.size(), false, [text](unsigned char* bytes) {
        for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = static_cast<unsigned char>(text[i]);
    });
}

char16_t TZAEntryName::operator[](std::size_t index) const noexcept {
    const unsigned char* bytes = bytes_.Data();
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
    const unsigned char* bytes = bytes_.Data();
    if (IsNarrow()) {
        for (std::size_t i = 0; i < units; ++i) out[i] = bytes[i];
    } else if (units > 0) {
        std::memcpy(out.data(), bytes, units * sizeof(char16_t));
    }
}

bool operator==(const TZAEntryName& a, const TZAEntryName& b) noexcept {
    // A name is wide only when some unit needs two bytes, so a wide and a narrow name differ.
    return a.IsNarrow() == b.IsNarrow() && a.bytes_.View() == b.bytes_.View();
}

// Compares unit by unit without building a String; equal sizes keep the index in range for both.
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

std::ostream& operator<<(std::ostream& out, const TZAEntryComment& comment) {
    return out << '"' << comment.view() << '"';
}

}  // namespace folio
