// Who a book is. A book's data on the reader's machine (its working folder, the website data of
// its pages inside it, its single-instance name) belongs to the book's author and its getguid
// together: a signed book is known by its signer's public key, so every edition an author signs
// keeps the reader's data, and a book that copies another's getguid without its key gets a folder
// of its own. An unsigned book (one made before books were signed) is known by its whole content,
// so it reaches no other book's folder. A book whose signature is there but does not verify, or
// whose archive holds names that differ only in letter case, is refused as damaged.
#pragma once

#include "archive/ZipArchiver.h"
#include "crypto/ArchiveSignature.h"
#include "platform/Exceptions.h"
#include "platform/Strings.h"

namespace folio {

// A book that must not be opened: its message says why, for the reader.
class EBookDamaged : public Exception {
    using Exception::Exception;
};

struct TBookIdentity {
    bool signedBook = false;
    TPublicKey signer{};    // signed books
    TSha256 contentHash{};  // unsigned books: SHA-256 of the whole book file
};

// Reads the whole book file once. Raises EBookDamaged for a signature that does not verify, and
// the stream errors of a file that cannot be read.
TBookIdentity IdentifyBook(const String& bookPath);

// The working folder's name for a book of this identity whose getguid is guid: the getguid, "-"
// and 32 hex digits that stand for the identity and the getguid together. guid must already be a
// plain folder name; the result is one too.
String BookFolderName(const TBookIdentity& identity, const String& guid);

// Raises EBookDamaged when two entries of the open archive have names that differ only in letter
// case (ASCII letters, as the archive's name lookup folds them): which one a reader gets would
// depend on the program that reads the book.
void RefuseCaseTwins(TZipArchiver& archiver);

}  // namespace folio
