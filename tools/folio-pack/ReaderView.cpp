#include "tools/folio-pack/ReaderView.h"

#include <algorithm>
#include <array>

#include "platform/Paths.h"

namespace folio::pack {

namespace {

// The clean-up compares extensions exactly, in this letter case.
constexpr std::array<const char16_t*, 4> kRemovedExtensions = {u".html", u".jpg", u".mp3", u".mp4"};
constexpr std::size_t kNamesShown = 20;
constexpr std::size_t kLargestShown = 3;
constexpr std::int64_t kLargeFile = 100000;  // smaller files do not slow a start noticeably

bool EndsWithFolded(const String& name, const String& tail) {
    return name.size() >= tail.size() && SameText(name.substr(name.size() - tail.size()), tail);
}

String LastSegment(const String& name) { return name.substr(name.rfind(u'/') + 1); }

// The viewer's page test: the start-page call takes every entry whose last name segment is
// index.html, the non-page call every entry not ending in ".html" (both with ASCII letters folded).
bool IsStartPage(const String& name) { return SameText(LastSegment(name), u"index.html"); }
bool IsPage(const String& name) { return EndsWithFolded(name, u".html"); }
bool IsBelowHtml(const String& name) { return name.rfind(u"html/", 0) == 0; }

bool RemovedByCleanUp(const String& name) {
    if (name == u"index.html") return true;  // the start page goes at every close
    if (!IsBelowHtml(name)) return false;
    const String ext = ExtractFileExt(name);
    for (const char16_t* removed : kRemovedExtensions)
        if (ext == removed) return true;
    return false;
}

// Why a file stays although the book asks for clean-up, or null when it goes (or staying is how
// the viewer is meant to work: the settings copy and the music).
const char16_t* WhyItStays(const String& name) {
    if (RemovedByCleanUp(name) || name == u"config.ini" || name == u"bgmusic.mp3") return nullptr;
    if (!IsBelowHtml(name))
        return IsPage(name) ? u"pages outside html/ stay on readers' disks after close (the clean-up "
                              u"with cache=1 looks only below html/)"
                            : u"files outside html/ stay on readers' disks after close (the clean-up "
                              u"with cache=1 looks only below html/)";
    const String ext = ExtractFileExt(name);
    for (const char16_t* removed : kRemovedExtensions)
        if (SameText(ext, removed))
            return u"files below html/ whose extension is not in lower case stay on readers' disks after "
                   u"close (the clean-up with cache=1 compares .html, .jpg, .mp3 and .mp4 exactly)";
    return u"files below html/ stay on readers' disks after close (the clean-up with cache=1 removes "
           u"only .html, .jpg, .mp3 and .mp4 files)";
}

void Count(TStartCost& cost, const TBookEntry& entry) {
    ++cost.files;
    cost.bytes += entry.size;
    if (entry.size < kLargeFile) return;
    auto& largest = cost.largest;
    const auto place =
        std::find_if(largest.begin(), largest.end(), [&](const auto& file) { return file.second < entry.size; });
    largest.insert(place, {entry.name, entry.size});
    if (largest.size() > kLargestShown) largest.pop_back();
}

}  // namespace

TReaderView DescribeReaderView(const std::vector<TBookEntry>& entries, bool cache) {
    TReaderView view;
    std::vector<std::pair<const char16_t*, std::vector<String>>> staying;
    for (const auto& entry : entries) {
        if (entry.folder) continue;
        // The settings copy is written at every start; the rest comes out of the archive unless
        // an earlier start left it on disk.
        const bool atStart = entry.name == u"config.ini" || IsStartPage(entry.name) || !IsPage(entry.name);
        if (!atStart) continue;
        Count(view.firstStart, entry);
        if (entry.name == u"config.ini" || entry.name == u"index.html" || (cache && RemovedByCleanUp(entry.name)))
            Count(view.laterStart, entry);
    }
    if (!cache) return view;
    for (const auto& entry : entries) {
        if (entry.folder) continue;
        const char16_t* why = WhyItStays(entry.name);
        if (why == nullptr) continue;
        auto group = std::find_if(staying.begin(), staying.end(), [&](const auto& g) { return g.first == why; });
        if (group == staying.end()) group = staying.insert(staying.end(), {why, {}});
        group->second.push_back(entry.name);
    }
    for (const auto& [why, names] : staying) {
        String line = String(why) + u": ";
        for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) line += (i ? u", " : u"") + names[i];
        if (names.size() > kNamesShown)
            line += u" and " + IntToStr(static_cast<std::int64_t>(names.size() - kNamesShown)) + u" more";
        view.staysAfterClose.push_back(line);
    }
    return view;
}

}  // namespace folio::pack
