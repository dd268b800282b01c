/*
 * Carries one command from opening the archive to the exit status. RunCommand copies piped input
 * to a temporary file if needed and builds the tool; Run then opens the archive, sets the password
 * and installs the event handlers before the command starts. List, Test and Extract work on
 * selected_, which Select fills, while Cat finds its entries itself. Outcomes come back through
 * the handlers and through exceptions into state_ and the tally, from which ExitStatus derives the
 * result for Test, Extract and Cat.
 */
#include "tools/folio-zip/ZipTool.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Streams.h"
#include "tools/folio-zip/InputCopy.h"
#include "tools/folio-zip/Tool.h"

namespace folio::zip {

namespace {

bool HasWildcards(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// Names stored without the UTF-8 flag are read in this page from now on: they go from it straight
// to UTF-8, and a name that is UTF-8 already stays as it is.
void ReadLegacyNamesIn(int codePage) {
    constexpr int kUtf8 = 65001;
    SetCurrentCodePages({kUtf8, codePage, codePage});
}

// Standard output as a stream, for cat.
class TStdoutStream : public TStream {
public:
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    // Returns what fwrite accepted, which may be less than count, and moves the position by the
    // same amount, so a short write shows in both.
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        const auto written = std::fwrite(buffer, 1, static_cast<std::size_t>(count), stdout);
        position_ += static_cast<std::int64_t>(written);
        return static_cast<std::int64_t>(written);
    }
    // Standard output cannot be repositioned; the archiver only asks where it stands.
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return position_; }
    // The stream only grows at its end, so its size is the number of bytes written so far.
    std::int64_t Size() override { return position_; }

private:
    std::int64_t position_ = 0;
};

}  // namespace

// The steps depend on each other: the handlers answer for an archive that is open and has its
// password. A failure in the first two ends the run before any command output.
int TZipTool::Run() {
    if (const int status = Open(); status != kExitOk) return status;
    if (const int status = UsePassword(); status != kExitOk) return status;
    InstallHandlers();
    // Cat gives neither the warning nor the changed status. For the other commands a recovered
    // directory turns only kExitOk into kExitDamagedArchive; a status such as kExitDamagedEntry is
    // returned as it is.
    const bool recovered = cl_.command != TCommand::Cat && archiver_.Recovered();
    if (recovered)
        Error("", "the archive's directory is missing or damaged; entries were recovered from their local headers");
    const int status = RunCommandOnce();
    // A rebuilt directory is damage to the archive even when every entry it found is fine.
    return recovered && status == kExitOk ? kExitDamagedArchive : status;
}

int TZipTool::RunCommandOnce() {
    switch (cl_.command) {
        case TCommand::List: return List();
        case TCommand::Test: return Test();
        case TCommand::Extract: return Extract();
        case TCommand::Cat: return Cat();
        case TCommand::None: break;
    }
    return kExitUsage;
}

// Rewrites the archiver's suffix: "Read failed - Native error: 00012" becomes "Read failed [native
// error 12]", and a number of zeros only becomes "0". The last occurrence is used, so the same
// words earlier in the message stay in the text. A message without the suffix is returned whole.
std::string Reason(const Exception& e) {
    static const std::string kNative = " - Native error: ";
    std::string text = U8(e.Message());
    const auto at = text.rfind(kNative);
    if (at == std::string::npos) return text;
    std::string number = text.substr(at + kNative.size());
    const auto digits = number.find_first_not_of('0');
    number = digits == std::string::npos ? "0" : number.substr(digits);
    return text.substr(0, at) + " [native error " + number + "]";
}

// An empty entry name makes the message one about the archive as a whole. Printable runs over the
// complete line, so the label and the message go through it too.
void TZipTool::Error(const std::string& entry, const std::string& message) {
    std::string line = "folio-zip: " + archiveLabel_ + ": ";
    if (!entry.empty()) line += entry + ": ";
    reporter_.Err(Printable(line + message));
}

// Called once FileExists has said no, to tell a missing path from one that exists but is no
// regular file. The status call takes an error_code, so a path that cannot be examined does not
// throw but ends in one of the texts below.
std::string TZipTool::WhyNotAnArchiveFile(const String& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(ToHostPath(path), error);
    // A Windows device (NUL, CON) has no status to read; the platform still tells it.
    const char* what = fs::is_directory(status)                                     ? "a folder"
                       : fs::is_fifo(status)                                        ? "a pipe"
                       : fs::exists(status) || PathKindOf(path) == TPathKind::Other ? "a device"
                                                                                    : nullptr;
    if (what == nullptr) return "cannot find the archive";
    if (fs::is_directory(status)) return "is a folder, not an archive";
    return std::string("is ") + what +
           ", not a file: a ZIP archive is read from its end, so it must be a file "
           "(give - to read standard input into a temporary file)";
}

