#include "tools/folio-zip/ZipTool.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "archive/ZipArchiver.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Streams.h"
#include "tools/folio-zip/Parallel.h"
#include "tools/folio-zip/Progress.h"
#include "tools/folio-zip/Text.h"

namespace folio::zip {

namespace {

// Search attributes that let every entry through (hidden, system, volume and folder bits).
constexpr std::int32_t kAllEntries = 0x1FF;
constexpr int kPasswordTries = 3;
// How often folio-zip looks at Ctrl-C while it waits for its workers.
constexpr int kWorkerPollMs = 100;

std::string PrintableName(const String& name) { return Printable(U8(ToSlashes(name))); }

// The message of an error as the archiver or the platform built it, native number included.
std::string Reason(const Exception& e) { return U8(e.Message()); }

const char* MethodName(std::uint16_t method) {
    switch (method) {
        case 0: return "Stored";
        case 1: return "Shrunk";
        case 6: return "Implode";
        case 8: return "Deflate";
        case 9: return "Deflate64";
        case 12: return "BZip2";
        case 14: return "LZMA";
        case 93: return "Zstd";
        case 95: return "XZ";
        case 98: return "PPMd";
        case 99: return "AES";
        default: return nullptr;
    }
}

std::string MethodText(std::uint16_t method) {
    const char* name = MethodName(method);
    return name ? name : "M" + std::to_string(method);
}

bool HasWildcards(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// What a listing shows of an entry, read from its catalogue record when the line is written.
struct TEntryFacts {
    std::int64_t size = 0;
    std::int64_t packed = 0;
    double rate = 0;  // percent saved, 0 for an empty or grown entry
    bool encrypted = false;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint32_t crc = 0;

    explicit TEntryFacts(const TDirItem& entry)
        : size(static_cast<std::int64_t>(entry.UncompressedSize())),
          packed(static_cast<std::int64_t>(entry.CompressedSize())),
          rate(size > 0 ? std::max(0.0, (1.0 - static_cast<double>(packed) / static_cast<double>(size)) * 100.0) : 0.0),
          encrypted(entry.IsEncrypted()), date(entry.CentralDir.lastModDate), time(entry.CentralDir.lastModTime),
          crc(entry.CentralDir.crc32) {}
};

const char* EncryptionText(const TEntryFacts& item, const TDirItem& entry) {
    if (!item.encrypted) return "-";
    switch (entry.ZAEncryptionAlgorithm) {
        case caAES_128: return "AES-128";
        case caAES_192: return "AES-192";
        case caAES_256: return "AES-256";
        default: return "PKWARE";
    }
}

// ---- listing lines, formatted straight into one buffer ----

void AppendRight(std::string& out, std::string_view text, std::size_t width) {
    if (text.size() < width) out.append(width - text.size(), ' ');
    out += text;
}

void AppendLeft(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    if (text.size() < width) out.append(width - text.size(), ' ');
}

void AppendNumber(std::string& out, std::int64_t value, std::size_t width) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    AppendRight(out, std::string_view(digits, static_cast<std::size_t>(end - digits)), width);
}

// value with `digits` decimal places, zero-padded on the left to `digits` places.
void AppendZeroPadded(std::string& out, unsigned value, int digits) {
    char text[12];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(text, static_cast<std::size_t>(digits));
}

void AppendRatio(std::string& out, double rate) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, rate, std::chars_format::fixed, 1).ptr;
    AppendRight(out, std::string_view(text, static_cast<std::size_t>(end - text)), 5);
    out += '%';
}

void AppendHex8(std::string& out, std::uint32_t value) {
    static const char kHex[] = "0123456789abcdef";
    for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0x0F];
}

void AppendDosDate(std::string& out, std::uint16_t date, std::uint16_t time) {
    AppendZeroPadded(out, 1980u + (date >> 9), 4);
    out += '-';
    AppendZeroPadded(out, (date >> 5) & 0x0Fu, 2);
    out += '-';
    AppendZeroPadded(out, date & 0x1Fu, 2);
    out += ' ';
    AppendZeroPadded(out, time >> 11, 2);
    out += ':';
    AppendZeroPadded(out, (time >> 5) & 0x3Fu, 2);
}

// A stored name ("/" separators) as Printable shows it; names of printable ASCII only, the usual
// case in a long listing, go straight from the catalogue into the buffer.
void AppendPrintableName(std::string& out, const TZAEntryName& name) {
    const std::string_view narrow = name.Narrow();
    const bool plainAscii = name.IsNarrow() &&
                            std::all_of(narrow.begin(), narrow.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (plainAscii) out += narrow;
    else out += Printable(U8(name.str()));
}

bool IsUnsafeName(const String& name) {
    const String slashed = ToSlashes(name);
    if (!slashed.empty() && slashed.front() == u'/') return true;
    if (slashed.find(u':') != String::npos) return true;
    std::size_t start = 0;
    for (;;) {
        const auto end = slashed.find(u'/', start);
        if (slashed.substr(start, end - start) == u"..") return true;
        if (end == String::npos) return false;
        start = end + 1;
    }
}

// Standard output as a stream, for cat.
class TStdoutStream : public TStream {
public:
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        const auto written = std::fwrite(buffer, 1, static_cast<std::size_t>(count), stdout);
        position_ += static_cast<std::int64_t>(written);
        return static_cast<std::int64_t>(written);
    }
    // Standard output cannot be repositioned; the archiver only asks where it stands.
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return position_; }
    std::int64_t Size() override { return position_; }

private:
    std::int64_t position_ = 0;
};

// ---- what the user sees and answers ----

