// The author's signing key on disk. folio-pack signs every book with it, so that readers' viewers
// can tell an author's books (and their later editions) from a book that only copies their
// getguid. The key is made on first use in the author's configuration folder
// ($XDG_CONFIG_HOME/folio, else ~/.config/folio, on Windows %APPDATA%\folio; the folder made
// 0700, the file 0600, where the system has such bits) and lives
// there as a short text file holding its 32-byte seed in hex. Nothing here prints key material.
#pragma once

#include "crypto/ArchiveSignature.h"
#include "platform/Exceptions.h"
#include "platform/Strings.h"

namespace folio::pack {

// The key file cannot be found, read, made or trusted.
class ESigningKeyError : public Exception {
    using Exception::Exception;
};

// folio/signing-key in the user's configuration folder (GetConfigFolder: $XDG_CONFIG_HOME, else
// ~/.config; on Windows %APPDATA%); empty when there is none.
String DefaultSigningKeyPath();

struct TLoadedKey {
    TSigningKey key;
    bool made = false;  // the file did not exist and was made now
};

// The key in path, made there first when the file does not exist (two folio-packs making it at
// once end up with the same one). Raises ESigningKeyError as LoadSigningKey does, or when the
// key cannot be written.
TLoadedKey LoadOrMakeSigningKey(const String& path);

// The key in an existing file. Raises ESigningKeyError naming the file when it is missing, not a
// key file, or readable or writable by anyone but its owner.
TSigningKey LoadSigningKey(const String& path);

}  // namespace folio::pack