int TZipTool::Open() {
    // Has to come before the archive is opened, because the setting only affects names read after
    // it.
    if (cl_.codePage) ReadLegacyNamesIn(*cl_.codePage);
    // Piped input is read from its temporary copy, while messages use archiveLabel_.
    const String path = S(cl_.inputCopy.empty() ? cl_.archive : cl_.inputCopy);
    if (!FileExists(path)) {
        Error("", WhyNotAnArchiveFile(path));
        return kExitNoArchive;
    }
    archiver_.SetFileName(path);
    try {
        archiver_.OpenArchive(fmOpenRead | fmShareDenyNone);
    } catch (const EZAException& e) {
        // The native number separates three outcomes: no file and no ZIP archive both give
        // kExitNoArchive, and any other error of the archiver means a structure that is there but
        // broken, kExitDamagedArchive.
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

// A password given directly wins over a password file, which is then not read at all. With
// neither, the archiver's password is left alone and OnPassword deals with encrypted entries as
// they come up.
int TZipTool::UsePassword() {
    if (cl_.password) {
        archiver_.SetPassword(*cl_.password);
    } else if (cl_.passwordFile) {
        try {
            TMemoryStream file;
            file.LoadFromFile(S(*cl_.passwordFile));
            std::string text(file.Bytes().begin(), file.Bytes().end());
            // Drops a UTF-8 byte order mark, which would otherwise become part of the password.
            if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
            // Only the first line counts: "abc\r\nnote" gives "abc". Spaces are kept, a file
            // without a line break is used whole, and an empty first line gives an empty password.
            archiver_.SetPassword(text.substr(0, text.find_first_of("\r\n")));
        } catch (const Exception& e) {
            reporter_.Err(Printable("folio-zip: " + *cl_.passwordFile + ": " + Reason(e)));
            return kExitUsage;
        }
    }
    return kExitOk;
}

// Runs one search to its end and returns the item numbers, which the callers use as catalogue
// indices. An empty exclusion excludes nothing.
std::vector<int> TZipTool::Find(const String& mask, const String& exclusion) {
    std::vector<int> found;
    TZAArchiveItem item;
    for (bool ok = archiver_.FindFirst(mask, item, kZASearchAnyAttributes, exclusion); ok;
         ok = archiver_.FindNext(item)) {
        found.push_back(item.Handle.ItemNo);
    }
    return found;
}

// Does not stop the command: the other masks are still worked on, and unmatched_ turns into
// kExitNoMatch at the end if nothing worse happened.
void TZipTool::NoMatch(const std::string& mask) {
    Error("", "no entry matches \"" + mask + "\"");
    unmatched_ = true;
}

// Fills selected_ with the entries that match at least one mask and no exclusion. A mask counts as
// unmatched only if it finds nothing before exclusions are applied, so excluding all its matches
// leaves an empty selection but no error.
void TZipTool::Select() {
    const auto count = static_cast<std::size_t>(archiver_.Catalogue().Count());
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
            // The counts hold for one mask only. With two exclusions, an entry let through by just
            // one of them would collect 1 from each of two masks, reach 2 and be chosen wrongly.
            if (!passes.empty()) passes[static_cast<std::size_t>(index)] = 0;
        }
        // An entry that no exclusion catches is returned by each of these searches. With two
        // exclusions it reaches 2 and is chosen; one caught by either stops at 1 or 0.
        for (const auto& exclude : cl_.excludes)
            for (const int index : Find(S(mask), S(exclude))) ++passes[static_cast<std::size_t>(index)];
        for (const int index : found) {
            const auto k = static_cast<std::size_t>(index);
            // The test of chosen keeps an entry matched by several masks from being counted twice.
            if ((passes.empty() || passes[k] == cl_.excludes.size()) && !chosen[k]) {
                chosen[k] = true;
                ++chosenCount;
            }
        }
    }
    // Collecting by index puts the selection in catalogue order, whatever the order of the masks,
    // and lists each entry once.
    selected_.reserve(chosenCount);
    for (std::size_t index = 0; index < count; ++index)
        if (chosen[index]) selected_.push_back({static_cast<int>(index)});
}