enum class TOverwriteAnswer { Replace, Keep, KeepQuietly };

struct TPasswordAnswer {
    enum class TKind { Typed, Known, Skip, Interrupted };
    TKind kind = TKind::Skip;
    std::string password;
    bool asked = false;  // the user was asked (a try, even when cancelled)
};

// Where the tool's lines, progress and questions go: to this terminal, or from a worker process
// to folio-zip, which shows them and asks there.
class TReporter {
public:
    virtual ~TReporter() = default;
    // A line for standard output / standard error (without its line end).
    virtual void Out(const std::string& line) = 0;
    virtual void Err(const std::string& line) = 0;
    // finished entries of this process's work, the current entry's percent and its label.
    virtual void Progress(std::size_t finished, double entryPercent, const std::string& label) = 0;
    // dest exists: what to do with it.
    virtual TOverwriteAnswer AskOverwrite(const std::string& dest) = 0;
    // The entry needs a password: tried is the one that failed (empty: none given yet); tries
    // counts the times this entry asked the user; retry says whether to word it as a new try.
    virtual TPasswordAnswer AskPassword(const std::string& entry, bool retry, int tries, const std::string& tried) = 0;
};

// The terminal of this process: the progress bar, the prompts, and the answers that hold for the
// rest of the run ([A]ll, [N]one, the password typed last).
class TConsole : public TReporter {
public:
    TConsole(const TCommandLine& cl, std::string archiveLabel)
        : cl_(cl), archiveLabel_(std::move(archiveLabel)),
          bar_(!cl.quiet && IsTerminal(TStdStream::Error) && cl.command != TCommand::Cat) {}

    void Out(const std::string& line) override {
        bar_.Clear();
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        // On a terminal standard output is line-buffered; into a file or pipe it is flushed
        // before any message on standard error, so the two keep their order.
    }
    void Err(const std::string& line) override {
        bar_.Clear();
        std::fflush(stdout);
        std::fputs(line.c_str(), stderr);
        std::fputc('\n', stderr);
    }
    void Progress(std::size_t finished, double entryPercent, const std::string& label) override {
        const double count = workCount_ == 0 ? 1.0 : static_cast<double>(workCount_);
        ShowFraction((static_cast<double>(finished) + entryPercent / 100.0) / count, label);
    }
    void ShowFraction(double fraction, const std::string& label) { bar_.Show(fraction, label); }
    void EndProgress(bool interrupted) {
        if (!interrupted) bar_.Show(1.0, "done");
        bar_.Clear();
    }
    void SetWorkCount(std::size_t count) { workCount_ = count; }
    std::size_t WorkCount() const { return workCount_; }

    TOverwriteAnswer AskOverwrite(const std::string& dest) override {
        if (overwriteAll_) return *overwriteAll_ ? TOverwriteAnswer::Replace : TOverwriteAnswer::KeepQuietly;
        if (cl_.overwrite == TOverwritePolicy::Never) return TOverwriteAnswer::KeepQuietly;
        if (!IsTerminal(TStdStream::Input)) return TOverwriteAnswer::Keep;
        for (;;) {
            bar_.Clear();
            std::fflush(stdout);
            std::fprintf(stderr, "replace %s? [y]es, [n]o, [A]ll, [N]one: ", dest.c_str());
            std::fflush(stderr);
            std::string answer;
            if (!ReadInputLine(answer)) answer = "N";
            if (answer == "y" || answer == "Y" || answer == "yes") return TOverwriteAnswer::Replace;
            if (answer == "n" || answer == "no") return TOverwriteAnswer::KeepQuietly;
            if (answer == "A") {
                overwriteAll_ = true;
                return TOverwriteAnswer::Replace;
            }
            if (answer == "N") {
                overwriteAll_ = false;
                return TOverwriteAnswer::KeepQuietly;
            }
        }
    }

    TPasswordAnswer AskPassword(const std::string& entry, bool retry, int tries, const std::string& tried) override {
        TPasswordAnswer answer;
        if (Interrupted()) {
            answer.kind = TPasswordAnswer::TKind::Interrupted;
            return answer;
        }
        // A password typed for another worker's entry is tried before the user is asked again.
        if (known_ && *known_ != tried) {
            answer.kind = TPasswordAnswer::TKind::Known;
            answer.password = *known_;
            return answer;
        }
        if (!IsTerminal(TStdStream::Input) || tries >= kPasswordTries) return answer;
        bar_.Clear();
        std::fflush(stdout);
        std::fprintf(stderr, "folio-zip: %s: %s: %s", Printable(archiveLabel_).c_str(), entry.c_str(),
                     retry ? "wrong password, try again: " : "password: ");
        std::fflush(stderr);
        answer.asked = true;
        bool interrupted = false;
        if (ReadMaskedPassword(answer.password, interrupted)) {
            answer.kind = TPasswordAnswer::TKind::Typed;
            known_ = answer.password;
        } else if (interrupted) {
            answer.kind = TPasswordAnswer::TKind::Interrupted;
        }
        return answer;
    }
    void SetKnownPassword(const std::string& password) { known_ = password; }
    const std::optional<std::string>& KnownPassword() const { return known_; }

private:
    const TCommandLine& cl_;
    std::string archiveLabel_;
    TProgressBar bar_;
    std::size_t workCount_ = 0;
    std::optional<bool> overwriteAll_;
    std::optional<std::string> known_;
};

