/*
 * Divides the selected entries among workers and turns what passes between processes into text and
 * back. SplitIntoShares makes the shares, and THandover carries one of them with the options to a
 * worker as length-prefixed fields. TCounts brings results back as tab-separated numbers, and
 * Fields splits other tabbed messages. Encoder and decoder of a pair must name their values in the
 * same order, since the text holds no field names.
 */
#include "tools/folio-zip/Parallel.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <sstream>
#include <stdexcept>

namespace folio::zip {

namespace {

// A worker's start-up and per-file cost, in packed bytes, so that many small files spread as well.
constexpr std::int64_t kPerEntryWeight = 4096;

// A hand-over is a row of fields, each its length in decimal, a colon, then its bytes.
void AppendField(std::string& out, const std::string& field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
}

void AppendNumber(std::string& out, long long number) { AppendField(out, std::to_string(number)); }

// Always writes two fields, so the reader can take both without looking ahead: "ab" becomes
// "1:12:ab" and an absent value "1:00:". The flag keeps an empty string apart from an absent one.
void AppendOptional(std::string& out, const std::optional<std::string>& field) {
    AppendNumber(out, field ? 1 : 0);
    AppendField(out, field.value_or(std::string()));
}

// Reads the fields in order from at_. It keeps a reference to the text, which must outlive the
// reader.
class TFieldReader {
public:
    explicit TFieldReader(const std::string& text) : text_(text) {}

    std::string Next() {
        const auto colon = text_.find(':', at_);
        std::size_t length = 0;
        // The length is compared with the bytes left after the colon, not added to the position
        // first, so a huge length cannot wrap around.
        if (colon == std::string::npos ||
            std::from_chars(text_.data() + at_, text_.data() + colon, length).ptr != text_.data() + colon ||
            length > text_.size() - colon - 1)
            throw std::invalid_argument("a damaged worker hand-over");
        std::string field = text_.substr(colon + 1, length);
        at_ = colon + 1 + length;
        return field;
    }
    long long NextNumber() {
        const std::string field = Next();
        long long number = 0;
        if (field.empty() ||
            std::from_chars(field.data(), field.data() + field.size(), number).ptr != field.data() + field.size())
            throw std::invalid_argument("a damaged worker hand-over");
        return number;
    }
    std::optional<std::string> NextOptional() {
        const bool present = NextNumber() != 0;
        std::string field = Next();
        return present ? std::optional<std::string>(std::move(field)) : std::nullopt;
    }
    bool AtEnd() const { return at_ == text_.size(); }

private:
    const std::string& text_;
    std::size_t at_ = 0;
};

}  // namespace

// Returns positions in items, not archive indices. There may be fewer shares than count, as empty
// ones are dropped. Three items of weight 0 with different keys and a count of 2 weigh 4096 each,
// and the cut is at 6144: the middles of the first two, 2048 and 6144, do not pass it, that of the
// third, 10240, does. The shares are {0, 1} and {2}.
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
    // Where share k ends on the running weight. Floating point keeps the product of total and k +
    // 1 from overflowing 64 bits.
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
        // Groups were appended whole, so items 0 and 2 with one key and 1 with another stand as 0,
        // 2, 1. Sorting brings back the order of the archive's selection.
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

// The first nonzero openStatus wins; later ones do not replace it.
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

// Masks, excludes, jobs and the command line's own password settings are not sent: the worker gets
// its entries as indices and the password as a separate field. An option that a worker needs must
// be added here and at the same place in Decode.
std::string THandover::Encode() const {
    const TCommandLine& cl = commandLine;
    std::string out;
    AppendNumber(out, static_cast<int>(cl.command));
    AppendField(out, cl.archive);
    AppendField(out, cl.inputCopy);
    AppendOptional(out, cl.folder);
    AppendNumber(out, static_cast<int>(cl.overwrite));
    AppendNumber(out, cl.junkPaths ? 1 : 0);
    AppendOptional(out, cl.codePage ? std::optional<std::string>(std::to_string(*cl.codePage)) : std::nullopt);
    AppendNumber(out, cl.quiet ? 1 : 0);
    AppendOptional(out, password);
    AppendNumber(out, static_cast<long long>(indices.size()));
    for (const int index : indices) AppendNumber(out, index);
    return out;
}

THandover THandover::Decode(const std::string& text) {
    THandover handover;
    TCommandLine& cl = handover.commandLine;
    TFieldReader in(text);
    cl.command = static_cast<TCommand>(in.NextNumber());
    cl.archive = in.Next();
    cl.inputCopy = in.Next();
    cl.folder = in.NextOptional();
    cl.overwrite = static_cast<TOverwritePolicy>(in.NextNumber());
    cl.junkPaths = in.NextNumber() != 0;
    if (const auto codePage = in.NextOptional()) cl.codePage = std::stoi(*codePage);
    cl.quiet = in.NextNumber() != 0;
    handover.password = in.NextOptional();
    const long long count = in.NextNumber();
    // Each index takes at least one byte of text, so a larger count must be wrong. The test comes
    // before reserve, which would otherwise ask for that much memory.
    if (count < 0 || static_cast<unsigned long long>(count) > text.size())
        throw std::invalid_argument("a damaged worker hand-over");
    handover.indices.reserve(static_cast<std::size_t>(count));
    for (long long k = 0; k < count; ++k) handover.indices.push_back(static_cast<int>(in.NextNumber()));
    // Text left over means that the two sides disagree about the fields.
    if (!in.AtEnd()) throw std::invalid_argument("a damaged worker hand-over");
    return handover;
}

// Empty fields are kept: n tabs give n + 1 fields, and an empty text gives one empty field. After
// the last tab the length passed to substr is far too large, and substr cuts it to the end of the
// text.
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
