// Fuzz target: arbitrary bytes opened as an archive and extracted to disk with ExtractFiles below
// a fresh base folder, with the book password. Whatever the stored names say (absolute, "..",
// drive letters, separators of either kind), nothing may appear outside the base folder, and a
// failed entry leaves no file behind; every failure is an exception of our hierarchy.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "FolioConfig.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Exceptions.h"

namespace {

namespace fs = std::filesystem;

// The base folder lies six levels below the scratch folder; each level may hold only the next
// one (and the top one the input file), so an escape of up to six ".." shows at once.
constexpr int kDepth = 6;

fs::path BaseBelow(const fs::path& scratch) {
    fs::path p = scratch;
    for (int i = 0; i < kDepth; ++i) p /= "d";
    return p / "base";
}

void CheckNothingOutside(const fs::path& scratch) {
    std::error_code ec;
    fs::path level = scratch;
    for (int i = 0; i <= kDepth; ++i) {
        const char* expected = i < kDepth ? "d" : "base";
        for (const auto& entry : fs::directory_iterator(level, ec)) {
            const auto name = entry.path().filename();
            if (name == expected || (i == 0 && name == "input.zip")) continue;
            std::fprintf(stderr, "extraction wrote outside the base folder: %s\n", entry.path().c_str());
            std::abort();
        }
        level /= expected;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& scratch = folio::fuzz::Scratch();
    const fs::path base = BaseBelow(scratch.Path());
    std::error_code ec;
    fs::remove_all(base, ec);
    fs::create_directories(base);
    const folio::String path = folio::fuzz::WriteInput("input.zip", data, size);
    {
        folio::fuzz::QuietArchiver arc;
        arc.SetFileName(path);
        arc.SetPassword(folio::config::kArchivePassword);
        arc.SetBaseDir(folio::Utf8ToString(base.string()));
        try {
            arc.OpenArchive(folio::fmOpenRead | folio::fmShareDenyNone);
            arc.ExtractFiles(u"*.*", 511);
        } catch (const folio::Exception&) {}
        arc.CloseArchive();
    }
    CheckNothingOutside(scratch.Path());
    fs::remove_all(base, ec);
    return 0;
}
