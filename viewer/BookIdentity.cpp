/*
 * Works out whose book a file is and which working folder that gives it, and turns away archives
 * with ambiguous names. IdentifyBook's result feeds BookFolderName, which hashes it with the
 * getguid. RefuseCaseTwins stands apart from both and needs the archive already open.
 */
#include "viewer/BookIdentity.h"

#include <unordered_map>

#include "platform/Streams.h"
#include "platform/Translations.h"

namespace folio {

namespace {

// Any attribute: every file and folder entry of the catalogue.
constexpr std::int32_t kEveryEntry = 0xFFFF;

// Only A to Z are folded, and "/" becomes "\", so "html/A.htm" and "HTML\a.htm" share one key.
// Other letters stay distinct.
String Folded(const String& name) {
    String folded = name;
    for (char16_t& c : folded) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c == u'/') c = u'\\';
    }
    return folded;
}

}  // namespace

TBookIdentity IdentifyBook(const String& bookPath) {
    TFileStream file(bookPath, fmOpenRead | fmShareDenyNone);
    const TSignatureCheck check = CheckArchiveSignature(file);
    if (check.state == TSignatureState::Broken)
        throw EBookDamaged(
            Tr("This book is damaged: its signature does not match its contents. Download the book again."));
    TBookIdentity identity;
    identity.signedBook = check.state == TSignatureState::Signed;
    identity.signer = check.signer;
    identity.contentHash = check.contentHash;
    return identity;
}

String BookFolderName(const TBookIdentity& identity, const String& guid) {
    // The kinds are kept apart, so no content hash can stand for a key.
    std::string message = identity.signedBook ? "folio book folder 1\nsigned\n" : "folio book folder 1\nunsigned\n";
    const TSha256& who = identity.signedBook ? identity.signer : identity.contentHash;
    message.append(who.begin(), who.end());
    message += '\n';
    // The getguid comes last, after a hash of fixed length, so no two pairs run together into the
    // same message.
    message += StringToUtf8(guid);
    const TSha256 digest = Sha256(message);
    return guid + u"-" + S(HexDigits(digest.data(), 16));
}

void RefuseCaseTwins(TZipArchiver& archiver) {
    std::unordered_map<String, String> seen;
    TZAArchiveItem entry;
    for (bool found = archiver.FindFirst(u"*.*", entry, kEveryEntry); found; found = archiver.FindNext(entry)) {
        const String name = entry.PathName();
        // emplace keeps the earlier entry when the key is taken, so at->second is the first
        // spelling. Exact duplicates are refused too.
        const auto [at, added] = seen.emplace(Folded(name), name);
        if (!added)
            throw EBookDamaged(
                Format(Tr("This book is damaged: it holds two entries named \"%s\" and \"%s\"."), {at->second, name}));
    }
}

}  // namespace folio
