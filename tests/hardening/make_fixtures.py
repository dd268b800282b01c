#!/usr/bin/env python3
"""Hostile archives for the hardening tests and bench/hostile, written byte by byte with struct
(the layouts are what an attacker would write, so no ZIP library is asked to make them).

Subcommands:
  collide OUT N          N stored, empty entries whose names all have the name-index hash 0
                         (h := rotl(h, 2) xor c over the folded UTF-16 units), so they share one
                         bucket whatever the bucket count; names are distinct, UTF-8, flag bit 11
  equal OUT N            N stored, empty entries all named "same.txt"
  bomb OUT N SIZE        one deflated local entry of SIZE bytes of "A" and N directory records
                         pointing at it (an overlap bomb), each declaring the true sizes
  liar OUT N DECLARED SIZE
                         the same, but the directory declares DECLARED uncompressed bytes while
                         the data inflates to SIZE bytes
  big OUT NAME SIZE      one stored entry NAME of SIZE pseudo-random bytes (several read blocks)
  zip64split OUT SIZE    one stored entry of SIZE bytes whose compressed size is in a zip64 field
                         while its uncompressed size stays in the 32-bit field (each field on its own)
  descriptorliar OUT SIZE
                         no central directory; one stored local entry of SIZE bytes, sizes 0 in
                         its header, whose data descriptor declares SIZE compressed bytes and
                         0xFFFFFFFF uncompressed, with no zip64 field behind it (found by fuzz_extract)
  nozip64 OUT SIZE       the same entry in a central directory: uncompressed size 0xFFFFFFFF, no
                         zip64 field, SIZE stored bytes
  bigdeflate OUT NAME SIZE
                         one deflated entry NAME of SIZE bytes of text (Python's zipfile)
  book OUT               a small book by Python's zipfile: config.ini, index.html, html/,
                         html/001/, html/001/000.html, html/001/1.jpg (deflated)
  streamed OUT [zip64]   Python's zipfile writing to a stream it cannot seek: every entry has
                         flag bit 3 and a data descriptor (with zip64: a zip64 field in each local
                         header and 64-bit sizes in the descriptor); a.txt (text), b.bin (300,000
                         noise bytes), empty.txt (0 bytes), folder d/
  zip64local OUT         deflated entries whose local headers have 32-bit sizes all ones and the
                         sizes in a zip64 field (as zipfile's force_zip64 writes them when it
                         cannot seek back); a.txt, b.bin (3000 bytes), empty.txt
  nodir IN OUT           IN up to the start of its central directory (directory and end record gone)
  signatures OUT SIZE    SIZE bytes of local-header signatures and nothing else
  names                  prints the first 5 colliding names, one per line, as UTF-8
"""
import io
import random
import struct
import sys
import zipfile
import zlib

EXCLUDED = set(range(0x41, 0x5B)) | {0, ord("/"), ord("\\"), ord(":"), ord("*"), ord("?"), ord(".")}


def name_hash(units):
    h = 0
    for c in units:
        h = (((h << 2) | (h >> 30)) & 0xFFFFFFFF) ^ c
    return h


def colliding_names(n):
    """Four-unit names c1 c2 c3 c4 with c4 = h3 << 2, so that the hash ends at 0."""
    alphabet = [ord(c) for c in "abcdefghijklmnopqrstuvwxyz0123456789_-+=!#$%&()[]{}~^@,;'"]
    out = []
    for c1 in alphabet:
        for c2 in alphabet:
            for c3 in alphabet:
                h3 = name_hash([c1, c2, c3])
                c4 = (h3 << 2) & 0xFFFFFFFF
                if c4 > 0xFFFF or c4 in EXCLUDED or 0xD800 <= c4 <= 0xDFFF:
                    continue
                units = [c1, c2, c3, c4]
                assert name_hash(units) == 0
                out.append("".join(map(chr, units)))
                if len(out) == n:
                    return out
    raise SystemExit("not enough colliding names")


