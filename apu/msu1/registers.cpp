// MSU-1: switch, pack detection, the registers, the data file and track files.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

#include "base/text/text.h"
#include "apu/msu1/internal.h"

namespace msu1_detail {
// Serves the eight MSU-1 registers from one global state, with data bytes and numbered tracks read
// from files named after a base path. msu1_init reads the switch and either takes the base from it
// or leaves msu1_set_rom_path to supply it; until a base is known, register reads give 0 and
// writes are dropped. A game then picks a track through $2004 and $2005 and starts it through
// $2007. Only the two register entries take the host lock here.
msu1_state g;
}

using msu1_detail::g;

// The register entries sit in the buses' table, so programs that never run a
// game link them too; a weak reference keeps them from dragging the host's
// lock (and with it the frame runner) into such programs. A game program
// always has the lock.
extern "C" void host_lock(void) __attribute__((weak));
extern "C" void host_unlock(void) __attribute__((weak));

namespace {

inline void lock()
{
    if (host_lock)
        host_lock();
}
inline void unlock()
{
    if (host_unlock)
        host_unlock();
}

// Cuts the text to 1023 bytes so the terminator fits. The source must not overlap g.base, since
// memcpy does the copying.
void set_base(const char *text, size_t len)
{
    if (len > MSU1_BASE_BYTES - 1)
        len = MSU1_BASE_BYTES - 1;
    std::memcpy(g.base, text, len);
    g.base[len] = 0;
}

bool equal_nocase(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

void close_track()
{
    if (g.track)
        std::fclose(g.track);
    g.track = nullptr;
    g.playing = 0;
    g.missing = 0;
    g.frac = 0;
    g.carry_count = 0;
}

void open_data()
{
    // One attempt only: a failed open is remembered too, so a game polling the data port does not
    // hit the file system each time.
    if (g.data_tried)
        return;
    g.data_tried = 1;
    std::string path = std::string(g.base) + ".msu";
    g.data = file_open_read(path.c_str(), nullptr);
}

} // namespace

extern "C" {

const msu1_state *msu1_get(void) { return &g; }

void msu1_init(void)
{
    // Both files are closed before the memset, which would lose their handles.
    close_track();
    if (g.data)
        std::fclose(g.data);
    std::memset(&g, 0, sizeof g);
    g.volume = 255;
    const char *v = std::getenv("VENDREL_MSU1");
    if (!v || !v[0])
        return;
    g.enabled = 1;
    if (equal_nocase(v, "1") || equal_nocase(v, "on") || equal_nocase(v, "auto") || equal_nocase(v, "true")) {
        g.rom_path_mode = 1;
    } else {
        set_base(v, std::strlen(v));
        g.base_known = 1;
        msu1_detect_pack();
    }
    std::printf("[MSU-1] enabled: base='%s'\n", g.rom_path_mode ? "(awaiting ROM path)" : g.base);
    std::fflush(stdout);
}

void msu1_set_rom_path(const char *rom_path)
{
    if (!g.enabled || !g.rom_path_mode || g.base_known || !rom_path || !rom_path[0])
        return;
    size_t len = std::strlen(rom_path);
    const char *dot = std::strrchr(rom_path, '.');
    const char *slash = std::strrchr(rom_path, '/');
    const char *back = std::strrchr(rom_path, '\\');
    const char *sep = slash > back ? slash : back;
    // A dot counts as an extension only after the last separator: "roms/game.sfc" becomes
    // "roms/game", while "roms.v1/game" stays whole.
    if (dot && (!sep || dot > sep))
        len = static_cast<size_t>(dot - rom_path);
    set_base(rom_path, len);
    g.base_known = 1;
}

int msu1_active(void) { return g.enabled && g.base_known; }

void msu1_detect_pack(void)
{
    struct stat st;
    if (stat(g.base, &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    std::string folder = g.base;
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    DIR *dir = opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir)
        return;
    struct entry {
        std::string prefix;
        int tracks;
    } found[16];
    int count = 0;
    while (dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        // The shortest name that fits is seven characters, as in "a-1.pcm".
        if (name.size() < 7 || !equal_nocase(name.c_str() + name.size() - 4, ".pcm"))
            continue;
        // Steps back over the track number: for "game-12.pcm" i goes from 7 to 5, the dash sits at
        // 4 and the prefix is "game".
        size_t i = name.size() - 4, digits = 0;
        while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1]))) {
            i--;
            digits++;
        }
        if (digits == 0 || i == 0 || name[i - 1] != '-')
            continue;
        const std::string prefix = name.substr(0, i - 1);
        int k = 0;
        while (k < count && found[k].prefix != prefix)
            k++;
        if (k < count)
            found[k].tracks++;
        else if (count < 16)
            found[count++] = {prefix, 1};
    }
    closedir(dir);
    if (count == 0)
        return;
    int best = 0;
    // A tie keeps the prefix met first, in whatever order readdir returned it.
    for (int k = 1; k < count; k++)
        if (found[k].tracks > found[best].tracks)
            best = k;
    const std::string base = folder + "/" + found[best].prefix;
    set_base(base.c_str(), base.size());
    std::printf("[MSU-1] pack base auto-detected: %s (%d tracks)\n", g.base, found[best].tracks);
    std::fflush(stdout);
}

