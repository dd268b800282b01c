// The write limit of extraction: every file of a folder tree is read into memory first; then only
// what no extractor can avoid is timed: the folders made, and each file created, written from
// memory in pieces of 1 MiB and closed, through the platform's own file stream. The output folder
// is emptied before every run and that is not timed. Prints seconds (median of the runs), the
// files and the bytes.
// Usage: bench_write_limit TREE OUTPUT [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Strings.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kPiece = 1 << 20;

struct TFileInMemory {
    folio::String path;  // below the output folder
    std::vector<std::uint8_t> data;
};

struct TTree {
    std::vector<folio::String> folders;  // below the output folder, parents first
    std::vector<TFileInMemory> files;
    std::uint64_t bytes = 0;
};

// Every folder and file below root, in the order a walk finds them; names beginning with "." at the
// top (the corpus's marker) are left out.
TTree LoadTree(const fs::path& root) {
    TTree tree;
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    for (const fs::path& path : found) {
        const fs::path relative = fs::relative(path, root);
        if (relative.string().front() == '.') continue;
        const folio::String name = folio::FromHostPath(relative.string());
        if (fs::is_directory(path)) {
            tree.folders.push_back(name);
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        TFileInMemory file{name, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
        tree.bytes += file.data.size();
        tree.files.push_back(std::move(file));
    }
    return tree;
}

void WriteTree(const TTree& tree, const folio::String& output) {
    for (const folio::String& folder : tree.folders)
        if (!folio::ForceDirectories(output + u"/" + folder)) throw std::runtime_error("cannot make a folder");
    for (const TFileInMemory& file : tree.files) {
        folio::TFileStream out(output + u"/" + file.path, folio::fmCreate);
        const auto size = static_cast<std::int64_t>(file.data.size());
        for (std::int64_t done = 0; done < size; done += kPiece)
            out.WriteBuffer(file.data.data() + done, std::min(kPiece, size - done));
    }
}

void Empty(const fs::path& output) {
    fs::remove_all(output);
    fs::create_directories(output);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_write_limit TREE OUTPUT [RUNS]\n");
        return 2;
    }
    try {
        const TTree tree = LoadTree(argv[1]);
        const fs::path outputPath = argv[2];
        const folio::String output = folio::FromHostPath(outputPath.string());
        const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
        // One warm-up run, then the median of the timed ones.
        Empty(outputPath);
        WriteTree(tree, output);
        std::vector<double> seconds;
        for (int r = 0; r < runs; ++r) {
            Empty(outputPath);
            const auto start = std::chrono::steady_clock::now();
            WriteTree(tree, output);
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        fs::remove_all(outputPath);
        std::sort(seconds.begin(), seconds.end());
        std::printf("{\"seconds\": %.6f, \"files\": %zu, \"bytes\": %llu}\n", seconds[seconds.size() / 2],
                    tree.files.size(), static_cast<unsigned long long>(tree.bytes));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_write_limit: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
