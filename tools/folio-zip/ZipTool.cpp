#include "tools/folio-zip/ZipTool.h"

#include <cstdio>
#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "archive/ZipArchiver.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Streams.h"
#include "tools/folio-zip/Progress.h"

namespace folio::zip {

namespace {

// Search attributes that let every entry through (hidden, system, volume and folder bits).
constexpr std::int32_t kAllEntries = 0x1FF;
constexpr int kPasswordTries = 3;

// A name as it may be shown on a terminal: control characters become ^X.
std::string Printable(const String& name) {
    String out;
    for (const char16_t c : name) {
        if (c < 0x20) {
            out += u'^';
            out += static_cast<char16_t>(c + 0x40);
        } else if (c == 0x7F) {
            out += u"^?";
        } else {
            out += c;
        }
    }
    return U8(out);
}

std::string PrintablePath(const String& path) { return Printable(ToSlashes(path)); }

// The message of an archiver error without its " - Native error: 000NN" tail.
std::string Reason(const Exception& e) {
    String text = e.Message();
    if (const auto at = text.rfind(u" - Native error: "); at != String::npos) text.resize(at);
    std::string utf8 = U8(text);
    if (!utf8.empty() && utf8[0] >= 'A' && utf8[0] <= 'Z' && !(utf8.size() > 1 && utf8[1] >= 'A' && utf8[1] <= 'Z'))
        utf8[0] = static_cast<char>(utf8[0] - 'A' + 'a');
    return utf8;
}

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

// What a listing shows of an entry, as the search reports it.
struct TEntryFacts {
    std::int64_t size = 0;
    std::int64_t packed = 0;
    double rate = 0;
    bool encrypted = false;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint32_t crc = 0;

    explicit TEntryFacts(const TZAArchiveItem& item)
        : size(item.UncompressedSize), packed(item.CompressedSize), rate(item.CompressionRate),
          encrypted(item.Encrypted), date(item.LastModFileDate), time(item.LastModFileTime), crc(item.CRC) {}
    TEntryFacts() = default;
};

std::string EncryptionText(const TEntryFacts& item, const TDirItem& entry) {
    if (!item.encrypted) return "-";
    switch (entry.ZAEncryptionAlgorithm) {
        case caAES_128: return "AES-128";
        case caAES_192: return "AES-192";
        case caAES_256: return "AES-256";
        default: return "PKWARE";
    }
}

std::string DosDateText(std::uint16_t date, std::uint16_t time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", 1980u + (date >> 9), (date >> 5) & 0x0Fu,
                  date & 0x1Fu, time >> 11, (time >> 5) & 0x3Fu);
    return text;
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

enum class TEntryState { Pending, Done, Kept, KeptQuietly, PasswordSkipped, Damaged, Failed };

struct TSelected {
    int index = 0;
    TEntryFacts item;
    String name;  // as stored, "/" separators
};

class TZipTool {
public:
    explicit TZipTool(const TCommandLine& cl)
        : cl_(cl), bar_(!cl.quiet && IsTerminal(TStdStream::Error) && cl.command != TCommand::Cat),
          archiveLabel_(cl.archive) {}

    int Run() {
        if (const int status = Open(); status != kExitOk) return status;
        if (const int status = UsePassword(); status != kExitOk) return status;
        InstallHandlers();
        switch (cl_.command) {
            case TCommand::List: return List();
            case TCommand::Test: return Test();
            case TCommand::Extract: return Extract();
            case TCommand::Cat: return Cat();
            case TCommand::None: break;
        }
        return kExitUsage;
    }

private:
    // ---- output ----
    void Out(const std::string& line) {
        bar_.Clear();
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        // On a terminal standard output is line-buffered; into a file or pipe it is flushed
        // before any message on standard error, so the two keep their order.
    }
    void Error(const std::string& entry, const std::string& message) {
        bar_.Clear();
        std::fflush(stdout);
        if (entry.empty()) std::fprintf(stderr, "folio-zip: %s: %s\n", archiveLabel_.c_str(), message.c_str());
        else std::fprintf(stderr, "folio-zip: %s: %s: %s\n", archiveLabel_.c_str(), entry.c_str(), message.c_str());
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
                std::fprintf(stderr, "folio-zip: %s: %s\n", cl_.passwordFile->c_str(), Reason(e).c_str());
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
            const int index = item.Handle.ItemNo;
            found.push_back(index);
            if (!facts_[static_cast<std::size_t>(index)]) facts_[static_cast<std::size_t>(index)] = TEntryFacts(item);
        }
        return found;
    }

