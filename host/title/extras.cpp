// The MSU-1 extras: extras.ini, the folder check, the patch and the track
// sent again after a load.
#include "host/title/extras.h"
#include "apu/msu1/msu1.h"
#include "base/hash/hash.h"
#include "base/os/os.h"
#include "base/rom/rom_data.h"
#include "base/text/text.h"
#include "core/snes.h"
#include "host/patch/patch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps the MSU-1 settings and the result of the folder check in one record, g_extras, and uses
// them to build a patched ROM image. The first getter or setter reads the ini, which leads into
// the folder check, the scan of its entries and a status with its text. extras_patch_rom repeats
// the check before it applies the patch, and its success sets patch_applied, without which the
// after-load hook does nothing. Setters load the ini before they change a value and then write
// both settings back.
extras_state g_extras = {0, 0, "", -1, "", 0, 0, "", 0, 0};

// The SHA-256 of the two accepted .ips files. The published files are not
// part of this project; these stand for them until the title's release
// names them (tests put their own in place).
const char *const kTitleDigests[2] = {
    "6b0f3c2a9e41d7580c1f2e3d4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a6978",
    "a1c7e9530b2d4f6e8a0c2e4f6b8d0a2c4e6f8b0d2a4c6e8f0b2d4a6c8e0f2b4d",
};
char g_digests[2][65];
bool g_digests_set;

const char *const kKindNames[2] = {"Ralk's MSU-1 patch", "Ralk's MSU-1 patch (SD2SNES variant)"};

void (*g_msu1_writer)(uint16_t, uint8_t) = msu1_write;

char g_ini_path[1100];

// Fills the working table from the built-in digests on the first call, so later calls keep
// whatever extras_set_accepted_digests put there.
const char *digest(int kind)
{
    if (!g_digests_set) {
        for (int k = 0; k < 2; ++k)
            std::snprintf(g_digests[k], sizeof g_digests[k], "%s", kTitleDigests[k]);
        g_digests_set = true;
    }
    return g_digests[kind];
}

bool ends_with_nocase(const char *name, const char *suffix)
{
    const size_t n = std::strlen(name), m = std::strlen(suffix);
    return n >= m && text_equal_nocase(name + n - m, suffix);
}

void set_status(int status, const char *text)
{
    g_extras.status = status;
    std::snprintf(g_extras.status_text, sizeof g_extras.status_text, "%s", text);
}

// One line of extras.ini, trimmed and not a comment.
void read_line(char *line, char section[32])
{
    // Trimming comes first so that indented comments and section lines are recognised and a
    // carriage return before the line end is dropped.
    extras_trim(line);
    if (!line[0] || line[0] == '#' || line[0] == ';')
        return;
    if (line[0] == '[') {
        // The caller owns this buffer, so the section carries over to the lines that follow.
        std::snprintf(section, 32, "%s", line);
        return;
    }
    // The split is at the first equals sign, so a folder name may contain more of them: "Folder =
    // /a=b" yields "/a=b".
    char *eq = std::strchr(line, '=');
    if (!eq || std::strcmp(section, "[MSU1]") != 0)
        return;
    *eq = '\0';
    char *value = eq + 1;
    extras_trim(line);
    extras_trim(value);
    // Key names are case-sensitive. A value that does not start with a number parses as 0 and
    // means off; any other nonzero number means on.
    if (std::strcmp(line, "Enabled") == 0)
        g_extras.enabled = std::strtol(value, nullptr, 10) != 0;
    else if (std::strcmp(line, "Folder") == 0)
        std::snprintf(g_extras.folder, sizeof g_extras.folder, "%s", value);
}

} // namespace

