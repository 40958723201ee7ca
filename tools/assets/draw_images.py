#!/usr/bin/env python3
"""Draws the launcher's pictures into assets/img/ as 32-bit TGA files.

Usage: draw_images.py <output folder>   (the repository keeps the results in
assets/img/; scripts/draw_images.sh reruns this for that folder)

Every picture is drawn here from shapes, four times larger than its file, and
scaled down, which gives smooth edges without any anti-aliasing of its own.
The style is flat: a light body colour, a slate ink for outlines and dark
parts, and the launcher's accent and status colours for the highlights, so
the pictures sit well on every console palette's dark background. All files
carry their own alpha channel (32 bits per pixel, RLE-compressed, top-left
origin); nothing relies on a colour key.
"""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

S = 4  # supersampling factor

INK = (43, 53, 80, 255)          # slate outlines and dark parts
INK_SOFT = (84, 96, 128, 255)
BODY = (217, 222, 234, 255)      # light body
BODY_SHADE = (186, 193, 211, 255)
WHITE = (246, 247, 251, 255)
ACCENT = (154, 92, 255, 255)     # the default palette's accent
ACCENT_DEEP = (110, 63, 207, 255)
OK = (70, 227, 155, 255)
WARN = (245, 178, 60, 255)
BAD = (241, 82, 82, 255)
MUTED = (135, 144, 168, 255)
BLUE = (65, 141, 249, 255)
RED = (224, 72, 64, 255)
YELLOW = (245, 200, 60, 255)
GREEN = (64, 190, 110, 255)
TEAL = (56, 225, 230, 255)

FONT_DIR = "/usr/share/fonts/truetype/lato"


def font(name, px):
    return ImageFont.truetype(os.path.join(FONT_DIR, name), px * S)