    // The entries the masks select, less the exclusions, in archive order. A mask that selects
    // nothing is reported.
    void Select() {
        const TZADirArray& catalogue = archiver_.DirManager()->CDir;
        const auto count = static_cast<std::size_t>(catalogue.Count());
        facts_.assign(count, std::nullopt);
        std::vector<bool> chosen(count, false);
        std::vector<std::size_t> passes(count, 0);
        std::vector<std::string> masks = cl_.masks;
        if (masks.empty()) {
            if (count == 0) return;  // an empty archive: nothing to select, nothing missing
            masks.push_back("*");
        }
        for (const auto& mask : masks) {
            const std::vector<int> found = Find(S(mask), String());
            if (found.empty()) {
                Error("", "no entry matches \"" + mask + "\"");
                unmatched_ = true;
                continue;
            }
            // FindFirst with an exclusion mask returns the entries that mask lets through.
            for (const int index : found) passes[static_cast<std::size_t>(index)] = 0;
            for (const auto& exclude : cl_.excludes)
                for (const int index : Find(S(mask), S(exclude))) ++passes[static_cast<std::size_t>(index)];
            for (const int index : found)
                if (passes[static_cast<std::size_t>(index)] == cl_.excludes.size()) chosen[static_cast<std::size_t>(index)] = true;
        }
        for (std::size_t index = 0; index < count; ++index) {
            if (!chosen[index]) continue;
            TSelected entry;
            entry.index = static_cast<int>(index);
            entry.item = *facts_[index];
            entry.name = catalogue.GetItemPtr(static_cast<int>(index))->Name;
            selected_.push_back(std::move(entry));
        }
    }

    const TDirItem& Entry(const TSelected& s) const { return *archiver_.DirManager()->CDir.GetItemPtr(s.index); }

    // ---- commands ----
    int List() {
        Select();
        if (selected_.empty() && unmatched_) return kExitNoMatch;
        if (!cl_.quiet) {
            Out("Archive: " + archiveLabel_);
            Out("    Size   Packed  Ratio Method    Encryption CRC-32   Modified          Name");
            Out("-------- -------- ------ --------- ---------- -------- ----------------  ----");
        }
        std::int64_t size = 0, packed = 0;
        for (const auto& s : selected_) {
            const TDirItem& entry = Entry(s);
            char line[160];
            std::snprintf(line, sizeof line, "%8lld %8lld %5.1f%% %-9s %-10s %08x %s  ",
                          static_cast<long long>(s.item.size), static_cast<long long>(s.item.packed),
                          s.item.size > 0 ? s.item.rate : 0.0, MethodText(entry.CompressionMethod).c_str(),
                          EncryptionText(s.item, entry).c_str(), s.item.crc, DosDateText(s.item.date, s.item.time).c_str());
            Out(line + Printable(s.name));
            size += s.item.size;
            packed += s.item.packed;
        }
        if (!cl_.quiet) {
            Out("-------- --------                                                         ----");
            char line[160];
            std::snprintf(line, sizeof line, "%8lld %8lld                                                         %zu %s",
                          static_cast<long long>(size), static_cast<long long>(packed), selected_.size(),
                          selected_.size() == 1 ? "entry" : "entries");
            Out(line);
        }
        return unmatched_ ? kExitNoMatch : kExitOk;
    }

    int Test() {
        Select();
        if (selected_.empty() && unmatched_) return kExitNoMatch;
        streaming_ = true;
        TNullStream sink;
        for (const auto& s : selected_) workCount_ += IsFolderName(s.name) ? 0 : 1;
        std::size_t files = 0;
        for (const auto& s : selected_) {
            if (Interrupted()) break;
            if (IsFolderName(s.name)) continue;  // folders hold no data
            ++files;
            StartEntry(s.name);
            try {
                archiver_.ExtractToStream(s.name, sink);
            } catch (const EZAException& e) {
                EntryFailed(s.name, e.NativeError, e);
            } catch (const Exception& e) {
                EntryDamaged(s.name, e);
            }
            if (state_ == TEntryState::Pending) {
                state_ = TEntryState::Done;
                ++done_;
                if (!cl_.quiet) Out("    OK  " + Printable(s.name));
            }
            ++finished_;
        }
        EndProgress();
        if (!Interrupted()) {
            const std::size_t bad = files - done_;
            if (bad == 0) Out("No errors detected in " + archiveLabel_ + " (" + std::to_string(files) + " files tested)");
            else Out(std::to_string(bad) + " of " + std::to_string(files) + " files in " + archiveLabel_ + " failed");
        }
        return ExitStatus();
    }