extern "C" {

const char *extras_patch_name(int kind) { return kind == 0 || kind == 1 ? kKindNames[kind] : ""; }

const extras_state *extras_state_get(void) { return &g_extras; }

void extras_set_accepted_digests(const char *kind0, const char *kind1)
{
    // Forces the built-in digests in first. Otherwise the first lookup after this call would fill
    // the table and overwrite the ones set here.
    digest(0);
    if (kind0)
        std::snprintf(g_digests[0], sizeof g_digests[0], "%s", kind0);
    if (kind1)
        std::snprintf(g_digests[1], sizeof g_digests[1], "%s", kind1);
}

void extras_forget(void)
{
    // Clearing loaded makes the next getter read the ini again. The digests and the register
    // writer live outside the record and are kept.
    std::memset(&g_extras, 0, sizeof g_extras);
    // Zero is a valid patch kind, so the cleared record needs -1 to say that none was found.
    g_extras.patch_kind = -1;
}

void extras_set_msu1_writer(void (*writer)(uint16_t, uint8_t)) { g_msu1_writer = writer ? writer : msu1_write; }

// Returns a static buffer that is worked out afresh on each call, so a changed environment
// variable takes effect at once.
const char *extras_ini_path(void)
{
    const char *env = std::getenv("QS_EXTRAS_INI");
    if (env && *env) {
        std::snprintf(g_ini_path, sizeof g_ini_path, "%s", env);
        return g_ini_path;
    }
    // The executable's folder with its trailing separator; empty when unknown
    // or too long to leave room for the file name.
    char exe[sizeof g_ini_path - sizeof "extras.ini"] = "";
    if (os_exe_path(exe, sizeof exe)) {
        // Cuts after the last slash: "/opt/game/run" becomes "/opt/game/".
        if (char *slash = std::strrchr(exe, '/'))
            slash[1] = '\0';
        else
            exe[0] = '\0';
    }
    // With an empty folder part this is a bare file name, resolved against the working directory.
    std::snprintf(g_ini_path, sizeof g_ini_path, "%sextras.ini", exe);
    return g_ini_path;
}

void extras_trim(char *text)
{
    if (!text)
        return;
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n'))
        text[--n] = '\0';
    size_t lead = 0;
    while (text[lead] == ' ' || text[lead] == '\t')
        ++lead;
    // The count includes the terminator: for two blanks before "ab", n is 4 and lead is 2, so 3
    // bytes move. Source and destination overlap, hence memmove.
    if (lead)
        std::memmove(text, text + lead, n - lead + 1);
}

void extras_load_ini(void)
{
    if (g_extras.loaded)
        return;
    // Set before the read and whatever its outcome, so a missing file is not tried again on each
    // getter call.
    g_extras.loaded = 1;
    size_t size = 0;
    if (char *text = file_read_all(extras_ini_path(), &size)) {
        char section[32] = "";
        char *line = text;
        // The test sees the text before its line end is replaced, so a blank line still starts
        // with a newline and does not stop the loop; the end of the text does.
        while (line && *line) {
            char *end = std::strchr(line, '\n');
            if (end)
                *end = '\0';
            read_line(line, section);
            line = end ? end + 1 : nullptr;
        }
        std::free(text);
    }
    // Runs even when there was no file, so that the status and its text are filled in.
    extras_check_folder();
}

int extras_scan_folder(const char *folder, const char *name)
{
    if (!folder || !name)
        return 1;
    // Tracks are counted by extension alone; their contents are not opened.
    if (ends_with_nocase(name, ".pcm")) {
        g_extras.track_count++;
        return 1;
    }
    if (!ends_with_nocase(name, ".ips"))
        return 1;
    const size_t n = std::strlen(folder);
    // Avoids a doubled separator when the folder already ends with one.
    const bool separated = n > 0 && (folder[n - 1] == '/' || folder[n - 1] == '\\');
    char path[1100];
    const int len = std::snprintf(path, sizeof path, "%s%s%s", folder, separated ? "" : "/", name);
    if (len < 0 || (size_t)len >= sizeof path)
        return 1;
    size_t size = 0;
    char *data = file_read_all(path, &size);
    // An unreadable or overlong entry is skipped and the scan goes on, so one bad file does not
    // spoil the folder.
    if (!data)
        return 1;
    uint8_t sum[SHA256_DIGEST_SIZE];
    sha256_buffer(data, size, sum);
    std::free(data);
    char hex[65];
    text_hex_lower(sum, sizeof sum, hex);
    for (int kind = 0; kind < 2; ++kind) {
        if (std::strcmp(hex, digest(kind)) != 0)
            continue;
        // Directory order is not fixed, so the lower kind wins whichever comes first: finding kind
        // 1 and then kind 0 ends with 0. A second file of the same kind leaves the first path in
        // place.
        if (g_extras.patch_kind < 0 || kind < g_extras.patch_kind) {
            g_extras.patch_kind = kind;
            std::snprintf(g_extras.patch_path, sizeof g_extras.patch_path, "%s", path);
        }
        break;
    }
    return 1;
}

void extras_check_folder(void)
{
    // The scan only adds to these fields, so they are cleared first; otherwise a repeated check
    // would count the tracks twice.
    g_extras.patch_kind = -1;
    g_extras.track_count = 0;
    g_extras.patch_path[0] = '\0';
    g_extras.status = EXTRAS_NO_FOLDER;
    if (!g_extras.folder[0]) {
        set_status(EXTRAS_NO_FOLDER, "Choose the folder with Ralk's MSU-1 patch (qnsk_msu.ips) and the pack's "
                                     "qnsk_msu1-<N>.pcm tracks.");
        return;
    }
    struct stat st;
    DIR *dir = nullptr;
    // opendir comes last in the condition, so a directory is opened only after the other tests
    // pass and this early return has nothing to close.
    if (::stat(g_extras.folder, &st) != 0 || !S_ISDIR(st.st_mode) || !(dir = ::opendir(g_extras.folder))) {
        set_status(EXTRAS_NOT_USABLE, "This folder cannot be opened.");
        return;
    }
    // Linux paths are bytes the MSU-1 reader opens as they are, so a path
    // with letters beyond ASCII is as good as any.
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        extras_scan_folder(g_extras.folder, e->d_name);
    }
    ::closedir(dir);
    char text[512];
    // Both parts are needed for a usable pack; having just one gets a message that names what is
    // lacking.
    const bool patch = g_extras.patch_kind >= 0, tracks = g_extras.track_count > 0;
    if (!patch && !tracks) {
        set_status(EXTRAS_NOT_USABLE,
                   "No MSU-1 pack here: the folder needs Ralk's qnsk_msu.ips and the qnsk_msu1-<N>.pcm tracks.");
    } else if (!patch) {
        std::snprintf(text, sizeof text,
                      "%d track(s) found, but not Ralk's MSU-1 patch (qnsk_msu.ips, checked by its SHA-256). It "
                      "comes in Ralk's qnsk_msu1_patch.zip: put it in this folder.",
                      g_extras.track_count);
        set_status(EXTRAS_NOT_USABLE, text);
    } else if (!tracks) {
        std::snprintf(text, sizeof text, "%s found, but no qnsk_msu1-<N>.pcm tracks.",
                      extras_patch_name(g_extras.patch_kind));
        set_status(EXTRAS_NOT_USABLE, text);
    } else {
        std::snprintf(text, sizeof text, "Recognized: %s and %d music track(s).",
                      extras_patch_name(g_extras.patch_kind), g_extras.track_count);
        set_status(EXTRAS_USABLE, text);
    }
}