// Prints from the catalogue without extracting anything. Quiet drops the heading, the archive
// comment and the totals but not the entry lines. If some masks matched and others did not, the
// matches are listed and the status is still kExitNoMatch.
int TZipTool::List() {
    Select();
    if (selected_.empty() && unmatched_) return kExitNoMatch;
    if (!cl_.quiet) {
        Out("Archive: " + Printable(archiveLabel_));
        for (const std::string& line : CommentLines()) Out(line);
        Out("    Size   Packed  Ratio Method    Encryption CRC-32   Modified          Name");
        Out("-------- -------- ------ --------- ---------- -------- ----------------  ----");
    }
    // Lines are formatted into one buffer that goes out in large writes: with many entries the
    // formatting, not the catalogue, is what a listing spends its time on.
    constexpr std::size_t kFlushAt = 1 << 20;
    std::string buffer;
    // The extra 4096 bytes leave room for the line that crosses the flush limit, so the buffer
    // seldom has to grow.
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
    // Writes what is left below the limit; it must go out before the totals, which do not pass
    // through this buffer.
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

// Converts the comment from the OEM code page and splits it into lines that are made printable one
// by one. "a\r\n\r\nb" gives "a", an empty line and "b"; a line break at the very end adds no
// further line.
std::vector<std::string> TZipTool::CommentLines() const {
    AnsiString bytes = archiver_.Comment();
    if (bytes.empty()) return {};
    OemToAnsiInPlace(bytes);
    const std::string text = U8(AnsiToString(bytes));
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(Printable(line));
        start = end + 1;
    }
    return lines;
}

// Checks the selected files by extracting them to nowhere, in this process or spread over workers.
// Folders hold no data, so they are left out of the work and of the number reported.
int TZipTool::Test() {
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
    // After an interruption the files not reached would show up as failed, so no summary is
    // printed.
    if (!Stopped()) {
        const std::size_t tested = files.size();
        // Whatever did not end as done is bad, including entries skipped for want of a password:
        // 10 files with 8 done print "2 of 10 files".
        const std::size_t bad = tested - tally_.done;
        if (bad == 0)
            Out("No errors detected in " + Printable(archiveLabel_) + " (" + std::to_string(tested) + " files tested)");
        else
            Out(std::to_string(bad) + " of " + std::to_string(tested) + " files in " + Printable(archiveLabel_) +
                " failed");
    }
    return ExitStatus();
}

// Handles one entry at a time, so an error in one does not keep the next from being tested.
// streaming_ tells OnFileProgress to show the percentage only, as this loop starts, tallies and
// finishes the entries itself.
void TZipTool::TestSelected() {
    streaming_ = true;
    TNullStream sink;
    for (const auto& s : selected_) {
        if (Stopped()) break;
        if (IsFolderName(Name(s))) continue;  // folders hold no data
        StartEntry(Name(s), Facts(s).size);
        try {
            archiver_.ExtractToStream(s.index, sink);
        } catch (const EZAException& e) {
            EntryFailed(Name(s), e.NativeError, e.Detail, e);
        } catch (const Exception& e) {
            EntryDamaged(Name(s), e);
        }
        // Still Pending after the call means that neither an exception nor a handler recorded a
        // problem. A password skip, for instance, has already set its own state.
        if (state_ == TEntryState::Pending) {
            state_ = TEntryState::Done;
            if (!cl_.quiet) Out("    OK  " + PrintableName(Name(s)));
        }
        Tally(state_);
        ++finished_;
    }
}

// Extracts the selection in one go or, with several workers, in two steps. A status from the batch
// itself outranks the one added up from the entries.
int TZipTool::Extract() {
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
    // These are positions in selected_, not catalogue indices, so they hold only while selected_
    // has its full contents.
    for (std::size_t i = 0; i < selected_.size(); ++i)
        if (!IsFolderName(Name(selected_[i]))) files.push_back(i);
    const int workers = WorkerCount(files);
    int status = kExitOk;
    if (workers > 1) {
        // Folders first, made here; the files then go to the workers.
        std::vector<TSelected> all = std::move(selected_);
        // A vector that was moved from has no guaranteed contents, so it is emptied before the
        // folders go in.
        selected_.clear();
        for (const auto& s : all)
            if (IsFolderName(Name(s))) selected_.push_back(s);
        status = ExtractSelected();
        // Has to happen before RunWorkers, because the positions in files refer to the full
        // selection.
        selected_ = std::move(all);
        if (status == kExitOk && !Stopped()) RunWorkers(files, workers);
    } else {
        status = ExtractSelected();
    }
    EndProgress();
    return status != kExitOk ? status : ExitStatus();
}