    int Extract() {
        Select();
        if (selected_.empty() && unmatched_) return kExitNoMatch;
        for (const auto& s : selected_) ++remaining_[ToBackslashes(s.name)];
        workCount_ = selected_.size();
        TZAOptions& options = archiver_.Options();
        options.OverwriteMode = cl_.overwrite == TOverwritePolicy::Always ? omAlways : omPrompt;
        options.CreateDirs = !cl_.junkPaths;
        if (cl_.folder) {
            // Without folders (-j) the archiver creates none, not even the base folder.
            if (!ForceDirectories(S(*cl_.folder))) {
                Error("", "cannot create the folder \"" + *cl_.folder + "\"");
                return kExitSomeSkipped;
            }
            archiver_.SetBaseDir(S(*cl_.folder));
        }
        // An error that is not the archiver's own ends the archiver's batch; the entry it hit is
        // counted as damaged and the batch goes on with the entries not yet tried.
        for (;;) {
            try {
                archiver_.ExtractFiles(u"*", kAllEntries, String());
                break;
            } catch (const EZAException& e) {
                Error("", Reason(e));
                return kExitDamagedArchive;
            } catch (const Exception& e) {
                EntryDamaged(current_, e);
                ++finished_;
                if (Interrupted()) break;
            }
        }
        EndProgress();
        return ExitStatus();
    }

    int Cat() {
        streaming_ = true;
        const String name = S(cl_.masks.front());
        TStdoutStream out;
        StartEntry(name);
        try {
            archiver_.ExtractToStream(name, out);
        } catch (const EZAException& e) {
            if (e.NativeError == neEntryNotFound) {
                std::fflush(stdout);
                Error(Printable(name), "no such entry");
                return kExitNoMatch;
            }
            EntryFailed(name, e.NativeError, e);
        } catch (const Exception& e) {
            EntryDamaged(name, e);
        }
        std::fflush(stdout);
        if (state_ == TEntryState::Pending) ++done_;
        return ExitStatus();
    }

    int ExitStatus() const {
        if (Interrupted()) {
            std::fflush(stdout);
            std::fputs("folio-zip: interrupted\n", stderr);
            return kExitInterrupted;
        }
        if (damaged_ > 0) return kExitDamagedEntry;
        if (passwordSkipped_ > 0 && done_ == 0 && failed_ == 0 && kept_ == 0) return kExitBadPassword;
        if (passwordSkipped_ > 0 || failed_ > 0 || kept_ > 0) return kExitSomeSkipped;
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

    void ShowProgress(double entryPercent) {
        const double count = workCount_ == 0 ? 1.0 : static_cast<double>(workCount_);
        bar_.Show((static_cast<double>(finished_) + entryPercent / 100.0) / count, PrintablePath(current_));
    }

    void EndProgress() {
        if (!Interrupted()) bar_.Show(1.0, "done");
        bar_.Clear();
    }

    static bool IsFolderName(const String& name) { return !name.empty() && name.back() == u'/'; }

    void EntryDamaged(const String& name, const Exception& e) {
        state_ = TEntryState::Damaged;
        ++damaged_;
        Error(PrintablePath(name), "damaged data: " + Reason(e));
    }

    // A failure the archiver reported for the entry: its native number says what kind.
    void EntryFailed(const String& name, std::int32_t native, const Exception& e) {
        const TDirItem* entry = EntryNamed(name);
        const std::uint16_t method = entry ? entry->CompressionMethod : 8;
        std::string message;
        bool damaged = false;
        if (native == neBadItem && method != 0 && method != 8) {
            message = "compression method " + MethodText(method) + " is not supported";
        } else if (native == neBadItem) {
            damaged = true;
            message = entry && entry->ZAEncryptionAlgorithm != caPkzipClassic && (entry->CentralDir.genPurposeFlag & 1)
                          ? "damaged data or wrong password: size, CRC-32 or authentication check failed"
                          : "damaged data: size or CRC-32 check failed";
        } else if (native == neDeflate64) {
            message = "compression method Deflate64 is not supported";
        } else if (native == neCannotCreateFile && IsUnsafeName(name)) {
            message = "refused: the name leads outside the target folder";
        } else if (native == neDiskFull) {
            message = "the disk is full";
        } else {
            message = U8(ToSlashes(S(Reason(e))));
        }
        state_ = damaged ? TEntryState::Damaged : TEntryState::Failed;
        ++(damaged ? damaged_ : failed_);
        Error(PrintablePath(name), message);
    }

    const TDirItem* EntryNamed(const String& name) const {
        const String slashed = ToSlashes(name);
        for (const auto& s : selected_)
            if (s.name == slashed) return &Entry(s);
        int index = -1;
        auto& catalogue = archiver_.DirManager()->CDir;
        if (catalogue.FileExists(slashed, index) && index >= 0) return catalogue.GetItemPtr(index);
        return nullptr;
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
            EntryFailed(FileName, NativeError, Exception(ErrorMessage));
            ++finished_;
            Action = Interrupted() ? fxaAbort : fxaIgnore;
        };
    }