int extras_write_ini(void)
{
    char text[2048];
    const int n = std::snprintf(text, sizeof text,
                                "; Quarnel in Skarrow extras, set in the launcher (Settings, EXTRAS).\n[MSU1]\n"
                                "Enabled = %d\nFolder = %s\n",
                                g_extras.enabled ? 1 : 0, g_extras.folder);
    // A cut-off text is refused here, before the existing file is replaced.
    if (n < 0 || (size_t)n >= sizeof text)
        return 0;
    return file_write_replace(extras_ini_path(), text, (size_t)n);
}

int32_t extras_msu1_enabled_get(void)
{
    extras_load_ini();
    return g_extras.enabled;
}

void extras_msu1_enabled_set(int32_t on)
{
    extras_load_ini();
    // The switch may be on while the folder is unusable; extras_patch_rom tests the status as well
    // before it patches.
    g_extras.enabled = on ? 1 : 0;
    extras_write_ini();
}

const char *extras_msu1_folder_get(void)
{
    extras_load_ini();
    return g_extras.folder;
}

void extras_msu1_folder_set(const char *folder)
{
    // Without this, a first load happening later would replace the new folder with the one in the
    // file.
    extras_load_ini();
    text_copy_utf8(g_extras.folder, sizeof g_extras.folder, folder ? folder : "");
    extras_check_folder();
    // Choosing a folder also sets the switch: a usable one turns the music on, while an empty or
    // unusable one turns it off.
    g_extras.enabled = g_extras.status == EXTRAS_USABLE;
    extras_write_ini();
}

