/*
 * Copies standard input in blocks of 1 MiB to a file inside a freshly made folder. The constructor
 * does the whole copy and clears up when it fails; after a success the destructor removes file and
 * folder. The folder must be initialised first, as the file's path is built from it.
 */
#include "tools/folio-zip/InputCopy.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/Console.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Random.h"
#include "platform/Streams.h"

namespace folio::zip {

namespace {

// A folder nobody else can have made: a random name, created by this call (an existing one fails).
String MakePrivateFolder() {
    // TMPDIR as POSIX systems name it, TEMP and TMP as Windows does.
    std::string parent = "/tmp";
    for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            parent = value;
            break;
        }
    }
    unsigned char bytes[8];
    OsRandomBytes(bytes, sizeof bytes);
    char name[sizeof bytes * 2 + 1];
    for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(name + 2 * i, 3, "%02x", bytes[i]);
    String folder = S(parent + "/folio-zip-stdin-" + name);
    if (!CreateDirWithMode(folder, 0700))
        throw Exception(u"Cannot make a folder for standard input's copy in " + S(parent));
    return folder;
}

}  // namespace

TInputCopy::TInputCopy() : folder_(MakePrivateFolder()), file_(folder_ + u"/archive.zip") {
    try {
        TFileStream out(file_, fmCreate);
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), stdin);
            // Checked before the short count below, so that a read cut short by Ctrl-C is not
            // taken for the end of input.
            if (Interrupted()) throw Exception(u"interrupted while reading standard input");
            if (n > 0) out.WriteBuffer(buffer.data(), static_cast<std::int64_t>(n));
            if (n < buffer.size()) break;
        }
        if (std::ferror(stdin)) throw Exception(u"Cannot read standard input");
    } catch (...) {
        // The destructor does not run for a constructor that throws. The stream is already closed
        // here, as it lived inside the try block.
        Remove();
        throw;
    }
}

TInputCopy::~TInputCopy() { Remove(); }

void TInputCopy::Remove() {
    RemoveFile(file_);
    RemoveDir(folder_);
}

}  // namespace folio::zip