// A worker's side: everything goes to folio-zip through the channel; questions wait for the answer.
// Messages: "o"/"e" + line, "p" + finished TAB percent TAB label, "q" + dest (answer "R", "K" or
// "Q"), "w" + retry TAB tries TAB entry TAB tried (answer "T"/"K" + password, "S"/"s" skip with or
// without asking, "I" interrupted), "r" + counts at the end.
class TChannelReporter : public TReporter {
public:
    explicit TChannelReporter(TMessageChannel& channel) : channel_(channel) {}

    void Out(const std::string& line) override { channel_.Send("o" + line); }
    void Err(const std::string& line) override { channel_.Send("e" + line); }
    void Progress(std::size_t finished, double entryPercent, const std::string& label) override {
        const int percent = static_cast<int>(entryPercent);
        if (finished == lastFinished_ && percent == lastPercent_ && label == lastLabel_) return;
        lastFinished_ = finished;
        lastPercent_ = percent;
        lastLabel_ = label;
        channel_.Send("p" + std::to_string(finished) + "\t" + std::to_string(percent) + "\t" + label);
    }
    TOverwriteAnswer AskOverwrite(const std::string& dest) override {
        const std::string reply = Ask("q" + dest);
        if (reply == "R") return TOverwriteAnswer::Replace;
        if (reply == "K") return TOverwriteAnswer::Keep;
        return TOverwriteAnswer::KeepQuietly;
    }
    TPasswordAnswer AskPassword(const std::string& entry, bool retry, int tries, const std::string& tried) override {
        const std::string reply =
            Ask("w" + std::string(retry ? "1" : "0") + "\t" + std::to_string(tries) + "\t" + entry + "\t" + tried);
        TPasswordAnswer answer;
        const char kind = reply.empty() ? 'I' : reply[0];
        answer.kind = kind == 'T'   ? TPasswordAnswer::TKind::Typed
                      : kind == 'K' ? TPasswordAnswer::TKind::Known
                      : kind == 'I' ? TPasswordAnswer::TKind::Interrupted
                                    : TPasswordAnswer::TKind::Skip;
        answer.asked = kind == 'T' || kind == 'S';
        if (reply.size() > 1) answer.password = reply.substr(1);
        return answer;
    }
    void Finish(const TCounts& counts) { channel_.Send("r" + counts.Encode()); }

private:
    // An empty answer when folio-zip is gone.
    std::string Ask(const std::string& question) {
        std::string reply;
        if (!channel_.Send(question) || !channel_.Receive(reply)) reply.clear();
        return reply;
    }

    TMessageChannel& channel_;
    std::size_t lastFinished_ = static_cast<std::size_t>(-1);
    int lastPercent_ = -1;
    std::string lastLabel_;
};

// Builds that check for leaks free everything; others leave the archiver and its catalogue to
// the end of the process, which takes the memory back at once (for a large archive that teardown
// is a noticeable part of a listing).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kTearDownAtExit = true;
#else
constexpr bool kTearDownAtExit = false;
#endif

enum class TEntryState { Pending, Done, Kept, KeptQuietly, PasswordSkipped, Damaged, Failed, Unsupported, Interrupted };

// A selected entry: its catalogue index. Its name and facts are read from the catalogue when
// needed, so a selection of many entries costs four bytes each.
struct TSelected {
    int index = 0;
};

class TZipTool {
public:
    // reporter: where lines and questions go; console: this process's terminal when it is the one
    // the user started (it then may start workers), nullptr in a worker.
    TZipTool(const TCommandLine& cl, TReporter& reporter, TConsole* console)
        : cl_(cl), reporter_(reporter), console_(console), archiveLabel_(cl.archive) {}

    int Run() {
        if (const int status = Open(); status != kExitOk) return status;
        if (const int status = UsePassword(); status != kExitOk) return status;
        InstallHandlers();
        const bool recovered = cl_.command != TCommand::Cat && archiver_.Recovered();
        if (recovered)
            Error("", "the archive's directory is missing or damaged; entries were recovered from their local headers");
        const int status = RunCommandOnce();
        // A rebuilt directory is damage to the archive even when every entry it found is fine.
        return recovered && status == kExitOk ? kExitDamagedArchive : status;
    }

    // In a worker: opens the archive itself and tests or extracts the catalogue entries given,
    // then reports its counts. password: the one folio-zip knows by now (typed or given).
    int RunShare(const std::vector<int>& indices, const std::optional<std::string>& password,
                 TChannelReporter& channel) {
        TCounts counts;
        counts.openStatus = Open();
        if (counts.openStatus == kExitOk) counts.openStatus = UsePassword();
        if (counts.openStatus == kExitOk) {
            if (password) archiver_.SetPassword(*password);
            InstallHandlers();
            selected_.reserve(indices.size());
            for (const int index : indices) selected_.push_back({index});
            if (cl_.command == TCommand::Test) TestSelected();
            else ExtractSelected();
        }
        counts.Add(Counts());
        counts.interrupted = Stopped();
        channel.Finish(counts);
        return kExitOk;
    }

private:
    int RunCommandOnce() {
        switch (cl_.command) {
            case TCommand::List: return List();
            case TCommand::Test: return Test();
            case TCommand::Extract: return Extract();
            case TCommand::Cat: return Cat();
            case TCommand::None: break;
        }
        return kExitUsage;
    }

    // ---- output ----
    void Out(const std::string& line) { reporter_.Out(line); }
    void Error(const std::string& entry, const std::string& message) {
        std::string line = "folio-zip: " + archiveLabel_ + ": ";
        if (!entry.empty()) line += entry + ": ";
        reporter_.Err(Printable(line + message));
    }

