// Packing a book: checks the source folder and its settings, then writes the viewer program
// followed by the encrypted archive to a temporary file beside the book and renames it into place,
// so a failure at any step leaves no half-written book (and an older book at that path intact).
// The book never takes the place of one of its own inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "crypto/ArchiveSignature.h"

#include "platform/Strings.h"
#include "tools/folio-pack/BookConfig.h"
#include "tools/folio-pack/ReaderView.h"

namespace folio::pack {

struct TPackOptions {
    String sourceDir;
    String bookPath;
    String viewerPath;
    String accessPasswordFile;  // when the password came from a file: an input the book must not replace
    bool followLinks = false;   // follow symbolic links that lead out of the source folder
    TConfigChanges changes;
    // The author's key: the book's archive comment then carries the signature over everything
    // before it. Without a key the book is unsigned, as books made before signing were.
    std::optional<TSigningKey> signingKey;
};

struct TPackReport {
    String bookPath;  // the book written: the path given, with ".exe" added for a Windows viewer
    std::size_t files = 0;
    std::size_t folders = 0;
    std::int64_t viewerSize = 0;     // where the archive starts in the book
    std::int64_t viewerLeftOut = 0;  // bytes of the viewer program's symbols, debug information and section table
    std::int64_t bookSize = 0;
    String bookFolder;
    bool signedBook = false;
    std::vector<String> skipped;       // source names left out
    std::vector<String> warnings;      // links left out, "page:line: link ..." for links that lead nowhere,
                                       // files that stay on readers' disks
    std::vector<String> outsideLinks;  // "page:line: link ... opens in ...": web and mail links readers can click
    TReaderView readers;
};

// Packs a book. The viewer is an ELF program (the book gets mode 0755) or a Windows desktop
// program for x64 or arm64 (the book's name ends in ".exe", no mode bits set; a signature is
// added to such a book after packing, never to the viewer before it). Raises EBookConfigError (config.ini), EBookSourceError (the folder), EBookError
// (the viewer program, the output, an output that is one of the inputs, a book that unpacks more at
// start than the viewer allows), EPackInterrupted (a
// signal arrived, see Interrupts.h) or a platform stream error naming the file. Warnings do not
// stop packing; they are returned in the report.
TPackReport PackBook(const TPackOptions& given);

// A failure about the viewer program or the book file.
class EBookError : public Exception {
    using Exception::Exception;
};

}  // namespace folio::pack