def local_header(name, method, crc, csize, usize, flags=0):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, 0x5A21, crc, csize, usize,
                       len(name), 0) + name


def central_record(name, method, crc, csize, usize, offset, flags=0, attr=0x20):
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, method, 0, 0x5A21, crc, csize,
                       usize, len(name), 0, 0, 0, 0, attr, offset) + name


def end_record(count, cd_size, cd_offset):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, cd_size, cd_offset, 0)


def empty_entries(out, names):
    body, central, offset = [], [], 0
    for raw in names:
        header = local_header(raw, 0, 0, 0, 0, flags=0x0800)
        body.append(header)
        central.append(central_record(raw, 0, 0, 0, 0, offset, flags=0x0800))
        offset += len(header)
    central = b"".join(central)
    with open(out, "wb") as f:
        f.write(b"".join(body) + central + end_record(len(names), len(central), offset))


def overlap(out, n, declared, size):
    data = b"A" * size
    co = zlib.compressobj(9, zlib.DEFLATED, -15)
    comp = co.compress(data) + co.flush()
    crc = zlib.crc32(data) & 0xFFFFFFFF
    body = local_header(b"bomb.txt", 8, crc, len(comp), declared)
    body += comp
    central = b"".join(central_record(b"bomb%05d.txt" % i, 8, crc, len(comp), declared, 0) for i in range(n))
    with open(out, "wb") as f:
        f.write(body + central + end_record(n, len(central), len(body)))


def big(out, name, size):
    state = 12345
    chunks = []
    for _ in range(size // 4 + 1):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        chunks.append(struct.pack("<I", state))
    data = b"".join(chunks)[:size]
    crc = zlib.crc32(data) & 0xFFFFFFFF
    raw = name.encode()
    body = local_header(raw, 0, crc, size, size) + data
    central = central_record(raw, 0, crc, size, size, 0)
    with open(out, "wb") as f:
        f.write(body + central + end_record(1, len(central), len(body)))


def zip64_split(out, size):
    data = bytes((i * 7) & 0xFF for i in range(size))
    crc = zlib.crc32(data) & 0xFFFFFFFF
    extra = struct.pack("<HHQ", 1, 8, size)
    name = b"split.bin"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 0, 0, 0x5A21, crc, 0xFFFFFFFF, size, len(name),
                        len(extra)) + name + extra + data
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 0, 0, 0x5A21, crc, 0xFFFFFFFF, size,
                          len(name), len(extra), 0, 0, 0, 0x20, 0) + name + extra
    with open(out, "wb") as f:
        f.write(local + central + end_record(1, len(central), len(local)))


def descriptor_liar(out, size):
    data = b"L" * size
    crc = zlib.crc32(data) & 0xFFFFFFFF
    name = b"liar.txt"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 8, 0, 0, 0x5A21, 0, 0, 0, len(name), 0) + name + data
    descriptor = struct.pack("<IIII", 0x08074B50, crc, size, 0xFFFFFFFF)
    with open(out, "wb") as f:
        f.write(local + descriptor)


def no_zip64(out, size):
    data = b"L" * size
    crc = zlib.crc32(data) & 0xFFFFFFFF
    name = b"liar.txt"
    local = local_header(name, 0, crc, size, 0xFFFFFFFF) + data
    central = central_record(name, 0, crc, size, 0xFFFFFFFF, 0)
    with open(out, "wb") as f:
        f.write(local + central + end_record(1, len(central), len(local)))


def text(size):
    words = [b"folio ", b"page ", b"chapter ", b"book ", b"zip\n", b"reader ", b"index "]
    out, x = [], 1
    total = 0
    while total < size:
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        w = words[(x >> 16) % len(words)]
        out.append(w)
        total += len(w)
    return b"".join(out)[:size]


def big_deflate(out, name, size):
    import zipfile
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo(name, (2024, 5, 17, 10, 30, 0)), text(size), zipfile.ZIP_DEFLATED)