// Every policy but Always makes the archiver ask, so that OnConfirmOverwrite can decide, report
// and count each existing file.
void TZipTool::SetExtractOptions() {
    TZAOptions& options = archiver_.Options();
    options.OverwriteMode = cl_.overwrite == TOverwritePolicy::Always ? omAlways : omPrompt;
    options.CreateDirs = !cl_.junkPaths;
    if (cl_.folder) archiver_.SetBaseDir(S(*cl_.folder));
}

int TZipTool::ExtractSelected() {
    SetExtractOptions();
    remaining_.clear();
    // Two entries may share a name, and the confirming handler sees only names; counting them lets
    // both through.
    for (const auto& s : selected_) ++remaining_[Name(s)];
    if (selected_.empty()) return kExitOk;
    // An error that is not the archiver's own ends the archiver's batch; the entry it hit is
    // counted as damaged and the batch goes on with the entries not yet tried.
    for (;;) {
        try {
            archiver_.ExtractFiles(u"*", kZASearchAnyAttributes, String());
            CountBatch();
            return kExitOk;
        } catch (const EZAException& e) {
            // Entries extracted before the error are still counted, so what the batch achieved is
            // not lost from the tally.
            CountBatch();
            Error("", Reason(e));
            return kExitDamagedArchive;
        } catch (const Exception& e) {
            CountBatch();
            EntryDamaged(current_, e);
            ++finished_;
            // Returns kExitOk because Extract then calls ExitStatus, which reports the
            // interruption.
            if (Stopped()) return kExitOk;
        }
    }
}

// Writes the data of the entries to standard output one after another. Only the first mask is
// used, and there must be one. Without * or ? it is taken as an exact entry name and looked up
// directly; with them folders are left out.
int TZipTool::Cat() {
    streaming_ = true;
    const std::string& mask = cl_.masks.front();
    std::vector<int> indices;
    if (HasWildcards(mask)) {
        for (const int index : Find(S(mask), String()))
            if (!archiver_.Catalogue().Entry(index).IsFolder()) indices.push_back(index);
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
        const TZACatalogueEntry entry = archiver_.Catalogue().Entry(index);
        const String name = entry.Name();
        StartEntry(name, static_cast<std::int64_t>(entry.UncompressedSize()));
        try {
            archiver_.ExtractToStream(index, out);
        } catch (const EZAException& e) {
            EntryFailed(name, e.NativeError, e.Detail, e);
        } catch (const Exception& e) {
            EntryDamaged(name, e);
        }
        // Pushes this entry's data out before the next one starts and can print a message.
        std::fflush(stdout);
        Tally(state_ == TEntryState::Pending ? TEntryState::Done : state_);
    }
    return ExitStatus();
}

int TZipTool::IndexOfName(const String& name) const { return archiver_.Catalogue().IndexOf(ToSlashes(name)); }

int RunCommand(const TCommandLine& given) {
    TCommandLine commandLine = given;
    // Declared before the console and the tool, so it is destroyed after them when the function is
    // left.
    std::optional<TInputCopy> input;
    if (commandLine.archive == "-") {
        // Without this check the copy would wait for an archive to be typed at the keyboard.
        if (IsTerminal(TStdStream::Input)) {
            std::fputs("folio-zip: -: standard input is a terminal; pipe an archive into folio-zip to read it\n",
                       stderr);
            return kExitUsage;
        }
        try {
            input.emplace();
        } catch (const Exception& e) {
            std::fprintf(stderr, "folio-zip: -: %s\n", Printable(Reason(e)).c_str());
            // The copy can also end because the user stopped it, which has its own status.
            return Interrupted() ? kExitInterrupted : kExitNoArchive;
        }
        commandLine.inputCopy = U8(input->Path());
    }
    // The name passed on is still "-", so messages do not show the path of the temporary copy.
    auto console = std::make_unique<TConsole>(commandLine, commandLine.archive);
    auto tool = std::make_unique<TZipTool>(commandLine, *console, console.get());
    const int status = tool->Run();
    // The copy of standard input is removed when input goes, which Windows allows only once
    // nothing holds the file open: a tool that read a copy is torn down first.
    if (!kTearDownAtExit && !input) {
        // The tool is given up without running its destructor and its memory goes when the process
        // ends, so buffered output is flushed here first.
        std::fflush(stdout);
        (void)tool.release();
    }
    return status;
}

}  // namespace folio::zip
