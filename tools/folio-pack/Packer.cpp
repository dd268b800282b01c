/*
 * Builds a book in stages, with the checks on names, source and settings ahead of any writing.
 * PackBook settles the final file name from the viewer's program kind, collects the tree, prepares
 * config.ini and checks links and start cost; only then does TTempBook create a file. The viewer,
 * the ZIP entries and an optional signature go into that one file in this order, because the ZIP
 * offsets and the signature both depend on the bytes in front of them. Refusals are exceptions, so
 * the report reaches the caller only after the final rename has succeeded.
 */
#include "tools/folio-pack/Packer.h"

#include <array>
#include <memory>
#include <set>

#include "FolioConfig.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/ProgramImage.h"
#include "platform/Random.h"
#include "platform/Streams.h"
#include "tools/folio-pack/BookTree.h"
#include "tools/folio-pack/Interrupts.h"
#include "tools/folio-pack/LeanViewer.h"
#include "tools/folio-pack/LinkCheck.h"
#include "tools/folio-pack/ZipWriter.h"
#include "viewer/StartBound.h"

namespace folio::pack {

namespace {

constexpr std::uint32_t kProgramMode = 0755;

String Quoted(const String& text) { return u"\"" + text + u"\""; }

// The temporary file a book is written to, beside the book so that the final rename stays on one
// file system. It is deleted on every way out unless it was moved into place.
class TTempBook {
public:
    // Only the name is chosen here; the disk is not touched until Create. Six random bytes become
    // twelve hex digits, so two packers writing the same book at once do not share a file:
    // /b/guide becomes /b/.guide.tmp- followed by the digits.
    explicit TTempBook(const String& bookPath) {
        std::array<std::uint8_t, 6> random{};
        OsRandomBytes(random.data(), random.size());
        String suffix;
        for (const auto b : random) suffix += IntToHex(b, 2);
        path_ = ExtractFilePath(bookPath) + u"." + ExtractFileName(bookPath) + u".tmp-" + suffix;
    }
    // Until Create succeeds there is no file of this object to delete, and after Commit the file
    // lives under the book's name; each flag rules out one of these cases.
    ~TTempBook() {
        if (created_ && !committed_) RemoveFile(path_);
    }
    // A copy would carry the same path and flags, and its destructor could delete the file while
    // the first object is still using it.
    TTempBook(const TTempBook&) = delete;
    TTempBook& operator=(const TTempBook&) = delete;

