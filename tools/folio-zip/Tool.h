// folio-zip's tool object: one archive, one command. ZipTool.cpp opens the archive, selects the
// entries and runs list, test, extract or cat; ToolEvents.cpp answers the archiver's events and
// counts what became of each entry; Coordinator.cpp shares the work out to worker processes
// (--jobs) and shows what they do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/ZipArchiver.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "tools/folio-zip/CommandLine.h"
#include "tools/folio-zip/Listing.h"
#include "tools/folio-zip/Parallel.h"
#include "tools/folio-zip/Reporter.h"
#include "tools/folio-zip/Text.h"
#include "tools/folio-zip/ZipTool.h"

namespace folio::zip {

inline std::string PrintableName(const String& name) { return Printable(U8(ToSlashes(name))); }

// Builds that check for leaks free everything; others leave the archiver and its catalogue to
// the end of the process, which takes the memory back at once (for a large archive that teardown
// is a noticeable part of a listing).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kTearDownAtExit = true;
#else
constexpr bool kTearDownAtExit = false;
#endif

// Entries at least this large take a noticeable while; the progress line gives their own percentage.
constexpr std::int64_t kLargeEntrySize = std::int64_t{64} << 20;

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

    int Run();

    // In a worker: opens the archive itself and tests or extracts the catalogue entries given,
    // then reports its counts. password: the one folio-zip knows by now (typed or given).
    int RunShare(const std::vector<int>& indices, const std::optional<std::string>& password,
                 TChannelReporter& channel);

private:
    int RunCommandOnce();

    // ---- output ----
    void Out(const std::string& line) { reporter_.Out(line); }
    void Error(const std::string& entry, const std::string& message);

    // ---- opening ----
    int Open();
    // Why the archive's path cannot be opened as an archive (it is no regular file).
    static std::string WhyNotAnArchiveFile(const String& path);
    int UsePassword();

    // ---- selection ----
    std::vector<int> Find(const String& mask, const String& exclusion);
    void NoMatch(const std::string& mask);

    // The entries the masks select, less the exclusions, in archive order. A mask that selects
    // nothing is reported.
    void Select();
    String Name(const TSelected& s) const { return Entry(s).Name(); }
    TEntryFacts Facts(const TSelected& s) const { return TEntryFacts(Entry(s)); }
    TZACatalogueEntry Entry(const TSelected& s) const { return archiver_.Catalogue().Entry(s.index); }

    // ---- list ----
    int List();
    // The archive comment's lines, read like names stored without the UTF-8 flag.
    std::vector<std::string> CommentLines() const;

    // ---- test ----
    int Test();
    void TestSelected();

    // ---- extract ----
    int Extract();
    void SetExtractOptions();

    // Extracts the entries in selected_; kExitDamagedArchive when the archive's own error ends
    // the batch, else kExitOk (what happened to the entries is in the counts).
    int ExtractSelected();

    // ---- cat ----
    // A name: the entry stored under exactly that name, else the one it names in other letter
    // case. Wildcards: every matching file entry, in archive order.
    int Cat();
    // The entry stored under exactly this name (either separator), else one named so in other
    // letter case; -1 when there is none.
    int IndexOfName(const String& name) const;

    // ---- workers (--jobs) ----
    // Worker processes for these selected entries: --jobs (0: one per core), never more than
    // there are entries to share out.
    int WorkerCount(const std::vector<std::size_t>& files) const;

    struct TWorkerView {
        std::vector<int> share;                   // catalogue indexes, in the order it goes through them
        std::unique_ptr<TWorkerProcess> process;  // none when it could not be started
        std::size_t finished = 0;
        std::size_t fine = 0;
        double percent = 0;
        bool reported = false;
    };

    // Hands the selected entries at the given positions out to workers and shows what they do as
    // if this process did it: one progress bar, their lines, their questions asked here.
    void RunWorkers(const std::vector<std::size_t>& positions, int count);
    void OnWorkerMessage(std::vector<TWorkerView*>& workers, std::size_t i, const std::string& message);
    // The entries of shares that no worker reported on (it died or never started) are failures,
    // each named.
    void ReportUnfinishedShares(const std::vector<TWorkerView>& workers);

    // ---- counts and exit status ----
    TCounts Counts() const { return tally_; }

    void AddCounts(const TCounts& counts);

    // Ctrl-C here, or in a worker.
    bool Stopped() const { return Interrupted() || workerInterrupted_; }

    int ExitStatus() const;

    // ---- one entry ----
    // size: the entry's size when the caller knows it; otherwise it is looked up by name.
    void StartEntry(const String& name, std::optional<std::int64_t> size = std::nullopt);
    // The bar shows the whole run; an entry large enough to take a while also shows its own percentage.
    void ShowProgress(double entryPercent);

    void EndProgress();
    static bool IsFolderName(const String& name) { return !name.empty() && name.back() == u'/'; }

    void EntryDamaged(const String& name, const Exception& e);
    // Counts an entry's outcome (test and cat, entry by entry).
    void Tally(TEntryState state);
    // Counts what the archiver's last batch did (extract), from its batch record.
    void CountBatch();
    static TEntryState FailureState(std::int32_t native, TZAErrorDetail detail);

    // A failure the archiver reported for the entry: its native number says what kind, its detail
    // which check failed.
    // The outcome goes to state_; who counts it depends on the command (Tally, CountBatch).
    void EntryFailed(const String& name, std::int32_t native, TZAErrorDetail detail, const Exception& e);

    // ---- events ----
    void InstallHandlers();
    void OnFileProgress(const String& FileName, double Progress, TZAProgressPhase Phase, bool& Cancel);
    void FinishExtractedEntry(const String& FileName);
    void OnConfirmOverwrite(String& DestFileName, bool& Confirm);
    void OnPassword(const String& FileName, AnsiString& NewPassword, bool& SkipFile);

    const TCommandLine& cl_;
    TReporter& reporter_;
    TConsole* console_;
    TZipArchiver archiver_;
    std::string archiveLabel_;
    std::vector<TSelected> selected_;
    std::map<String, int> remaining_;  // names still to confirm, with their counts
    bool unmatched_ = false;
    bool streaming_ = false;
    String current_;
    bool currentIsLarge_ = false;
    TEntryState state_ = TEntryState::Pending;
    int passwordTries_ = 0;
    std::size_t finished_ = 0;
    std::size_t fine_ = 0;          // of the entries finished here, those that ended well
    TCounts tally_;                 // the entries' outcomes only: their six tallies
    bool missingPartTold_ = false;  // the missing part of a split archive was named
    std::size_t keptLoudly_ = 0;    // existing files the batch kept with a complaint (no one to ask)
    bool workerInterrupted_ = false;
    std::optional<int> workerOpenStatus_;
};

}  // namespace folio::zip
