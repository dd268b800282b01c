// Fuzz target: the catalogue's name index (TZAHashedStringList over TZAStringHash) driven by an
// arbitrary sequence of Add, Update, Delete, Clear, IndexOf and IndexOfName, checked step by step
// against a model that keeps each table as a plain list of (key, value) pairs in the order they
// were entered. Buckets, chain order within a bucket, table rebuilds and the five-per-bucket drop
// must never change an answer. A second list, which keeps no strings and reads them from a store
// the driver keeps in step (as the catalogue's list reads its entries' names), must give the same
// answers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "archive/ZAHashedList.h"
#include "platform/Exceptions.h"

namespace {

using folio::String;
using Table = std::vector<std::pair<String, int>>;

// Expected answers for both lists. A table's order matters, since the pair entered last wins among
// equal keys. With "a", "b" and a valid value table, Update(0, "b") leaves (b,1), (b,0), so
// IndexOf("b") gives 0; a rebuild from items would give 1. The model must therefore patch and
// rebuild at the same moments as the real index.
class Model {
public:
    explicit Model(bool caseSensitive) : caseSensitive_(caseSensitive) {}

    int Add(const String& s) {
        items.push_back(s);
        const int index = static_cast<int>(items.size()) - 1;
        // Only a valid table is extended. A stale one is left alone, since the next rebuild takes
        // the new string from items.
        if (valueExists_ && valueValid_) {
            values_.push_back({Key(s), index});
            // A table of 1000 buckets survives 5000 strings and is dropped at the 5001st; the next
            // lookup that needs one makes it anew, sized to the count at that time. The 64-bit
            // factor keeps the product from overflowing.
            if (items.size() > 5ull * valueSize_) {
                valueExists_ = false;
                valueValid_ = false;
                values_.clear();
            }
        } else if (!valueExists_) {
            valueValid_ = false;
        }
        nameValid_ = false;
        return index;
    }
    void Update(int i, const String& s) {
        // Makes the table if there is none, so an update alone can settle the bucket count. It
        // must run before items changes, or the old key would not be found below.
        RebuildValues();
        const String old = Key(items[i]);
        for (auto it = values_.rbegin(); it != values_.rend(); ++it) {
            // The index is compared too, so that other strings with an equal key keep their pairs.
            if (it->first == old && it->second == i) {
                // A reverse iterator's base is one element further on, so the next one's base is
                // the element found.
                values_.erase(std::next(it).base());
                break;
            }
        }
        items[i] = s;
        values_.push_back({Key(s), i});
        nameValid_ = false;
    }
    void Delete(int i) {
        items.erase(items.begin() + i);
        // Later strings move down by one index, which makes the stored indices stale. The table
        // still exists and keeps its bucket count.
        valueValid_ = false;
        nameValid_ = false;
    }
    void Clear() {
        items.clear();
        // An empty table is correct for an empty list, so it counts as valid at once and later
        // Adds extend it. Its bucket count stays as it was.
        if (valueExists_) {
            values_.clear();
            valueValid_ = true;
        }
        nameValid_ = false;
    }
    int IndexOf(const String& s) {
        // The empty name, when no string is empty, is answered without making the table.
        if (s.empty() && std::none_of(items.begin(), items.end(), [](const String& i) { return i.empty(); })) return -1;
        RebuildValues();
        return Last(values_, Key(s));
    }
    // Finds the last string whose text before its first "=" equals n: "a=b=a" has the name "a",
    // "=b" the empty name, and a string without "=" has none. This table is never patched, only
    // rebuilt in index order, so the highest index wins among duplicates.
    int IndexOfName(const String& n) {
        if (!nameExists_) {
            nameExists_ = true;
            nameValid_ = false;
        }
        if (!nameValid_) {
            names_.clear();
            for (int i = 0; i < static_cast<int>(items.size()); ++i) {
                const auto eq = items[i].find(u'=');
                if (eq != String::npos) names_.push_back({Key(items[i].substr(0, eq)), i});
            }
            nameValid_ = true;
        }
        return Last(names_, Key(n));
    }
    std::uint32_t ValueSize() const { return valueExists_ ? valueSize_ : 0; }

    std::vector<String> items;

private:
    String Key(const String& s) const { return caseSensitive_ ? s : folio::ZAFoldName(s); }
    static int Last(const Table& t, const String& key) {
        for (auto it = t.rbegin(); it != t.rend(); ++it) {
            if (it->first == key) return it->second;
        }
        return -1;
    }
    void RebuildValues() {
        if (!valueExists_) {
            valueExists_ = true;
            // The size is fixed when the table is made. Rebuilding a stale table refills it
            // without resizing, even if many strings came in meanwhile.
            valueSize_ = static_cast<std::uint32_t>(std::max<std::size_t>(items.size(), 1000));
            valueValid_ = false;
        }
        if (valueValid_) return;
        values_.clear();
        for (int i = 0; i < static_cast<int>(items.size()); ++i) values_.push_back({Key(items[i]), i});
        valueValid_ = true;
    }

