/*
 * Keeps lines in a vector and converts them to and from bytes. Loading reads the rest of a stream,
 * chooses a decoder from the leading bytes, records the choice in encoding_ and passes the decoded
 * text to SetText; saving runs the other way, from Text through the encoder that encoding_
 * selects. Name lookups have no index: they scan the lines and split at the first equals sign, so
 * edits need no extra bookkeeping.
 */
#include "platform/StringList.h"

#include "platform/CodePage.h"
#include "platform/Exceptions.h"

namespace folio {

namespace {

[[noreturn]] void RaiseIndex(int index) {
    throw EListError(Format(u"List index out of bounds (%d)", {static_cast<std::int64_t>(index)}));
}

// start skips the byte-order mark and must not exceed the size, or the unsigned subtraction wraps;
// LoadFromStream passes 2 only after matching a two-byte mark. The bytes 41 00 give 0x0041 in
// little-endian order and 0x4100 in big-endian order.
String Utf16BytesToString(const std::string& bytes, std::size_t start, bool bigEndian) {
    String out;
    out.reserve((bytes.size() - start) / 2);
    std::size_t i = start;
    for (; i + 1 < bytes.size(); i += 2) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        out.push_back(static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0));
    }
    if (i < bytes.size()) out.push_back(u'\uFFFD');  // an odd byte at the end
    return out;
}

std::string StringToUtf16Bytes(const String& text, bool bigEndian) {
    std::string out;
    out.reserve(text.size() * 2);
    // Code units are written one by one without checking surrogate pairs, so an unpaired half
    // passes through unchanged.
    for (const char16_t c : text) {
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        if (bigEndian) {
            out.push_back(hi);
            out.push_back(lo);
        } else {
            out.push_back(lo);
            out.push_back(hi);
        }
    }
    return out;
}

bool StartsWith(const std::string& bytes, const char* prefix, std::size_t length) {
    return bytes.size() >= length && bytes.compare(0, length, prefix, length) == 0;
}

// Everything from the stream's position to its end.
std::string ReadRest(TStream& stream) {
    std::string bytes;
    const std::int64_t expected = stream.Size() - stream.Position();
    std::size_t filled = 0;
    // The extra byte leaves room for the Read that reports the end: with 100 bytes expected, the
    // buffer holds 101 and need not double. The size is only a first guess, and the loop goes on
    // until Read returns nothing.
    bytes.resize(static_cast<std::size_t>(expected > 0 ? expected : 0) + 1);
    for (;;) {
        if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
        const std::int64_t got = stream.Read(bytes.data() + filled, static_cast<std::int64_t>(bytes.size() - filled));
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace

const String& TStringList::operator[](int index) const {
    if (index < 0 || index >= Count()) RaiseIndex(index);
    return items_[static_cast<std::size_t>(index)];
}

void TStringList::Put(int index, const String& value) {
    if (index < 0 || index >= Count()) RaiseIndex(index);
    items_[static_cast<std::size_t>(index)] = value;
}

int TStringList::Add(const String& value) {
    items_.push_back(value);
    return Count() - 1;
}

void TStringList::Insert(int index, const String& value) {
    // An index equal to Count() is allowed here and appends.
    if (index < 0 || index > Count()) RaiseIndex(index);
    items_.insert(items_.begin() + index, value);
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) RaiseIndex(index);
    items_.erase(items_.begin() + index);
}

void TStringList::Clear() { items_.clear(); }

int TStringList::IndexOf(const String& value) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(items_[static_cast<std::size_t>(i)], value)) return i;
    return -1;
}

String TStringList::Names(int index) const {
    const String& line = (*this)[index];
    const auto eq = line.find(u'=');
    return eq == String::npos ? String() : line.substr(0, eq);
}

String TStringList::ValueFromIndex(int index) const {
    const String& line = (*this)[index];
    const auto eq = line.find(u'=');
    return eq == String::npos ? String() : line.substr(eq + 1);
}

String TStringList::Values(const String& name) const {
    const int index = IndexOfName(name);
    // A missing name and a name with nothing after the "=" both give an empty string; IndexOfName
    // tells them apart.
    return index < 0 ? String() : ValueFromIndex(index);
}

int TStringList::IndexOfName(const String& name) const {
    for (int i = 0; i < Count(); ++i) {
        const String& line = items_[static_cast<std::size_t>(i)];
        const auto eq = line.find(u'=');
        // Lines without "=" are skipped, so an empty name finds only a line that begins with "=".
        // When names repeat, the first line wins.
        if (eq != String::npos && SameText(line.substr(0, eq), name)) return i;
    }
    return -1;
}

String TStringList::Text() const {
    String out;
    for (const auto& line : items_) {
        out += line;
        out += u"\r\n";
    }
    return out;
}

void TStringList::SetText(const String& text) {
    items_.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c != u'\r' && c != u'\n') continue;
        items_.push_back(text.substr(start, i - start));
        // CR LF ends one line, not two: in "a\r\nb" the CR at 1 ends "a", the LF at 2 is skipped
        // and the next line starts at 3.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // Only text after the last line break makes a further line, so the CR LF that Text puts at the
    // end does not come back as an empty line.
    if (start < text.size()) items_.push_back(text.substr(start));
}

void TStringList::LoadFromFile(const String& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TStringList::LoadFromStream(TStream& stream) {
    const std::string bytes = ReadRest(stream);
    if (StartsWith(bytes, "\xEF\xBB\xBF", 3)) {
        encoding_ = TTextEncoding::Utf8;
        SetText(Utf8ToString(std::string_view(bytes).substr(3)));
    } else if (StartsWith(bytes, "\xFF\xFE", 2)) {
        encoding_ = TTextEncoding::Utf16LE;
        SetText(Utf16BytesToString(bytes, 2, false));
    } else if (StartsWith(bytes, "\xFE\xFF", 2)) {
        encoding_ = TTextEncoding::Utf16BE;
        SetText(Utf16BytesToString(bytes, 2, true));
    } else {
        // Set on this path too, so that reloading replaces the encoding left by an earlier load.
        // UTF-8 without a mark also ends up here.
        encoding_ = TTextEncoding::Ansi;
        SetText(AnsiToString(bytes));
    }
}

void TStringList::SaveToFile(const String& fileName) const {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

void TStringList::SaveToStream(TStream& stream) const {
    // The whole text is encoded in memory before it is written. An empty list still writes its
    // byte-order mark, except in ANSI, where nothing is written.
    const String text = Text();
    std::string bytes;
    switch (encoding_) {
        case TTextEncoding::Ansi: bytes = StringToAnsi(text); break;
        case TTextEncoding::Utf8: bytes = "\xEF\xBB\xBF" + StringToUtf8(text); break;
        case TTextEncoding::Utf16LE: bytes = "\xFF\xFE" + StringToUtf16Bytes(text, false); break;
        case TTextEncoding::Utf16BE: bytes = "\xFE\xFF" + StringToUtf16Bytes(text, true); break;
    }
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

}  // namespace folio