    void OnFileProgress(const String& FileName, double Progress, TZAProgressPhase Phase, bool& Cancel) {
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
                if (!folder) ++done_;
                if (!cl_.quiet && !(folder && cl_.junkPaths))
                    Out(std::string(folder ? "    creating: " : "  extracting: ") + PrintablePath(FileName));
                break;
            }
            case TEntryState::Kept: ++kept_; break;
            case TEntryState::KeptQuietly: ++done_; break;
            default: break;
        }
    }

    void OnConfirmOverwrite(String& DestFileName, bool& Confirm) {
        Confirm = false;
        if (overwriteAll_) {
            Confirm = *overwriteAll_;
            if (!Confirm) state_ = TEntryState::KeptQuietly;
            return;
        }
        if (cl_.overwrite == TOverwritePolicy::Never) {
            state_ = TEntryState::KeptQuietly;
            return;
        }
        if (!IsTerminal(TStdStream::Input)) {
            state_ = TEntryState::Kept;
            Error(PrintablePath(current_), "\"" + PrintablePath(DestFileName) +
                                               "\" exists and was kept (-o replaces existing files, -n keeps them quietly)");
            return;
        }
        for (;;) {
            bar_.Clear();
            std::fflush(stdout);
            std::fprintf(stderr, "replace %s? [y]es, [n]o, [A]ll, [N]one: ", PrintablePath(DestFileName).c_str());
            std::fflush(stderr);
            std::string answer;
            if (!ReadInputLine(answer)) answer = "N";
            if (answer == "y" || answer == "Y" || answer == "yes") {
                Confirm = true;
            } else if (answer == "n" || answer == "no") {
                state_ = TEntryState::KeptQuietly;
            } else if (answer == "A") {
                Confirm = true;
                overwriteAll_ = true;
            } else if (answer == "N") {
                overwriteAll_ = false;
                state_ = TEntryState::KeptQuietly;
            } else {
                continue;
            }
            return;
        }
    }

    void OnPassword(const String& FileName, AnsiString& NewPassword, bool& SkipFile) {
        SkipFile = true;
        if (Interrupted()) return;
        const std::string entry = PrintablePath(FileName);
        if (IsTerminal(TStdStream::Input) && passwordTries_ < kPasswordTries) {
            bar_.Clear();
            std::fflush(stdout);
            const bool retry = passwordTries_ > 0 || !archiver_.Password().empty();
            std::fprintf(stderr, "folio-zip: %s: %s: %s", archiveLabel_.c_str(), entry.c_str(),
                         retry ? "wrong password, try again: " : "password: ");
            std::fflush(stderr);
            std::string typed;
            bool interrupted = false;
            ++passwordTries_;
            if (ReadMaskedPassword(typed, interrupted)) {
                NewPassword = typed;
                SkipFile = false;
                return;
            }
            if (interrupted) return;
        }
        state_ = TEntryState::PasswordSkipped;
        ++passwordSkipped_;
        if (archiver_.Password().empty() && passwordTries_ == 0)
            Error(entry, "encrypted: give the password with -P or --password-file");
        else
            Error(entry, "wrong password; entry skipped");
    }

    const TCommandLine& cl_;
    TZipArchiver archiver_;
    TProgressBar bar_;
    std::string archiveLabel_;
    std::vector<std::optional<TEntryFacts>> facts_;  // by catalogue index, for entries a search found
    std::vector<TSelected> selected_;
    std::map<String, int> remaining_;  // backslash names still to confirm, with their counts
    bool unmatched_ = false;
    bool streaming_ = false;

    String current_;
    TEntryState state_ = TEntryState::Pending;
    int passwordTries_ = 0;
    std::optional<bool> overwriteAll_;

    std::size_t workCount_ = 0;  // entries the progress counts
    std::size_t finished_ = 0;
    std::size_t done_ = 0;
    std::size_t kept_ = 0;
    std::size_t passwordSkipped_ = 0;
    std::size_t damaged_ = 0;
    std::size_t failed_ = 0;
};

}  // namespace

int RunCommand(const TCommandLine& commandLine) { return TZipTool(commandLine).Run(); }

}  // namespace folio::zip