    // ---- opening ----
    int Open() {
        const String path = S(cl_.archive);
        if (!FileExists(path)) {
            Error("", DirectoryExists(path) ? "is a folder, not an archive" : "cannot find the archive");
            return kExitNoArchive;
        }
        archiver_.SetFileName(path);
        try {
            archiver_.OpenArchive(fmOpenRead | fmShareDenyNone);
        } catch (const EZAException& e) {
            if (e.NativeError == neArchiveNotFound) {
                Error("", "cannot find the archive");
                return kExitNoArchive;
            }
            if (e.NativeError == neNoLocalHeaders) {
                Error("", "not a ZIP archive (no end record and no entry headers found)");
                return kExitNoArchive;
            }
            Error("", "the archive's structure is damaged: " + Reason(e));
            return kExitDamagedArchive;
        } catch (const EStreamError& e) {
            Error("", "cannot read the archive: " + Reason(e));
            return kExitNoArchive;
        }
        // An archive that opened is a ZIP archive, even one without entries (an end record alone).
        return kExitOk;
    }

    int UsePassword() {
        if (cl_.password) {
            archiver_.SetPassword(*cl_.password);
        } else if (cl_.passwordFile) {
            try {
                TMemoryStream file;
                file.LoadFromFile(S(*cl_.passwordFile));
                std::string text(file.Bytes().begin(), file.Bytes().end());
                if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
                archiver_.SetPassword(text.substr(0, text.find_first_of("\r\n")));
            } catch (const Exception& e) {
                reporter_.Err(Printable("folio-zip: " + *cl_.passwordFile + ": " + Reason(e)));
                return kExitUsage;
            }
        }
        return kExitOk;
    }

    // ---- selection ----
    std::vector<int> Find(const String& mask, const String& exclusion) {
        std::vector<int> found;
        TZAArchiveItem item;
        for (bool ok = archiver_.FindFirst(mask, item, kAllEntries, exclusion); ok; ok = archiver_.FindNext(item)) {
            found.push_back(item.Handle.ItemNo);
        }
        return found;
    }

    void NoMatch(const std::string& mask) {
        Error("", "no entry matches \"" + mask + "\"");
        unmatched_ = true;
    }

    // The entries the masks select, less the exclusions, in archive order. A mask that selects
    // nothing is reported.
    void Select() {
        const auto count = static_cast<std::size_t>(archiver_.DirManager()->CDir.Count());
        std::vector<bool> chosen(count, false);
        // How many exclusion searches let each entry through; kept only when there are exclusions.
        std::vector<std::uint32_t> passes(cl_.excludes.empty() ? 0 : count, 0);
        std::vector<std::string> masks = cl_.masks;
        if (masks.empty()) {
            if (count == 0) return;  // an empty archive: nothing to select, nothing missing
            masks.push_back("*");
        }
        std::size_t chosenCount = 0;
        for (const auto& mask : masks) {
            const std::vector<int> found = Find(S(mask), String());
            if (found.empty()) {
                NoMatch(mask);
                continue;
            }
            // FindFirst with an exclusion mask returns the entries that mask lets through.
            for (const int index : found) {
                if (!passes.empty()) passes[static_cast<std::size_t>(index)] = 0;
            }
            for (const auto& exclude : cl_.excludes)
                for (const int index : Find(S(mask), S(exclude))) ++passes[static_cast<std::size_t>(index)];
            for (const int index : found) {
                const auto k = static_cast<std::size_t>(index);
                if ((passes.empty() || passes[k] == cl_.excludes.size()) && !chosen[k]) {
                    chosen[k] = true;
                    ++chosenCount;
                }
            }
        }
        selected_.reserve(chosenCount);
        for (std::size_t index = 0; index < count; ++index)
            if (chosen[index]) selected_.push_back({static_cast<int>(index)});
    }

    String Name(const TSelected& s) const { return Entry(s).Name; }
    TEntryFacts Facts(const TSelected& s) const { return TEntryFacts(Entry(s)); }
    const TDirItem& Entry(const TSelected& s) const { return *archiver_.DirManager()->CDir.GetItemPtr(s.index); }

    // ---- list ----
    int List() {
        Select();
        if (selected_.empty() && unmatched_) return kExitNoMatch;
        if (!cl_.quiet) {
            Out("Archive: " + Printable(archiveLabel_));
            Out("    Size   Packed  Ratio Method    Encryption CRC-32   Modified          Name");
            Out("-------- -------- ------ --------- ---------- -------- ----------------  ----");
        }
        // Lines are formatted into one buffer that goes out in large writes: with many entries the
        // formatting, not the catalogue, is what a listing spends its time on.
        constexpr std::size_t kFlushAt = 1 << 20;
        std::string buffer;
        buffer.reserve(kFlushAt + 4096);
        std::int64_t size = 0, packed = 0;
        for (const auto& s : selected_) {
            const TEntryFacts facts = Facts(s);
            AppendEntryLine(buffer, Entry(s), facts);
            size += facts.size;
            packed += facts.packed;
            if (buffer.size() >= kFlushAt) {
                std::fwrite(buffer.data(), 1, buffer.size(), stdout);
                buffer.clear();
            }
        }
        std::fwrite(buffer.data(), 1, buffer.size(), stdout);
        if (!cl_.quiet) {
            Out("-------- --------                                                         ----");
            std::string line;
            AppendNumber(line, size, 8);
            line += ' ';
            AppendNumber(line, packed, 8);
            line += "                                                         ";
            line += std::to_string(selected_.size());
            line += selected_.size() == 1 ? " entry" : " entries";
            Out(line);
        }
        return unmatched_ ? kExitNoMatch : kExitOk;
    }

