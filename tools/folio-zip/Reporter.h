// Where folio-zip's lines, progress and questions go: the terminal of the process the user
// started, or, in a worker process, the channel to that process, which shows them and asks there.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/Console.h"
#include "platform/Process.h"
#include "tools/folio-zip/CommandLine.h"
#include "tools/folio-zip/Parallel.h"
#include "tools/folio-zip/Progress.h"

namespace folio::zip {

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
    // finished entries of this process's work, of them the ones that ended well (each of the
    // others had a message of its own), the current entry's percent and its label.
    virtual void Progress(std::size_t finished, std::size_t fine, double entryPercent, const std::string& label) = 0;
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

    void Out(const std::string& line) override;
    void Err(const std::string& line) override;
    void Progress(std::size_t finished, std::size_t fine, double entryPercent, const std::string& label) override;
    void ShowFraction(double fraction, const std::string& label) { bar_.Show(fraction, label); }
    void EndProgress(bool interrupted);
    void SetWorkCount(std::size_t count) { workCount_ = count; }
    std::size_t WorkCount() const { return workCount_; }

    TOverwriteAnswer AskOverwrite(const std::string& dest) override;

    TPasswordAnswer AskPassword(const std::string& entry, bool retry, int tries, const std::string& tried) override;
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
// Messages: "o"/"e" + line, "p" + finished TAB fine TAB percent TAB label, "q" + dest (answer "R", "K" or
// "Q"), "w" + retry TAB tries TAB entry TAB tried (answer "T"/"K" + password, "S"/"s" skip with or
// without asking, "I" interrupted), "r" + counts at the end.
class TChannelReporter : public TReporter {
public:
    explicit TChannelReporter(TMessageChannel& channel) : channel_(channel) {}

    void Out(const std::string& line) override { channel_.Send("o" + line); }
    void Err(const std::string& line) override { channel_.Send("e" + line); }
    void Progress(std::size_t finished, std::size_t fine, double entryPercent, const std::string& label) override;
    TOverwriteAnswer AskOverwrite(const std::string& dest) override;
    TPasswordAnswer AskPassword(const std::string& entry, bool retry, int tries, const std::string& tried) override;
    void Finish(const TCounts& counts) { channel_.Send("r" + counts.Encode()); }

private:
    // An empty answer when folio-zip is gone.
    std::string Ask(const std::string& question);

    TMessageChannel& channel_;
    std::size_t lastFinished_ = static_cast<std::size_t>(-1);
    std::size_t lastFine_ = 0;
    int lastPercent_ = -1;
    std::string lastLabel_;
};

}  // namespace folio::zip
