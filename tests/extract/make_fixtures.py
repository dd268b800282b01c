#!/usr/bin/env python3
"""Fixture maker of the extraction tests, built on Python's zipfile (an independent ZIP writer).

Subcommands:
  tree OUT SRC            every file and folder below SRC, deflated, with folder entries
  catalogue OUT           the selection catalogue: files with attribute 0x20, folders with 0x10
  names OUT NAME...       one stored entry per NAME (stored exactly as given), content = the name
  attrs OUT NAME ATTR...  stored entries with the given external attributes (hex), content = the name
  method OUT NAME METHOD  one entry compressed with zipfile's METHOD (bzip2, lzma)
  corrupt IN OUT NAME     copy of IN with one byte in the middle of NAME's data flipped
  shrink IN OUT NAME SIZE copy of IN whose directory and local header declare SIZE as NAME's size
  badoffset IN OUT NAME   copy of IN whose central record of NAME points its local header nowhere
  patchcd IN OUT NAME FIELD VALUE  copy of IN with a field of NAME's central record replaced
                          (FIELD: version, method, crc)
  rawdeflate OUT NAME TOTAL  one deflated entry whose compressed data (stored deflate blocks) is
                          exactly TOTAL bytes long, written field by field
  flags IN                prints "name flags method" per entry
"""
import os
import shutil
import struct
import sys
import zipfile


def tree(out, src):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for root, dirs, files in os.walk(src):
            dirs.sort()
            rel = os.path.relpath(root, src)
            if rel != ".":
                z.write(root, rel + "/")
            for f in sorted(files):
                path = os.path.join(root, f)
                z.write(path, os.path.relpath(path, src))


def catalogue(out):
    names = ["config.ini", "index.html", "html/", "html/001/", "html/001/000.html", "html/001/1.jpg",
             "html/css/", "html/css/style.css", "html/css/images/", "html/css/images/icons.png"]
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for n in names:
            info = zipfile.ZipInfo(n, (2024, 5, 17, 10, 30, 0))
            info.create_system = 0
            if n.endswith("/"):
                info.external_attr = 0x10
                z.writestr(info, b"")
            else:
                info.external_attr = 0x20
                z.writestr(info, ("content of " + n + "\n").encode())


def names(out, entries):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for n in entries:
            info = zipfile.ZipInfo(n, (2024, 5, 17, 10, 30, 0))
            info.create_system = 0
            info.external_attr = 0x20
            # zipfile turns os.sep into "/" only; keep the name byte for byte.
            info.filename = n
            z.writestr(info, n.encode())


def attrs(out, pairs):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for n, a in zip(pairs[0::2], pairs[1::2]):
            info = zipfile.ZipInfo(n, (2024, 5, 17, 10, 30, 0))
            info.create_system = 0
            info.external_attr = int(a, 16)
            z.writestr(info, b"" if n.endswith("/") else n.encode())


def method(out, name, kind):
    compress = {"bzip2": zipfile.ZIP_BZIP2, "lzma": zipfile.ZIP_LZMA}[kind]
    with zipfile.ZipFile(out, "w", compress) as z:
        z.writestr(name, b"some data that is compressed with another method\n" * 20)


def data_offset(raw, info):
    p = info.header_offset
    n, m = struct.unpack_from("<HH", raw, p + 26)
    return p + 30 + n + m


