// Archives other writers made (Info-ZIP zip, Python's zipfile) that the archive tests read, each
// made on first use, once per run (tests/support/SharedFixtures.h). On Windows they are the
// host's: the Linux build's tests make them before the Windows tests run.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "tests/support/SharedFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::archive_test {

class ToolArchives {
public:
    // The small tree the archives hold: config.ini, index.html, html/ and html/001/ with two pages.
    static constexpr const char* kTreeNames = "config.ini index.html html";

    ToolArchives() {
        using testing::Quote;
        using testing::RunOrThrow;
        const std::string tree = store_.File("tree");
        const std::string cd = "cd " + Quote(tree) + " && ";
        recipes_ = {
            {"plain.zip", [=, this] { RunOrThrow(cd + "zip -q -r " + Quote(Out("plain.zip")) + " " + kTreeNames); }},
            {"comment.zip",
             [=, this] {
                 RunOrThrow(cd + "zip -q " + Quote(Out("comment.zip")) + " config.ini && printf " +
                            Quote("A comment, kept as bytes") + " | zip -q -z " + Quote(Out("comment.zip")));
             }},
            // Written to a pipe, zip cannot seek back: sizes and CRC go to data descriptors.
            {"streamed.zip",
             [=, this] {
                 RunOrThrow("head -c 5000 /dev/zero | tr '\\0' d | zip -q - - | cat > " + Quote(Out("streamed.zip")));
             }},
            // Zip64 records for every entry, an entry comment, a UTF-8 name and a folder; zipfile
            // reads the three entries back.
            {"zip64.zip",
             [=, this] {
                 Python(
                     "zipfile.ZIP64_LIMIT=0\n"
                     "zipfile.ZIP_FILECOUNT_LIMIT=0\n"
                     "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
                     "  z.writestr('a.txt','hello'*100)\n"
                     "  i=zipfile.ZipInfo('\\u00fcber/\\u4e2d\\u6587.txt'); i.comment=b'entry comment'\n"
                     "  z.writestr(i,'world',compress_type=zipfile.ZIP_DEFLATED)\n"
                     "  d=zipfile.ZipInfo('d/'); d.external_attr=0x10\n"
                     "  z.writestr(d,'',compress_type=zipfile.ZIP_STORED)\n"
                     "sys.exit(0 if len(zipfile.ZipFile(sys.argv[1]).namelist())==3 else 1)\n",
                     "zip64.zip");
             }},
            {"zip64-one.zip",
             [=, this] {
                 Python(
                     "zipfile.ZIP64_LIMIT=0\n"
                     "zipfile.ZIP_FILECOUNT_LIMIT=0\n"
                     "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                     "  z.writestr('a.txt','hello')\n",
                     "zip64-one.zip");
             }},
            // The host's test program, and plain.zip behind it with the offsets made absolute by
            // zip -A.
            {"program.bin",
             [=, this] { testing::WriteText(Out("program.bin"), testing::ReadText(U8(GetExecutablePath()))); }},
            {"adjusted.bin",
             [=, this] {
                 testing::WriteText(Out("adjusted.bin"),
                                    testing::ReadText(File("program.bin")) + testing::ReadText(File("plain.zip")));
                 RunOrThrow("zip -q -A " + Quote(Out("adjusted.bin")));
             }},
            // Info-ZIP's split volumes split.z01, split.z02 and split.zip of split/src.
            {"split",
             [=, this] {
                 std::string noise;
                 for (std::uint32_t i = 0; i < 150000; ++i) noise.push_back(static_cast<char>((i * 7919u) % 251));
                 testing::WriteText(Out("split/src/r1.bin"), noise);
                 testing::WriteText(Out("split/src/r2.bin"), "small");
                 RunOrThrow("cd " + Quote(Out("split/src")) + " && zip -q -0 -s 64k ../split.zip r1.bin r2.bin");
             }},
        };
    }

    // The path of a fixture, made now if it is not there yet; "tree/..." names the sources.
    std::string File(const std::string& name) {
        if (made_.insert(name).second) {
            if (name.rfind("tree", 0) == 0) {
                store_.MakeOnce("tree", [&] { MakeTree(store_.File("tree")); });
            } else {
                File("tree");
                store_.MakeWithHostTools(name, recipes_.at(name));
            }
        }
        return store_.File(name);
    }

    // Made on first use.
    static ToolArchives& Get() {
        static ToolArchives archives;
        return archives;
    }

private:
    static void MakeTree(const std::string& tree) {
        testing::WriteText(tree + "/config.ini", "[config]\r\nname=Book\r\n");
        testing::WriteText(tree + "/index.html", std::string(3000, 'h'));
        testing::WriteText(tree + "/html/001/000.html", "<p>page</p>");
        testing::WriteText(tree + "/html/001/001.html", std::string(20000, 'x'));
    }

    // A file a recipe writes (not made on demand, as File's names are).
    std::string Out(const std::string& name) const { return store_.File(name); }

    void Python(const std::string& body, const std::string& archive) const {
        const std::string script = Out(archive + ".py");
        testing::WriteText(script, "import sys, zipfile\n" + body);
        testing::RunOrThrow("python3 " + testing::Quote(script) + " " + testing::Quote(Out(archive)));
    }

    testing::SharedFixtures store_{"tool-archives"};
    std::map<std::string, std::function<void()>> recipes_;
    std::set<std::string> made_;
};

}  // namespace folio::archive_test