    // The OS reason for a failure names the book, not the temporary file the author never sees.
    std::unique_ptr<TFileStream> Create(const String& bookPath) {
        try {
            auto stream = std::make_unique<TFileStream>(path_, fmCreate);
            // Set only once the open has succeeded, so that a failed Create does not lead the
            // destructor to delete a file this object did not make.
            created_ = true;
            return stream;
        } catch (const EFCreateError& e) {
            throw EBookError(StringReplaceAll(e.Message(), u"Cannot create file " + Quoted(path_),
                                              u"Cannot write the book " + Quoted(bookPath)));
        }
    }
    // A book for Windows needs no mode bits: it runs by its .exe name.
    void Commit(const String& bookPath, TProgramKind kind) {
        // The mode is set before the rename, so an ELF book does not appear at its final path
        // without its execute bits. A failure here or in the rename leaves committed_ false, and
        // the destructor then removes the temporary file.
        if (kind == TProgramKind::Elf) {
            if (const int error = FileSetMode(path_, kProgramMode); error != 0)
                throw EBookError(u"Cannot make " + Quoted(bookPath) + u" executable. " + SysErrorMessage(error));
        }
        if (const int error = RenameReplacing(path_, bookPath); error != 0)
            throw EBookError(u"Cannot write " + Quoted(bookPath) + u". " + SysErrorMessage(error));
        committed_ = true;
    }

private:
    String path_;
    bool created_ = false;
    bool committed_ = false;
};

// Holds the whole file in memory, which is why it serves only config.ini and the pages searched
// for links; WriteEntries streams its files instead.
std::vector<std::uint8_t> ReadWholeFile(const String& path) {
    TMemoryStream stream;
    stream.LoadFromFile(path);
    return stream.Bytes();
}

// Decides which files are searched for links, in any letter case. ReaderView.cpp has a narrower
// test of the same name, where .htm files do not count as pages.
bool IsPage(const String& name) {
    const String ext = LowerCase(ExtractFileExt(name));
    return ext == u".html" || ext == u".htm";
}

// The checker first gets every entry name, folders included, then the text of every page, and is
// questioned only after that, so an answer can take account of pages that come later in the tree.
// Both result lists follow the tree's order.
void CheckLinks(const TBookTree& tree, std::vector<String>& warnings, std::vector<String>& outsideLinks) {
    std::set<std::string> names;
    for (const auto& entry : tree.entries) names.insert(StringToUtf8(entry.name));
    TLinkChecker checker(names);
    for (const auto& entry : tree.entries) {
        if (entry.folder || !IsPage(entry.name)) continue;
        const auto bytes = ReadWholeFile(entry.path);
        checker.AddPage(StringToUtf8(entry.name), std::string(bytes.begin(), bytes.end()));
    }
    for (const auto& entry : tree.entries) {
        if (entry.folder || !IsPage(entry.name)) continue;
        for (const auto& problem : checker.ProblemsOf(StringToUtf8(entry.name))) {
            // With a target the line reads like p.html:7: link "x" (y) and then the reason;
            // without one the brackets are left out.
            String text = entry.name + u":" + IntToStr(problem.line) + u": link " + Quoted(S(problem.link));
            if (!problem.target.empty()) text += u" (" + S(problem.target) + u")";
            warnings.push_back(text + u" " + S(problem.reason));
        }
        for (const auto& link : checker.OutsideLinksOf(StringToUtf8(entry.name)))
            outsideLinks.push_back(entry.name + u":" + IntToStr(link.line) + u": link " + Quoted(S(link.link)) + u" " +
                                   S(link.effect));
    }
}

// Before anything is read or written: the book's folder must be there, and the book must not be
// a folder.
void CheckBookPath(const String& bookPath) {
    if (DirectoryExists(bookPath)) throw EBookError(u"The book path " + Quoted(bookPath) + u" is a folder");
    const String folder = ExtractFileDir(bookPath);
    // A bare file name has no folder part and lands in the current directory, so there is nothing
    // to look up.
    if (!folder.empty() && !DirectoryExists(folder))
        throw EBookError(u"Cannot write the book " + Quoted(bookPath) + u": the folder " + Quoted(folder) +
                         u" does not exist");
}

// The rename at the end would put the book in place of the file at its path. Refuse when that
// file (or the file a link there leads to) is one the book is made from.
void RefuseOutputOverInput(const TPackOptions& options, const TBookTree& tree) {
    auto refuse = [&](const String& input, const String& what) {
        if (SameFile(options.bookPath, input))
            throw EBookError(u"The book " + Quoted(options.bookPath) + u" would overwrite " + what +
                             u"; write the book somewhere else");
    };
    refuse(options.viewerPath, u"the viewer program " + Quoted(options.viewerPath));
    if (!options.accessPasswordFile.empty())
        refuse(options.accessPasswordFile, u"the access password file " + Quoted(options.accessPasswordFile));
    // Folder entries need no test, since CheckBookPath has already refused a book path that is a
    // folder.
    for (const auto& entry : tree.entries)
        if (!entry.folder) refuse(entry.path, Quoted(entry.path) + u", which goes into the book");
}

// What kind of program the viewer at viewerPath is; Unknown when it cannot be read (OpenViewer
// then says why).
TProgramKind ViewerKind(const String& viewerPath) {
    if (viewerPath.empty() || !FileExists(viewerPath)) return TProgramKind::Unknown;
    try {
        TFileStream viewer(viewerPath, fmOpenRead | fmShareDenyNone);
        return ProgramKindOf(viewer);
    } catch (const Exception&) {
        return TProgramKind::Unknown;
    }
}

// A Windows viewer makes a Windows book, whose name must end in ".exe" for Windows to run it.
String BookPathFor(const String& bookPath, TProgramKind kind) {
    // For a Windows viewer "guide" becomes "guide.exe" and "guide.v2" becomes "guide.v2.exe",
    // while "guide.EXE" stays as it is. The suffix is added, not swapped for the old extension.
    if (kind != TProgramKind::Pe || UpperCase(ExtractFileExt(bookPath)) == u".EXE") return bookPath;
    return bookPath + u".exe";
}

// A Windows viewer must be a desktop program for the machines books are read on.
void CheckWindowsViewer(TStream& viewer, const String& viewerPath, std::vector<String>& warnings) {
    TPeImage image;
    ReadPeImage(viewer, image);
    if (image.machine != kPeMachineAmd64 && image.machine != kPeMachineArm64)
        throw EBookError(u"The Windows viewer program " + Quoted(viewerPath) + u" is not made for x64 or arm64");
    if (image.subsystem != kPeSubsystemWindowsGui)
        throw EBookError(u"The Windows viewer program " + Quoted(viewerPath) + u" is not a desktop (GUI) program");
    // A signed viewer is no reason to stop, so this is a warning and the book is still written.
    if (image.certificateSize != 0)
        warnings.push_back(u"the viewer program " + Quoted(viewerPath) +
                           u" is signed; its signature does not cover the book: sign the book after packing");
}

// Runs after the source folder has passed its checks, so a problem there is reported before one
// with the viewer. The order of the tests gives a missing option, a missing file and a wrong kind
// of file their own messages.
std::unique_ptr<TFileStream> OpenViewer(const String& viewerPath, std::vector<String>& warnings) {
    if (viewerPath.empty())
        throw EBookError(u"No viewer program: give --viewer PATH (this folio-pack was built without the viewer)");
    if (!FileExists(viewerPath)) throw EBookError(u"The viewer program " + Quoted(viewerPath) + u" does not exist");
    auto viewer = std::make_unique<TFileStream>(viewerPath, fmOpenRead | fmShareDenyWrite);
    const TProgramKind kind = ProgramKindOf(*viewer);
    if (kind == TProgramKind::Unknown)
        throw EBookError(u"The viewer program " + Quoted(viewerPath) +
                         u" is not an executable (no ELF header, no Windows program image)");
    if (kind == TProgramKind::Pe) CheckWindowsViewer(*viewer, viewerPath, warnings);
    // The probes above read from this same stream; the caller gets it back standing at the first
    // byte.
    viewer->SetPosition(0);
    return viewer;
}

// Keeps the tree's order in the archive. The source's config.ini is not copied: the bytes
// PrepareConfig returned go in under its name, with the date of the original entry. The counts in
// the report go up only after an entry has been written completely.
void WriteEntries(const TBookTree& tree, const TPackedConfig& config, TStream& out, std::uint16_t commentLength,
                  TPackReport& report) {
    TZipWriter zip(out, AnsiString(config::kArchivePassword));
    for (const auto& entry : tree.entries) {
        if (entry.folder) {
            zip.AddFolder(entry.name + u"/", entry.dosDateTime);
            ++report.folders;
            continue;
        }
        if (entry.name == u"config.ini") {
            TMemoryStream copy;
            copy.WriteBuffer(config.bytes.data(), static_cast<std::int64_t>(config.bytes.size()));
            // AddFile packs from the current position to the end, so without this step config.ini
            // would be stored empty.
            copy.SetPosition(0);
            zip.AddFile(entry.name, copy, entry.dosDateTime);
        } else {
            TFileStream file(entry.path, fmOpenRead | fmShareDenyWrite);
            TInterruptibleStream source(file);
            zip.AddFile(entry.name, source, entry.dosDateTime);
        }
        ++report.files;
    }
    zip.Finish(commentLength);
}

// Appends the archive comment that signs everything written so far.
void Sign(TFileStream& book, const TSigningKey& key) {
    // The end record written by Finish already states this comment's length, so the signature
    // covers that field too and the comment must have exactly that size. The position is set
    // explicitly because computing the signature reads the book.
    const std::string comment = key.SignatureComment(book);
    book.SetPosition(book.Size());
    book.WriteBuffer(comment.data(), static_cast<std::int64_t>(comment.size()));
}

// The viewer refuses, at every start, a book that unpacks more than kStartUnpackBound before its
// first page; such a book is not written.
void RefuseUnopenableStart(const TStartCost& start) {
    // A start of exactly kStartUnpackBound bytes still passes.
    if (start.bytes <= kStartUnpackBound) return;
    String largest;
    for (const auto& [name, bytes] : start.largest)
        largest += (largest.empty() ? u"" : u", ") + name + u" (" + IntToStr(StartMegabytes(bytes)) + u" MB)";
    throw EBookError(u"no reader could open this book: before its first page it unpacks " +
                     IntToStr(StartMegabytes(start.bytes)) +
                     u" MB (every file that is not a page, and the start "
                     u"page), and the viewer refuses a book that unpacks more than " +
                     IntToStr(StartMegabytes(kStartUnpackBound)) + u" MB at start; the largest: " + largest);
}

}  // namespace

TPackReport PackBook(const TPackOptions& given) {
    const TProgramKind kind = ViewerKind(given.viewerPath);
    TPackOptions options = given;
    // This must come first: the folder check, the path excluded from the tree and the test against
    // the inputs all have to see the name that will really be written, with any added ".exe".
    options.bookPath = BookPathFor(given.bookPath, kind);
    CheckBookPath(options.bookPath);
    TTreeOptions treeOptions;
    treeOptions.excludePath = options.bookPath;
    treeOptions.followLinks = options.followLinks;
    TBookTree tree = CollectBookTree(options.sourceDir, treeOptions);
    RefuseOutputOverInput(options, tree);

    bool hasMusicFile = false;
    // Only a file of exactly this name at the top of the tree counts, not a folder or a copy
    // further down.
    for (const auto& entry : tree.entries) hasMusicFile |= !entry.folder && entry.name == u"bgmusic.mp3";
    // The first entry is read as the settings file, so this relies on CollectBookTree returning a
    // list that is not empty and starts with config.ini.
    const TPackedConfig config = PrepareConfig(ReadWholeFile(tree.entries.front().path), options.changes, hasMusicFile);

    TPackReport report;
    report.bookPath = options.bookPath;
    report.bookFolder = config.bookFolder;
    report.skipped = tree.skipped;
    report.warnings = tree.warnings;
    CheckLinks(tree, report.warnings, report.outsideLinks);
    report.readers = DescribeReaderView(tree.entries, config.cache);
    // The first start is the one to test, since every file counted for a later start is counted
    // for the first as well.
    RefuseUnopenableStart(report.readers.firstStart);
    report.warnings.insert(report.warnings.end(), report.readers.staysAfterClose.begin(),
                           report.readers.staysAfterClose.end());

    auto viewer = OpenViewer(options.viewerPath, report.warnings);
    // Declared outside the block below, so the stream is closed before Commit renames the file,
    // and also before the destructor deletes it when something throws.
    TTempBook temp(options.bookPath);
    {
        auto file = temp.Create(options.bookPath);
        TInterruptibleStream out(*file);
        TInterruptibleStream viewerSource(*viewer);
        report.viewerLeftOut = WriteLeanViewer(viewerSource, out);
        // TZipWriter takes its offsets from the same stream, so they count from the start of the
        // book; with a viewer of 1000 bytes the first entry is recorded at 1000.
        report.viewerSize = out.Position();
        // Finish needs the length before the signature exists, because the signature also covers
        // the end record that holds it.
        const auto commentLength = static_cast<std::uint16_t>(options.signingKey ? kSignatureCommentSize : 0);
        WriteEntries(tree, config, out, commentLength, report);
        // Sign works on the file itself and not through the interruptible wrapper, so a signal is
        // looked for just before and just after it.
        ThrowIfInterrupted();
        if (options.signingKey) Sign(*file, *options.signingKey);
        report.signedBook = options.signingKey.has_value();
        report.bookSize = file->Size();
        ThrowIfInterrupted();
        file->Flush();
    }
    // The last point at which a signal can stop the packing; from here on the older book, if there
    // is one, gets replaced.
    ThrowIfInterrupted();
    temp.Commit(options.bookPath, kind);
    return report;
}

}  // namespace folio::pack