def corrupt(src, out, name):
    raw = bytearray(open(src, "rb").read())
    with zipfile.ZipFile(src) as z:
        info = z.getinfo(name)
    start = data_offset(raw, info)
    raw[start + info.compress_size // 2] ^= 0x55
    open(out, "wb").write(raw)


def shrink(src, out, name, size):
    raw = bytearray(open(src, "rb").read())
    with zipfile.ZipFile(src) as z:
        info = z.getinfo(name)
    struct.pack_into("<I", raw, info.header_offset + 22, size)
    # The central record of the entry: find it by its local-header offset.
    p = raw.rfind(b"PK\x05\x06")
    count, = struct.unpack_from("<H", raw, p + 10)
    cd, = struct.unpack_from("<I", raw, p + 16)
    for _ in range(count):
        n, m, k = struct.unpack_from("<HHH", raw, cd + 28)
        offset, = struct.unpack_from("<I", raw, cd + 42)
        if offset == info.header_offset:
            struct.pack_into("<I", raw, cd + 24, size)
        cd += 46 + n + m + k
    open(out, "wb").write(raw)


def badoffset(src, out, name):
    raw = bytearray(open(src, "rb").read())
    p = raw.rfind(b"PK\x05\x06")
    count, = struct.unpack_from("<H", raw, p + 10)
    cd, = struct.unpack_from("<I", raw, p + 16)
    for _ in range(count):
        n, m, k = struct.unpack_from("<HHH", raw, cd + 28)
        if bytes(raw[cd + 46:cd + 46 + n]).decode() == name:
            struct.pack_into("<I", raw, cd + 42, 0x7FFFFFF0)
        cd += 46 + n + m + k
    open(out, "wb").write(raw)


def patchcd(src, out, name, field, value):
    offset, fmt = {"version": (6, "<H"), "method": (10, "<H"), "crc": (16, "<I")}[field]
    raw = bytearray(open(src, "rb").read())
    p = raw.rfind(b"PK\x05\x06")
    count, = struct.unpack_from("<H", raw, p + 10)
    cd, = struct.unpack_from("<I", raw, p + 16)
    for _ in range(count):
        n, m, k = struct.unpack_from("<HHH", raw, cd + 28)
        if bytes(raw[cd + 46:cd + 46 + n]).decode() == name:
            struct.pack_into(fmt, raw, cd + offset, value)
        cd += 46 + n + m + k
    open(out, "wb").write(raw)


def rawdeflate(out, name, total):
    import zlib
    blocks, content = [], bytearray()
    remaining = total
    seed = 12345
    while remaining > 0:
        length = min(65535, remaining - 5)
        last = remaining - 5 - length == 0
        data = bytearray()
        for _ in range(length):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            data.append((seed >> 16) & 0xFF)
        blocks.append(bytes([1 if last else 0]) + struct.pack("<HH", length, length ^ 0xFFFF) + data)
        content += data
        remaining -= 5 + length
    deflated = b"".join(blocks)
    assert len(deflated) == total
    crc = zlib.crc32(content)
    raw_name = name.encode()
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x58B1, crc, len(deflated), len(content),
                        len(raw_name), 0) + raw_name
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x58B1, crc, len(deflated),
                          len(content), len(raw_name), 0, 0, 0, 0, 0x20, 0) + raw_name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(deflated), 0)
    with open(out, "wb") as f:
        f.write(local + deflated + central + end)
    with open(out + ".content", "wb") as f:
        f.write(content)


def flags(src):
    with zipfile.ZipFile(src) as z:
        for i in z.infolist():
            print(i.filename, i.flag_bits, i.compress_type)


def main(argv):
    cmd = argv[1]
    if cmd == "tree":
        tree(argv[2], argv[3])
    elif cmd == "catalogue":
        catalogue(argv[2])
    elif cmd == "names":
        names(argv[2], argv[3:])
    elif cmd == "attrs":
        attrs(argv[2], argv[3:])
    elif cmd == "method":
        method(argv[2], argv[3], argv[4])
    elif cmd == "corrupt":
        corrupt(argv[2], argv[3], argv[4])
    elif cmd == "shrink":
        shrink(argv[2], argv[3], argv[4], int(argv[5]))
    elif cmd == "badoffset":
        badoffset(argv[2], argv[3], argv[4])
    elif cmd == "patchcd":
        patchcd(argv[2], argv[3], argv[4], argv[5], int(argv[6], 0))
    elif cmd == "rawdeflate":
        rawdeflate(argv[2], argv[3], int(argv[4]))
    elif cmd == "flags":
        flags(argv[2])
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