    // "    Size   Packed  Ratio Method    Encryption CRC-32   Modified          Name"
    static void AppendEntryLine(std::string& out, const TDirItem& entry, const TEntryFacts& facts) {
        AppendNumber(out, facts.size, 8);
        out += ' ';
        AppendNumber(out, facts.packed, 8);
        out += ' ';
        AppendRatio(out, facts.rate);
        out += ' ';
        if (const char* method = MethodName(entry.CompressionMethod)) AppendLeft(out, method, 9);
        else AppendLeft(out, MethodText(entry.CompressionMethod), 9);
        out += ' ';
        AppendLeft(out, EncryptionText(facts, entry), 10);
        out += ' ';
        AppendHex8(out, facts.crc);
        out += ' ';
        AppendDosDate(out, facts.date, facts.time);
        out += "  ";
        AppendPrintableName(out, entry.Name);
        out += '\n';
    }

    // ---- test ----
    int Test() {
        Select();
        if (selected_.empty() && unmatched_) return kExitNoMatch;
        std::vector<std::size_t> files;
        for (std::size_t i = 0; i < selected_.size(); ++i)
            if (!IsFolderName(Name(selected_[i]))) files.push_back(i);
        console_->SetWorkCount(files.size());
        const int workers = WorkerCount(files);
        if (workers > 1) RunWorkers(files, workers);
        else TestSelected();
        EndProgress();
        if (!Stopped()) {
            const std::size_t tested = files.size();
            const std::size_t bad = tested - tally_.done;
            if (bad == 0) Out("No errors detected in " + Printable(archiveLabel_) + " (" + std::to_string(tested) + " files tested)");
            else Out(std::to_string(bad) + " of " + std::to_string(tested) + " files in " + Printable(archiveLabel_) + " failed");
        }
        return ExitStatus();
    }

    void TestSelected() {
        streaming_ = true;
        TNullStream sink;
        for (const auto& s : selected_) {
            if (Stopped()) break;
            if (IsFolderName(Name(s))) continue;  // folders hold no data
            StartEntry(Name(s));
            try {
                archiver_.ExtractToStream(s.index, sink);
            } catch (const EZAException& e) {
                EntryFailed(Name(s), e.NativeError, e.Detail, e);
            } catch (const Exception& e) {
                EntryDamaged(Name(s), e);
            }
            if (state_ == TEntryState::Pending) {
                state_ = TEntryState::Done;
                ++tally_.done;
                if (!cl_.quiet) Out("    OK  " + PrintableName(Name(s)));
            }
            ++finished_;
        }
    }

    // ---- extract ----
    int Extract() {
        Select();
        if (selected_.empty() && unmatched_) return kExitNoMatch;
        if (cl_.folder) {
            // Without folders (-j) the archiver creates none, not even the base folder.
            if (!ForceDirectories(S(*cl_.folder))) {
                Error("", "cannot create the folder \"" + *cl_.folder + "\"");
                return kExitSomeSkipped;
            }
        }
        console_->SetWorkCount(selected_.size());
        std::vector<std::size_t> files;
        for (std::size_t i = 0; i < selected_.size(); ++i)
            if (!IsFolderName(Name(selected_[i]))) files.push_back(i);
        const int workers = WorkerCount(files);
        int status = kExitOk;
        if (workers > 1) {
            // Folders first, made here; the files then go to the workers.
            std::vector<TSelected> all = std::move(selected_);
            selected_.clear();
            for (const auto& s : all)
                if (IsFolderName(Name(s))) selected_.push_back(s);
            status = ExtractSelected();
            selected_ = std::move(all);
            if (status == kExitOk && !Stopped()) RunWorkers(files, workers);
        } else {
            status = ExtractSelected();
        }
        EndProgress();
        return status != kExitOk ? status : ExitStatus();
    }

    void SetExtractOptions() {
        TZAOptions& options = archiver_.Options();
        options.OverwriteMode = cl_.overwrite == TOverwritePolicy::Always ? omAlways : omPrompt;
        options.CreateDirs = !cl_.junkPaths;
        if (cl_.folder) archiver_.SetBaseDir(S(*cl_.folder));
    }

    // Extracts the entries in selected_; kExitDamagedArchive when the archive's own error ends
    // the batch, else kExitOk (what happened to the entries is in the counts).
    int ExtractSelected() {
        SetExtractOptions();
        remaining_.clear();
        for (const auto& s : selected_) ++remaining_[ToBackslashes(Name(s))];
        if (selected_.empty()) return kExitOk;
        // An error that is not the archiver's own ends the archiver's batch; the entry it hit is
        // counted as damaged and the batch goes on with the entries not yet tried.
        for (;;) {
            try {
                archiver_.ExtractFiles(u"*", kAllEntries, String());
                return kExitOk;
            } catch (const EZAException& e) {
                Error("", Reason(e));
                return kExitDamagedArchive;
            } catch (const Exception& e) {
                EntryDamaged(current_, e);
                ++finished_;
                if (Stopped()) return kExitOk;
            }
        }
    }

    // ---- cat ----
    // A name: the entry stored under exactly that name, else the one it names in other letter
    // case. Wildcards: every matching file entry, in archive order.
    int Cat() {
        streaming_ = true;
        const std::string& mask = cl_.masks.front();
        std::vector<int> indices;
        if (HasWildcards(mask)) {
            for (const int index : Find(S(mask), String()))
                if (!IsFolderName(archiver_.DirManager()->CDir.GetItemPtr(index)->Name)) indices.push_back(index);
            if (indices.empty()) {
                NoMatch(mask);
                return kExitNoMatch;
            }
        } else {
            const int index = IndexOfName(S(mask));
            if (index < 0) {
                Error(Printable(mask), "no such entry");
                return kExitNoMatch;
            }
            indices.push_back(index);
        }
        TStdoutStream out;
        for (const int index : indices) {
            if (Stopped()) break;
            const String name = archiver_.DirManager()->CDir.GetItemPtr(index)->Name;
            StartEntry(name);
            try {
                archiver_.ExtractToStream(index, out);
            } catch (const EZAException& e) {
                EntryFailed(name, e.NativeError, e.Detail, e);
            } catch (const Exception& e) {
                EntryDamaged(name, e);
            }
            std::fflush(stdout);
            if (state_ == TEntryState::Pending) ++tally_.done;
        }
        return ExitStatus();
    }

