// folio-zip --jobs as its worker processes make it: the same files and lines as one process, a
// wrong password that fails as it does there, workers that are processes of their own and gone
// after the run, a worker killed midway that fails the run and names its entries, and (Windows)
// workers whose command lines hold no password and that end with a folio-zip that is killed. The
// archives are written here by folio-pack's writer, so the same tests run on every system.
//
// Several tests hold the workers midway without timing: folio-zip's standard output is a pipe that
// the test leaves unread, so folio-zip stops once that pipe is full, and its workers stop once
// their own channels are; each worker's lines for its share are far more than those pipes hold.
#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/Win32Support.h"
// windows.h first.
#include <tlhelp32.h>
#include <winternl.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Streams.h"
#include "platform/Strings.h"
#include "tests/support/TestSupport.h"
#include "tools/folio-pack/ZipWriter.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace folio {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::uint32_t kDosTime = (45u << 25) | (1u << 21) | (2u << 16) | (12u << 11);  // 2025-01-02 12:00
constexpr auto kPatience = std::chrono::seconds(90);

fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string Utf8Of(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The files below a folder: name (UTF-8, "/"), folders ending in "/", with their bytes.
std::map<std::string, std::string> TreeOf(const std::string& folder) {
    std::map<std::string, std::string> tree;
    if (!fs::exists(PathOf(folder))) return tree;
    for (const auto& e : fs::recursive_directory_iterator(PathOf(folder))) {
        const std::string name = Utf8Of(fs::relative(e.path(), PathOf(folder)));
        tree[e.is_directory() ? name + "/" : name] = e.is_directory() ? "" : ReadWhole(e.path());
    }
    return tree;
}

// An archive of these entries ("x/" a folder), deflated, encrypted when there is a password.
void WriteArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
                  const std::string& password = "") {
    TFileStream out(Utf8ToString(path), fmCreate);
    pack::TZipWriter writer(out, password);
    for (const auto& [name, bytes] : entries) {
        if (!name.empty() && name.back() == '/') {
            writer.AddFolder(Utf8ToString(name), kDosTime);
            continue;
        }
        TMemoryStream source;
        source.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        source.Seek(0, TSeekOrigin::soBeginning);
        writer.AddFile(Utf8ToString(name), source, kDosTime);
    }
    writer.Finish();
}

// Many entries with long names (so that a worker's lines for its share outweigh every pipe
// between it and the test), in folders of names from several scripts.
std::vector<std::pair<std::string, std::string>> ManyEntries(int count) {
    const std::string padding(120, 'n');
    const char* const folders[] = {
        "\xC3\xBC"
        "ber/",
        "\xE4\xB9\xA6/", "\xD0\xBA\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB0/"};
    std::vector<std::pair<std::string, std::string>> entries;
    for (const char* folder : folders) entries.emplace_back(folder, "");
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(100000 + i).substr(1);
        entries.emplace_back(std::string(folders[i % 3]) + "entry-" + number + "-" + padding + ".txt",
                             "entry " + number + " " + std::string(static_cast<std::size_t>(i % 700), 'x') + "\n");
    }
    return entries;
}

// folio-zip started with its standard output on a pipe that the test reads when it chooses and
// its standard error into a file. The destructor kills what is left of it and waits.
class TToolRun {
public:
    TToolRun(const std::vector<std::string>& arguments, const std::string& errorFile);
    ~TToolRun();
    TToolRun(const TToolRun&) = delete;
    TToolRun& operator=(const TToolRun&) = delete;

    long Pid() const { return pid_; }
    // Reads standard output to its end and waits for folio-zip; its exit status.
    int Finish(std::string& out);
    // Bytes of standard output written and not read yet.
    std::size_t Waiting() const;
    // Kills folio-zip itself (not its workers).
    void Kill();

private:
#ifdef _WIN32
    HANDLE process_ = nullptr;
    HANDLE output_ = nullptr;
#else
    int output_ = -1;
    bool reaped_ = false;
#endif
    long pid_ = 0;
};

// The processes whose parent is pid, alive now.
std::vector<long> ChildrenOf(long pid);
bool Alive(long pid);
void KillProcess(long pid);

#ifdef _WIN32

std::wstring Wide(const std::string& utf8) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

