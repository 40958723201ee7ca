#!/usr/bin/env python3
"""Writes sample inputs and raw DEFLATE streams made by zlib (and by
libdeflate's gzip tool when installed) for the decoder's cross-check.

usage: make_deflate_streams.py OUTDIR
Writes OUTDIR/<name>.raw and OUTDIR/<name>.<maker>.deflate, and OUTDIR/list.txt
with one "<stream file> <raw file>" pair per line."""
import os
import random
import shutil
import subprocess
import sys
import zlib


def samples():
    rng = random.Random(1234)
    text = b"".join(b"line %d: the quick brown fox jumps over the lazy dog %d\n" % (i, i * 7 % 13)
                    for i in range(4000))
    yield "empty", b""
    yield "byte", b"A"
    yield "text", text
    yield "random", bytes(rng.getrandbits(8) for _ in range(70000))
    yield "zeros", bytes(300000)
    yield "runs", b"".join(bytes([rng.randrange(4)]) * rng.randrange(1, 300) for _ in range(3000))
    words = [b"alpha", b"beta", b"gamma", b"delta", b"\x00\x01\x02", b"snes", b"mode7"]
    yield "words", b" ".join(rng.choice(words) for _ in range(60000))


def zlib_raw(data, level, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    return c.compress(data) + c.flush()


def gzip_payload(gz):
    """The raw DEFLATE stream inside a gzip member."""
    assert gz[0:2] == b"\x1f\x8b" and gz[2] == 8
    flags = gz[3]
    pos = 10
    if flags & 4:
        pos += 2 + gz[pos] + (gz[pos + 1] << 8)
    if flags & 8:
        pos = gz.index(b"\x00", pos) + 1
    if flags & 16:
        pos = gz.index(b"\x00", pos) + 1
    if flags & 2:
        pos += 2
    return gz[pos:-8]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    makers = [("z0", lambda d: zlib_raw(d, 0)), ("z1", lambda d: zlib_raw(d, 1)),
              ("z6", lambda d: zlib_raw(d, 6)), ("z9", lambda d: zlib_raw(d, 9)),
              ("zfixed", lambda d: zlib_raw(d, 6, zlib.Z_FIXED)),
              ("zhuff", lambda d: zlib_raw(d, 6, zlib.Z_HUFFMAN_ONLY)),
              ("zrle", lambda d: zlib_raw(d, 6, zlib.Z_RLE))]
    tool = shutil.which("libdeflate-gzip")
    lines = []
    for name, data in samples():
        raw = os.path.join(out, name + ".raw")
        with open(raw, "wb") as f:
            f.write(data)
        for maker, fn in makers:
            stream = os.path.join(out, "%s.%s.deflate" % (name, maker))
            with open(stream, "wb") as f:
                f.write(fn(data))
            lines.append("%s %s\n" % (stream, raw))
        if tool:
            for level in (1, 6, 12):
                gz = subprocess.run([tool, "-c", "-%d" % level, raw], check=True, stdout=subprocess.PIPE).stdout
                stream = os.path.join(out, "%s.ld%d.deflate" % (name, level))
                with open(stream, "wb") as f:
                    f.write(gzip_payload(gz))
                lines.append("%s %s\n" % (stream, raw))
    with open(os.path.join(out, "list.txt"), "w") as f:
        f.writelines(lines)
    print("libdeflate" if tool else "no-libdeflate")


main()