class Canvas:
    """A drawing four times the file's size; coordinates are file pixels."""

    def __init__(self, w, h, background=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.img = Image.new("RGBA", (w * S, h * S), background)

    @staticmethod
    def _box(x0, y0, x1, y1):
        return [x0 * S, y0 * S, x1 * S - 1, y1 * S - 1]

    def _paint(self, fill, draw):
        """Opaque ink goes straight in; translucent ink is composited."""
        if fill is not None and len(fill) == 4 and fill[3] < 255:
            layer = Image.new("RGBA", self.img.size, (0, 0, 0, 0))
            draw(ImageDraw.Draw(layer))
            self.img.alpha_composite(layer)
        else:
            draw(ImageDraw.Draw(self.img))

    def rect(self, x0, y0, x1, y1, fill, r=0, outline=None, width=0):
        self._paint(fill, lambda d: d.rounded_rectangle(self._box(x0, y0, x1, y1), radius=r * S, fill=fill,
                                                        outline=outline, width=int(width * S)))

    def ellipse(self, x0, y0, x1, y1, fill, outline=None, width=0):
        self._paint(fill, lambda d: d.ellipse(self._box(x0, y0, x1, y1), fill=fill, outline=outline,
                                              width=int(width * S)))

    def circle(self, cx, cy, r, fill, outline=None, width=0):
        self.ellipse(cx - r, cy - r, cx + r, cy + r, fill, outline, width)

    def poly(self, points, fill, outline=None, width=0):
        pts = [(x * S, y * S) for x, y in points]
        self._paint(fill, lambda d: d.polygon(pts, fill=fill))
        if outline and width:
            self.line(list(points) + [points[0]], outline, width)

    def line(self, points, fill, width):
        pts = [(x * S, y * S) for x, y in points]
        self._paint(fill, lambda d: d.line(pts, fill=fill, width=int(width * S), joint="curve"))
        for x, y in (points[0], points[-1]):  # round caps
            self.circle(x, y, width / 2.0, fill)

    def text(self, x, y, s, fnt, fill, anchor="la"):
        self._paint(fill, lambda d: d.text((x * S, y * S), s, font=fnt, fill=fill, anchor=anchor))

    def save(self, path):
        small = self.img.resize((self.w, self.h), Image.LANCZOS)
        tmp = path + ".tmp"
        small.save(tmp, format="TGA", rle=True)
        os.replace(tmp, path)


# --- controller parts -----------------------------------------------------

def dpad(c, cx, cy, size, colour=INK):
    a = size / 2.0
    t = size / 6.0
    c.rect(cx - t, cy - a, cx + t, cy + a, colour, r=t * 0.5)
    c.rect(cx - a, cy - t, cx + a, cy + t, colour, r=t * 0.5)
    c.circle(cx, cy, t * 0.55, INK_SOFT)


def diamond_buttons(c, cx, cy, spread, r, colours):
    for (dx, dy), colour in zip(((0, -1), (1, 0), (0, 1), (-1, 0)), colours):
        c.circle(cx + dx * spread, cy + dy * spread, r, colour, INK, 1.2)


def pills(c, cx, cy, n=2, w=12, h=5, gap=6):
    total = n * w + (n - 1) * gap
    x = cx - total / 2.0
    for _ in range(n):
        c.rect(x, cy - h / 2.0, x + w, cy + h / 2.0, INK_SOFT, r=h / 2.0)
        x += w + gap


def stick(c, cx, cy, r):
    c.circle(cx, cy, r, INK)
    c.circle(cx, cy, r * 0.66, INK_SOFT)
    c.circle(cx - r * 0.2, cy - r * 0.2, r * 0.22, (120, 132, 162, 255))


def screen(c, x0, y0, x1, y1, tint=(70, 88, 120, 255)):
    c.rect(x0, y0, x1, y1, INK, r=4)
    c.rect(x0 + 4, y0 + 4, x1 - 4, y1 - 4, tint, r=2)
    c.poly([(x0 + 8, y1 - 8), (x0 + (x1 - x0) * 0.45, y0 + 8), (x0 + (x1 - x0) * 0.6, y0 + 8),
            (x0 + 20, y1 - 8)], (255, 255, 255, 40))


def pad_bar(c, body=BODY):
    """An oblong pad: d-pad left, four face buttons right."""
    c.rect(40, 26, 86, 44, BODY_SHADE, r=8)      # shoulder buttons
    c.rect(154, 26, 200, 44, BODY_SHADE, r=8)
    c.rect(12, 34, 228, 134, body, r=50, outline=INK, width=2.5)
    dpad(c, 66, 84, 46)
    diamond_buttons(c, 174, 84, 19, 10, (ACCENT, ACCENT_DEEP, ACCENT, ACCENT_DEEP))
    pills(c, 120, 88, 2, 16, 6, 8)


def pad_grips(c, sticks, body=BODY):
    """A pad with two grips; with sticks, the analog form."""
    c.rect(34, 22, 84, 38, BODY_SHADE, r=6)
    c.rect(156, 22, 206, 38, BODY_SHADE, r=6)
    c.poly([(24, 44), (216, 44), (232, 132), (210, 150), (176, 140), (64, 140), (30, 150), (8, 132)], body,
           INK, 2.5)
    c.rect(20, 30, 220, 98, body, r=34, outline=INK, width=2.5)
    c.rect(24, 60, 216, 96, body)                 # hides the inner outline where body and grips meet
    dpad(c, 62, 66, 40)
    diamond_buttons(c, 178, 66, 17, 9, (TEAL, RED, BLUE, ACCENT))
    pills(c, 120, 62, 2, 14, 5, 8)
    if sticks:
        stick(c, 90, 112, 15)
        stick(c, 150, 112, 15)
        c.circle(120, 90, 4, RED)


def pad_wide(c):
    """A wide pad with one centre stick and six buttons."""
    c.rect(16, 26, 224, 40, BODY_SHADE, r=6)
    c.poly([(10, 40), (230, 40), (222, 110), (200, 140), (176, 112), (64, 112), (40, 140), (18, 110)], BODY,
           INK, 2.5)
    dpad(c, 52, 72, 38)
    stick(c, 120, 96, 14)
    c.circle(170, 86, 10, BLUE, INK, 1.2)
    c.circle(186, 66, 10, GREEN, INK, 1.2)
    for dx, dy in ((0, -12), (12, 0), (0, 12), (-12, 0)):
        c.circle(204 + dx * 0.8, 90 + dy * 0.8, 5, YELLOW, INK, 1)
    c.circle(120, 64, 6, RED, INK, 1.2)


def pad_flat(c):
    """A flat rectangular pad: d-pad, two buttons, two pills."""
    c.rect(14, 40, 226, 124, BODY, r=10, outline=INK, width=2.5)
    c.rect(24, 50, 216, 114, BODY_SHADE, r=6)
    dpad(c, 62, 82, 44)
    pills(c, 120, 86, 2, 18, 7, 8)
    c.circle(166, 88, 12, BLUE, INK, 1.2)
    c.circle(196, 88, 12, ACCENT, INK, 1.2)


def pad_arc(c):
    """A rounded pad with three buttons in an arc."""
    c.ellipse(10, 30, 130, 140, BODY, INK, 2.5)
    c.ellipse(110, 30, 230, 140, BODY, INK, 2.5)
    c.rect(60, 31, 180, 139, BODY)
    c.line([(60, 31.25), (180, 31.25)], INK, 2.5)
    c.line([(60, 138.75), (180, 138.75)], INK, 2.5)
    dpad(c, 62, 86, 46)
    for i, colour in enumerate((BLUE, ACCENT, GREEN)):
        a = math.radians(210 + i * 30)    # an arc rising to the right
        c.circle(190 + 44 * math.cos(a) + 22, 128 + 44 * math.sin(a), 10, colour, INK, 1.2)
    c.rect(110, 56, 130, 62, INK_SOFT, r=3)


def handheld_tall(c, body):
    """A portrait handheld: screen above, controls below."""
    c.rect(74, 6, 166, 150, body, r=12, outline=INK, width=2.5)
    screen(c, 84, 16, 156, 72, (96, 128, 96, 255))
    dpad(c, 98, 102, 26)
    c.circle(130, 104, 7, ACCENT, INK, 1)
    c.circle(147, 104, 7, ACCENT_DEEP, INK, 1)
    pills(c, 120, 132, 2, 10, 4, 6)


def handheld_wide(c):
    """A landscape handheld: screen in the middle."""
    c.rect(8, 38, 232, 128, BODY, r=36, outline=INK, width=2.5)
    screen(c, 70, 48, 170, 116)
    dpad(c, 38, 82, 28)
    c.circle(206, 74, 8, ACCENT, INK, 1)
    c.circle(192, 92, 8, ACCENT, INK, 1)
    c.rect(16, 32, 60, 40, BODY_SHADE, r=4)
    c.rect(180, 32, 224, 40, BODY_SHADE, r=4)


def handheld_dual(c):
    """A clamshell with two screens."""
    c.rect(52, 4, 188, 74, BODY, r=8, outline=INK, width=2.5)
    screen(c, 80, 10, 160, 68)
    c.rect(52, 80, 188, 152, BODY, r=8, outline=INK, width=2.5)
    screen(c, 84, 86, 156, 146)
    c.rect(56, 72, 184, 82, BODY_SHADE, r=3)
    dpad(c, 68, 112, 20)
    for (dx, dy), colour in zip(((0, -1), (1, 0), (0, 1), (-1, 0)), (BLUE, RED, GREEN, YELLOW)):
        c.circle(172 + dx * 8, 112 + dy * 8, 4, colour, INK, 0.8)


PADS = {
    "pad.tga": lambda c: pad_bar(c),
    "pad_analog.tga": lambda c: pad_grips(c, True),
    "pad_digital.tga": lambda c: pad_grips(c, False),
    "pad_n64.tga": pad_wide,
    "pad_nes.tga": pad_flat,
    "pad_genesis.tga": pad_arc,
    "pad_gb.tga": lambda c: handheld_tall(c, BODY),
    "pad_gbc.tga": lambda c: handheld_tall(c, (180, 160, 230, 255)),
    "pad_gba.tga": handheld_wide,
    "pad_nds.tga": handheld_dual,
}

# --- marks ------------------------------------------------------------------

BRANDS = {  # file: (label, emblem shape, colour)
    "brand_psx.tga": ("DISC", "disc", BLUE),
    "brand_nes.tga": ("8-BIT", "cart", RED),
    "brand_genesis.tga": ("16-BIT", "cart", (35, 114, 244, 255)),
    "brand_gb.tga": ("POCKET", "handheld", (141, 196, 60, 255)),
    "brand_gbc.tga": ("POCKET", "handheld", (253, 179, 40, 255)),
    "brand_nds.tga": ("DUAL", "dual", (217, 70, 83, 255)),
}


def emblem(c, shape, colour, x, y, size):
    """A square emblem at (x, y) of the given side."""
    c.rect(x, y, x + size, y + size, colour, r=size * 0.22)
    m = size * 0.22
    if shape == "disc":
        c.circle(x + size / 2, y + size / 2, size / 2 - m, WHITE)
        c.circle(x + size / 2, y + size / 2, size * 0.09, colour)
    elif shape == "cart":
        c.rect(x + m, y + m, x + size - m, y + size - m * 0.6, WHITE, r=2)
        c.rect(x + m * 1.6, y + m * 1.6, x + size - m * 1.6, y + size * 0.55, colour, r=1)
    elif shape == "handheld":
        c.rect(x + m * 1.3, y + m * 0.7, x + size - m * 1.3, y + size - m * 0.7, WHITE, r=2)
        c.rect(x + m * 1.8, y + m * 1.2, x + size - m * 1.8, y + size * 0.5, colour, r=1)
    elif shape == "dual":
        c.rect(x + m, y + m * 0.6, x + size - m, y + size / 2 - 1, WHITE, r=2)
        c.rect(x + m, y + size / 2 + 1, x + size - m, y + size - m * 0.6, WHITE, r=2)


def brand_profile(label, shape, colour):
    c = Canvas(260, 64)
    emblem(c, shape, colour, 4, 4, 56)
    c.text(72, 33, label, font("Lato-Black.ttf", 34), WHITE, anchor="lm")
    return c


def brand_game():
    """The title's own mark: a violet diamond around a Q with a spark."""
    c = Canvas(88, 66)
    c.poly([(44, 2), (82, 33), (44, 64), (6, 33)], ACCENT, INK, 2)
    c.poly([(44, 9), (74, 33), (44, 57), (14, 33)], ACCENT_DEEP)
    c.text(44, 34, "Q", font("Lato-Black.ttf", 34), WHITE, anchor="mm")
    c.poly([(66, 8), (69, 15), (76, 18), (69, 21), (66, 28), (63, 21), (56, 18), (63, 15)], YELLOW)
    return c


def brand_mark():
    """The launcher's own mark, for profiles that name none."""
    c = Canvas(88, 66)
    c.rect(11, 2, 77, 64, ACCENT, r=14)
    c.poly([(34, 18), (58, 33), (34, 48)], WHITE)
    return c


# --- status and media ------------------------------------------------------

def verdict(kind):
    c = Canvas(48, 48)
    colour = {"ok": OK, "warn": WARN, "bad": BAD, "none": MUTED}[kind]
    if kind == "warn":
        c.poly([(24, 3), (46, 43), (2, 43)], colour)
        c.line([(24, 17), (24, 29)], INK, 5)
        c.circle(24, 36.5, 3, INK)
        return c
    c.circle(24, 24, 22, colour)
    if kind == "ok":
        c.line([(13, 25), (21, 33), (35, 16)], INK, 5.5)
    elif kind == "bad":
        c.line([(15, 15), (33, 33)], INK, 5.5)
        c.line([(33, 15), (15, 33)], INK, 5.5)
    else:
        c.line([(14, 24), (34, 24)], INK, 5.5)
    return c


CARTS = {"cart_empty.tga": None, "cart_red.tga": RED, "cart_blue.tga": BLUE, "cart_yellow.tga": YELLOW,
         "cart_green.tga": GREEN}


def cartridge(colour):
    c = Canvas(56, 56)
    if colour is None:
        c.poly([(8, 4), (40, 4), (48, 12), (48, 52), (8, 52)], (135, 144, 168, 60), MUTED, 2.5)
        for y in (16, 28, 40):
            c.line([(16, y), (40, y)], MUTED, 2)
        return c
    c.poly([(8, 4), (40, 4), (48, 12), (48, 52), (8, 52)], BODY_SHADE, INK, 2)
    c.rect(13, 12, 43, 38, colour, r=2)
    c.rect(16, 16, 40, 22, (255, 255, 255, 110), r=1)
    for x in range(14, 44, 5):
        c.rect(x, 44, x + 3, 52, INK_SOFT)
    return c


def transfer_pak():
    c = Canvas(176, 224)
    c.rect(20, 8, 156, 190, BODY, r=18, outline=INK, width=3)
    c.rect(38, 20, 138, 120, BODY_SHADE, r=8)
    c.rect(46, 28, 130, 40, INK, r=4)            # cartridge slot
    c.rect(54, 56, 122, 108, BODY, r=6, outline=MUTED, width=2)
    c.poly([(88, 66), (104, 82), (94, 82), (94, 98), (82, 98), (82, 82), (72, 82)], MUTED)
    c.rect(52, 190, 124, 216, INK, r=4)          # connector
    for x in range(58, 120, 8):
        c.rect(x, 198, x + 4, 212, (200, 170, 80, 255))
    c.circle(88, 152, 12, ACCENT, INK, 2)
    c.line([(82, 152), (94, 152)], WHITE, 3)
    return c


def memory_card():
    c = Canvas(185, 205)
    c.poly([(14, 6), (140, 6), (172, 38), (172, 198), (14, 198)], BODY, INK, 3)
    for x in range(30, 130, 14):
        c.rect(x, 6, x + 8, 28, (200, 170, 80, 255))
    c.rect(30, 54, 156, 150, ACCENT, r=10)
    c.rect(42, 66, 144, 84, (255, 255, 255, 120), r=4)
    for i in range(3):
        c.rect(42, 98 + i * 14, 42 + 80 - i * 18, 106 + i * 14, (255, 255, 255, 200), r=4)
    c.rect(30, 166, 156, 184, BODY_SHADE, r=6)
    return c


# --- cover -----------------------------------------------------------------

def cover():
    """The title's cover: Quarnel on a ridge before the towers of Skarrow."""
    w, h = 240, 336
    c = Canvas(w, h, (24, 20, 56, 255))
    bands = [(24, 20, 56), (38, 28, 84), (60, 38, 112), (92, 52, 138), (140, 74, 150), (196, 112, 140)]
    for i, colour in enumerate(bands):
        c.rect(0, 60 + i * 30, w, h, colour + (255,))
    c.circle(178, 104, 20, (250, 226, 190, 255))
    c.circle(178, 104, 26, (250, 226, 190, 40))
    for x, y in ((30, 80), (64, 104), (120, 70), (210, 160), (150, 150), (20, 140), (92, 130)):
        c.circle(x, y, 1.4, (255, 255, 255, 230))
    # far mountains
    c.poly([(0, 250), (40, 196), (70, 226), (110, 180), (150, 230), (190, 190), (240, 240), (240, 336), (0, 336)],
           (70, 44, 110, 255))
    # Skarrow: a crag with towers
    c.poly([(120, 336), (132, 240), (150, 228), (176, 236), (198, 214), (222, 232), (240, 260), (240, 336)],
           (44, 28, 74, 255))
    for x, top, width in ((146, 176, 14), (170, 160, 16), (196, 184, 12)):
        c.rect(x, top, x + width, 240, (44, 28, 74, 255))
        c.poly([(x - 3, top), (x + width / 2, top - 20), (x + width + 3, top)], (44, 28, 74, 255))
        c.rect(x + width / 2 - 2, top + 14, x + width / 2 + 2, top + 22, (250, 200, 110, 255))
    # near ridge and Quarnel
    c.poly([(0, 336), (0, 276), (60, 262), (112, 274), (150, 300), (170, 336)], (20, 16, 40, 255))
    c.poly([(62, 264), (72, 220), (84, 220), (94, 266)], (20, 16, 40, 255))       # cloak
    c.circle(78, 214, 8, (20, 16, 40, 255))                                         # hood
    c.line([(96, 268), (102, 196)], (20, 16, 40, 255), 3)                            # staff
    c.circle(102, 192, 5, (56, 225, 230, 255))
    c.circle(102, 192, 9, (56, 225, 230, 70))
    # title block
    c.rect(0, 0, w, 64, (16, 14, 36, 235))
    c.text(w / 2, 24, "QUARNEL", font("Lato-Black.ttf", 34), WHITE, anchor="mm")
    c.text(w / 2, 50, "IN  SKARROW", font("Lato-Bold.ttf", 15), (200, 180, 255, 255), anchor="mm")
    c.rect(0, h - 22, w, h, (16, 14, 36, 235))
    c.rect(w / 2 - 30, h - 12, w / 2 + 30, h - 10, ACCENT)
    return c


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    jobs = {"boxart.tga": cover, "brand_game.tga": brand_game, "brand_mark.tga": brand_mark,
            "tpak_empty.tga": transfer_pak, "memcard.tga": memory_card}
    for name, draw in PADS.items():
        jobs[name] = (lambda d: lambda: (lambda c: (d(c), c)[1])(Canvas(240, 156)))(draw)
    for name, args in BRANDS.items():
        jobs[name] = (lambda a: lambda: brand_profile(*a))(args)
    for kind in ("ok", "warn", "bad", "none"):
        jobs["verdict_%s.tga" % kind] = (lambda k: lambda: verdict(k))(kind)
    for name, colour in CARTS.items():
        jobs[name] = (lambda col: lambda: cartridge(col))(colour)
    for name in sorted(jobs):
        jobs[name]().save(os.path.join(out, name))
    print("draw_images: %d pictures in %s" % (len(jobs), out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
