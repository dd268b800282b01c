// Signatures of archive files: a file signed with a key reads back as signed by that key; any
// changed byte before the comment, a changed signature or key, or a malformed comment reads as a
// broken signature; a file without the comment reads as unsigned, known by the hash of its bytes.
#include <gtest/gtest.h>

#include <string>

#include "crypto/ArchiveSignature.h"
#include "platform/Streams.h"

namespace folio {
namespace {

// A stand-in for a book: program bytes, then an empty archive's end record that announces the
// signature comment, as folio-pack writes it before signing.
std::string UnsignedBody() {
    std::string body =
        "\x7F"
        "ELF program image bytes ";
    body += std::string("PK\x05\x06", 4) + std::string(16, '\0');
    body += static_cast<char>(kSignatureCommentSize & 0xFF);
    body += static_cast<char>(kSignatureCommentSize >> 8);
    return body;
}

TMemoryStream StreamOf(const std::string& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream.SetPosition(0);
    return stream;
}

TSigningKey KeyOf(std::uint8_t fill) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(fill);
    return TSigningKey::FromSeed(seed.data(), seed.size());
}

std::string Signed(const std::string& body, const TSigningKey& key) {
    TMemoryStream stream = StreamOf(body);
    return body + key.SignatureComment(stream);
}

TSignatureCheck Check(const std::string& bytes) {
    TMemoryStream stream = StreamOf(bytes);
    return CheckArchiveSignature(stream);
}

TEST(ArchiveSignature, ASignedFileReadsAsSignedByItsKey) {
    const TSigningKey key = KeyOf(1);
    const std::string book = Signed(UnsignedBody(), key);
    EXPECT_EQ(book.size(), UnsignedBody().size() + kSignatureCommentSize);
    const TSignatureCheck check = Check(book);
    EXPECT_EQ(check.state, TSignatureState::Signed);
    EXPECT_EQ(check.signer, key.PublicKey());
    EXPECT_NE(KeyOf(2).PublicKey(), key.PublicKey());
}

TEST(ArchiveSignature, TheSameSeedGivesTheSameKey) {
    EXPECT_EQ(KeyOf(7).PublicKey(), KeyOf(7).PublicKey());
    EXPECT_EQ(KeyOf(7).Seed(), KeyOf(7).Seed());
    EXPECT_NE(TSigningKey::Generate().PublicKey(), TSigningKey::Generate().PublicKey());
    EXPECT_THROW(TSigningKey::FromSeed(KeyOf(1).Seed().data(), 31), ESignatureError);
}

TEST(ArchiveSignature, AFileWithoutTheCommentIsUnsignedAndKnownByItsBytes) {
    const std::string plain = "PK\x03\x04 an ordinary archive " + std::string("PK\x05\x06", 4) + std::string(18, '\0');
    const TSignatureCheck check = Check(plain);
    EXPECT_EQ(check.state, TSignatureState::Unsigned);
    EXPECT_EQ(check.contentHash, Sha256(plain));
    EXPECT_NE(Check(plain + "x").contentHash, check.contentHash);
    EXPECT_EQ(Check("").state, TSignatureState::Unsigned);
}

// One change to a signed file, and where it is made.
struct Tamper {
    const char* name;
    std::int64_t fromEnd;  // offset of the changed byte, counted from the end of the file
    char replacement;
};

class BrokenSignature : public ::testing::TestWithParam<Tamper> {};

TEST_P(BrokenSignature, AnyChangeBeforeOrInTheSignatureBreaksIt) {
    std::string book = Signed(UnsignedBody(), KeyOf(3));
    const Tamper& tamper = GetParam();
    const auto at = static_cast<std::size_t>(static_cast<std::int64_t>(book.size()) - tamper.fromEnd);
    ASSERT_NE(book[at], tamper.replacement);
    book[at] = tamper.replacement;
    EXPECT_EQ(Check(book).state, TSignatureState::Broken);
}

constexpr auto kComment = static_cast<std::int64_t>(kSignatureCommentSize);
constexpr auto kMarker = static_cast<std::int64_t>(kSignatureMarkerSize);

INSTANTIATE_TEST_SUITE_P(
    Tampering, BrokenSignature,
    ::testing::Values(Tamper{"ProgramImage", kComment + 22 + 5, 'x'}, Tamper{"EndRecordSignature", kComment + 22, 'Q'},
                      Tamper{"CommentLength", kComment + 1, '\x01'},
                      Tamper{"PublicKeyDigit", kComment - kMarker - 3, 'z'}, Tamper{"SignatureDigit", 1, 'g'},
                      Tamper{"SignatureInUpperCase", 1, 'F'}, Tamper{"BlankBetweenKeyAndSignature", 129, '-'}),
    [](const ::testing::TestParamInfo<Tamper>& testInfo) { return std::string(testInfo.param.name); });

TEST(ArchiveSignature, ASignatureOfAnotherKeyOrAnotherFileDoesNotVerify) {
    const std::string body = UnsignedBody();
    const std::string signedByOne = Signed(body, KeyOf(1));
    const std::string signedByTwo = Signed(body, KeyOf(2));
    // The key of one with the signature of two.
    const std::string swapped =
        signedByOne.substr(0, signedByOne.size() - 128) + signedByTwo.substr(signedByTwo.size() - 128);
    EXPECT_EQ(Check(swapped).state, TSignatureState::Broken);
    // A copied comment on another file.
    std::string other = body;
    other[3] = 'Z';
    EXPECT_EQ(Check(other + signedByOne.substr(body.size())).state, TSignatureState::Broken);
    // A signature cut short.
    EXPECT_EQ(Check(signedByOne.substr(0, signedByOne.size() - 1)).state, TSignatureState::Unsigned);
}

}  // namespace
}  // namespace folio
