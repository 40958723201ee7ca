#!/usr/bin/env python3
"""Cuts the launcher's Japanese font out of Noto Sans CJK JP.

Usage: jp_font_subset.py <imgui_draw.cpp> <NotoSansCJK-Regular.ttc> <out.ttf>

The launcher merges this font with Dear ImGui's Japanese glyph ranges, so the
subset holds exactly what those ranges can draw: CJK punctuation, hiragana,
katakana (with the phonetic extensions), the full- and half-width forms and
the 2999 everyday kanji (joyo and jinmeiyo) of ImGui's own table, read from
the ImGui source the build compiles. The output is written to "<out>.tmp"
and renamed, so an interrupted run leaves no half-written font.
"""
import os
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection

BLOCKS = [
    (0x3000, 0x30FF),  # CJK symbols and punctuation, hiragana, katakana
    (0x31F0, 0x31FF),  # katakana phonetic extensions
    (0xFF00, 0xFFEF),  # full-width and half-width forms
    (0xFFFD, 0xFFFD),  # replacement character
]
# One joyo kanji ImGui's table leaves out (outside the BMP).
EXTRA = [0x20B9F]


def imgui_kanji(source_text):
    start = source_text.find("ImFontAtlas::GetGlyphRangesJapanese()")
    if start < 0:
        raise ValueError("no GetGlyphRangesJapanese in the ImGui source")
    table = re.search(r"accumulative_offsets_from_0x4E00\[\]\s*=\s*\{(.*?)\};", source_text[start:], re.S)
    if not table:
        raise ValueError("no kanji offset table in GetGlyphRangesJapanese")
    code, kanji = 0x4E00, []
    for step in re.findall(r"\d+", table.group(1)):
        code += int(step)
        kanji.append(code)
    return kanji


def font_index(collection_path, family):
    collection = TTCollection(collection_path, lazy=True)
    for i, font in enumerate(collection.fonts):
        if font["name"].getDebugName(1) == family:
            return i
    raise ValueError("%s has no %s face" % (collection_path, family))


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    imgui_source, collection, out = argv[1:]
    with open(imgui_source, encoding="utf-8") as f:
        kanji = imgui_kanji(f.read())
    if len(kanji) < 2900:
        raise ValueError("ImGui's kanji table holds only %d entries" % len(kanji))
    codes = set(kanji) | set(EXTRA)
    for lo, hi in BLOCKS:
        codes.update(range(lo, hi + 1))
    index = font_index(collection, "Noto Sans CJK JP")
    tmp = out + ".tmp"
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    subset.main([
        collection,
        "--font-number=%d" % index,
        "--unicodes=" + ",".join("%X" % c for c in sorted(codes)),
        "--layout-features=*",
        "--name-IDs=*",
        "--notdef-outline",
        "--output-file=" + tmp,
    ])
    os.replace(tmp, out)
    print("jp_font_subset: %s (%d code points, %d kanji)" % (out, len(codes), len(kanji)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
