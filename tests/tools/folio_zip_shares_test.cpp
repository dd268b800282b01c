// How folio-zip --jobs splits the selected entries into worker shares: every entry in exactly one
// share, entries written to one path together, each share a run of consecutive entries (so that a
// worker reads its stretch of the archive in file order), and the shares of about equal weight;
// and how a share is handed over to its worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/folio-zip/Parallel.h"

namespace folio::zip {
namespace {

struct ShareCase {
    const char* label;
    std::vector<TShareItem> items;
    int count;
};

std::vector<TShareItem> Equal(std::size_t n, std::int64_t weight) {
    std::vector<TShareItem> items;
    for (std::size_t i = 0; i < n; ++i) items.push_back({"f" + std::to_string(i), weight});
    return items;
}

// Log-normal-like sizes from a fixed generator, as an archive of mixed files has.
std::vector<TShareItem> Mixed(std::size_t n) {
    std::vector<TShareItem> items;
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        const int bits = 8 + static_cast<int>(state >> 28);  // 256 B .. 8 MB
        items.push_back({"m" + std::to_string(i), (std::int64_t{1} << bits) + (state & 0xFFF)});
    }
    return items;
}

class Shares : public ::testing::TestWithParam<ShareCase> {};

TEST_P(Shares, CoverEveryEntryOnceInRunsOfConsecutiveGroupsOfAboutEqualWeight) {
    const auto& items = GetParam().items;
    const int count = GetParam().count;
    const auto shares = SplitIntoShares(items, count);
    ASSERT_FALSE(shares.empty());
    EXPECT_LE(shares.size(), static_cast<std::size_t>(count));

    // Every position once; each share ascending and not empty.
    std::vector<int> seen(items.size(), 0);
    for (const auto& share : shares) {
        ASSERT_FALSE(share.empty());
        EXPECT_TRUE(std::is_sorted(share.begin(), share.end()));
        for (const std::size_t p : share) ++seen.at(p);
    }
    EXPECT_EQ(seen, std::vector<int>(items.size(), 1));

    // One key, one share; and in the order of each key's first entry the shares follow each other.
    std::map<std::string, std::size_t> shareOfKey;
    std::vector<std::size_t> shareOfItem(items.size());
    for (std::size_t s = 0; s < shares.size(); ++s)
        for (const std::size_t p : shares[s]) shareOfItem[p] = s;
    std::vector<std::size_t> byFirstEntry;
    for (std::size_t p = 0; p < items.size(); ++p) {
        const auto [at, added] = shareOfKey.emplace(items[p].key, shareOfItem[p]);
        EXPECT_EQ(at->second, shareOfItem[p]) << items[p].key;
        if (added) byFirstEntry.push_back(shareOfItem[p]);
    }
    EXPECT_TRUE(std::is_sorted(byFirstEntry.begin(), byFirstEntry.end()));

    // No share is heavier than an equal part by more than the heaviest group (with the per-entry
    // cost of 4096 bytes that the split adds).
    std::map<std::string, std::int64_t> groupWeight;
    for (const auto& item : items) groupWeight[item.key] += item.weight + 4096;
    std::int64_t total = 0, heaviest = 0;
    for (const auto& [key, w] : groupWeight) {
        total += w;
        heaviest = std::max(heaviest, w);
    }
    for (const auto& share : shares) {
        std::set<std::string> keys;
        for (const std::size_t p : share) keys.insert(items[p].key);
        std::int64_t weight = 0;
        for (const auto& key : keys) weight += groupWeight[key];
        EXPECT_LE(weight, total / count + heaviest);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Shares,
    ::testing::Values(
        ShareCase{"EqualEntries", Equal(16, 1000), 4}, ShareCase{"OneEntry", Equal(1, 10), 4},
        ShareCase{"MoreSharesThanEntries", Equal(3, 1000), 8},
        ShareCase{"OneHeavyEntryInTheMiddle", {{"a", 10}, {"b", 10}, {"big", 1000000}, {"c", 10}, {"d", 10}}, 3},
        ShareCase{"SameNameFirstAndLast", {{"same", 5}, {"x", 5000}, {"y", 5000}, {"same", 5}}, 2},
        ShareCase{"MixedSizes", Mixed(2000), 15}),
    [](const ::testing::TestParamInfo<ShareCase>& testInfo) { return testInfo.param.label; });

TEST(Shares, EqualEntriesGoInEqualRunsInOrder) {
    const auto shares = SplitIntoShares(Equal(8, 1000), 4);
    EXPECT_EQ(shares, (std::vector<std::vector<std::size_t>>{{0, 1}, {2, 3}, {4, 5}, {6, 7}}));
}

// What a worker is handed: every byte of paths, names and the password survives, and an absent
// folder, code page or password stays absent (not empty).
TEST(Handover, CarriesTheWorkersCommandLineShareAndPasswordUnchanged) {
    THandover given;
    given.commandLine.command = TCommand::Extract;
    given.commandLine.archive =
        "C:\\B\xC3\xBC"
        "cher\\\xE4\xB9\xA6 1:2.zip";
    given.commandLine.inputCopy = std::string("tab\there\nnew line\0nul", 21);
    given.commandLine.folder = "out\xF0\x9F\x93\x9A";
    given.commandLine.overwrite = TOverwritePolicy::Never;
    given.commandLine.junkPaths = true;
    given.commandLine.codePage = 866;
    given.commandLine.quiet = true;
    given.indices = {0, 7, 8, 123456};
    given.password = std::string("p\xC3\xA4ss:3:\0", 9);
    const THandover taken = THandover::Decode(given.Encode());
    EXPECT_EQ(taken.commandLine.command, TCommand::Extract);
    EXPECT_EQ(taken.commandLine.archive, given.commandLine.archive);
    EXPECT_EQ(taken.commandLine.inputCopy, given.commandLine.inputCopy);
    EXPECT_EQ(taken.commandLine.folder, given.commandLine.folder);
    EXPECT_EQ(taken.commandLine.overwrite, TOverwritePolicy::Never);
    EXPECT_TRUE(taken.commandLine.junkPaths);
    EXPECT_EQ(taken.commandLine.codePage, 866);
    EXPECT_TRUE(taken.commandLine.quiet);
    EXPECT_EQ(taken.indices, given.indices);
    EXPECT_EQ(taken.password, given.password);

    THandover bare;
    bare.commandLine.command = TCommand::Test;
    bare.password = "";
    const THandover back = THandover::Decode(bare.Encode());
    EXPECT_FALSE(back.commandLine.folder);
    EXPECT_FALSE(back.commandLine.codePage);
    EXPECT_EQ(back.password, std::optional<std::string>(""));
    EXPECT_TRUE(back.indices.empty());
}

TEST(Handover, RefusesTextItDidNotMake) {
    THandover given;
    given.indices = {1, 2, 3};
    const std::string text = given.Encode();
    for (const std::string& damaged : {std::string(), text.substr(0, text.size() - 1), text + "1:x", "99:" + text})
        EXPECT_THROW(THandover::Decode(damaged), std::invalid_argument) << damaged;
}

}  // namespace
}  // namespace folio::zip
