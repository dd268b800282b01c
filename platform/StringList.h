// A list of strings with optional Name=Value pairs, loaded with byte-order-mark detection and saved
// back in the encoding it was loaded with, lines ending in CR LF.
#pragma once

#include <vector>

#include "platform/Streams.h"
#include "platform/Strings.h"

namespace folio {

enum class TTextEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

class TStringList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    // Raises EListError "List index out of bounds (%d)" outside 0..Count-1.
    const String& operator[](int index) const;
    const String& Strings(int index) const { return (*this)[index]; }
    void Put(int index, const String& value);
    int Add(const String& value);
    void Insert(int index, const String& value);
    void Delete(int index);
    void Clear();
    // Index of the first line equal to value after ASCII folding, or -1.
    int IndexOf(const String& value) const;

    // Name=Value helpers: the name is the text before the first "=", compared after ASCII folding.
    String Names(int index) const;
    String ValueFromIndex(int index) const;
    String Values(const String& name) const;
    int IndexOfName(const String& name) const;

    // All lines joined by CR LF, with a CR LF after the last one.
    String Text() const;
    // Splits at CR LF, LF or CR.
    void SetText(const String& text);
    // Line by line with a separator (the platform's CommaText/DelimitedText is not needed).

    // Detects a UTF-8, UTF-16 LE or UTF-16 BE byte-order mark; without one the bytes are read in
    // the ANSI code page (platform/CodePage.h). Raises EFOpenError / EReadError.
    void LoadFromFile(const String& fileName);
    void LoadFromStream(TStream& stream);
    // Writes with the encoding of the last load (ANSI for a new list), with its BOM.
    void SaveToFile(const String& fileName) const;
    void SaveToStream(TStream& stream) const;
    TTextEncoding Encoding() const { return encoding_; }
    void SetEncoding(TTextEncoding encoding) { encoding_ = encoding; }

    std::vector<String>::const_iterator begin() const { return items_.begin(); }
    std::vector<String>::const_iterator end() const { return items_.end(); }

private:
    std::vector<String> items_;
    TTextEncoding encoding_ = TTextEncoding::Ansi;
};

}  // namespace folio
