// An entry's name as the catalogue keeps it. A catalogue holds one per entry, so the name is kept
// in the narrowest form that still holds every UTF-16 code unit: one byte a unit when every unit is
// below 256 (nearly every name), two bytes a unit otherwise, and inside the object itself when
// that takes at most 15 bytes. It reads as a String wherever one is wanted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "platform/Strings.h"

namespace folio {

class TZAEntryName {
public:
    TZAEntryName() noexcept { SetInline(0, false); }
    // Implicit, so that a name is set from a String as before.
    TZAEntryName(const String& text) : TZAEntryName(std::u16string_view(text)) {}
    TZAEntryName(const char16_t* text) : TZAEntryName(std::u16string_view(text)) {}
    explicit TZAEntryName(std::u16string_view text);
    TZAEntryName(const TZAEntryName& other);
    TZAEntryName(TZAEntryName&& other) noexcept;
    TZAEntryName& operator=(const TZAEntryName& other);
    TZAEntryName& operator=(TZAEntryName&& other) noexcept;
    ~TZAEntryName() { Release(); }

    std::size_t size() const noexcept;
    bool empty() const noexcept { return size() == 0; }
    char16_t operator[](std::size_t index) const noexcept;
    char16_t back() const noexcept { return (*this)[size() - 1]; }

    String str() const;
    operator String() const { return str(); }
    // Replaces out's text with the name, reusing out's storage (for loops over many entries).
    void CopyTo(String& out) const;
    // One byte a code unit: the units are the bytes of Narrow() (Latin-1); Narrow() is empty
    // for a wide name.
    bool IsNarrow() const noexcept { return (Tag() & kWide) == 0; }
    std::string_view Narrow() const noexcept;

    friend bool operator==(const TZAEntryName& a, const TZAEntryName& b) noexcept;
    friend bool operator==(const TZAEntryName& a, std::u16string_view b) noexcept;
    friend bool operator==(const TZAEntryName& a, const String& b) noexcept {
        return a == std::u16string_view(b);
    }
    friend bool operator==(const TZAEntryName& a, const char16_t* b) noexcept {
        return a == std::u16string_view(b);
    }

private:
    static constexpr std::size_t kInlineBytes = 15;
    static constexpr unsigned char kOnHeap = 0x80;
    static constexpr unsigned char kWide = 0x40;
    static constexpr unsigned char kInlineLength = 0x1F;

    unsigned char Tag() const noexcept { return raw_[kInlineBytes]; }
    bool OnHeap() const noexcept { return (Tag() & kOnHeap) != 0; }
    const unsigned char* Bytes() const noexcept;
    std::size_t ByteCount() const noexcept { return IsNarrow() ? size() : 2 * size(); }
    void SetInline(std::size_t units, bool wide) noexcept;
    void CopyFrom(const TZAEntryName& other);
    void Release() noexcept;

    // Inline: bytes 0 to 14 hold the name, byte 15 the tag (flags and the unit count). On the
    // heap: bytes 0 to 7 hold the block's address and bytes 8 to 11 the unit count.
    alignas(8) unsigned char raw_[16] = {};
};

// For test messages: the name as UTF-8 in quotes.
std::ostream& operator<<(std::ostream& out, const TZAEntryName& name);

}  // namespace folio
