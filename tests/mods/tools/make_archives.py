#!/usr/bin/env python3
"""Builds .snesmod test archives.

usage: make_archives.py OUTDIR MANIFEST_FILE
Hostile archives are made with zipfile (and patched where zipfile will not
write the fault); each holds a valid root manifest.toml (the text of
MANIFEST_FILE) so that only the named fault can refuse it. Writes
OUTDIR/<case>.snesmod."""
import os
import struct
import sys
import zipfile


def build(path, entries, method=zipfile.ZIP_STORED, comment=b""):
    with zipfile.ZipFile(path, "w", method) as zf:
        for name, data in entries:
            info = zipfile.ZipInfo(name)
            info.compress_type = method
            zf.writestr(info, data)
        zf.comment = comment


def patch_central(path, name, fn):
    """Applies fn(bytearray, header_offset) to the central header of `name`."""
    data = bytearray(open(path, "rb").read())
    pos = data.rindex(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", data, pos + 10)
    at = offset
    for _ in range(count):
        nlen, elen, clen = struct.unpack_from("<HHH", data, at + 28)
        if data[at + 46:at + 46 + nlen] == name.encode():
            fn(data, at)
        at += 46 + nlen + elen + clen
    open(path, "wb").write(bytes(data))


def main():
    out, manifest_file = sys.argv[1], sys.argv[2]
    manifest = open(manifest_file, "rb").read()
    os.makedirs(out, exist_ok=True)
    p = lambda case: os.path.join(out, case + ".snesmod")
    m = ("manifest.toml", manifest)

    build(p("dotdot"), [m, ("../x", b"escape")])
    build(p("absolute"), [m, ("/x", b"escape")])
    build(p("climb"), [m, ("a/../../b", b"escape")])
    build(p("drive"), [m, ("C:x", b"escape")])
    build(p("control"), [m, ("a\x01b", b"control")])
    build(p("many"), [m] + [("f%04d" % i, b"") for i in range(4096)])
    build(p("limit"), [m] + [("f%04d" % i, b"") for i in range(4095)])

    build(p("encrypted"), [m, ("secret.bin", b"data")])
    patch_central(p("encrypted"), "secret.bin",
                  lambda d, at: struct.pack_into("<H", d, at + 8, struct.unpack_from("<H", d, at + 8)[0] | 1))

    build(p("bzip2"), [m, ("packed.bin", b"data" * 100)], zipfile.ZIP_BZIP2)

    build(p("badcrc"), [m, ("data.bin", b"payload bytes")])
    patch_central(p("badcrc"), "data.bin",
                  lambda d, at: struct.pack_into("<I", d, at + 16, struct.unpack_from("<I", d, at + 16)[0] ^ 1))

    build(p("comment"), [m], comment=b"c" * 65535)
    build(p("longcomment"), [m], comment=b"c" * 65535)
    with open(p("longcomment"), "ab") as f:
        f.write(b"c")  # the end record is now further from the end than any comment reaches

    bad_version = manifest.replace(b'version = "1.0.0"', b'version = "../../x"')
    build(p("version"), [("manifest.toml", bad_version)])
    builtin = manifest.replace(b'id = "demo.pack"', b'id = "vendrel.diagnostics.coverage"')
    build(p("builtin"), [("manifest.toml", builtin)])
    build(p("nested"), [("sub/manifest.toml", manifest)])
    build(p("deflated"), [m, ("dir/", b""), ("dir/file.txt", b"hello " * 1000)], zipfile.ZIP_DEFLATED)
    build(p("backslash"), [m, ("dir\\file.txt", b"slashed")])


main()
