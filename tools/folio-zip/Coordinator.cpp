// folio-zip's side of --jobs: the selected entries shared out to worker processes, what they
// send shown as if this process did the work, their questions asked here; and a worker's own run.
#include <algorithm>
#include <memory>
#include <vector>

#include "tools/folio-zip/Tool.h"

namespace folio::zip {

namespace {

// How often folio-zip looks at Ctrl-C while it waits for its workers.
constexpr int kWorkerPollMs = 100;

}  // namespace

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
    counts.Add(Counts());
    counts.interrupted = Stopped();
    channel.Finish(counts);
    return kExitOk;
}

int TZipTool::WorkerCount(const std::vector<std::size_t>& files) const {
    if (console_ == nullptr) return 1;
    const int wanted = cl_.jobs == 0 ? ProcessorCount() : cl_.jobs;
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(wanted, 1)), files.size()));
}

void TZipTool::RunWorkers(const std::vector<std::size_t>& positions, int count) {
    std::vector<TShareItem> items;
    items.reserve(positions.size());
    for (const std::size_t p : positions)
        items.push_back({WrittenPath(U8(Name(selected_[p])), cl_.junkPaths), Facts(selected_[p]).packed});
    std::vector<std::vector<int>> shares;
    for (const auto& share : SplitIntoShares(items, count)) {
        std::vector<int> indices;
        indices.reserve(share.size());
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
    channels.reserve(workers.size());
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

void TZipTool::OnWorkerMessage(std::vector<TWorkerView>& workers, std::size_t i, const std::string& message) {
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
}  // namespace folio::zip