void msu1_open_track(uint16_t track)
{
    // Asking for the track already chosen starts it over, as opening it
    // again would (stopped, at the start of its audio), but without touching
    // the file system: a game may write $2005 every frame. A missing track
    // stays missing until another one is chosen.
    if (g.track_chosen && track == g.track_number &&
        (!g.track || std::fseek(g.track, static_cast<long>(g.audio_start), SEEK_SET) == 0)) {
        g.playing = 0;
        g.frac = 0;
        g.carry_count = 0;
        return;
    }
    // Also reached for the same track when seeking back failed; it is then opened afresh.
    close_track();
    g.track_chosen = 1;
    g.track_number = track;
    // The 16 spare bytes hold the dash, up to five digits, ".pcm" and the terminator, 11 at most.
    char path[MSU1_BASE_BYTES + 16];
    std::snprintf(path, sizeof path, "%s-%u.pcm", g.base, static_cast<unsigned>(track));
    g.track = file_open_read(path, nullptr);
    if (!g.track) {
        g.missing = 1;
        return;
    }
    uint8_t h[8];
    const size_t n = std::fread(h, 1, 8, g.track);
    // With the tag, bytes 4 to 7 are the loop point, low byte first (10 27 00 00 gives 10000), and
    // audio starts at 8. Otherwise the whole file is taken as audio, so the eight bytes read are
    // rewound.
    if (n == 8 && std::memcmp(h, "MSU1", 4) == 0) {
        g.loop_point = h[4] | (h[5] << 8) | (h[6] << 16) | (static_cast<uint32_t>(h[7]) << 24);
        g.audio_start = 8;
    } else {
        g.loop_point = 0;
        g.audio_start = 0;
        std::fseek(g.track, 0, SEEK_SET);
    }
}

uint8_t msu1_read(uint16_t addr)
{
    if (!msu1_active())
        return 0;
    lock();
    uint8_t v = 0;
    switch (addr & 7) {
    // Bit 0 is always set; a playing, repeating track reads 1 + 16 + 32 = 49.
    case 0: v = static_cast<uint8_t>(1 | (g.missing << 3) | (g.playing << 4) | (g.repeat << 5)); break;
    case 1:
        open_data();
        if (g.data) {
            const int c = std::fgetc(g.data);
            v = c == EOF ? 0 : static_cast<uint8_t>(c);
        }
        break;
    case 2: v = 'S'; break;
    case 3: v = '-'; break;
    case 4: v = 'M'; break;
    case 5: v = 'S'; break;
    case 6: v = 'U'; break;
    default: v = '1'; break;
    }
    unlock();
    return v;
}

void msu1_write(uint16_t addr, uint8_t value)
{
    if (!msu1_active())
        return;
    lock();
    switch (addr & 7) {
    case 0: case 1: case 2: g.seek[addr & 7] = value; break;
    case 3:
        // The first three bytes are only latched; this one completes the offset and moves the
        // file, so it must be written last.
        g.seek[3] = value;
        open_data();
        if (g.data) {
            const uint32_t off = g.seek[0] | (g.seek[1] << 8) | (g.seek[2] << 16) | (static_cast<uint32_t>(value) << 24);
            fseeko(g.data, static_cast<off_t>(off), SEEK_SET);
        }
        break;
    case 4: g.track_low = value; break;
    // The high byte triggers the open, so $2004 goes first: 2 then 1 asks for track 258.
    case 5: msu1_open_track(static_cast<uint16_t>(g.track_low | (value << 8))); break;
    case 6: g.volume = value; break;
    default:
        g.repeat = (value >> 1) & 1;
        // Play is refused without an open track; clearing bit 0 stops without moving the file
        // position.
        g.playing = (value & 1) && g.track && !g.missing ? 1 : 0;
        break;
    }
    unlock();
}

} // extern "C"
