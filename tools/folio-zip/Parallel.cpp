#include "tools/folio-zip/Parallel.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace folio::zip {

namespace {

// A worker's start-up and per-file cost, in packed bytes, so that many small files spread as well.
constexpr std::int64_t kPerEntryWeight = 4096;

}  // namespace

std::vector<std::vector<std::size_t>> SplitIntoShares(const std::vector<TShareItem>& items, int count) {
    // Groups of items with one key, in the order of their first item.
    std::map<std::string, std::size_t> groupOf;
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::int64_t> weights;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto [it, added] = groupOf.emplace(items[i].key, groups.size());
        if (added) {
            groups.emplace_back();
            weights.push_back(0);
        }
        groups[it->second].push_back(i);
        weights[it->second] += std::max<std::int64_t>(items[i].weight, 0) + kPerEntryWeight;
    }
    // Consecutive groups to each share, cut near every count-th part of the total weight: each
    // worker then reads one stretch of the archive front to back, which keeps its reads in file
    // order and lets its archiver read small encrypted entries ahead and decrypt them together.
    std::int64_t total = 0;
    for (const std::int64_t w : weights) total += w;
    const auto shareCount = static_cast<std::size_t>(std::max(1, count));
    const auto endOfShare = [&](std::size_t k) {
        return static_cast<std::int64_t>(static_cast<long double>(total) * static_cast<long double>(k + 1) /
                                         static_cast<long double>(shareCount));
    };
    std::vector<std::vector<std::size_t>> shares(shareCount);
    std::size_t current = 0;
    std::int64_t running = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // A group goes to the next share when most of it lies past the end of this one.
        while (current + 1 < shareCount && running + weights[g] / 2 > endOfShare(current)) ++current;
        shares[current].insert(shares[current].end(), groups[g].begin(), groups[g].end());
        running += weights[g];
    }
    std::vector<std::vector<std::size_t>> result;
    for (auto& share : shares) {
        if (share.empty()) continue;
        std::sort(share.begin(), share.end());
        result.push_back(std::move(share));
    }
    return result;
}

void TCounts::AddTallies(const TCounts& other) {
    done += other.done;
    kept += other.kept;
    passwordSkipped += other.passwordSkipped;
    damaged += other.damaged;
    failed += other.failed;
    unsupported += other.unsupported;
}

void TCounts::Add(const TCounts& other) {
    AddTallies(other);
    files += other.files;
    interrupted = interrupted || other.interrupted;
    if (openStatus == 0) openStatus = other.openStatus;
}

std::string TCounts::Encode() const {
    std::ostringstream out;
    out << done << '\t' << kept << '\t' << passwordSkipped << '\t' << damaged << '\t' << failed << '\t' << unsupported
        << '\t' << files << '\t' << (interrupted ? 1 : 0) << '\t' << openStatus;
    return out.str();
}

TCounts TCounts::Decode(const std::string& text) {
    TCounts counts;
    std::istringstream in(text);
    int interrupted = 0;
    in >> counts.done >> counts.kept >> counts.passwordSkipped >> counts.damaged >> counts.failed >>
        counts.unsupported >> counts.files >> interrupted >> counts.openStatus;
    counts.interrupted = interrupted != 0;
    return counts;
}

std::vector<std::string> Fields(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto tab = text.find('\t', start);
        fields.push_back(text.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace folio::zip
