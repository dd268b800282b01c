/*
 * Parses settings lines once, in the constructor, into sections that hold their name and value
 * pairs. Both constructors go through Parse, and later reads are linear searches in memory, so
 * they don't see a change made to the file afterwards. The reads of values share Find, which fixes
 * the entry that wins; numbers and flags are converted from the stored text at each call.
 */
#include "platform/IniFile.h"

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"

namespace folio {

namespace {

constexpr std::size_t kMaxValueLength = 2047;  // what a 2048-character profile buffer holds

String Unquote(const String& value) {
    // The size test keeps a lone quote from matching itself as both ends. Quotes that differ, as
    // in "a', stay in the value.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

TIniFile::TIniFile(const String& fileName) : fileName_(fileName) {
    TStringList lines;
    try {
        lines.LoadFromFile(fileName);
    } catch (const EStreamError&) {
        // A missing or unreadable file reads as empty.
    }
    Parse(lines);
}

TIniFile::TIniFile(const TStringList& lines) { Parse(lines); }

void TIniFile::Parse(const TStringList& lines) {
    // The unnamed section goes in first, so sections_.back() is valid for a pair that comes before
    // any header.
    sections_.push_back({String(), {}});
    for (const String& raw : lines) {
        const String line = Trim(raw);
        if (line.empty() || line[0] == u';') continue;
        if (line[0] == u'[') {
            // Without a "]" the line falls through to the pair test: "[a=1" is stored as the name
            // "[a" with the value "1".
            const auto close = line.find(u']');
            if (close != String::npos) {
                sections_.push_back({Trim(line.substr(1, close - 1)), {}});
                continue;
            }
        }
        // The first "=" splits the line, so "a=b=c" gives the name "a" and the value "b=c".
        const auto eq = line.find(u'=');
        if (eq == String::npos) continue;
        // Trimming comes before unquoting, so blanks inside the quotes survive, and the quotes
        // don't count towards the length limit.
        String value = Unquote(Trim(line.substr(eq + 1)));
        if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
        sections_.back().entries.push_back({Trim(line.substr(0, eq)), std::move(value)});
    }
}

const TIniFile::Section* TIniFile::FindSection(const String& section) const {
    for (const auto& s : sections_)
        if (SameText(s.name, section)) return &s;
    return nullptr;
}

const TIniFile::Entry* TIniFile::Find(const String& section, const String& ident) const {
    const Section* s = FindSection(section);
    if (s == nullptr) return nullptr;
    for (const auto& entry : s->entries)
        if (SameText(entry.ident, ident)) return &entry;
    return nullptr;
}

String TIniFile::ReadString(const String& section, const String& ident, const String& fallback) const {
    const Entry* entry = Find(section, ident);
    return entry ? entry->value : fallback;
}

int TIniFile::ReadInteger(const String& section, const String& ident, int fallback) const {
    const Entry* entry = Find(section, ident);
    return entry ? StrToIntDef(entry->value, fallback) : fallback;
}

bool TIniFile::ReadBool(const String& section, const String& ident, bool fallback) const {
    // The fallback travels as 1 or 0, so text that is no integer gives it back unchanged; any
    // nonzero number, such as 2, is true.
    return ReadInteger(section, ident, fallback ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const String& section) const {
    const Section* s = FindSection(section);
    return s != nullptr && !s->entries.empty();
}

bool TIniFile::ValueExists(const String& section, const String& ident) const { return Find(section, ident) != nullptr; }

}  // namespace folio
