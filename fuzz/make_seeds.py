#!/usr/bin/env python3
"""Seed corpora of the fuzz targets, made at build time and never committed.

Usage: make_seeds.py OUT_DIR PASSWORD [EXTRA_SEED_DIR...]

Writes OUT_DIR/<target>/ for fuzz_open, fuzz_extract, fuzz_mask and fuzz_settings:
  - archives from independent writers: Python's zipfile (stored, deflated, folders, zip64
    records, comments, UTF-8 names, data descriptors), Info-ZIP zip (PKWARE under PASSWORD) and
    7z (PKWARE and AES-128/256 under PASSWORD), each also as an SFX layout (a program stub in front,
    offsets relative and, through `zip -A`, absolute);
  - damaged forms: cut short, end record gone, directory bytes flipped, lying sizes, an overlap
    bomb (many directory records pointing at one local entry), zip64 compressed sizes near 2^63;
  - every ZIP-like file of the test corpus and of each EXTRA_SEED_DIR (also as settings text);
  - mask/name pairs and settings texts for the two text targets.
Tools that are missing are skipped; the archive seeds from zipfile alone are enough to start.
"""
import hashlib
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

DATE = (2024, 5, 17, 10, 30, 0)
STUB = b"MZ" + b"\x90" * 62 + b"folio stub " * 300 + b"PK\x03\x04 not a header" + b"\x00" * 64


