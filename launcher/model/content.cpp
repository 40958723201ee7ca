// Choosing what to play: the console families, the selection of a content
// file, its identification against what the host accepts, the disc set and
// the probes of memory cards and Transfer Paks.
#include "base/text/text.h"
#include "launcher/hash/launcher_hash.h"
#include "launcher/model/model.h"
#include "launcher/model/model_internal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace launcher_detail;

namespace {

// Decides which console the host stands for and whether the chosen file is something it accepts. A
// selection enters through model_select_content, which clears the earlier results, reads a
// cartridge image and hands it to model_identify_content, then aligns the disc slot, probes the
// disc and refreshes the patch offer and the BIOS check. Results stay in the launcher_model as
// verdict, digests and display texts, where the smaller query functions read them. Host callbacks
// do the probing of discs, memory cards and Transfer Paks.
const char *const k_snes_actions[12] = {"Up", "Down", "Left", "Right", "A", "B",
                                        "X",  "Y",    "L",    "R",     "Start", "Select"};
// The psx row in k_consoles states the length 24 separately, so both must change together.
const char *const k_psx_actions[24] = {
    "Up",         "Down",         "Left",         "Right",         "Triangle",   "Circle",
    "Cross",      "Square",       "L1",           "L2",            "R1",         "R2",
    "L3",         "R3",           "Start",        "Select",        "L-Stick Up", "L-Stick Down",
    "L-Stick Left", "L-Stick Right", "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right"};
// The PlayStation host's hotkeys: the common window, pause, speed and
// volume keys, the renderer toggle, and the fast-forward toggle and quick
// save and load (it has no rewind and no save-state menu).
constexpr uint32_t kPsxHotkeys = 0x7FFu | 1u << 17 | 1u << 18 | 1u << 19;
const int32_t k_snes_binding_order[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// The pages' section lists per console (dashboard, settings, controller).
const char *const k_snes_dashboard[] = {"game", "controller", nullptr};
// A section list ends in nullptr, which is the only mark of its length. The lists are shared:
// eight consoles point at this one, so an edit here reaches all of them.
const char *const k_snes_settings[] = {"video", "audio", "extras", "hotkeys", nullptr};
const char *const k_psx_dashboard[] = {"game", "controller", "save", nullptr};
const char *const k_psx_settings[] = {"video", "audio", "input", "system", "extras", "hotkeys", nullptr};
const char *const k_n64_dashboard[] = {"game", "controller", "tpak", nullptr};
const char *const k_bios_settings[] = {"video", "audio", "system", "solar", "extras", "hotkeys", nullptr};
const char *const k_nds_settings[] = {"video", "audio", "input", "system", "extras", "hotkeys", nullptr};
const char *const k_identity_dashboard[] = {"game", "controller", "identity", nullptr};
const char *const k_controller_page[] = {"controller_config", nullptr};

// Rows are initialised by position, so a descriptor field added in the middle has to be placed in
// every row. The first row is what console_by_id returns for an unknown id, so snes must stay
// first.
const console_descriptor k_consoles[] = {
    {"snes", "SUPER NINTENDO", nullptr, "ROM", {"pad.tga", nullptr, nullptr}, 8, 0,
     "SNES ROM (.sfc .smc .fig .swc)", nullptr, 12, k_snes_actions, 1, 1, k_snes_binding_order, 3, 4, 0xC7FFu,
     k_snes_dashboard, k_snes_settings, k_controller_page, 1, 0, 0, nullptr, 0, nullptr},
    {"psx", "PLAYSTATION", "psx", "Disc", {"pad.tga", "pad_analog.tga", "pad_digital.tga"}, 8, 1,
     "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)", "brand_psx.tga", 24, k_psx_actions, 2, 0, nullptr, 0, 0, kPsxHotkeys,
     k_psx_dashboard, k_psx_settings, k_controller_page, 2, 2, 0, nullptr, 0, nullptr},
    {"gba", "GAME BOY ADVANCE", "gba", "ROM", {"pad_gba.tga", nullptr, nullptr}, 1, 0, "Game Boy Advance ROM (.gba)",
     nullptr, 12, nullptr, 0, 0, nullptr, 0, 0, 0u,
     k_snes_dashboard, k_bios_settings, k_controller_page, 1, 0, 0, nullptr, 0, nullptr},
    {"n64", "NINTENDO 64", "n64", "ROM", {"pad_n64.tga", nullptr, nullptr}, 4, 0, "N64 ROM (.z64 .n64 .v64)", nullptr,
     12, nullptr, 0, 0, nullptr, 0, 0, 0u,
     k_n64_dashboard, k_snes_settings, k_controller_page, 1, 0, 0, nullptr, 0, nullptr},
    {"nes", "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM", {"pad_nes.tga", nullptr, nullptr}, 4, 0, "NES ROM (.nes)",
     "brand_nes.tga", 12, nullptr, 0, 0, nullptr, 0, 0, 0u,
     k_snes_dashboard, k_snes_settings, k_controller_page, 1, 0, 0, nullptr, 0, nullptr},
    {"genesis", "SEGA GENESIS", "genesis", "ROM", {"pad_genesis.tga", nullptr, nullptr}, 4, 0,
     "Sega Genesis ROM (.bin/.md/.gen/.smd)", "brand_genesis.tga", 12, nullptr, 0, 0, nullptr, 0, 0, 0u,
     k_snes_dashboard, k_snes_settings, k_controller_page, 1, 0, 0, nullptr, 0, nullptr},
    {"gb", "GAME BOY", "gb", "ROM", {"pad_gb.tga", nullptr, nullptr}, 1, 0, "Game Boy ROM (.gb/.gbc)", "brand_gb.tga",
     12, nullptr, 2, 0, nullptr, 0, 0, 0u,
     k_snes_dashboard, k_snes_settings, k_controller_page, 1, 0, 0, nullptr, 0, nullptr},
    {"gbc", "GAME BOY COLOR", "gbc", "ROM", {"pad_gbc.tga", nullptr, nullptr}, 1, 0, "Game Boy Color ROM (.gbc/.gb)",
     "brand_gbc.tga", 12, nullptr, 2, 0, nullptr, 0, 0, 0u,
     k_snes_dashboard, k_snes_settings, k_controller_page, 1, 0, 0, nullptr, 0, nullptr},
    {"nds", "NINTENDO DS", "nds", "ROM", {"pad_nds.tga", nullptr, nullptr}, 1, 0, "Nintendo DS ROM (.nds .srl)",
     "brand_nds.tga", 12, nullptr, 0, 0, nullptr, 0, 0, 0u,
     k_identity_dashboard, k_nds_settings, k_controller_page, 1, 0, 0, nullptr, 0, nullptr},
    {"vb", "VIRTUAL BOY", nullptr, "ROM", {"pad.tga", nullptr, nullptr}, 4, 0, "Virtual Boy ROM (.vb .vboy .bin)",
     nullptr, 12, nullptr, 0, 0, nullptr, 0, 0, 0u,
     k_snes_dashboard, k_snes_settings, k_controller_page, 1, 0, 0, nullptr, 0, nullptr},
    {"smsgg", "MASTER SYSTEM", nullptr, "ROM", {"pad.tga", nullptr, nullptr}, 2, 0, nullptr, nullptr, 12, nullptr, 0, 0, nullptr, 0, 0, 0u,
     k_snes_dashboard, k_snes_settings, k_controller_page, 1, 0, 0, nullptr, 0, nullptr},
};

const console_descriptor *console_by_id(const char *id)
{
    for (const console_descriptor &row : k_consoles)
        if (std::strcmp(row.id, id) == 0)
            return &row;
    return &k_consoles[0];
}

const char *noun_of(const launcher_model *model)
{
    return empty(model->host.content_noun) ? "ROM" : model->host.content_noun;
}

// A model without a console counts as a cartridge system.
bool is_disc_console(const launcher_model *model) { return model->console && model->console->disc_based == 1; }

void set_unreadable(launcher_model *model, const char *text)
{
    model->content_verdict = CONTENT_VERDICT_UNREADABLE;
    copy_cut(model->content_detail, text);
}

// Appends " text" when text is non-empty.
void append_spaced(char *out, size_t size, const char *text)
{
    if (empty(text))
        return;
    size_t len = std::strlen(out);
    // Appends only if at least one character fits before the terminator; snprintf cuts the rest.
    // With size 8 and length 7 nothing is added.
    if (len + 1 < size)
        std::snprintf(out + len, size - len, " %s", text);
}

// Recognises an archive by its opening bytes, whatever the file is called. Each test checks the
// length before it reads, so a short file falls through to nullptr.
const char *archive_kind(const uint8_t *b, size_t n)
{
    if (n >= 4 && b[0] == 'P' && b[1] == 'K' &&
        ((b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6) || (b[2] == 7 && b[3] == 8)))
        return "ZIP";
    static const uint8_t seven[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    if (n >= 6 && std::memcmp(b, seven, 6) == 0)
        return "7-Zip";
    static const uint8_t rar[6] = {'R', 'a', 'r', '!', 0x1A, 0x07};
    if (n >= 6 && std::memcmp(b, rar, 6) == 0)
        return "RAR";
    if (n >= 2 && b[0] == 0x1F && b[1] == 0x8B)
        return "gzip";
    return nullptr;
}

} // namespace

extern "C" {

// The console label decides if it matches a known name; otherwise the host's features do. The
// result points into the static table and is never null.
const console_descriptor *console_descriptor_for_host(const launcher_host_config *host)
{
    if (!host)
        return console_by_id("snes");
    struct alias {
        const char *name;
        const char *id;
    };
    // Several labels may lead to one id. An id used here must exist in k_consoles, since
    // console_by_id answers an unknown one with the first row instead of failing.
    static const alias names[] = {
        {"PLAYSTATION", "psx"},
        {"SUPER NINTENDO", "snes"},
        {"NINTENDO 64", "n64"},
        {"SEGA GENESIS", "genesis"},
        {"GENESIS", "genesis"},
        {"GAME BOY ADVANCE", "gba"},
        {"NINTENDO ENTERTAINMENT SYSTEM", "nes"},
        {"NINTENDO", "nes"},
        {"FAMICOM", "nes"},
        {"FAMICOM DISK SYSTEM", "nes"},
        {"GAME BOY COLOR", "gbc"},
        {"GAME BOY", "gb"},
        {"NINTENDO DS", "nds"},
        {"MASTER SYSTEM", "smsgg"},
        {"VIRTUAL BOY", "vb"},
    };
    if (!empty(host->console_label))
        for (const alias &a : names)
            if (equal_nocase(host->console_label, a.name))
                return console_by_id(a.id);
    // Any one of these features is enough to pick psx for a host with a missing or unknown label.
    bool disc_like = host->multitap_offered || host->window_size_offered || host->renderer_choice_offered ||
                     host->uses_bios || host->resolutions_offered;
    return console_by_id(disc_like ? "psx" : "snes");
}

// Paths match if they are identical or if their base names agree without regard to case, so a disc
// in another folder is still recognised: /a/Disc1.cue matches /b/disc1.CUE. Empty paths match
// nothing, not even each other.
int path_names_match(const char *a, const char *b)
{
    if (empty(a) || empty(b))
        return 0;
    if (std::strcmp(a, b) == 0)
        return 1;
    return equal_nocase(base_name(a), base_name(b)) ? 1 : 0;
}

int path_is_sbi(const char *path)
{
    if (!path)
        return 0;
    size_t n = std::strlen(path);
    // The length test comes first because n - 4 would wrap around for a shorter path.
    return n >= 4 && path[n - 4] == '.' && equal_nocase(path + n - 3, "sbi") ? 1 : 0;
}

int model_has_accepted_dump(const launcher_model *model)
{
    if (!model || !model->host.rom_catalog)
        return 0;
    for (int i = 0; i < model->host.rom_catalog_count; ++i)
        if (model->host.rom_catalog[i].accepted)
            return 1;
    return 0;
}

const char *model_disc_path(const launcher_model *model, int index)
{
    if (!model || index < 0 || index >= model->disc_count)
        return "";
    // A path stored in the model overrides the host's row for that disc. The result is never null;
    // empty text means no file is known.
    if (model->disc_paths[index][0])
        return model->disc_paths[index];
    const launcher_disc_row *rows = model->host.disc_set;
    return rows && rows[index].path ? rows[index].path : "";
}

int model_discs_found(const launcher_model *model)
{
    if (!model)
        return 0;
    int found = 0;
    // The files are tried anew on each call, so the count follows discs that are moved or deleted
    // while the launcher runs.
    for (int i = 0; i < model->disc_count; ++i)
        found += file_opens(model_disc_path(model, i)) ? 1 : 0;
    return found;
}

const char *model_launch_path(const launcher_model *model)
{
    if (!model)
        return "";
    // model_select_content empties launch_path, so after a new selection the chosen file itself is
    // launched until something sets launch_path again.
    return model->launch_path[0] ? model->launch_path : model->content_path;
}

int model_content_verified(const launcher_model *model)
{
    return model && model->content_selected && model->content_verdict == CONTENT_VERDICT_VERIFIED ? 1 : 0;
}

// Writes the ROMs the host accepts as a phrase, in the form "A (SHA-1 ...) or B (CRC32 ...)".
// Accepted catalog rows come first; the host's own hashes serve only if there are none. The text
// stays empty if the host names neither, and is cut to size.
void model_required_rom_text(const launcher_model *model, char *out, size_t size)
{
    if (!out || !size)
        return;
    out[0] = '\0';
    if (!model)
        return;
    const launcher_host_config &host = model->host;
    size_t len = 0;
    // The formats passed in take two strings, so the digest calls supply an empty second one.
    auto add = [&](const char *fmt, const char *a, const char *b) {
        if (len + 1 >= size)
            return;
        int n = std::snprintf(out + len, size - len, fmt, a, b);
        // snprintf returns the length it wanted, which can exceed the space left; measuring the
        // text keeps len below size for the next subtraction.
        if (n > 0)
            len = std::strlen(out);
    };
    bool any = false;
    for (int i = 0; host.rom_catalog && i < host.rom_catalog_count; ++i) {
        const launcher_catalog_row &row = host.rom_catalog[i];
        if (!row.accepted)
            continue;
        add("%s%s", any ? " or " : "", empty(row.label) ? "the supported ROM" : row.label);
        // One digest is named per row, the strongest given: SHA-256, then SHA-1, then CRC32.
        if (!empty(row.sha256_hex))
            add(" (SHA-256 %s)%s", row.sha256_hex, "");
        else if (!empty(row.sha1_hex))
            add(" (SHA-1 %s)%s", row.sha1_hex, "");
        else if (!empty(row.crc32_hex))
            add(" (CRC32 %s)%s", row.crc32_hex, "");
        any = true;
    }
    if (any)
        return;
    if (host.accepted_sha256_list && host.accepted_sha256_count > 0) {
        // 32 bytes make 64 hex digits, plus one for the terminator. Only the first hash of the
        // list is named.
        char hex[65];
        launcher_hex_lower(host.accepted_sha256_list[0], 32, hex);
        std::snprintf(out, size, "the ROM it was built from (SHA-256 %s)", hex);
    } else if (host.accepted_sha1_list && host.accepted_sha1_count > 0) {
        std::snprintf(out, size, "the ROM it was built from (SHA-1 %s)",
                      host.accepted_sha1_list[0] ? host.accepted_sha1_list[0] : "");
    } else if (host.has_expected_crc32) {
        std::snprintf(out, size, "the ROM it was built from (CRC32 %08X)", host.expected_crc32);
    }
}

// Hashes the image without its header, records the digests and sets the verdict. The first case
// that applies wins: the host's own requirements, an accepted catalog row, an archive, nothing to
// check against, another known dump, unknown. The caller must have cleared the detail text and
// match label, since some paths leave them untouched.
void model_identify_content(launcher_model *model, const uint8_t *bytes, size_t length)
{
    if (!model || (!bytes && length))
        return;
    const launcher_host_config &host = model->host;
    size_t skip = 0;
    // A 512-byte copier header shows as a leftover half kilobyte: 524800 % 1024 is 512, so the
    // hashes cover the remaining 524288 bytes.
    if (length % 1024 == 512)
        skip = 512;
    // An iNES header is 16 bytes. This replaces a skip of 512 rather than adding to it, and the
    // length test guarantees that image data remains.
    if (length > 16 && bytes[0] == 'N' && bytes[1] == 'E' && bytes[2] == 'S' && bytes[3] == 0x1A)
        skip = 16;
    const uint8_t *image = bytes + skip;
    size_t image_size = length - skip;

    uint32_t crc = launcher_crc32(image, image_size);
    uint8_t sha256[32], sha1[20];
    launcher_sha256(image, image_size, sha256);
    launcher_sha1(image, image_size, sha1);
    // The hex forms must be stored before the comparisons below, which check the SHA-1 list and
    // the catalog against them.
    launcher_hex_lower(sha256, 32, model->content_sha256_hex);
    std::snprintf(model->content_crc32_hex, sizeof model->content_crc32_hex, "%08X", crc);
    launcher_sha1_hex(sha1, model->content_sha1_hex);

    model->crc_matches = host.has_expected_crc32 && host.expected_crc32 == crc;
    model->sha256_listed = 0;
    // This list holds raw 32-byte digests, whereas the SHA-1 list holds hex text and is compared
    // without regard to case.
    for (uint64_t i = 0; host.accepted_sha256_list && i < host.accepted_sha256_count; ++i)
        if (std::memcmp(host.accepted_sha256_list[i], sha256, 32) == 0)
            model->sha256_listed = 1;
    model->sha1_listed = 0;
    for (uint64_t i = 0; host.accepted_sha1_list && i < host.accepted_sha1_count; ++i)
        if (equal_nocase(host.accepted_sha1_list[i], model->content_sha1_hex))
            model->sha1_listed = 1;

    const launcher_catalog_row *taken = nullptr;
    for (int i = 0; host.rom_catalog && i < host.rom_catalog_count; ++i) {
        const launcher_catalog_row &row = host.rom_catalog[i];
        // match starts true and every digest a row gives must agree; has_digest keeps a row that
        // gives none from matching every file.
        bool has_digest = false, match = true;
        if (!empty(row.sha256_hex)) {
            has_digest = true;
            match = match && equal_nocase(row.sha256_hex, model->content_sha256_hex);
        }
        if (!empty(row.sha1_hex)) {
            has_digest = true;
            match = match && equal_nocase(row.sha1_hex, model->content_sha1_hex);
        }
        if (!empty(row.crc32_hex)) {
            has_digest = true;
            match = match && equal_nocase(row.crc32_hex, model->content_crc32_hex);
        }
        if (!has_digest || !match)
            continue;
        // The first matching row is kept unless a later one is accepted, so a file listed both
        // ways counts as accepted.
        if (!taken || (row.accepted && !taken->accepted))
            taken = &row;
    }
    if (taken)
        copy_cut(model->content_match_label, taken->label);

    int requirements = 0;
    bool failed = false;
    // Each kind of hash the host configures must hold. With an expected CRC32 and a SHA-1 list, a
    // file with the right CRC32 but an unlisted SHA-1 fails here and can pass only through the
    // catalog.
    if (host.has_expected_crc32) {
        ++requirements;
        failed = failed || !model->crc_matches;
    }
    if (host.accepted_sha256_list && host.accepted_sha256_count > 0) {
        ++requirements;
        failed = failed || !model->sha256_listed;
    }
    if (host.accepted_sha1_list && host.accepted_sha1_count > 0) {
        ++requirements;
        failed = failed || !model->sha1_listed;
    }
    if (requirements > 0 && !failed) {
        model->content_verdict = CONTENT_VERDICT_VERIFIED;
        return;
    }
    if (taken && taken->accepted) {
        model->content_verdict = CONTENT_VERDICT_VERIFIED;
        return;
    }
    const char *noun = noun_of(model);
    if (!taken) {
        // Looks at the unskipped bytes, since these signatures sit at the start of the file. A
        // file the catalog knows never gets this far, so it is not reported as an archive.
        if (const char *kind = archive_kind(bytes, length)) {
            model->content_verdict = CONTENT_VERDICT_ARCHIVE;
            std::snprintf(model->content_detail, sizeof model->content_detail,
                          "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.",
                          kind, noun, noun);
            return;
        }
    }
    // Without a requirement or an accepted row there is nothing to fail against, so even a file
    // that matches an unaccepted row ends here.
    if (requirements == 0 && !model_has_accepted_dump(model)) {
        model->content_verdict = CONTENT_VERDICT_UNVERIFIABLE;
        return;
    }
    char needs[640];
    model_required_rom_text(model, needs, sizeof needs);
    const char *title = empty(host.display_name) ? "This game" : host.display_name;
    char *detail = model->content_detail;
    size_t detail_size = sizeof model->content_detail;
    if (taken) {
        model->content_verdict = CONTENT_VERDICT_OTHER_DUMP;
        std::snprintf(detail, detail_size, "This is %s. %s needs %s.",
                      empty(taken->label) ? "a different ROM" : taken->label, title, needs);
        append_spaced(detail, detail_size, taken->note);
    } else {
        model->content_verdict = CONTENT_VERDICT_UNKNOWN;
        char description[256] = {};
        // The callback's text counts only if it reports success and wrote something; the
        // terminator is then forced in case it filled the buffer.
        if (host.rom_describe_callback &&
            host.rom_describe_callback(host.rom_describe_context, image, image_size, description,
                                       sizeof description) &&
            description[0]) {
            description[sizeof description - 1] = '\0';
            std::snprintf(detail, detail_size, "This file matches no known dump. %s %s needs %s.", description, title,
                          needs);
        } else {
            std::snprintf(detail, detail_size,
                          "This file matches no known dump: it may be another revision or region, a hack, a "
                          "translation or a bad dump. %s needs %s.",
                          title, needs);
        }
    }
    append_spaced(detail, detail_size, host.rom_hint);
}

// Keeps disc_index and current_disc_number in step with the selected file. Without a disc set they
// become -1 and 0; otherwise disc_index ends up within the set.
void model_sync_disc_slot(launcher_model *model)
{
    if (!model)
        return;
    if (model->disc_count <= 0 || !model->host.disc_set) {
        model->disc_index = -1;
        model->working_settings.current_disc_number = 0;
        return;
    }
    if (model->disc_index < 0 || model->disc_index >= model->disc_count)
        model->disc_index = 0;
    bool matched = false;
    if (model->content_path[0]) {
        for (int i = 0; i < model->disc_count; ++i) {
            if (path_names_match(model->content_path, model_disc_path(model, i))) {
                model->disc_index = i;
                matched = true;
                break;
            }
        }
    }
    // A file whose name matches no disc takes over the current slot's path, so later calls to
    // model_disc_path return it for that disc.
    if (!matched && model->content_selected)
        copy_cut(model->disc_paths[model->disc_index], model->content_path);
    int number = model->host.disc_set[model->disc_index].number;
    // A row without a positive number falls back to its place: index 1 becomes disc 2.
    model->working_settings.current_disc_number = number > 0 ? number : model->disc_index + 1;
}

void model_probe_disc(launcher_model *model)
{
    if (!model || !is_disc_console(model))
        return;
    // Cleared first so that an earlier disc's data does not survive a failed probe; the resulting
    // acceptance_state 0 blocks a rebuild.
    std::memset(&model->disc_info, 0, sizeof model->disc_info);
    if (!model->content_selected)
        return;
    if (model->host.disc_probe_callback) {
        // The callback fills a local record that reaches the model only on success, with its texts
        // terminated by force. A stop request is obeyed even when the probe fails.
        launcher_disc_info info = {};
        if (model->host.disc_probe_callback(model->content_path, &info)) {
            info.serial[sizeof info.serial - 1] = '\0';
            info.region[sizeof info.region - 1] = '\0';
            info.toc_label[sizeof info.toc_label - 1] = '\0';
            info.toc_text[sizeof info.toc_text - 1] = '\0';
            model->disc_info = info;
        }
        if (info.stop_requested) {
            model->stop_requested = 1;
            model->action = MODEL_ACTION_QUIT;
        }
        return;
    }
    // Without a probe the disc is taken as the console's usual product.
    copy_cut(model->disc_info.serial, "SCUS-94900");
    copy_cut(model->disc_info.region, empty(model->host.region_label) ? "NTSC-U" : model->host.region_label);
    model->disc_info.accepted = 1;
    model->disc_info.acceptance_state = 1;
}

// Makes path the selected content and recomputes what depends on it; a null or empty path
// deselects. An SBI file does not become the content but is passed to the host together with the
// current disc.
void model_select_content(launcher_model *model, const char *path)
{
    if (!model)
        return;
    // Locked content can still be selected again by its own path, which reruns the checks.
    if (model->content_locked && (!path || std::strcmp(path, model->content_path) != 0))
        return;
    if (path && std::strlen(path) >= 4 && path_is_sbi(path)) {
        model->job_message[0] = '\0';
        if (model->content_selected && model->host.sbi_callback) {
            char out[LAUNCHER_PATH_SIZE] = "";
            if (model->host.sbi_callback(model->content_path, path, out, sizeof out, model->job_message,
                                         sizeof model->job_message)) {
                out[sizeof out - 1] = '\0';
                model_select_content(model, out);
            }
            model->job_message[sizeof model->job_message - 1] = '\0';
        } else {
            copy_cut(model->job_message, "Select a supported disc first, then select its matching SBI file.");
        }
        return;
    }
    model->job_message[0] = '\0';
    if (empty(path))
        path = "";
    model->content_selected = path[0] ? 1 : 0;
    char chosen[LAUNCHER_PATH_SIZE];
    copy_cut(chosen, path); // path may point into the model
    copy_cut(model->content_path, chosen);
    model->content_sha1_hex[0] = '\0';
    model->launch_path[0] = '\0';
    model->rom_patch_status[0] = '\0';
    model->rom_patch_sha1[0] = '\0';
    copy_cut(model->content_name, model->content_selected ? base_name(model->content_path) : "(none)");

    model->content_size_text[0] = '\0';
    model->crc_matches = model->sha256_listed = model->sha1_listed = 0;
    // Results of the previous file are dropped before the new one is opened, so a failure leaves
    // none of them behind. NONE is also what the test after reading looks for.
    model->content_verdict = CONTENT_VERDICT_NONE;
    model->content_sha256_hex[0] = '\0';
    model->content_crc32_hex[0] = '\0';
    model->content_match_label[0] = '\0';
    model->content_detail[0] = '\0';

    // Cartridge images are read and hashed whole; for a disc only the size is taken here, and
    // model_probe_disc judges it.
    bool cartridge = !is_disc_console(model);
    bool opened = false;
    if (model->content_selected) {
        FILE *f = file_open_read(model->content_path, nullptr);
        if (f) {
            opened = true;
            long long length = -1;
            if (std::fseek(f, 0, SEEK_END) == 0)
                length = ftello(f);
            if (length > 0) {
                // A file of 4194304 bytes reads "4.00 MB (32 Mbit)"; the Mbit figure is cut down
                // to a whole number.
                std::snprintf(model->content_size_text, sizeof model->content_size_text, "%.2f MB (%ld Mbit)",
                              static_cast<double>(length) / 1048576.0,
                              static_cast<long>(static_cast<unsigned long long>(length) * 8 / 1048576));
                if (cartridge) {
                    if (static_cast<unsigned long long>(length) > LAUNCHER_READ_LIMIT) {
                        set_unreadable(model, "This file is too large to be a ROM (it is over 64 MiB), so it was "
                                              "not read.");
                    } else {
                        size_t n = static_cast<size_t>(length);
                        uint8_t *buffer = static_cast<uint8_t *>(std::malloc(n));
                        // Seeking back is needed because the size was measured at the end of the
                        // file. A failed allocation, a failed seek and a short read share one
                        // message, and free accepts a null buffer.
                        if (buffer && std::fseek(f, 0, SEEK_SET) == 0 && std::fread(buffer, 1, n, f) == n)
                            model_identify_content(model, buffer, n);
                        else
                            set_unreadable(model, "This file could not be read.");
                        std::free(buffer);
                    }
                }
            }
            std::fclose(f);
        }
        // The verdict is still NONE only if no image was identified and no other message was set,
        // so a more exact reason is not overwritten.
        if (cartridge && model->content_verdict == CONTENT_VERDICT_NONE)
            set_unreadable(model, opened ? "This file is empty."
                                         : "This file could not be opened. It may have been moved or deleted.");
    }
    // The two dashes are also a marker: model_bios_rebuild_blocker compares against them to tell
    // that no size was read.
    if (!model->content_size_text[0])
        copy_cut(model->content_size_text, "--");

    model_sync_disc_slot(model);
    model_probe_disc(model);

    // Must follow identification, which sets crc_matches. No offer is made while
    // msu1_patch_offer_handled is set.
    model->msu1_patch_offer = model->host.msu1_offered && !empty(model->host.msu1_patch_path) &&
                              model->content_selected && model->crc_matches && !model->msu1_patch_offer_handled;
    if (model->host.uses_bios && (model->host.bios_verify_callback || model->host.bios_check_callback))
        model_verify_bios(model);
}

void model_probe_memory_card(launcher_model *model, int slot)
{
    if (!model || slot < 0 || slot > 1)
        return;
    // Both flags drop before the probe, but memory_card_blocks keeps its old mask if the probe
    // fails, so the mask means something only while memory_card_probed is set.
    model->memory_card_probed[slot] = 0;
    model->memory_card_valid[slot] = 0;
    const char *path = model->working_settings.memory_card_paths[slot];
    if (!model->host.memory_card_probe_callback || !path[0])
        return;
    launcher_memory_card_info info = {};
    if (!model->host.memory_card_probe_callback(path, &info))
        return;
    uint16_t mask = 0;
    // Block b becomes bit b: blocks 0 and 3 in use give 1 + 8 = 9.
    for (int b = 0; b < 15; ++b)
        if (info.used[b])
            mask = static_cast<uint16_t>(mask | (1u << b));
    model->memory_card_blocks[slot] = mask;
    model->memory_card_probed[slot] = 1;
    model->memory_card_valid[slot] = info.valid != 0;
}

void model_probe_tpak(launcher_model *model, int slot)
{
    if (!model || slot < 0 || slot > 3)
        return;
    std::memset(model->tpak_info[slot], 0, LAUNCHER_TPAK_INFO_SIZE);
    model->tpak_info_valid[slot] = 0;
    const char *cart = model->working_settings.tpak_cart_paths[slot];
    if (!model->host.pak_check_callback || !cart[0])
        return;
    const char *save = model->working_settings.tpak_save_paths[slot];
    // The callback writes to a local block, so a failed check leaves the model's copy zeroed. A
    // missing save is passed as null.
    uint8_t info[LAUNCHER_TPAK_INFO_SIZE] = {};
    if (model->host.pak_check_callback(cart, save[0] ? save : nullptr, info)) {
        std::memcpy(model->tpak_info[slot], info, sizeof info);
        model->tpak_info_valid[slot] = 1;
    }
}

int model_bios_needs_rebuild(const launcher_model *model)
{
    if (!model || !model->host.codegen_available || !model->host.uses_bios || !model->working_settings.bios_path[0])
        return 0;
    return model->bios_needs_rebuild ? 1 : 0;
}

int model_can_generate(const launcher_model *model)
{
    return model && model->host.codegen_available && !model->host.setup_required &&
                   (model->host.generate || model->host.prepare_callback)
               ? 1
               : 0;
}

// Returns the first reason why a BIOS rebuild cannot start, or null. Null also means that no
// rebuild is needed, so a caller must ask model_bios_needs_rebuild to tell the two apart.
const char *model_bios_rebuild_blocker(const launcher_model *model)
{
    if (!model_bios_needs_rebuild(model))
        return nullptr;
    if (model->job_running)
        return "Wait for the current job to finish";
    // With this callback set, neither a generator nor a selected disc is required, but a running
    // job still blocks.
    if (model->host.bios_prepare_callback)
        return nullptr;
    if (!model->host.generate && !model->host.prepare_callback)
        return "Generate is unavailable (project/SDK not found)";
    if (!model->content_selected || !model->content_path[0] || std::strcmp(model->content_size_text, "--") == 0)
        return "Select a disc image first";
    if (model->disc_count > 1 && model_discs_found(model) < model->disc_count)
        return "Locate every disc of the set first";
    // State 0 is what model_probe_disc leaves after a failed probe.
    if (is_disc_console(model) &&
        (model->disc_info.acceptance_state == 0 || model->disc_info.acceptance_state == 3))
        return "Disc image not accepted";
    return nullptr;
}

void model_dismiss_msu1_patch_offer(launcher_model *model)
{
    if (model && model->msu1_patch_offer) {
        model->msu1_patch_offer = 0;
        // This flag makes model_select_content withhold the offer on later selections.
        model->msu1_patch_offer_handled = 1;
    }
}

} // extern "C"