def book(out):
    import zipfile
    entries = [("config.ini", b"[config]\r\ngetguid={A1B2}\r\nname=Test\r\nwidth=800\r\nheight=600\r\n"),
               ("index.html", b"<html>" + text(5000) + b"</html>"), ("html/", b""), ("html/001/", b""),
               ("html/001/000.html", text(20000)), ("html/001/1.jpg", bytes(range(256)) * 40)]
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for n, data in entries:
            info = zipfile.ZipInfo(n, (2024, 5, 17, 10, 30, 0))
            info.external_attr = 0x10 if n.endswith("/") else 0x20
            z.writestr(info, data, zipfile.ZIP_DEFLATED)


class Unseekable(io.RawIOBase):
    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


def rebuild_entries():
    noise = random.Random(5).randbytes(300000)
    return [("a.txt", text(5000)), ("b.bin", noise), ("empty.txt", b""), ("d/", b"")]


def streamed(out, zip64):
    with open(out, "wb") as f, zipfile.ZipFile(Unseekable(f), "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in rebuild_entries():
            info = zipfile.ZipInfo(name, (2024, 5, 17, 10, 30, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            if name.endswith("/"):
                z.writestr(info, b"")
                continue
            with z.open(info, "w", force_zip64=zip64) as w:
                w.write(data)


def zip64_local(out):
    # Written field by field: how zipfile fills the local header under force_zip64 changed within
    # Python 3.11 (real sizes in one release, all ones in another).
    entries = [("a.txt", text(5000)), ("b.bin", random.Random(6).randbytes(3000)), ("empty.txt", b"")]
    body, directory = b"", b""
    for name, data in entries:
        packer = zlib.compressobj(6, zlib.DEFLATED, -15)
        packed = packer.compress(data) + packer.flush()
        crc = zlib.crc32(data)
        raw = name.encode()
        extra = struct.pack("<HHQQ", 1, 16, len(data), len(packed))
        local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 8, 0x5A21, 0x58B1, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                            len(raw), len(extra))
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 8, 0x5A21, 0x58B1, crc, len(packed),
                                 len(data), len(raw), 0, 0, 0, 0, 0x20, len(body)) + raw
        body += local + raw + extra + packed
    with open(out, "wb") as f:
        f.write(body + directory + end_record(len(entries), len(directory), len(body)))


def no_directory(src, out):
    with zipfile.ZipFile(src) as z:
        start = z.start_dir
    with open(src, "rb") as f:
        data = f.read()
    with open(out, "wb") as f:
        f.write(data[:start])


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "collide":
        empty_entries(args[0], [s.encode("utf-8") for s in colliding_names(int(args[1]))])
    elif cmd == "equal":
        empty_entries(args[0], [b"same.txt"] * int(args[1]))
    elif cmd == "bomb":
        overlap(args[0], int(args[1]), int(args[2]), int(args[2]))
    elif cmd == "liar":
        overlap(args[0], int(args[1]), int(args[2]), int(args[3]))
    elif cmd == "big":
        big(args[0], args[1], int(args[2]))
    elif cmd == "zip64split":
        zip64_split(args[0], int(args[1]))
    elif cmd == "descriptorliar":
        descriptor_liar(args[0], int(args[1]))
    elif cmd == "nozip64":
        no_zip64(args[0], int(args[1]))
    elif cmd == "bigdeflate":
        big_deflate(args[0], args[1], int(args[2]))
    elif cmd == "book":
        book(args[0])
    elif cmd == "streamed":
        streamed(args[0], len(args) > 1 and args[1] == "zip64")
    elif cmd == "zip64local":
        zip64_local(args[0])
    elif cmd == "nodir":
        no_directory(args[0], args[1])
    elif cmd == "signatures":
        with open(args[0], "wb") as f:
            f.write(b"PK\x03\x04" * (int(args[1]) // 4))
    elif cmd == "names":
        for s in colliding_names(5):
            print(s)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