def put(folder, data, name=None):
    os.makedirs(folder, exist_ok=True)
    name = name or hashlib.sha1(data).hexdigest()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def zipfile_archives():
    out = {}

    def make(name, method, entries, **kw):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", method, **kw) as z:
            for n, data in entries:
                info = zipfile.ZipInfo(n, DATE)
                info.compress_type = method
                info.external_attr = 0x10 if n.endswith("/") else 0x20
                z.writestr(info, data)
        out[name] = buf.getvalue()

    book = [("config.ini", b"[config]\r\ngetguid={A1B2}\r\nname=Test\r\nwidth=800\r\nheight=600\r\n"),
            ("index.html", b"<html><body>" + b"page " * 200 + b"</body></html>"),
            ("html/", b""), ("html/001/", b""),
            ("html/001/000.html", b"<p>first</p>" * 50), ("html/001/1.jpg", bytes(range(256)) * 8)]
    make("book-deflated.zip", zipfile.ZIP_DEFLATED, book)
    make("book-stored.zip", zipfile.ZIP_STORED, book)
    make("empty.zip", zipfile.ZIP_STORED, [])
    make("utf8-names.zip", zipfile.ZIP_DEFLATED,
         [("目录/文件.txt", "内容".encode()), ("ÄÖÜ.txt", b"x"), ("a\\b.txt", b"backslash")])
    make("dup-names.zip", zipfile.ZIP_STORED, [("same.txt", b"1"), ("SAME.txt", b"2"), ("same.txt", b"3")])
    make("traversal.zip", zipfile.ZIP_STORED,
         [("../up.txt", b"x"), ("a/../../b.txt", b"x"), ("C:/abs.txt", b"x"), ("//share/x", b"x")])

    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED, allowZip64=True) as z:
        z.comment = b"archive comment " * 4
        with z.open(zipfile.ZipInfo("zip64.bin", DATE), "w", force_zip64=True) as f:
            f.write(b"zip64 data " * 300)
        z.writestr("second.txt", b"after zip64")
    out["zip64-comment.zip"] = buf.getvalue()

    # Written to an unseekable stream, zipfile puts sizes in data descriptors (flag bit 3).
    class Unseekable(io.RawIOBase):
        def __init__(self):
            self.data = bytearray()

        def writable(self):
            return True

        def write(self, b):
            self.data += b
            return len(b)

    sink = Unseekable()
    with zipfile.ZipFile(sink, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("descriptor.txt", b"descriptor " * 100)
        z.writestr("second.txt", b"two")
    out["data-descriptor.zip"] = bytes(sink.data)
    return out


def tool_archives(work, password):
    out = {}
    src = os.path.join(work, "src")
    os.makedirs(os.path.join(src, "html", "001"), exist_ok=True)
    files = {"config.ini": b"[config]\r\ngetguid={C3D4}\r\nname=Book\r\nwidth=640\r\nheight=480\r\n",
             "index.html": b"<html>" + b"index " * 500 + b"</html>",
             "html/001/000.html": b"<p>page</p>" * 300, "html/001/2.bin": os.urandom(3000)}
    for name, data in files.items():
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)

    def run(cmd):
        try:
            subprocess.run(cmd, cwd=src, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return True
        except (OSError, subprocess.CalledProcessError):
            return False

    def take(name, path):
        if os.path.exists(path):
            with open(path, "rb") as f:
                out[name] = f.read()
            os.remove(path)

    target = os.path.join(work, "t.zip")
    if run(["zip", "-q", "-r", "-X", target, "."]):
        take("infozip.zip", target)
    if run(["zip", "-q", "-r", "-X", "-P", password, target, "."]):
        take("infozip-pkware.zip", target)
    for label, args in (("7z-pkware.zip", ["-mem=ZipCrypto"]), ("7z-aes128.zip", ["-mem=AES128"]),
                        ("7z-aes256.zip", ["-mem=AES256"]), ("7z-stored-aes256.zip", ["-mem=AES256", "-mx=0"])):
        if run(["7z", "a", "-tzip", "-bd", "-p" + password] + args + [target, "."]):
            take(label, target)
    # A program with an archive appended, offsets then made absolute by Info-ZIP (the book layout).
    if "infozip-pkware.zip" in out:
        sfx = os.path.join(work, "book.exe")
        with open(sfx, "wb") as f:
            f.write(STUB + out["infozip-pkware.zip"])
        if run(["zip", "-q", "-A", sfx]):
            take("sfx-absolute.exe", sfx)
    return out


def overlap_bomb(count=300):
    """One deflated local entry, `count` directory records pointing at it."""
    data = b"A" * 100000
    co = zipfile.zlib.compressobj(9, zipfile.zlib.DEFLATED, -15)
    comp = co.compress(data) + co.flush()
    crc = zipfile.zlib.crc32(data) & 0xFFFFFFFF
    name = b"bomb.txt"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(comp), len(data), len(name), 0) + name + comp
    central = b""
    for i in range(count):
        n = b"bomb%05d.txt" % i
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(comp), len(data),
                               len(n), 0, 0, 0, 0, 0x20, 0) + n
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), len(local), 0)
    return local + central + end


def huge_sizes():
    """Entries whose zip64 compressed size is near 2^63 (deflated) or 2^63 itself (the PKWARE flag
    set), each with a directory and as local headers alone (the rebuild path)."""
    data = b"huge sizes " * 3000
    co = zipfile.zlib.compressobj(6, zipfile.zlib.DEFLATED, -15)
    comp = co.compress(data) + co.flush()
    crc = zipfile.zlib.crc32(data) & 0xFFFFFFFF
    out = {}
    for label, flags, size in (("near-2to63", 0, 0x7FFFFFFFFFFFFFF0), ("encrypted-2to63", 1, 0x8000000000000000)):
        name = b"huge.txt"
        extra = struct.pack("<HHQQ", 0x0001, 16, len(data), size)
        local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, flags, 8, 0, 0, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                            len(name), len(extra)) + name + extra + comp
        central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, flags, 8, 0, 0, crc, 0xFFFFFFFF,
                              0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0x20, 0) + name + extra
        end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
        out[f"huge-{label}.zip"] = local + central + end
        out[f"huge-{label}-local-only.zip"] = local
    return out


