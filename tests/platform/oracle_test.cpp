// Decoders checked against an independent implementation: Python's codecs decode the same bytes
// and the results must agree. Python replaces invalid UTF-8 by maximal subparts, as we do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "CaseName.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "tests/support/TestSupport.h"

namespace folio {
namespace {

using folio::testing::TempDir;

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(kDigits[static_cast<unsigned char>(c) & 0xF]);
    }
    return out;
}

std::string Utf16Hex(const String& text) {
    std::string bytes;
    for (const char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return Hex(bytes);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs a Python program over one input per line (hex) and returns its output lines.
std::vector<std::string> RunPython(const TempDir& dir, const std::string& program,
                                   const std::vector<std::string>& inputs) {
    std::string text;
    for (const auto& input : inputs) text += Hex(input) + "\n";
    dir.WriteFile("in.txt", text);
    dir.WriteFile("oracle.py", program);
    const std::string command =
        "python3 '" + dir.File("oracle.py") + "' < '" + dir.File("in.txt") + "' > '" + dir.File("out.txt") + "'";
    if (std::system(command.c_str()) != 0) return {};
    return Lines(dir.ReadFile("out.txt"));
}

// Random byte strings rich in lead bytes, continuation bytes and the edges of the valid ranges.
std::vector<std::string> Utf8Samples() {
    static const unsigned char kInteresting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                                 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF,
                                                 0xF0, 0xF1, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
    std::mt19937 random(20261220);
    std::vector<std::string> samples;
    for (int n = 0; n < 3000; ++n) {
        std::string s;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            const auto pick = random() % 3;
            s.push_back(static_cast<char>(pick == 0 ? random() % 256 : kInteresting[random() % sizeof kInteresting]));
        }
        samples.push_back(s);
    }
    return samples;
}

TEST(Utf8Oracle, DecodingAgreesWithPythonOnRandomBytes) {
    TempDir dir;
    const auto samples = Utf8Samples();
    const auto expected = RunPython(dir,
                                    "import sys\n"
                                    "for line in sys.stdin:\n"
                                    "    b = bytes.fromhex(line.strip())\n"
                                    "    print(b.decode('utf-8', 'replace').encode('utf-16-le').hex())\n",
                                    samples);
    ASSERT_EQ(expected.size(), samples.size()) << "python3 did not run";
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(Utf16Hex(Utf8ToString(samples[i])), expected[i]) << "bytes " << Hex(samples[i]);
        // Valid exactly when decoding replaced nothing and encoding gives the bytes back.
        EXPECT_EQ(IsValidUtf8(samples[i]), StringToUtf8(Utf8ToString(samples[i])) == samples[i])
            << "bytes " << Hex(samples[i]);
        // Host names of any bytes survive the trip through String (a "\\" comes back as "/").
        std::string host = samples[i];
        for (char& c : host)
            if (c == '\\') c = '/';
        EXPECT_EQ(ToHostPath(FromHostPath(samples[i])), host) << "bytes " << Hex(samples[i]);
    }
}

struct PageCase {
    const char* name;
    int codePage;
    const char* pythonCodec;
    std::string text = "";  // UTF-8 text in the language of the page
};

class SingleBytePageOracle : public ::testing::TestWithParam<PageCase> {};

// Every byte of a fully assigned OEM page decodes as Python's table says, and encodes back.
TEST_P(SingleBytePageOracle, EveryByteAgreesWithPython) {
    TempDir dir;
    std::vector<std::string> bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(std::string(1, static_cast<char>(b)));
    const auto expected = RunPython(dir,
                                    std::string("import sys\n"
                                                "for line in sys.stdin:\n"
                                                "    b = bytes.fromhex(line.strip())\n"
                                                "    print(b.decode('") +
                                        GetParam().pythonCodec + "').encode('utf-16-le').hex())\n",
                                    bytes);
    ASSERT_EQ(expected.size(), 256u) << "python3 did not run";
    for (int b = 0; b < 256; ++b) {
        const String decoded = CodePageToString(bytes[b], GetParam().codePage);
        EXPECT_EQ(Utf16Hex(decoded), expected[b]) << "byte " << b;
        EXPECT_EQ(StringToCodePage(decoded, GetParam().codePage), bytes[b]) << "byte " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, SingleBytePageOracle,
                         ::testing::Values(PageCase{"Oem437", 437, "cp437"}, PageCase{"Oem737", 737, "cp737"},
                                           PageCase{"Oem850", 850, "cp850"}, PageCase{"Oem866", 866, "cp866"}),
                         [](const ::testing::TestParamInfo<PageCase>& testInfo) { return testInfo.param.name; });

class DoubleBytePageOracle : public ::testing::TestWithParam<PageCase> {};

// Text encoded by Python in an East Asian page decodes to the same text here.
TEST_P(DoubleBytePageOracle, TextEncodedByPythonDecodesBack) {
    TempDir dir;
    // The text in the page's own language, and a file name around it.
    const std::vector<std::string> texts = {GetParam().text, GetParam().text + "/index.html"};
    // Python writes each text in the page (texts it cannot write are left out) as "utf8hex pagehex".
    const auto pairs = RunPython(dir,
                                 std::string("import sys\n"
                                             "for line in sys.stdin:\n"
                                             "    t = bytes.fromhex(line.strip()).decode('utf-8')\n"
                                             "    try:\n"
                                             "        print(t.encode('utf-8').hex(), t.encode('") +
                                     GetParam().pythonCodec +
                                     "').hex())\n"
                                     "    except UnicodeEncodeError:\n"
                                     "        print(t.encode('utf-8').hex(), '-')\n",
                                 texts);
    ASSERT_EQ(pairs.size(), texts.size()) << "python3 did not run";
    int checked = 0;
    for (const auto& pair : pairs) {
        const auto space = pair.find(' ');
        const std::string pageHex = pair.substr(space + 1);
        if (pageHex == "-") continue;
        std::string pageBytes;
        for (std::size_t i = 0; i + 1 < pageHex.size(); i += 2)
            pageBytes.push_back(static_cast<char>(std::stoi(pageHex.substr(i, 2), nullptr, 16)));
        const String decoded = CodePageToString(pageBytes, GetParam().codePage);
        EXPECT_EQ(Hex(StringToUtf8(decoded)), pair.substr(0, space));
        EXPECT_EQ(StringToCodePage(decoded, GetParam().codePage), pageBytes);
        ++checked;
    }
    EXPECT_EQ(checked, 2);  // Python could write both
}

INSTANTIATE_TEST_SUITE_P(Pages, DoubleBytePageOracle,
                         ::testing::Values(
                             // "中文文件夹第一章", "日本語のファイル", "한국어 파일", "臺灣書籍"
                             PageCase{"Gbk", 936, "gbk",
                                      "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB9\xE7\xAC\xAC"
                                      "\xE4\xB8\x80\xE7\xAB\xA0"},
                             PageCase{"ShiftJis", 932, "cp932",
                                      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x95\xE3\x82\xA1"
                                      "\xE3\x82\xA4\xE3\x83\xAB"},
                             PageCase{"UnifiedHangul", 949, "cp949",
                                      "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xED\x8C\x8C\xEC\x9D\xBC"},
                             PageCase{"Big5", 950, "cp950", "\xE8\x87\xBA\xE7\x81\xA3\xE6\x9B\xB8\xE7\xB1\x8D"}),
                         [](const ::testing::TestParamInfo<PageCase>& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace folio
