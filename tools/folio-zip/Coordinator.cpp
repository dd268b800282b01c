// folio-zip's side of --jobs: the selected entries shared out to worker processes, what they
// send shown as if this process did the work, their questions asked here; and a worker's own run.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/ui/Dialogs.h"
#include "tools/folio-zip/Tool.h"

namespace folio::zip {

namespace {

// How often folio-zip looks at Ctrl-C while it waits for its workers.
constexpr int kWorkerPollMs = 100;

}  // namespace

// Runs in the worker. A failed Open or UsePassword is not returned but travels in openStatus:
// Finish is reached on either path, so counts are handed over even when no entry was touched.
// selected_ is filled from the indices as they stand; no masks are applied here.
int TZipTool::RunShare(const std::vector<int>& indices, const std::optional<std::string>& password,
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
    // Add keeps a nonzero openStatus that is already set, so an earlier opening failure is not
    // lost.
    counts.Add(Counts());
    counts.interrupted = Stopped();
    channel.Finish(counts);
    return kExitOk;
}

int RunWorker(TMessageChannel& channel, const std::string& handoverText) {
    const THandover handover = THandover::Decode(handoverText);
    // What is left to ask at the terminal (volume and disk questions) is asked there, as by folio-zip.
    SetPrompts(ConsolePrompts());
    TChannelReporter reporter(channel);
    auto worker = std::make_unique<TZipTool>(handover.commandLine, reporter, nullptr);
    const int status = worker->RunShare(handover.indices, handover.password, reporter);
    // Unless kTearDownAtExit is set, the tool is let go without its destructor running, so what
    // the worker must write or send has to be done by the end of RunShare.
    if (!kTearDownAtExit) (void)worker.release();
    return status;
}

// Without console_ the answer is 1, as OnWorkerMessage needs it for progress and questions.
// Otherwise there are no more workers than files: --jobs 8 with 3 files gives 3, and no files give
// 0.
int TZipTool::WorkerCount(const std::vector<std::size_t>& files) const {
    if (console_ == nullptr) return 1;
    const int wanted = cl_.jobs == 0 ? ProcessorCount() : cl_.jobs;
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(wanted, 1)), files.size()));
}

void TZipTool::RunWorkers(const std::vector<std::size_t>& positions, int count) {
    // Items with one key land in one share, so entries written to the same path are handled by one
    // worker, not by two at once. Names and sizes are read before CloseArchive, which takes the
    // catalogue away.
    std::vector<TShareItem> items;
    items.reserve(positions.size());
    for (const std::size_t p : positions)
        items.push_back({WrittenPath(U8(Name(selected_[p])), cl_.junkPaths), Facts(selected_[p]).packed});
    std::vector<TWorkerView> workers;
    for (const auto& share : SplitIntoShares(items, count)) {
        TWorkerView view;
        view.share.reserve(share.size());
        for (const std::size_t k : share) view.share.push_back(selected_[positions[k]].index);
        workers.push_back(std::move(view));
    }
    THandover handover;
    handover.commandLine = cl_;
    handover.password =
        console_->KnownPassword() ? console_->KnownPassword() : std::optional<std::string>(archiver_.Password());
    // The workers read the archive through their own descriptors; this one rests meanwhile.
    archiver_.CloseArchive();
    try {
        // The first start that fails ends the loop. Workers already started go on; the others have
        // no process, and ReportUnfinishedShares counts their entries as failures.
        for (auto& w : workers) {
            handover.indices = w.share;
            w.process = TWorkerProcess::Start(&RunWorker, handover.Encode());
        }
    } catch (const Exception& e) {
        Error("", e.what());
    }
    // running and channels stay in step: index i from WaitForMessages picks the same worker in
    // both. running points into workers, which must not grow from here on.
    std::vector<TWorkerView*> running;
    std::vector<TMessageChannel*> channels;
    for (auto& w : workers) {
        if (!w.process) continue;
        running.push_back(&w);
        channels.push_back(&w.process->Channel());
    }
    bool forwarded = false;
    for (;;) {
        if (Stopped() && !forwarded) {
            // Ctrl-C typed at a password prompt reaches only this process.
            for (auto* w : running) w->process->Interrupt();
            forwarded = true;
        }
        // With no worker started, channels is empty and this is true at once. After Ctrl-C the
        // loop still goes on until the channels close, so that last messages and counts are taken
        // in.
        if (std::all_of(channels.begin(), channels.end(), [](const TMessageChannel* c) { return c->Closed(); })) break;
        for (const std::size_t i : WaitForMessages(channels, kWorkerPollMs)) {
            std::string message;
            while (channels[i]->Ready() || !channels[i]->Closed()) {
                if (!channels[i]->Receive(message)) break;
                OnWorkerMessage(running, i, message);
                if (!channels[i]->Ready()) break;
            }
        }
    }
    for (auto* w : running) w->process->Wait();
    ReportUnfinishedShares(workers);
}