TToolRun::TToolRun(const std::vector<std::string>& arguments, const std::string& errorFile) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE writeEnd = nullptr;
    if (::CreatePipe(&output_, &writeEnd, &inherit, 65536) == 0) throw std::runtime_error("CreatePipe");
    ::SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    HANDLE error = ::CreateFileW(Wide(errorFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    std::wstring commandLine = L"\"" + Wide(FOLIO_ZIP_BIN) + L"\"";
    for (const auto& a : arguments) commandLine += L" \"" + Wide(a) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = writeEnd;
    startup.hStdError = error;
    PROCESS_INFORMATION started{};
    const BOOL ok =
        ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started);
    ::CloseHandle(writeEnd);
    ::CloseHandle(error);
    ::CloseHandle(input);
    if (ok == 0) {
        ::CloseHandle(output_);
        throw std::runtime_error("cannot start folio-zip");
    }
    ::CloseHandle(started.hThread);
    process_ = started.hProcess;
    pid_ = static_cast<long>(started.dwProcessId);
}

TToolRun::~TToolRun() {
    if (process_ != nullptr) {
        ::TerminateProcess(process_, 1);
        ::WaitForSingleObject(process_, INFINITE);
        ::CloseHandle(process_);
    }
    if (output_ != nullptr) ::CloseHandle(output_);
}

int TToolRun::Finish(std::string& out) {
    char chunk[65536];
    DWORD n = 0;
    while (::ReadFile(output_, chunk, sizeof chunk, &n, nullptr) != 0 && n > 0) out.append(chunk, n);
    ::WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    ::CloseHandle(process_);
    process_ = nullptr;
    return static_cast<int>(code);
}

std::size_t TToolRun::Waiting() const {
    DWORD available = 0;
    ::PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr);
    return available;
}

void TToolRun::Kill() { ::TerminateProcess(process_, 1); }

std::vector<long> ChildrenOf(long pid) {
    std::vector<long> children;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return children;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
        if (static_cast<long>(entry.th32ParentProcessID) == pid && Alive(static_cast<long>(entry.th32ProcessID)))
            children.push_back(static_cast<long>(entry.th32ProcessID));
    ::CloseHandle(snapshot);
    return children;
}

bool Alive(long pid) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return false;
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

void KillProcess(long pid) {
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return;
    ::TerminateProcess(process, 9);
    ::WaitForSingleObject(process, INFINITE);
    ::CloseHandle(process);
}

#else

TToolRun::TToolRun(const std::vector<std::string>& arguments, const std::string& errorFile) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    output_ = ends[0];
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    ::posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{FOLIO_ZIP_BIN};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, FOLIO_ZIP_BIN, &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (failed != 0) {
        ::close(output_);
        throw std::runtime_error("cannot start folio-zip");
    }
    pid_ = pid;
}

TToolRun::~TToolRun() {
    if (!reaped_) {
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
        ::waitpid(static_cast<pid_t>(pid_), nullptr, 0);
    }
    ::close(output_);
}

void TToolRun::Kill() { ::kill(static_cast<pid_t>(pid_), SIGKILL); }

