#include "tools/folio-pack/SigningKey.h"

#include <array>
#include <string>

#include "crypto/Wipe.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Random.h"
#include "platform/Streams.h"

namespace folio::pack {

namespace {

constexpr char kSeedLabel[] = "ed25519-seed ";
constexpr char kKeyFileHead[] =
    "# Folio book signing key. Keep this file private, and keep a copy of it: readers' viewers give\n"
    "# the books signed with it (and every later edition) the same working folder; a book signed\n"
    "# with another key is another book to them.\n";

String Quoted(const String& text) { return u"\"" + text + u"\""; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The seed line of a key file's text; false when there is none that holds 64 hex digits.
bool ParseSeed(const std::string& text, std::array<std::uint8_t, 32>& seed) {
    const std::size_t at = text.find(kSeedLabel);
    if (at == std::string::npos || (at > 0 && text[at - 1] != '\n')) return false;
    const std::size_t digits = at + sizeof(kSeedLabel) - 1;
    if (text.size() < digits + 64) return false;
    for (std::size_t i = 0; i < 32; ++i) {
        const int high = HexValue(text[digits + 2 * i]);
        const int low = HexValue(text[digits + 2 * i + 1]);
        if (high < 0 || low < 0) return false;
        seed[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return text.size() == digits + 64 || text[digits + 64] == '\n' || text[digits + 64] == '\r';
}

// Another user who can read the key can sign books as its author; one who can write it can
// swap it for theirs.
// (Windows has no such bits; std::filesystem shows every file there as open to all.)
void RefuseShared(const String& path) {
    if (OthersMayUse(path))  // a path that cannot be examined: the read that follows names the reason
        throw ESigningKeyError(u"The signing key " + Quoted(path) +
                               u" can be read or changed by other users; make it private (chmod 600)");
}

std::string RandomSuffix() {
    std::array<std::uint8_t, 6> random{};
    OsRandomBytes(random.data(), random.size());
    return HexDigits(random.data(), random.size());
}

void WriteNewKey(const String& path) {
    const String folder = ExcludeTrailingPathDelimiter(ExtractFilePath(path));
    if (!DirectoryExists(folder)) {
        ForceDirectories(ExtractFilePath(folder));
        CreateDirWithMode(folder, 0700);
        if (!DirectoryExists(folder))
            throw ESigningKeyError(u"Cannot create the folder " + Quoted(folder) + u" for the signing key");
    }
    const String temp = path + u".tmp-" + S(RandomSuffix());
    const TSigningKey key = TSigningKey::Generate();
    std::string text = std::string(kKeyFileHead) + kSeedLabel + HexDigits(key.Seed().data(), key.Seed().size()) + "\n";
    try {
        {
            TFileStream file(temp, fmCreate);
            // Private before a byte of the key is in it.
            if (FileSetMode(temp, 0600) != 0) throw ESigningKeyError(u"Cannot make " + Quoted(temp) + u" private");
            file.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
            file.Flush();
        }
        SecureWipe(text);
        // Never over a key that another folio-pack made meanwhile: that one is kept and used.
        if (!RenameFile(temp, path) && !FileExists(path))
            throw ESigningKeyError(u"Cannot write the signing key " + Quoted(path));
    } catch (...) {
        SecureWipe(text);
        RemoveFile(temp);
        throw;
    }
    RemoveFile(temp);
}

}  // namespace

String DefaultSigningKeyPath() {
    const String folder = GetConfigFolder();
    return folder.empty() ? String() : folder + u"/folio/signing-key";
}

TSigningKey LoadSigningKey(const String& path) {
    if (!FileExists(path)) throw ESigningKeyError(u"The signing key " + Quoted(path) + u" does not exist");
    RefuseShared(path);
    TMemoryStream stream;
    stream.LoadFromFile(path);
    std::string text(stream.Bytes().begin(), stream.Bytes().end());
    SecureWipe(stream.Memory(), static_cast<std::size_t>(stream.Size()));
    std::array<std::uint8_t, 32> seed{};
    const bool parsed = ParseSeed(text, seed);
    SecureWipe(text);
    if (!parsed) throw ESigningKeyError(u"The file " + Quoted(path) + u" is not a folio-pack signing key");
    TSigningKey key = TSigningKey::FromSeed(seed.data(), seed.size());
    SecureWipe(seed.data(), seed.size());
    return key;
}

TLoadedKey LoadOrMakeSigningKey(const String& path) {
    bool made = false;
    if (!FileExists(path) && PathKindOf(path) == TPathKind::Missing) {
        WriteNewKey(path);
        made = true;
    }
    return TLoadedKey{LoadSigningKey(path), made};
}

}  // namespace folio::pack
