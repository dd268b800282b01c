// Fuzz target: a book's settings text as the viewer reads it. The bytes are loaded as a string list
// (byte-order-mark detection), saved and loaded again as the viewer's settings copy is, read with
// the INI reader (keys of the "config" section and names taken from the text itself), and the
// Password value and the first line are decoded with DecodePassword. A decode that succeeds must
// have seen nothing but pairs of hexadecimal digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/Streams.h"
#include "platform/StringList.h"
#include "platform/Strings.h"
#include "viewer/Unit1.h"

namespace {

using folio::String;

void Check(bool ok) {
    if (!ok) std::abort();
}

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

void Decode(const String& text) {
    try {
        const String plain = folio::DecodePassword(text);
        Check(plain.size() == text.size() / 2);
        for (std::size_t i = 0; i < plain.size(); ++i) {
            Check(IsHexDigit(text[2 * i]) && IsHexDigit(text[2 * i + 1]));
            Check(plain[i] <= 0xFF);
        }
    } catch (const folio::EConvertError&) {}
}

void ReadAll(const folio::TIniFile& ini, const String& section, const String& ident) {
    const String value = ini.ReadString(section, ident, u"");
    Check(value.size() <= 2047);
    (void)ini.ReadInteger(section, ident, -1);
    (void)ini.ReadBool(section, ident, false);
    (void)ini.ValueExists(section, ident);
    (void)ini.SectionExists(section);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    folio::TMemoryStream in;
    if (size > 0) in.WriteBuffer(data, static_cast<std::int64_t>(size));
    in.SetPosition(0);
    folio::TStringList lines;
    lines.LoadFromStream(in);

    // The viewer writes the list back in its own encoding and the INI reader reads that copy.
    folio::TMemoryStream copy;
    lines.SaveToStream(copy);
    copy.SetPosition(0);
    folio::TStringList reread;
    reread.LoadFromStream(copy);
    Check(reread.Count() == lines.Count());
    for (int i = 0; i < lines.Count(); ++i) Check(reread[i] == lines[i]);

    const folio::TIniFile ini(reread);
    for (const char16_t* key : {u"name", u"Password", u"copyright", u"width", u"height", u"cache"}) {
        ReadAll(ini, u"config", key);
    }
    if (lines.Count() >= 2) {
        ReadAll(ini, lines[0], lines[1]);
        ReadAll(ini, folio::Trim(lines[0]), lines.Names(1));
    }
    Decode(ini.ReadString(u"config", u"Password", u""));
    if (lines.Count() >= 1) Decode(lines[0]);
    return 0;
}
