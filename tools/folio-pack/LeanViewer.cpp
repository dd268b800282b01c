/*
 * Works out how much of an ELF64 program its loader needs and writes just that much. CutOfViewer
 * starts with keep equal to size, meaning carry everything, and lowers it only after every check
 * has passed. WriteLeanViewer then writes the edited header from the cut, followed by the
 * program's own bytes up to keep.
 */
#include "tools/folio-pack/LeanViewer.h"

#include <algorithm>
#include <vector>

namespace folio::pack {

namespace {

constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kProgramHeaderSize = 56;

// Reads a little-endian number from its highest byte down: the bytes 34 12 give 0x12, then 0x1234.
std::uint64_t Get(const std::uint8_t* at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

void Put(std::uint8_t* at, int bytes, std::uint64_t value) {
    for (int i = 0; i < bytes; ++i, value >>= 8) at[i] = static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

TViewerCut CutOfViewer(TStream& program) {
    TViewerCut cut;
    cut.size = program.Size();
    cut.keep = cut.size;
    program.SetPosition(0);
    std::uint8_t* header = cut.header.data();
    const bool elf64 = cut.size >= static_cast<std::int64_t>(kHeaderSize) &&
                       program.Read(header, kHeaderSize) == static_cast<std::int64_t>(kHeaderSize) &&
                       header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F' &&
                       header[4] == 2 /* 64-bit */ && header[5] == 1 /* little-endian */;
    const std::uint64_t programHeaders = elf64 ? Get(header + 0x20, 8) : 0;
    const std::uint64_t sectionHeaders = elf64 ? Get(header + 0x28, 8) : 0;
    const std::uint64_t entrySize = elf64 ? Get(header + 0x36, 2) : 0;
    const std::uint64_t count = elf64 ? Get(header + 0x38, 2) : 0;
    const auto size = static_cast<std::uint64_t>(cut.size);
    // The offset is compared with size first so that the subtraction cannot wrap. The count comes
    // from a 16-bit field, so the product stays under 4 MB.
    if (!elf64 || entrySize != kProgramHeaderSize || count == 0 || programHeaders > size ||
        count * kProgramHeaderSize > size - programHeaders) {
        program.SetPosition(0);
        return cut;
    }
    std::vector<std::uint8_t> table(count * kProgramHeaderSize);
    program.SetPosition(static_cast<std::int64_t>(programHeaders));
    program.ReadBuffer(table.data(), static_cast<std::int64_t>(table.size()));
    program.SetPosition(0);
    // Everything the loader reads: the headers themselves and every segment's bytes in the file.
    std::uint64_t keep = std::max<std::uint64_t>(kHeaderSize, programHeaders + table.size());
    // Segments may stand in any order, so the furthest end wins: 0x2000 + 0x300 and 0 + 0x1000
    // give 0x2300. One segment reaching past the end of the file leaves the program whole.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = table.data() + i * kProgramHeaderSize;
        const std::uint64_t offset = Get(entry + 8, 8), fileSize = Get(entry + 32, 8);
        if (offset > size || fileSize > size - offset) return cut;  // not a program to cut
        keep = std::max(keep, offset + fileSize);
    }
    // A section table inside the loaded bytes would stay, naming sections that are gone.
    if (keep >= size || (sectionHeaders != 0 && sectionHeaders < keep)) return cut;
    cut.keep = static_cast<std::int64_t>(keep);
    // The section header table lies at or beyond keep, so the header must stop pointing to it.
    // Only the copy in cut.header changes, not the program.
    Put(header + 0x28, 8, 0);  // e_shoff: no section header table
    Put(header + 0x3C, 2, 0);  // e_shnum
    Put(header + 0x3E, 2, 0);  // e_shstrndx
    return cut;
}

std::int64_t WriteLeanViewer(TStream& program, TStream& out) {
    const TViewerCut cut = CutOfViewer(program);
    if (!cut.Cuts()) {
        out.CopyFrom(program, 0);
        return 0;
    }
    // The edited header replaces the first 64 bytes, so copying resumes at 64. With size 1000 and
    // keep 600, that is 64 + 536 bytes written and 400 returned.
    out.WriteBuffer(cut.header.data(), static_cast<std::int64_t>(cut.header.size()));
    program.SetPosition(static_cast<std::int64_t>(cut.header.size()));
    out.CopyFrom(program, cut.keep - static_cast<std::int64_t>(cut.header.size()));
    return cut.size - cut.keep;
}

}  // namespace folio::pack