// Settles the shares for which no final counts came. If the last progress message of a share of 10
// said 6 finished and 5 fine, done grows by 5 and failed by 1, then by 4 more for the entries
// never reached. The two min calls keep the subtraction from wrapping and the index inside the
// share.
void TZipTool::ReportUnfinishedShares(const std::vector<TWorkerView>& workers) {
    std::vector<std::pair<int, const char*>> unfinished;
    for (const auto& w : workers) {
        if (w.reported) continue;
        // A worker goes through its share in order: the entries it had finished by its last word
        // each had their line; of them, those that did not end well are failures.
        const std::size_t from = std::min(w.finished, w.share.size());
        const std::size_t fine = std::min(w.fine, from);
        tally_.done += fine;
        tally_.failed += from - fine;
        if (w.process) Error("", "a worker process ended before it finished its share");
        for (std::size_t k = from; k < w.share.size(); ++k)
            unfinished.emplace_back(w.share[k], w.process ? "its worker process ended before it reported this entry"
                                                          : "left undone: no worker process could be started for it");
    }
    if (unfinished.empty()) return;
    // Counted before the archive is reopened, so the failures stand even when the names can no
    // longer be read.
    tally_.failed += unfinished.size();
    // The catalogue went with the archive; the names are read again.
    if (Open() != kExitOk) return;
    for (const auto& [index, message] : unfinished) Error(PrintableName(Name(TSelected{index})), message);
}

// The first byte is the kind of message, the rest its body. Questions are answered on this one
// thread, so only one is on the terminal at a time and messages from other workers wait meanwhile.
void TZipTool::OnWorkerMessage(std::vector<TWorkerView*>& workers, std::size_t i, const std::string& message) {
    if (message.empty()) return;
    const std::string body = message.substr(1);
    TWorkerView& worker = *workers[i];
    TMessageChannel& channel = worker.process->Channel();
    switch (message[0]) {
        case 'o': reporter_.Out(body); break;
        case 'e': reporter_.Err(body); break;
        case 'p': {
            const auto f = Fields(body);
            if (f.size() < 4) break;
            worker.finished = std::stoul(f[0]);
            worker.fine = std::stoul(f[1]);
            worker.percent = std::stod(f[2]);
            // Entries of workers that have reported, plus the live figures of the others. With
            // finished_ at 10, one worker at 4 and 50 percent, another at 3 and 0, and a WorkCount
            // of 35, the fraction is 17.5 / 35 = 0.5.
            double total = static_cast<double>(finished_);
            for (const auto* w : workers) total += static_cast<double>(w->finished) + w->percent / 100.0;
            const double count = console_->WorkCount() == 0 ? 1.0 : static_cast<double>(console_->WorkCount());
            console_->ShowFraction(total / count, f[3]);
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
            worker.reported = true;
            // These entries move into finished_ below; left here as well, they would be counted
            // twice in the progress.
            worker.finished = 0;
            worker.fine = 0;
            worker.percent = 0;
            finished_ += counts.done + counts.kept + counts.passwordSkipped + counts.damaged + counts.failed +
                         counts.unsupported;
            AddCounts(counts);
            break;
        }
        default: break;
    }
}
}  // namespace folio::zip
