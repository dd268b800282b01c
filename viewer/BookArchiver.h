// The archiver as the viewer uses it on its own book: a failure of the book's data (a check that
// failed, data cut short) is kept for the viewer to tell the reader once, in words, instead of
// the archiver's prompt; every other failure (a file that cannot be written, a full disk) gets
// the archiver's own prompt. And the test of the book file's end, which tells a program that
// carries no book from a book whose end is missing.
#pragma once

#include <cstdint>
#include <optional>

#include "archive/ZipArchiver.h"
#include "platform/Strings.h"

namespace folio {

// The first entry of the book that failed, as the book stores its name ("html/ch03.html").
struct TBookDamage {
    String Entry;
    TZAErrorDetail Detail = TZAErrorDetail::None;
};

class TBookArchiver : public TZipArchiver {
public:
    using TZipArchiver::TZipArchiver;
    // The damage seen since the last call (the first failing entry), and forgets it.
    std::optional<TBookDamage> TakeDamage();

protected:
    // A damaged entry is kept and skipped (the batch goes on with the others); anything else is
    // the archiver's default.
    void DoProcessFileFailure(const String& FileName, TZAProcessOperation Operation, std::int32_t NativeError,
                              std::int32_t ErrorCode, const String& ErrorMessage, TZAAction& Action) override;

private:
    std::optional<TBookDamage> damage_;
};

// Whether a failure with this native number and detail is damage of the book's data.
bool IsBookDamage(std::int32_t NativeError, TZAErrorDetail Detail);

enum class TBookFileEnd {
    Whole,       // an end record of a ZIP archive is there
    EndMissing,  // a book's first entry is there, but no end record: the file was cut short
    NoBook,      // neither: the viewer program alone
};
// Looks at the executable file at path: its last 64 KiB + 22 bytes for the end record, and the
// file for the local header of the book's first entry (config.ini). Unreadable counts as NoBook.
TBookFileEnd InspectBookFile(const String& path);

}  // namespace folio
