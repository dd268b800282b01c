/*
 * Gives the calls of one interface two endings. In the process that owns the terminal, lines and
 * prompts are written here after the bar is cleared, and answers meant for the whole run are kept
 * in overwriteAll_ and known_. In a worker, each call becomes a one-letter message on the channel,
 * and a question blocks until its reply arrives. Both sides return the same answer types, so the
 * caller need not know which process it runs in.
 */
#include "tools/folio-zip/Reporter.h"

#include <cstdio>

#include "tools/folio-zip/Text.h"

namespace folio::zip {

namespace {

// Compared with the tries the caller counts for an entry; once reached, the answer is a skip with
// asked left false.
constexpr int kPasswordTries = 3;

}  // namespace

void TConsole::Out(const std::string& line) {
    bar_.Clear();
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // On a terminal standard output is line-buffered; into a file or pipe it is flushed
    // before any message on standard error, so the two keep their order.
}

void TConsole::Err(const std::string& line) {
    bar_.Clear();
    std::fflush(stdout);
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
}

void TConsole::Progress(std::size_t finished, std::size_t, double entryPercent, const std::string& label) {
    const double count = workCount_ == 0 ? 1.0 : static_cast<double>(workCount_);
    ShowFraction((static_cast<double>(finished) + entryPercent / 100.0) / count, label);
}

void TConsole::EndProgress(bool interrupted) {
    if (!interrupted) bar_.Show(1.0, "done");
    bar_.Clear();
}

// The order matters: a remembered [A]ll or [N]one comes before the policy, and both come before
// the terminal check. Without a terminal to ask on, the answer is Keep rather than KeepQuietly, so
// the caller can tell the two apart.
TOverwriteAnswer TConsole::AskOverwrite(const std::string& dest) {
    if (overwriteAll_) return *overwriteAll_ ? TOverwriteAnswer::Replace : TOverwriteAnswer::KeepQuietly;
    if (cl_.overwrite == TOverwritePolicy::Never) return TOverwriteAnswer::KeepQuietly;
    if (!IsTerminal(TStdStream::Input)) return TOverwriteAnswer::Keep;
    for (;;) {
        bar_.Clear();
        std::fflush(stdout);
        std::fprintf(stderr, "replace %s? [y]es, [n]o, [A]ll, [N]one: ", dest.c_str());
        std::fflush(stderr);
        std::string answer;
        // End of input counts as [N]one; otherwise the loop would ask forever. Case matters below:
        // "n" keeps one file, "N" all later ones, and any unlisted text asks again.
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

TPasswordAnswer TConsole::AskPassword(const std::string& entry, bool retry, int tries, const std::string& tried) {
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
    // Set before reading, so a cancelled prompt also counts as a try.
    answer.asked = true;
    bool interrupted = false;
    if (ReadMaskedPassword(answer.password, interrupted)) {
        answer.kind = TPasswordAnswer::TKind::Typed;
        // Remembered before it has been proved right; if it fails, it comes back as tried and the
        // user is asked again.
        known_ = answer.password;
    } else if (interrupted) {
        answer.kind = TPasswordAnswer::TKind::Interrupted;
    }
    return answer;
}

void TChannelReporter::Progress(std::size_t finished, std::size_t fine, double entryPercent, const std::string& label) {
    // Whole percents limit the traffic: 41.2 and 41.9 both become 41, and the second call sends
    // nothing.
    const int percent = static_cast<int>(entryPercent);
    if (finished == lastFinished_ && fine == lastFine_ && percent == lastPercent_ && label == lastLabel_) return;
    lastFinished_ = finished;
    lastFine_ = fine;
    lastPercent_ = percent;
    lastLabel_ = label;
    channel_.Send("p" + std::to_string(finished) + "\t" + std::to_string(fine) + "\t" + std::to_string(percent) + "\t" +
                  label);
}

TOverwriteAnswer TChannelReporter::AskOverwrite(const std::string& dest) {
    const std::string reply = Ask("q" + dest);
    if (reply == "R") return TOverwriteAnswer::Replace;
    if (reply == "K") return TOverwriteAnswer::Keep;
    // An empty reply from a broken channel ends here too, so nothing is overwritten without an
    // answer.
    return TOverwriteAnswer::KeepQuietly;
}

TPasswordAnswer TChannelReporter::AskPassword(const std::string& entry, bool retry, int tries,
                                              const std::string& tried) {
    const std::string reply =
        Ask("w" + std::string(retry ? "1" : "0") + "\t" + std::to_string(tries) + "\t" + entry + "\t" + tried);
    TPasswordAnswer answer;
    // A lost channel reads as an interruption. Otherwise the first letter is the kind and the rest
    // the password: "Tabc" is Typed with "abc".
    const char kind = reply.empty() ? 'I' : reply[0];
    answer.kind = kind == 'T'   ? TPasswordAnswer::TKind::Typed
                  : kind == 'K' ? TPasswordAnswer::TKind::Known
                  : kind == 'I' ? TPasswordAnswer::TKind::Interrupted
                                : TPasswordAnswer::TKind::Skip;
    answer.asked = kind == 'T' || kind == 'S';
    if (reply.size() > 1) answer.password = reply.substr(1);
    return answer;
}

std::string TChannelReporter::Ask(const std::string& question) {
    std::string reply;
    // Cleared on failure so that callers see one sign of a lost channel, whatever Receive left in
    // reply.
    if (!channel_.Send(question) || !channel_.Receive(reply)) reply.clear();
    return reply;
}

}  // namespace folio::zip