const char *extras_msu1_status(int32_t *status)
{
    extras_load_ini();
    if (status)
        *status = g_extras.status;
    return g_extras.status_text;
}

uint8_t *extras_patch_rom(const uint8_t *rom, size_t size, size_t *new_size)
{
    extras_load_ini();
    // The folder may have changed since the ini was read, so the patch path and track count are
    // worked out again just before use.
    extras_check_folder();
    if (g_extras.enabled && g_extras.status != EXTRAS_USABLE)
        std::fprintf(stderr, "[extras] MSU-1 is on but not used: %s\n", g_extras.status_text);
    if (!rom || !g_extras.enabled || g_extras.status != EXTRAS_USABLE)
        return nullptr;
    size_t patch_size = 0;
    char *patch = file_read_all(g_extras.patch_path, &patch_size);
    if (!patch) {
        std::fprintf(stderr, "[extras] cannot read '%s': MSU-1 not used\n", g_extras.patch_path);
        return nullptr;
    }
    // A copier header in front of the ROM is left out, so patch offsets count from the first ROM
    // byte. The resulting image has no such header either.
    const uint64_t skip = rom_bank_copier_header_size(size);
    uint8_t *image = nullptr;
    uint64_t image_size = 0;
    const int error = patch_apply(rom + skip, size - skip, reinterpret_cast<const uint8_t *>(patch), patch_size,
                                  16u * 1024 * 1024, &image, &image_size);
    // The patch bytes are no longer needed whatever the outcome, and freeing them here covers the
    // error return too.
    std::free(patch);
    if (error != PATCH_OK) {
        std::fprintf(stderr, "[extras] the MSU-1 patch could not be applied: %s\n", patch_error_text(error));
        return nullptr;
    }
    g_extras.patch_applied = 1;
    // Replaces any value already in the environment, so the folder that was just checked is the
    // one used.
    setenv("VENDREL_MSU1", g_extras.folder, 1);
    std::fprintf(stderr, "[extras] applied %s ('%s')\n[MSU-1] pack on: %d track(s) in '%s'\n",
                 extras_patch_name(g_extras.patch_kind), g_extras.patch_path, g_extras.track_count,
                 g_extras.folder);
    if (new_size)
        *new_size = (size_t)image_size;
    return image;
}

void title_after_state_load(void)
{
    if (!g_extras.patch_applied || !msu1_active())
        return;
    // The patched game keeps its current track at $7F:E000.
    const uint8_t track = g_ram[0x1E000];
    // Work RAM starts at $7E:0000, so $7F:E000 is index 0x1E000. A track number above 23 starts
    // nothing: a zero in the control register $2007 stops playback instead.
    if (track > 23) {
        g_msu1_writer(0x2007, 0);
        return;
    }
    // The order matters on MSU-1: $2004 takes the low byte of the track number, and writing the
    // high byte to $2005 selects the track. Volume 255 is full, and control value 3 is play (1)
    // plus repeat (2), sent last so that it applies to the new track.
    g_msu1_writer(0x2004, track);
    g_msu1_writer(0x2005, 0);
    g_msu1_writer(0x2006, 255);
    g_msu1_writer(0x2007, 3);
}

void extras_fill_launcher_tab(launcher_host_config *config)
{
    // Static because the config stores a pointer to it, which must stay valid after this function
    // returns.
    static const extras_option kMsu1 = {
        "MSU-1 music",
        "Plays an MSU-1 pack's CD-quality soundtrack instead of the cartridge's music. Choose the folder holding "
        "Ralk's MSU-1 patch (qnsk_msu.ips, in his qnsk_msu1_patch.zip) and the pack's qnsk_msu1-<N>.pcm tracks; "
        "packs are shared on the Zeldix forum. Sound effects still come from the console's sound chip. A change "
        "made while playing applies the next time the game starts.",
        1,
        "Choose the MSU-1 pack folder",
        nullptr,
        0,
        nullptr,
        extras_msu1_enabled_get,
        extras_msu1_enabled_set,
        extras_msu1_folder_get,
        extras_msu1_folder_set,
        extras_msu1_status,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    extras_load_ini();
    if (!config)
        return;
    config->extras_tab_name = "EXTRAS";
    config->extras_options = &kMsu1;
    config->extras_option_count = 1;
}

} // extern "C"
