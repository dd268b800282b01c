// What of the viewer program a book carries: the bytes the system's loader maps, nothing after
// them. An ELF program keeps its symbol table, debug information and section headers after its
// loaded segments, and a viewer built with debug information is mostly those (12 MB of 12.2); they
// name the folders of the machine that built it, and no reader needs them. The section header
// table goes with them, which the loader never reads.
#pragma once

#include <array>
#include <cstdint>

#include "platform/Streams.h"

namespace folio::pack {

struct TViewerCut {
    std::int64_t keep = 0;  // the bytes of the program a book carries, from its start
    std::int64_t size = 0;  // the program's size
    // The program's first bytes as the book carries them (the ELF header without its section
    // header table); only when something is cut.
    std::array<std::uint8_t, 64> header{};
    bool Cuts() const { return keep < size; }
};

// Where program (an ELF64 little-endian executable) can be cut: after the last byte any program
// header covers, when its sections beyond that point and their header table are all that follows.
// Anything else (another ELF form, a section table inside the loaded bytes) is carried whole.
// Leaves the stream's position at 0. Raises EReadError when the program cannot be read.
TViewerCut CutOfViewer(TStream& program);

// Writes what a book carries of program to out, from program's start; returns the bytes left out.
// Raises the streams' errors.
std::int64_t WriteLeanViewer(TStream& program, TStream& out);

}  // namespace folio::pack
