// The compact forms an entry's name and comment take in the catalogue. A catalogue holds one of
// each per entry, so both live in 16 bytes, inside the object when they take at most 15 bytes.
// The name is kept in the narrowest form that still holds every UTF-16 code unit: one byte a
// unit when every unit is below 256 (nearly every name), two bytes a unit otherwise. Each reads
// as the platform's string type (String, AnsiString) wherever one is wanted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "platform/Strings.h"

namespace folio {

// Up to 4 GiB of bytes in 16 bytes, inline up to 15, with one flag bit for the owner's use.
class TZACompactBytes {
public:
    TZACompactBytes() noexcept { SetInline(0, false); }
    TZACompactBytes(const void* data, std::size_t count, bool flag);
    // count bytes that fill writes, given where they go.
    template <class Fill>
    TZACompactBytes(std::size_t count, bool flag, Fill fill) {
        fill(Allocate(count, flag));
    }
    TZACompactBytes(const TZACompactBytes& other);
    TZACompactBytes(TZACompactBytes&& other) noexcept;
    TZACompactBytes& operator=(const TZACompactBytes& other);
    TZACompactBytes& operator=(TZACompactBytes&& other) noexcept;
    ~TZACompactBytes() { Release(); }

    std::size_t Size() const noexcept;
    const unsigned char* Data() const noexcept;
    bool Flag() const noexcept { return (Tag() & kFlag) != 0; }
    std::string_view View() const noexcept { return {reinterpret_cast<const char*>(Data()), Size()}; }

private:
    static constexpr std::size_t kInlineBytes = 15;
    static constexpr unsigned char kOnHeap = 0x80;
    static constexpr unsigned char kFlag = 0x40;
    static constexpr unsigned char kInlineLength = 0x1F;

    unsigned char Tag() const noexcept { return raw_[kInlineBytes]; }
    bool OnHeap() const noexcept { return (Tag() & kOnHeap) != 0; }
    void SetInline(std::size_t count, bool flag) noexcept;
    // Makes room for count bytes in a new object (nothing to release yet).
    unsigned char* Allocate(std::size_t count, bool flag);
    void Release() noexcept;

    // Inline: bytes 0 to 14 hold the data, byte 15 the tag (flags and the inline length). On the
    // heap: bytes 0 to 7 hold the block's address and bytes 8 to 11 the length.
    alignas(8) unsigned char raw_[16] = {};
};

// An entry comment: raw bytes.
class TZAEntryComment {
public:
    TZAEntryComment() noexcept = default;
    // Implicit, so that a comment is set from an AnsiString as before.
    TZAEntryComment(std::string_view bytes) : bytes_(bytes.data(), bytes.size(), false) {}
    TZAEntryComment(const AnsiString& bytes) : TZAEntryComment(std::string_view(bytes)) {}
    TZAEntryComment(const char* bytes) : TZAEntryComment(std::string_view(bytes)) {}

    std::size_t size() const noexcept { return bytes_.Size(); }
    bool empty() const noexcept { return size() == 0; }
    std::string_view view() const noexcept { return bytes_.View(); }
    AnsiString str() const { return AnsiString(view()); }
    operator AnsiString() const { return str(); }

    friend bool operator==(const TZAEntryComment& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const TZAEntryComment& a, const AnsiString& b) noexcept { return a.view() == b; }
    friend bool operator==(const TZAEntryComment& a, const char* b) noexcept { return a.view() == b; }
    friend bool operator==(const TZAEntryComment& a, const TZAEntryComment& b) noexcept { return a.view() == b.view(); }

private:
    TZACompactBytes bytes_;
};

class TZAEntryName {
public:
    TZAEntryName() noexcept = default;
    // Implicit, so that a name is set from a String as before.
    TZAEntryName(const String& text) : TZAEntryName(std::u16string_view(text)) {}
    TZAEntryName(const char16_t* text) : TZAEntryName(std::u16string_view(text)) {}
    explicit TZAEntryName(std::u16string_view text);

    std::size_t size() const noexcept { return IsNarrow() ? bytes_.Size() : bytes_.Size() / 2; }
    bool empty() const noexcept { return bytes_.Size() == 0; }
    char16_t operator[](std::size_t index) const noexcept;
    char16_t back() const noexcept { return (*this)[size() - 1]; }

    String str() const;
    operator String() const { return str(); }
    // Replaces out's text with the name, reusing out's storage (for loops over many entries).
    void CopyTo(String& out) const;
    // One byte a code unit: the units are the bytes of Narrow() (Latin-1); Narrow() is empty
    // for a wide name.
    bool IsNarrow() const noexcept { return !bytes_.Flag(); }
    std::string_view Narrow() const noexcept { return IsNarrow() ? bytes_.View() : std::string_view(); }

    friend bool operator==(const TZAEntryName& a, const TZAEntryName& b) noexcept;
    friend bool operator==(const TZAEntryName& a, std::u16string_view b) noexcept;
    friend bool operator==(const TZAEntryName& a, const String& b) noexcept { return a == std::u16string_view(b); }
    friend bool operator==(const TZAEntryName& a, const char16_t* b) noexcept { return a == std::u16string_view(b); }

private:
    TZACompactBytes bytes_;  // the flag marks two bytes a unit
};

// For test messages: the name as UTF-8, the comment as its bytes, each in quotes.
std::ostream& operator<<(std::ostream& out, const TZAEntryName& name);
std::ostream& operator<<(std::ostream& out, const TZAEntryComment& comment);

}  // namespace folio