    int IndexOfName(const String& name) {
        const String slashed = ToSlashes(name);
        TZADirArray& catalogue = archiver_.DirManager()->CDir;
        for (int i = 0; i < catalogue.Count(); ++i)
            if (catalogue.GetItemPtr(i)->Name == slashed) return i;
        int index = -1;
        if (catalogue.FileExists(slashed, index) && index >= 0) return index;
        return -1;
    }

    // ---- workers (--jobs) ----
    // Worker processes for these selected entries: --jobs (0: one per core), never more than
    // there are entries to share out.
    int WorkerCount(const std::vector<std::size_t>& files) const {
        if (console_ == nullptr) return 1;
        const int wanted = cl_.jobs == 0 ? ProcessorCount() : cl_.jobs;
        return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(wanted, 1)), files.size()));
    }

    struct TWorkerView {
        std::unique_ptr<TWorkerProcess> process;
        std::size_t finished = 0;
        double percent = 0;
        bool reported = false;
    };

    // Hands the selected entries at the given positions out to workers and shows what they do as
    // if this process did it: one progress bar, their lines, their questions asked here.
    void RunWorkers(const std::vector<std::size_t>& positions, int count) {
        std::vector<TShareItem> items;
        for (const std::size_t p : positions)
            items.push_back({WrittenPath(U8(Name(selected_[p])), cl_.junkPaths), Facts(selected_[p]).packed});
        std::vector<std::vector<int>> shares;
        for (const auto& share : SplitIntoShares(items, count)) {
            std::vector<int> indices;
            for (const std::size_t k : share) indices.push_back(selected_[positions[k]].index);
            shares.push_back(std::move(indices));
        }
        const std::optional<std::string> password =
            console_->KnownPassword() ? console_->KnownPassword() : std::optional<std::string>(archiver_.Password());
        // The workers read the archive through their own descriptors; this one rests meanwhile.
        archiver_.CloseArchive();
        std::vector<TWorkerView> workers;
        try {
            for (const auto& share : shares) {
                TWorkerView view;
                view.process = TWorkerProcess::Start([&](TMessageChannel& channel) {
                    TChannelReporter reporter(channel);
                    auto worker = std::make_unique<TZipTool>(cl_, reporter, nullptr);
                    const int status = worker->RunShare(share, password, reporter);
                    if (!kTearDownAtExit) (void)worker.release();
                    return status;
                });
                workers.push_back(std::move(view));
            }
        } catch (const Exception& e) {
            Error("", e.what());
            ++tally_.failed;
        }
        std::vector<TMessageChannel*> channels;
        for (auto& w : workers) channels.push_back(&w.process->Channel());
        bool forwarded = false;
        for (;;) {
            if (Stopped() && !forwarded) {
                // Ctrl-C typed at a password prompt reaches only this process.
                for (auto& w : workers) w.process->Interrupt();
                forwarded = true;
            }
            if (std::all_of(channels.begin(), channels.end(), [](const TMessageChannel* c) { return c->Closed(); })) break;
            for (const std::size_t i : WaitForMessages(channels, kWorkerPollMs)) {
                std::string message;
                while (channels[i]->Ready() || !channels[i]->Closed()) {
                    if (!channels[i]->Receive(message)) break;
                    OnWorkerMessage(workers, i, message);
                    if (!channels[i]->Ready()) break;
                }
            }
        }
        for (auto& w : workers) {
            w.process->Wait();
            if (!w.reported) {
                Error("", "a worker process ended before it finished its share");
                ++tally_.failed;
            }
        }
    }

    void OnWorkerMessage(std::vector<TWorkerView>& workers, std::size_t i, const std::string& message) {
        if (message.empty()) return;
        const std::string body = message.substr(1);
        TMessageChannel& channel = workers[i].process->Channel();
        switch (message[0]) {
            case 'o': reporter_.Out(body); break;
            case 'e': reporter_.Err(body); break;
            case 'p': {
                const auto f = Fields(body);
                if (f.size() < 3) break;
                workers[i].finished = std::stoul(f[0]);
                workers[i].percent = std::stod(f[1]);
                double total = static_cast<double>(finished_);
                for (const auto& w : workers) total += static_cast<double>(w.finished) + w.percent / 100.0;
                const double count = console_->WorkCount() == 0 ? 1.0 : static_cast<double>(console_->WorkCount());
                console_->ShowFraction(total / count, f[2]);
                break;
            }
            case 'q': {
                const TOverwriteAnswer answer = console_->AskOverwrite(body);
                channel.Send(answer == TOverwriteAnswer::Replace ? "R" : answer == TOverwriteAnswer::Keep ? "K" : "Q");
                break;
            }
            case 'w': {
                const auto f = Fields(body);
                if (f.size() < 4) {
                    channel.Send("I");
                    break;
                }
                const TPasswordAnswer answer = console_->AskPassword(f[2], f[0] == "1", std::stoi(f[1]), f[3]);
                switch (answer.kind) {
                    case TPasswordAnswer::TKind::Typed: channel.Send("T" + answer.password); break;
                    case TPasswordAnswer::TKind::Known: channel.Send("K" + answer.password); break;
                    case TPasswordAnswer::TKind::Skip: channel.Send(answer.asked ? "S" : "s"); break;
                    case TPasswordAnswer::TKind::Interrupted: channel.Send("I"); break;
                }
                break;
            }
            case 'r': {
                const TCounts counts = TCounts::Decode(body);
                workers[i].reported = true;
                workers[i].finished = 0;
                workers[i].percent = 0;
                finished_ += counts.done + counts.kept + counts.passwordSkipped + counts.damaged + counts.failed +
                             counts.unsupported;
                AddCounts(counts);
                break;
            }
            default: break;
        }
    }

    // ---- counts and exit status ----
    TCounts Counts() const { return tally_; }

    void AddCounts(const TCounts& counts) {
        tally_.AddTallies(counts);
        workerInterrupted_ = workerInterrupted_ || counts.interrupted;
        if (counts.openStatus != kExitOk && !workerOpenStatus_) workerOpenStatus_ = counts.openStatus;
    }

    // Ctrl-C here, or in a worker.
    bool Stopped() const { return Interrupted() || workerInterrupted_; }

    int ExitStatus() const {
        if (Stopped()) {
            reporter_.Err("folio-zip: interrupted");
            return kExitInterrupted;
        }
        if (workerOpenStatus_) return *workerOpenStatus_;
        if (tally_.damaged > 0) return kExitDamagedEntry;
        // Nothing could be read: say why, rather than "some failed, others fine".
        const bool nothingRead = tally_.done == 0 && tally_.failed == 0 && tally_.kept == 0;
        if (nothingRead && tally_.unsupported > 0) return kExitUnsupported;
        if (nothingRead && tally_.passwordSkipped > 0) return kExitBadPassword;
        if (tally_.passwordSkipped > 0 || tally_.failed > 0 || tally_.kept > 0 || tally_.unsupported > 0) return kExitSomeSkipped;
        if (unmatched_) return kExitNoMatch;
        return kExitOk;
    }

    // ---- one entry ----
    void StartEntry(const String& name) {
        current_ = name;
        state_ = TEntryState::Pending;
        passwordTries_ = 0;
        ShowProgress(0.0);
    }

    void ShowProgress(double entryPercent) { reporter_.Progress(finished_, entryPercent, PrintableName(current_)); }

    void EndProgress() {
        if (console_ != nullptr) console_->EndProgress(Stopped());
    }

    static bool IsFolderName(const String& name) { return !name.empty() && name.back() == u'/'; }

    void EntryDamaged(const String& name, const Exception& e) {
        state_ = TEntryState::Damaged;
        ++tally_.damaged;
        Error(PrintableName(name), "damaged data: " + Reason(e));
    }

    // A failure the archiver reported for the entry: its native number says what kind, its detail
    // which check failed.
    void EntryFailed(const String& name, std::int32_t native, TZAErrorDetail detail, const Exception& e) {
        std::string message;
        TEntryState state = TEntryState::Failed;
        if (native == neDeflate64 || (native == neBadItem && detail == TZAErrorDetail::UnsupportedMethod)) {
            const TDirItem* entry = EntryNamed(name);
            message = "compression method " + MethodText(entry ? entry->CompressionMethod : 8) + " is not supported";
            state = TEntryState::Unsupported;
        } else if (native == neBadItem && detail == TZAErrorDetail::WrongPassword) {
            message = "wrong password; entry skipped";
            state = TEntryState::PasswordSkipped;
        } else if (native == neBadItem && detail == TZAErrorDetail::Overlap) {
            message = "refused: its data overlaps another entry (possible zip bomb)";
            state = TEntryState::Damaged;
        } else if (native == neBadItem && detail != TZAErrorDetail::None) {
            message = std::string("damaged data: ") + ZAErrorDetailText(detail);
            state = TEntryState::Damaged;
        } else if (native == neBadItem) {
            message = "damaged data: " + Reason(e);
            state = TEntryState::Damaged;
        } else if (native == neCannotCreateFile && IsUnsafeName(name)) {
            message = "refused: the name leads outside the target folder";
        } else if (native == neDiskFull) {
            message = "the disk is full";
        } else {
            message = U8(ToSlashes(S(Reason(e))));
        }
        state_ = state;
        switch (state) {
            case TEntryState::Damaged: ++tally_.damaged; break;
            case TEntryState::Unsupported: ++tally_.unsupported; break;
            case TEntryState::PasswordSkipped: ++tally_.passwordSkipped; break;
            default: ++tally_.failed; break;
        }
        Error(PrintableName(name), message);
    }

    // The entry stored under exactly this name, else one named so in other letter case.
    const TDirItem* EntryNamed(const String& name) const {
        const String slashed = ToSlashes(name);
        auto& catalogue = archiver_.DirManager()->CDir;
        int index = -1;
        if (!catalogue.FileExists(slashed, index) || index < 0) return nullptr;
        if (catalogue.GetItemPtr(index)->Name == slashed) return catalogue.GetItemPtr(index);
        for (int i = 0; i < catalogue.Count(); ++i)
            if (catalogue.GetItemPtr(i)->Name == slashed) return catalogue.GetItemPtr(i);
        return catalogue.GetItemPtr(index);
    }

    // ---- events ----
    void InstallHandlers() {
        archiver_.OnOverallProgress = [](TComponent*, double, TZAProcessOperation, TZAProgressPhase, bool& Cancel) {
            Cancel = Interrupted();
        };
        archiver_.OnFileProgress = [this](TComponent*, const String& FileName, double Progress, TZAProcessOperation,
                                          TZAProgressPhase Phase, bool& Cancel) {
            OnFileProgress(FileName, Progress, Phase, Cancel);
        };
        archiver_.OnConfirmProcessFile = [this](TComponent*, const String& FileName, TZAProcessOperation, bool& Confirm) {
            auto it = remaining_.find(FileName);
            Confirm = !Interrupted() && it != remaining_.end() && it->second > 0;
            if (Confirm) --it->second;
        };
        archiver_.OnConfirmOverwrite = [this](TComponent*, const String&, String& DestFileName, bool& Confirm) {
            OnConfirmOverwrite(DestFileName, Confirm);
        };
        archiver_.OnPassword = [this](TComponent*, const String& FileName, AnsiString& NewPassword, bool& SkipFile) {
            OnPassword(FileName, NewPassword, SkipFile);
        };
        archiver_.OnProcessFileFailure = [this](TComponent*, const String& FileName, TZAProcessOperation,
                                                std::int32_t NativeError, std::int32_t, const String& ErrorMessage,
                                                TZAAction& Action) {
            EntryFailed(FileName, NativeError, archiver_.FailureDetail(), Exception(ErrorMessage));
            ++finished_;
            Action = Interrupted() ? fxaAbort : fxaIgnore;
        };
    }

    void OnFileProgress(const String& FileName, double Progress, TZAProgressPhase Phase, bool& Cancel) {
        // Cancel is already set at the end of an entry that was cancelled: its output was dropped.
        if (Phase == ppEnd && Cancel && state_ == TEntryState::Pending) state_ = TEntryState::Interrupted;
        Cancel = Interrupted();
        if (streaming_) {
            ShowProgress(Progress);
            return;
        }
        if (Phase == ppStart) StartEntry(FileName);
        else ShowProgress(Progress);
        if (Phase == ppEnd) FinishExtractedEntry(FileName);
    }

    void FinishExtractedEntry(const String& FileName) {
        ++finished_;
        switch (state_) {
            case TEntryState::Pending: {
                state_ = TEntryState::Done;
                const bool folder = !FileName.empty() && FileName.back() == u'\\';
                // Folders made along the way do not count as entries got out of the archive.
                if (!folder) ++tally_.done;
                if (!cl_.quiet && !(folder && cl_.junkPaths))
                    Out(std::string(folder ? "    creating: " : "  extracting: ") +
                        Printable(WrittenPath(U8(ToSlashes(FileName)), cl_.junkPaths)));
                break;
            }
            case TEntryState::Kept: ++tally_.kept; break;
            case TEntryState::KeptQuietly: ++tally_.done; break;
            default: break;
        }
    }

    void OnConfirmOverwrite(String& DestFileName, bool& Confirm) {
        const std::string dest = PrintableName(DestFileName);
        switch (reporter_.AskOverwrite(dest)) {
            case TOverwriteAnswer::Replace: Confirm = true; return;
            case TOverwriteAnswer::KeepQuietly: state_ = TEntryState::KeptQuietly; break;
            case TOverwriteAnswer::Keep:
                state_ = TEntryState::Kept;
                Error(PrintableName(current_),
                      "\"" + dest + "\" exists and was kept (-o replaces existing files, -n keeps them quietly)");
                break;
        }
        Confirm = false;
    }

    void OnPassword(const String& FileName, AnsiString& NewPassword, bool& SkipFile) {
        SkipFile = true;
        if (Interrupted()) {
            state_ = TEntryState::Interrupted;
            return;
        }
        const std::string entry = PrintableName(FileName);
        const bool retry = passwordTries_ > 0 || !archiver_.Password().empty();
        const TPasswordAnswer answer = reporter_.AskPassword(entry, retry, passwordTries_, archiver_.Password());
        if (answer.asked) ++passwordTries_;
        switch (answer.kind) {
            case TPasswordAnswer::TKind::Typed:
            case TPasswordAnswer::TKind::Known:
                NewPassword = answer.password;
                SkipFile = false;
                return;
            case TPasswordAnswer::TKind::Interrupted: state_ = TEntryState::Interrupted; return;
            case TPasswordAnswer::TKind::Skip: break;
        }
        state_ = TEntryState::PasswordSkipped;
        ++tally_.passwordSkipped;
        if (archiver_.Password().empty() && passwordTries_ == 0)
            Error(entry, "encrypted: give the password with -P or --password-file");
        else
            Error(entry, "wrong password; entry skipped");
    }

    const TCommandLine& cl_;
    TReporter& reporter_;
    TConsole* console_;
    TZipArchiver archiver_;
    std::string archiveLabel_;
    std::vector<TSelected> selected_;
    std::map<String, int> remaining_;  // backslash names still to confirm, with their counts
    bool unmatched_ = false;
    bool streaming_ = false;

    String current_;
    TEntryState state_ = TEntryState::Pending;
    int passwordTries_ = 0;

    std::size_t finished_ = 0;
    TCounts tally_;  // the entries' outcomes only: their six tallies
    bool workerInterrupted_ = false;
    std::optional<int> workerOpenStatus_;
};

}  // namespace

int RunCommand(const TCommandLine& commandLine) {
    auto console = std::make_unique<TConsole>(commandLine, commandLine.archive);
    auto tool = std::make_unique<TZipTool>(commandLine, *console, console.get());
    const int status = tool->Run();
    if (!kTearDownAtExit) {
        std::fflush(stdout);
        (void)tool.release();
    }
    return status;
}

}  // namespace folio::zip