int TToolRun::Finish(std::string& out) {
    char chunk[65536];
    for (ssize_t n; (n = ::read(output_, chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        out.append(chunk, static_cast<std::size_t>(n));
    }
    int raw = 0;
    ::waitpid(static_cast<pid_t>(pid_), &raw, 0);
    reaped_ = true;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

std::size_t TToolRun::Waiting() const {
    int available = 0;
    ::ioctl(output_, FIONREAD, &available);
    return static_cast<std::size_t>(available);
}

// The parent and the state of a process, from /proc/PID/stat ("pid (name) S ppid ...").
bool StatOf(long pid, long& parent, char& state) {
    const std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream in(stat.substr(close + 1));
    in >> state >> parent;
    return static_cast<bool>(in);
}

std::vector<long> ChildrenOf(long pid) {
    std::vector<long> children;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        long parent = 0;
        char state = 0;
        if (StatOf(std::stol(name), parent, state) && parent == pid && state != 'Z')
            children.push_back(std::stol(name));
    }
    return children;
}

bool Alive(long pid) {
    long parent = 0;
    char state = 0;
    return StatOf(pid, parent, state) && state != 'Z' && state != 'X';
}

void KillProcess(long pid) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (Alive(pid) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

#endif

// Waits until the tool has count workers alive; their pids (fewer when it never had them).
std::vector<long> WaitForWorkers(const TToolRun& run, std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    std::vector<long> workers;
    while ((workers = ChildrenOf(run.Pid())).size() < count && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return workers;
}

// Waits until folio-zip has written at least bytes that the test has not read: its workers
// are under way.
void WaitForOutput(const TToolRun& run, std::size_t bytes) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (run.Waiting() < bytes && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

struct TResult {
    int status = -1;
    std::string out;
    std::string err;
};

class FolioZipWorkers : public ::testing::Test {
protected:
    TResult Run(const std::vector<std::string>& arguments) {
        const std::string errors = work.File("stderr-" + std::to_string(++runs_) + ".txt");
        TResult result;
        {
            TToolRun run(arguments, errors);
            result.status = run.Finish(result.out);
        }
        result.err = ReadWhole(PathOf(errors));
        return result;
    }

    // Lines in order of their text, with the run's own folder named DEST.
    static std::vector<std::string> Sorted(const std::string& text, const std::string& folder) {
        std::vector<std::string> lines;
        for (auto line : Lines(text)) {
            for (auto at = line.find(folder); !folder.empty() && at != std::string::npos; at = line.find(folder))
                line.replace(at, folder.size(), "DEST");
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    void ExpectSameRun(const std::vector<std::string>& one, const std::vector<std::string>& three) {
        const TResult a = Run(one);
        const TResult b = Run(three);
        EXPECT_EQ(a.status, b.status) << a.err << "\n---\n" << b.err;
        EXPECT_EQ(Sorted(a.out, work.File("one")), Sorted(b.out, work.File("three")));
        EXPECT_EQ(Sorted(a.err, work.File("one")), Sorted(b.err, work.File("three")));
        EXPECT_TRUE(TreeOf(work.File("one")) == TreeOf(work.File("three")));
    }

    // test --jobs 3 of an archive whose workers' lines outweigh every pipe, started and left
    // with its output unread, so that its three workers wait midway.
    std::unique_ptr<TToolRun> StartHeldTest(const std::string& errors, const std::string& password = "") {
        WriteArchive(work.File("many.zip"), ManyEntries(kHeldEntries), password);
        std::vector<std::string> arguments{"test", work.File("many.zip"), "--jobs", "3"};
        if (!password.empty()) arguments.insert(arguments.end(), {"-P", password});
        return std::make_unique<TToolRun>(arguments, errors);
    }

    static constexpr int kHeldEntries = 12000;
    TempDir work{"zip-workers"};
    int runs_ = 0;
};

TEST_F(FolioZipWorkers, ThreeWorkersExtractTheFilesAndLinesOfOneProcess) {
    auto entries = ManyEntries(600);
    entries.emplace_back("\xE4\xB9\xA6/twice.txt", "first\n");
    entries.emplace_back("\xE4\xB9\xA6/twice.txt", "second, the one that stays\n");
    WriteArchive(work.File("a.zip"), entries);
    ExpectSameRun({"extract", work.File("a.zip"), "-o", "-d", work.File("one"), "--jobs", "1"},
                  {"extract", work.File("a.zip"), "-o", "-d", work.File("three"), "--jobs", "3"});
    const auto tree = TreeOf(work.File("three"));
    EXPECT_EQ(tree.size(), 600u + 4u);
    EXPECT_EQ(tree.at("\xE4\xB9\xA6/twice.txt"), "second, the one that stays\n");
    EXPECT_EQ(tree.at("\xC3\xBC"
                      "ber/entry-00003-" +
                      std::string(120, 'n') + ".txt"),
              "entry 00003 xxx\n");
}

TEST_F(FolioZipWorkers, AWrongPasswordFailsWithThreeWorkersAsWithOne) {
    WriteArchive(work.File("locked.zip"), ManyEntries(60), "secret");
    ExpectSameRun({"extract", work.File("locked.zip"), "-d", work.File("one"), "-P", "wrong", "--jobs", "1"},
                  {"extract", work.File("locked.zip"), "-d", work.File("three"), "-P", "wrong", "--jobs", "3"});
    // An entry's check byte matches a wrong password now and then (1 in 256); its data then fails.
    const TResult one = Run({"test", work.File("locked.zip"), "-P", "wrong", "--jobs", "1"});
    const TResult three = Run({"test", work.File("locked.zip"), "-P", "wrong", "--jobs", "3"});
    EXPECT_TRUE(three.status == 82 || three.status == 2) << three.err;
    EXPECT_EQ(one.status, three.status);
    EXPECT_EQ(Sorted(one.out, ""), Sorted(three.out, ""));
    EXPECT_EQ(Sorted(one.err, ""), Sorted(three.err, ""));
    EXPECT_NE(three.err.find("wrong password; entry skipped"), std::string::npos) << three.err;
}

TEST_F(FolioZipWorkers, WorkersAreProcessesOfTheirOwnAndNoneIsLeftAfterTheRun) {
    const std::string errors = work.File("held.txt");
    auto run = StartHeldTest(errors);
    const std::vector<long> workers = WaitForWorkers(*run, 3);
    EXPECT_EQ(workers.size(), 3u);
    std::string out;
    EXPECT_EQ(run->Finish(out), 0) << ReadWhole(PathOf(errors));
    EXPECT_NE(out.find("No errors detected in " + work.File("many.zip") + " (12000 files tested)"), std::string::npos)
        << out.substr(out.size() - std::min<std::size_t>(out.size(), 500));
    for (const long pid : workers) EXPECT_FALSE(Alive(pid)) << pid;
}

TEST_F(FolioZipWorkers, AWorkerKilledMidwayFailsTheRunAndNamesItsEntries) {
    const std::string errors = work.File("killed.txt");
    auto run = StartHeldTest(errors);
    const std::vector<long> workers = WaitForWorkers(*run, 3);
    ASSERT_EQ(workers.size(), 3u);
    // Its pipe full: folio-zip has shown a good part of the work, and the workers are well on.
    WaitForOutput(*run, 60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    KillProcess(workers[1]);
    std::string out;
    const int status = run->Finish(out);
    const std::string err = ReadWhole(PathOf(errors));
    EXPECT_EQ(status, 1) << err.substr(0, 2000);

    const std::string archive = work.File("many.zip");
    std::set<std::string> passed, named;
    for (const auto& line : Lines(out))
        if (line.rfind("    OK  ", 0) == 0) passed.insert(line.substr(8));
    const std::string prefix = "folio-zip: " + archive + ": ";
    const std::string reason = ": its worker process ended before it reported this entry";
    std::size_t told = 0;
    for (const auto& line : Lines(err)) {
        if (line == prefix + "a worker process ended before it finished its share") ++told;
        if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + reason.size() &&
            line.compare(line.size() - reason.size(), reason.size(), reason) == 0)
            named.insert(line.substr(prefix.size(), line.size() - prefix.size() - reason.size()));
    }
    EXPECT_EQ(told, 1u) << err.substr(0, 2000);
    EXPECT_FALSE(named.empty());
    // Every entry passed or is named; the one whose line was on its way when the worker died may be both.
    std::size_t both = 0;
    for (const auto& [name, bytes] : ManyEntries(kHeldEntries)) {
        if (name.back() == '/') continue;
        EXPECT_TRUE(passed.count(name) + named.count(name) > 0) << name;
        both += passed.count(name) * named.count(name);
    }
    EXPECT_LE(both, 1u);
    // The entries of one share, at most.
    EXPECT_LT(named.size(), static_cast<std::size_t>(kHeldEntries / 2));
    EXPECT_NE(out.find(std::to_string(named.size()) + " of 12000 files in " + archive + " failed"), std::string::npos)
        << out.substr(out.size() - std::min<std::size_t>(out.size(), 500));
    for (const long pid : workers) EXPECT_FALSE(Alive(pid)) << pid;
}

#ifndef _WIN32
// A worker ends with folio-zip even when folio-zip is killed outright, though nothing it writes to
// folio-zip would tell it (extract -q reports no entry): its workers, held stopped while
// folio-zip dies and let go afterwards, write no further file.
TEST_F(FolioZipWorkers, WorkersOfAKilledFolioZipWriteNoFurtherFile) {
    const std::string archive = work.File("many.zip");
    WriteArchive(archive, ManyEntries(kHeldEntries));
    const std::string out = work.File("out");
    TToolRun run({"extract", "-q", archive, "-d", out, "--jobs", "3"}, work.File("parent-killed.txt"));
    const std::vector<long> workers = WaitForWorkers(run, 3);
    ASSERT_EQ(workers.size(), 3u);
    // kill returns before the signal takes hold: the files are counted once every worker is
    // stopped, and the workers are let go once folio-zip is gone.
    auto waitUntil = [](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (!done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    for (const long pid : workers) ::kill(static_cast<pid_t>(pid), SIGSTOP);
    for (const long pid : workers) {
        long parent = 0;
        char state = 0;
        ASSERT_TRUE(waitUntil([&] { return !StatOf(pid, parent, state) || state == 'T' || state == 'Z'; })) << pid;
    }
    const std::size_t written = fs::exists(out) ? TreeOf(out).size() : 0;
    ASSERT_LT(written, static_cast<std::size_t>(kHeldEntries)) << "the workers were done before they were held";
    run.Kill();
    ASSERT_TRUE(waitUntil([&] { return !Alive(run.Pid()); }));
    for (const long pid : workers) ::kill(static_cast<pid_t>(pid), SIGCONT);
    const auto until = std::chrono::steady_clock::now() + kPatience;
    auto alive = [&]() { return std::any_of(workers.begin(), workers.end(), [](long pid) { return Alive(pid); }); };
    while (alive() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(alive());
    EXPECT_EQ(fs::exists(out) ? TreeOf(out).size() : 0, written);
}
#endif

#ifdef _WIN32
// The command line a process was started with, read from its process parameters; empty when
// they cannot be read.
std::wstring CommandLineOf(long pid) {
    using TQuery = LONG(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<TQuery>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(pid));
    if (query == nullptr || process == nullptr) return L"";
    std::wstring line;
    PROCESS_BASIC_INFORMATION basic{};
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) >= 0 &&
        ::ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) != 0 &&
        ::ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, nullptr) != 0) {
        line.resize(parameters.CommandLine.Length / sizeof(wchar_t));
        if (::ReadProcessMemory(process, parameters.CommandLine.Buffer, line.data(), parameters.CommandLine.Length,
                                nullptr) == 0)
            line.clear();
    }
    ::CloseHandle(process);
    return line;
}

// A worker's command line names its program and the handles it inherits, nothing of the run: the
// password reaches it on its pipe (every entry decrypts), not on a command line.
TEST_F(FolioZipWorkers, AWorkersCommandLineHoldsNoPassword) {
    const std::string errors = work.File("password.txt");
    auto run = StartHeldTest(errors, "s3cret-Pass");
    const std::vector<long> workers = WaitForWorkers(*run, 3);
    ASSERT_EQ(workers.size(), 3u);
    for (const long pid : workers) {
        // A process that is still being created has no parameters to read yet.
        std::wstring line;
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while ((line = CommandLineOf(pid)).empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_NE(line.find(L"folio-zip.exe\" ::folio-worker "), std::wstring::npos) << pid;
        EXPECT_EQ(line.find(L"s3cret"), std::wstring::npos);
        EXPECT_EQ(line.find(L"many.zip"), std::wstring::npos);
    }
    std::string out;
    EXPECT_EQ(run->Finish(out), 0) << ReadWhole(PathOf(errors)).substr(0, 2000);
    EXPECT_NE(out.find("No errors detected in " + work.File("many.zip") + " (12000 files tested)"), std::string::npos);
}

// A job object holds each worker: when folio-zip is killed, its workers go with it.
TEST_F(FolioZipWorkers, WorkersEndWhenFolioZipIsKilled) {
    auto run = StartHeldTest(work.File("parent-killed.txt"));
    const std::vector<long> workers = WaitForWorkers(*run, 3);
    ASSERT_EQ(workers.size(), 3u);
    // At once: the last worker may have been created a moment ago.
    run->Kill();
    const auto until = std::chrono::steady_clock::now() + kPatience;
    auto alive = [&]() { return std::any_of(workers.begin(), workers.end(), [](long pid) { return Alive(pid); }); };
    while (alive() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(alive());
}
#endif

}  // namespace
}  // namespace folio