    bool caseSensitive_;
    // valueValid_ has a meaning only while valueExists_ is true; RebuildValues resets it when it
    // makes the table.
    bool valueExists_ = false, valueValid_ = true, nameExists_ = false, nameValid_ = false;
    std::uint32_t valueSize_ = 0;
    Table values_, names_;
};

class Store : public folio::TZAHashedStringList::TStore {
public:
    // The second parameter is not needed, as the text is returned by reference. That reference
    // holds only until strings changes.
    const String& StringAt(int Index, String&) const override { return strings[static_cast<std::size_t>(Index)]; }
    std::vector<String> strings;
};

void Check(bool ok, const char* what) {
    // Aborting makes libFuzzer report a crash and keep the input that led to it.
    if (!ok) {
        std::fprintf(stderr, "name index and model differ: %s\n", what);
        std::abort();
    }
}

// A short string over a few characters, so that equal keys and "=" pairs are common.
String TakeString(const std::uint8_t*& p, const std::uint8_t* end) {
    // Two pairs differ only in letter case, one of them outside ASCII, so folding is exercised on
    // both kinds.
    static const char16_t kChars[] = {u'a', u'A', u'b', u'=', u'/', u'\u00e4', u'\u00c4', u'z'};
    String s;
    if (p == end) return s;
    const unsigned length = *p++ % 5;
    for (unsigned i = 0; i < length && p != end; ++i) s.push_back(kChars[*p++ % 8]);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    const bool caseSensitive = (*p++ & 1) != 0;
    folio::TZAHashedStringList list;
    list.CaseSensitive = caseSensitive;
    Store store;
    folio::TZAHashedStringList viewed(store);
    viewed.CaseSensitive = caseSensitive;
    Model model(caseSensitive);
    while (p != end) {
        const unsigned op = *p++ % 8;
        // Ranges from 0 to the count inclusive. With 9 strings, a byte of 3 gives 111 % 10 = 1. A
        // result equal to the count names no string, and Update and Delete skip it; on an empty
        // list that is the only result.
        const int index = p != end ? static_cast<int>(*p++) * 37 % (static_cast<int>(model.items.size()) + 1) : 0;
        switch (op) {
            case 0: {
                const String s = TakeString(p, end);
                const int at = model.Add(s);
                Check(list.Add(s) == at, "Add");
                Check(viewed.Add(s) == at, "Add over a store");
                store.strings.push_back(s);
                break;
            }
            case 1: {
                // Many strings at once, to pass the five-per-bucket limit of a 1000-bucket table.
                const String s = TakeString(p, end);
                // An index of 100 gives 5001 strings, while 0 gives a single one. The cap of 12000
                // bounds the time one input can take.
                const int n = 1 + index * 50;
                for (int k = 0; k < n && model.items.size() < 12000; ++k) {
                    // Only three different strings result, so long runs of duplicates put the
                    // order of equal keys to the test.
                    const String t = s + static_cast<char16_t>(u'a' + k % 3);
                    const int at = model.Add(t);
                    Check(list.Add(t) == at, "Add many");
                    Check(viewed.Add(t) == at, "Add many over a store");
                    store.strings.push_back(t);
                }
                break;
            }
            case 2: {
                const String s = TakeString(p, end);
                if (index < static_cast<int>(model.items.size())) {
                    list.Update(index, s);
                    model.Update(index, s);
                    // The store changes after the call, so the old text can still be read from it
                    // while the list updates its index.
                    viewed.Update(index, s);
                    store.strings[static_cast<std::size_t>(index)] = s;
                }
                break;
            }
            case 3:
                if (index < static_cast<int>(model.items.size())) {
                    list.Delete(index);
                    model.Delete(index);
                    viewed.Delete(index);
                    store.strings.erase(store.strings.begin() + index);
                }
                break;
            case 4:
                list.Clear();
                model.Clear();
                viewed.Clear();
                store.strings.clear();
                break;
            case 5:
            case 6: {
                const String s = TakeString(p, end);
                const int at = model.IndexOf(s);
                Check(list.IndexOf(s) == at, "IndexOf");
                Check(viewed.IndexOf(s) == at, "IndexOf over a store");
                // Holds for the early answer to an empty name too: if no table existed before,
                // both sides must still report 0.
                Check(list.ValueHashSize() == model.ValueSize(), "bucket count");
                Check(viewed.ValueHashSize() == model.ValueSize(), "bucket count over a store");
                break;
            }
            default: {
                const String s = TakeString(p, end);
                const int at = model.IndexOfName(s);
                Check(list.IndexOfName(s) == at, "IndexOfName");
                Check(viewed.IndexOfName(s) == at, "IndexOfName over a store");
                break;
            }
        }
        Check(list.Count() == static_cast<int>(model.items.size()), "Count");
        Check(viewed.Count() == static_cast<int>(model.items.size()), "Count over a store");
    }
    // The steps above compare only answers and counts, so the full texts are compared once here,
    // at a cost linear in the list.
    for (int i = 0; i < list.Count(); ++i) {
        Check(list.Strings(i) == model.items[i], "Strings");
        Check(viewed.Strings(i) == model.items[i], "Strings over a store");
    }
    return 0;
}
