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
    // Heaviest group first, each to the lightest share so far.
    std::vector<std::size_t> order(groups.size());
    for (std::size_t g = 0; g < order.size(); ++g) order[g] = g;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return weights[a] > weights[b]; });
    const auto shareCount = static_cast<std::size_t>(std::max(1, count));
    std::vector<std::vector<std::size_t>> shares(shareCount);
    std::vector<std::int64_t> load(shareCount, 0);
    for (const std::size_t g : order) {
        const auto lightest = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        load[lightest] += weights[g];
        shares[lightest].insert(shares[lightest].end(), groups[g].begin(), groups[g].end());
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
    in >> counts.done >> counts.kept >> counts.passwordSkipped >> counts.damaged >> counts.failed >> counts.unsupported >>
        counts.files >> interrupted >> counts.openStatus;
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