def damaged(archives):
    out = {}
    for name, data in archives.items():
        if len(data) < 40:
            continue
        out["cut-" + name] = data[: len(data) // 2]
        out["noend-" + name] = data[:-22]
        eocd = data.rfind(b"PK\x05\x06")
        cd = struct.unpack_from("<I", data, eocd + 16)[0] if eocd >= 0 else 0
        flipped = bytearray(data)
        for k in range(cd + 10, min(cd + 46, len(data)), 7):
            flipped[k] ^= 0xFF
        out["flipped-" + name] = bytes(flipped)
        out["relative-sfx-" + name + ".exe"] = STUB + data
    out["overlap-bomb.zip"] = overlap_bomb()
    return out


def mask_seed(name, mask):
    units = [len(name)] + [ord(c) for c in name + mask]
    return b"".join(struct.pack("<H", u & 0xFFFF) for u in units)


def main():
    out_dir, password = sys.argv[1], sys.argv[2]
    extra = sys.argv[3:]
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    if os.path.isdir(out_dir):
        shutil.rmtree(out_dir)
    with tempfile.TemporaryDirectory() as work:
        archives = zipfile_archives()
        archives.update(tool_archives(work, password))
        archives.update(damaged(dict(archives)))
        archives.update(huge_sizes())
    for target in ("fuzz_open", "fuzz_extract", "fuzz_extract_files"):
        for name, data in archives.items():
            put(os.path.join(out_dir, target), data, name)
    for folder in [os.path.join(root, "tests", "corpus")] + extra:
        for base, _, names in os.walk(folder):
            for n in names:
                if n.endswith((".md", ".tsv")) or n == "COPYING":
                    continue
                with open(os.path.join(base, n), "rb") as f:
                    data = f.read()
                # The settings reader takes any bytes as text; the mask target's reference
                # matcher is quadratic in memory, so it keeps to its own small seeds.
                for target in ("fuzz_open", "fuzz_extract", "fuzz_extract_files", "fuzz_settings"):
                    put(os.path.join(out_dir, target), data)

    for name, mask in (("config.ini", "*.*"), ("html/001/000.html", "html/*"), ("ab", "ab**"),
                       ("README", "*."), ("index.html", "*.html"), ("a.b/c", "*."), ("x.", "x"),
                       ("aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c"), ("HTML\\001", "html\\0?1")):
        put(os.path.join(out_dir, "fuzz_mask"), mask_seed(name, mask))

    # Operation scripts for the name index: adds with duplicates, a mass add past the
    # five-per-bucket limit, updates, deletes and lookups by value and by name.
    for script in (b"\x00\x00\x00\x02\x01\x03\x00\x00\x02\x01\x03\x05\x00\x02\x01\x03\x07\x00\x02\x01\x03",
                   b"\x01\x01\x78\x01\x02\x05\x00\x01\x02\x02\x03\x00\x06\x00\x02\x01\x02",
                   b"\x00\x01\x7f\x02\x00\x01\x05\x00\x02\x00\x00\x04\x00\x05\x00\x01\x00"):
        put(os.path.join(out_dir, "fuzz_catalogue"), script)

    settings = [b"[config]\r\ngetguid={A1B2}\r\nbgmusic=1\r\nname=Test\r\nPassword=3b0df2\r\ncopyright=1 \r\n"
                b"width=800\r\nheight=600\r\ncache=1\r\n",
                b"\xef\xbb\xbf[CONFIG]\nNAME = \"quoted\" \nPassword=zz\nwidth=\n",
                "\ufeff[config]\r\nname=书\r\nPassword=414\r\n".encode("utf-16-le"),
                "\ufeff[config]\r\nname=x\r\n".encode("utf-16-be"),
                b"getguid = X\rbgmusic=true1\r[config]\r[config]\rname='a'\r"]
    sample = os.path.join(root, "examples", "sample-book", "config.ini")
    if os.path.exists(sample):
        with open(sample, "rb") as f:
            settings.append(f.read())
    for data in settings:
        put(os.path.join(out_dir, "fuzz_settings"), data)


if __name__ == "__main__":
    main()
