// What the pages ask of the model: the yes/no answers that gate their
// elements, the renderer, resolution and input-source rows, the content
// status texts and the disc set's getters.
#include "launcher/model/model.h"
#include "launcher/model/model_internal.h"

#include <cstdio>
#include <cstring>

using namespace launcher_detail;

namespace {

// A model without a console record counts as not disc based, and the field must be exactly 1.
bool disc_console(const launcher_model *m) { return m->console && m->console->disc_based == 1; }

// States 0 and 3 count as not accepted; other values pass.
bool disc_accepted(const launcher_model *m)
{
    int state = m->disc_info.acceptance_state;
    return state != 0 && state != 3;
}

// The flag alone is not enough, since the operations table is what callers go on to use.
bool netplay_available(const launcher_model *m) { return m->netplay_available && m->netplay_host_ops; }

bool toc_valid(const launcher_model *m) { return m->disc_info.toc_state == 1; }

// Tells whether there is something to check the content against. A hash list counts only with at
// least one entry. When this is true, model_can_play insists on a verified verdict for consoles
// that are not disc based.
bool has_identity(const launcher_model *m)
{
    const launcher_host_config &h = m->host;
    return h.has_expected_crc32 || (h.accepted_sha256_list && h.accepted_sha256_count > 0) ||
           (h.accepted_sha1_list && h.accepted_sha1_count > 0) || model_has_accepted_dump(m);
}

// Ids or labels with a positive count set the number of rows. Ids without a count mean no rows,
// and with neither usable there are the two built-in rows that model_renderer_name names.
int renderer_rows(const launcher_model *m)
{
    const launcher_host_config &h = m->host;
    if ((h.renderer_ids || h.renderer_labels) && h.renderer_count > 0)
        return h.renderer_count;
    return h.renderer_ids ? 0 : 2;
}

// With this true, both arrays exist and may be indexed below resolution_count. A single label can
// still be null.
bool has_resolution_lists(const launcher_model *m)
{
    const launcher_host_config &h = m->host;
    return h.resolutions_offered && h.resolution_labels && h.resolution_values && h.resolution_count > 0;
}

} // namespace

extern "C" {

// Decides whether play may start. Unlike model_can_continue_setup, it looks at the patch setting
// and the content verdict, but not at the other discs of a set or at generated output.
int model_can_play(const launcher_model *model)
{
    if (!model || !model->content_selected || std::strcmp(model->content_size_text, "--") == 0)
        return 0;
    // A patch that is switched on but has no file chosen blocks the start.
    if (model->working_settings.rom_patch_enabled && !model->working_settings.rom_patch_path[0])
        return 0;
    // Discs are judged by their acceptance state. Other content needs the verified verdict only
    // when has_identity finds something to compare with, so content without known hashes may still
    // be played.
    if (disc_console(model)) {
        if (!disc_accepted(model))
            return 0;
    } else if (has_identity(model) && model->content_verdict != CONTENT_VERDICT_VERIFIED) {
        return 0;
    }
    if (model->host.uses_bios && !model->bios_verified)
        return 0;
    return model->job_running ? 0 : 1;
}

// Gate for leaving setup, asked by model_finish_setup before it saves. The content needs a path
// here, but its verdict is not consulted.
int model_can_continue_setup(const launcher_model *model)
{
    if (!model || model->job_running || !model->content_selected || !model->content_path[0])
        return 0;
    if (model->host.uses_bios && !model->bios_verified)
        return 0;
    // A set of two or more must be complete: with three discs and two found, setup stays open.
    if (model->disc_count >= 2 && model_discs_found(model) < model->disc_count)
        return 0;
    if (model->host.generate_required && !model->output_ready)
        return 0;
    // A valid table of contents is demanded only when netplay is available, because
    // model_netplay_content_ok needs it later.
    if (disc_console(model) && (!disc_accepted(model) || (netplay_available(model) && !toc_valid(model))))
        return 0;
    return 1;
}

// Only disc consoles need accepted content first; on others, mods can be changed with nothing
// selected.
int model_can_change_mods(const launcher_model *model)
{
    if (!model || model->stop_requested || model->job_running)
        return 0;
    if (disc_console(model) && (!model->content_selected || !disc_accepted(model)))
        return 0;
    return 1;
}

int model_has_default_settings(const launcher_model *model) { return model && model->has_default_settings ? 1 : 0; }

int model_toolchain_ready(const launcher_model *model)
{
    if (!model)
        return 0;
    // A host that does not manage a toolchain has nothing to wait for, so it is ready even while a
    // job runs.
    if (!model->host.toolchain_managed)
        return 1;
    if (model->job_running)
        return 0;
    // Present tools are current unless an update is offered and has not been skipped. Tools that
    // are missing or outdated still pass when automatic download is on or a zip file has been
    // chosen.
    bool current = model->tools_present && !(model->toolchain_update_available && !model->toolchain_update_skipped);
    return current || model->auto_download_toolchain || model->toolchain_zip_path[0] ? 1 : 0;
}

int model_netplay_content_ok(const launcher_model *model)
{
    if (!model || !netplay_available(model))
        return 0;
    // Discs need a table of contents that is both valid and present as text. Other consoles need
    // no content check here.
    if (disc_console(model))
        return model->content_selected && disc_accepted(model) && toc_valid(model) && model->disc_info.toc_text[0];
    return 1;
}

// The answer lies between 2 and 8, whatever the host configures or the netplay operations report.
int model_netplay_player_limit(const launcher_model *model, int lan)
{
    if (!model)
        return 2;
    int limit = model->host.max_players < 1 ? 2 : model->host.max_players;
    const netplay_host_ops *ops = netplay_available(model) ? model->netplay_host_ops : nullptr;
    if (ops && ops->seat_limit_get) {
        // A report below 2 is ignored and the host's figure stays. With max_players 4, a report of
        // 0 gives 4, and a report of 12 is cut to 8.
        int reported = ops->seat_limit_get(ops->context, lan ? 1 : 0);
        if (reported >= 2)
            limit = reported;
    }
    return limit < 2 ? 2 : limit > 8 ? 8 : limit;
}

int model_multitap_available(const launcher_model *model)
{
    return model && model_console_is(model, "psx") && model->host.max_players > 2 ? 1 : 0;
}

// Combines the stored setting with availability, so a setting left on has no effect where multitap
// is not available.
int model_multitap_enabled(const launcher_model *model)
{
    return model_multitap_available(model) && model->working_settings.multitap ? 1 : 0;
}

int model_multitap_analog_available(const launcher_model *model)
{
    // Refused only when the host does not offer analog and its mode is 2; the other combinations
    // leave it available.
    return model_multitap_available(model) &&
                   !(!model->host.multitap_analog_offered && model->host.multitap_analog_mode == 2)
               ? 1
               : 0;
}

int model_multitap_analog_enabled(const launcher_model *model)
{
    return model_multitap_analog_available(model) && model->working_settings.multitap_analog ? 1 : 0;
}

// Bounds max_players to 1 to 8, then holds a "psx" model to 2 while multitap is off. With
// max_players 5 that gives 2 players, or 5 once multitap is on.
int model_input_player_count(const launcher_model *model)
{
    if (!model)
        return 1;
    int players = model->host.max_players < 1 ? 1 : model->host.max_players > 8 ? 8 : model->host.max_players;
    if (model_console_is(model, "psx") && !model->working_settings.multitap && players > 2)
        players = 2;
    return players;
}

// Starts from the same bounds as model_input_player_count, then applies the host's slot limit
// except on "n64", and ends within 0 to 4. An "n64" host with 8 players gets 4 slots; a negative
// limit elsewhere ends as 0.
int model_pak_slot_count(const launcher_model *model)
{
    if (!model)
        return 0;
    int slots = model->host.max_players < 1 ? 1 : model->host.max_players > 8 ? 8 : model->host.max_players;
    if (model_console_is(model, "psx") && !model_multitap_enabled(model) && slots > 2)
        slots = 2;
    if (!model_console_is(model, "n64") && slots > model->host.pak_slot_limit)
        slots = model->host.pak_slot_limit;
    return slots < 0 ? 0 : slots > 4 ? 4 : slots;
}

// Only slots 0 and 1 exist. A probed card answers with the low 15 bits of its mask. Without a
// probe, a valid card or a host able to probe gives 0, and only the remaining case uses the fixed
// pattern of the slot.
int model_memory_card_block_mask(const launcher_model *model, int slot)
{
    if (!model || slot < 0 || slot > 1)
        return 0;
    if (model->memory_card_probed[slot])
        return model->memory_card_blocks[slot] & 0x7FFF;
    if (model->memory_card_valid[slot] || model->host.memory_card_probe_callback)
        return 0;
    return slot == 0 ? 37 : 9;
}

// A host value of 0 or less means no limit, so count comes back unchanged. Otherwise the smaller
// number wins.
int model_clamp_card_slots(const launcher_model *model, int count)
{
    if (model && model->host.memory_card_slots > 0 && model->host.memory_card_slots < count)
        return model->host.memory_card_slots;
    return count;
}

// Source 2 is a pad, 1 is the keyboard, and other values read as "None". The player index is
// clamped to 0 to 7.
const char *model_input_source_label(const launcher_model *model, int player)
{
    if (!model)
        return "None";
    int p = player < 0 ? 0 : player > 7 ? 7 : player;
    const launcher_settings &s = model->working_settings;
    int source = s.SourceP[p];
    if (source == 2) {
        const char *name = model->pad_names[p];
        // The plain name "Gamepad" says nothing about which pad it is, so the stored Guid is
        // preferred to it when there is one.
        if (name[0] && std::strcmp(name, "Gamepad") != 0)
            return name;
        return s.Guid[p][0] ? s.Guid[p] : "Gamepad";
    }
    // Only the first player can have the mouse along with the keyboard.
    if (source == 1 && p == 0 && model->host.keyboard_mouse_offered)
        return s.keyboard_mouse ? "Keyboard + Mouse" : "Keyboard";
    return source == 1 ? "Keyboard" : "None";
}

int model_renderer_count(const launcher_model *model) { return model ? renderer_rows(model) : 0; }

// Prefers the host's label, then its id, and uses the built-in names only when the host supplies
// no usable list. An index outside the rows gives an empty text.
const char *model_renderer_name(const launcher_model *model, int index)
{
    if (!model || index < 0 || index >= renderer_rows(model))
        return "";
    const launcher_host_config &h = model->host;
    if (h.renderer_labels && h.renderer_count > 0 && h.renderer_labels[index])
        return h.renderer_labels[index];
    if (h.renderer_ids && h.renderer_count > 0)
        return h.renderer_ids[index] ? h.renderer_ids[index] : "";
    // A host with labels but no ids has a null entry here. The row stays blank, because a built-in
    // name would mislabel the host's renderer.
    if (h.renderer_labels && h.renderer_count > 0)
        return "";
    return index == 0 ? "Software" : "OpenGL";
}

const char *model_renderer_label(const launcher_model *model)
{
    return model ? model_renderer_name(model, model->working_settings.renderer_index) : "";
}

const char *model_renderer_hint(const launcher_model *model)
{
    return model && model->host.renderer_hint ? model->host.renderer_hint : "";
}

int model_has_renderer_choice(const launcher_model *model)
{
    return model && model->host.renderer_choice_offered ? 1 : 0;
}

int model_has_resolutions(const launcher_model *model) { return model && has_resolution_lists(model) ? 1 : 0; }

// Returns 0 for a null model or incomplete lists. The index and name functions below rely on this
// and do not test the model themselves.
int model_resolution_count(const launcher_model *model)
{
    return model_has_resolutions(model) ? model->host.resolution_count : 0;
}

// Gives -1 when the stored resolution is not among the offered values; model_resolution_label then
// shows an empty text.
int model_resolution_index(const launcher_model *model)
{
    for (int i = 0; i < model_resolution_count(model); ++i)
        if (model->host.resolution_values[i] == model->working_settings.internal_resolution)
            return i;
    return -1;
}

const char *model_resolution_name(const launcher_model *model, int index)
{
    if (index < 0 || index >= model_resolution_count(model))
        return "";
    return model->host.resolution_labels[index] ? model->host.resolution_labels[index] : "";
}

const char *model_resolution_label(const launcher_model *model)
{
    return model_resolution_name(model, model_resolution_index(model));
}

const char *model_resolution_hint(const launcher_model *model)
{
    return model_has_resolutions(model) && model->host.resolution_hint ? model->host.resolution_hint : "";
}

int model_present_thread_available(const launcher_model *model)
{
    // Tied to the renderer's position, not its name: row 1 is "OpenGL" in the built-in list, but a
    // host list decides for itself what stands there.
    return model && model->host.present_thread_offered && model->working_settings.renderer_index == 1 ? 1 : 0;
}

int model_present_thread_enabled(const launcher_model *model)
{
    return model_present_thread_available(model) && model->working_settings.render_thread ? 1 : 0;
}

// Writes one short status into the caller's buffer. The buffer is made empty before the model is
// checked, so a null model leaves a valid empty text.
void model_verify_status_text(const launcher_model *model, char *out, size_t size)
{
    if (!out || !size)
        return;
    out[0] = '\0';
    if (!model)
        return;
    const char *noun = empty(model->host.content_noun) ? "ROM" : model->host.content_noun;
    // Indexed by content_verdict, so the order must follow the verdict values. Each entry takes
    // exactly one noun.
    static const char *const formats[7] = {"%s not recognized", "%s verified",       "%s not verified", "Wrong %s",
                                           "%s not recognized", "Archive, not a %s", "%s unreadable"};
    int verdict = model->content_verdict;
    if (verdict < 0 || verdict > 6)
        verdict = 0;
    // Verdict 0 covers two cases, and the selection flag tells them apart: "No ROM loaded" against
    // "ROM not recognized".
    if (verdict == 0 && !model->content_selected)
        std::snprintf(out, size, "No %s loaded", noun);
    else
        std::snprintf(out, size, formats[verdict], noun);
}

// Builds the details text line by line, leaving out lines with nothing to show, and returns the
// length actually written.
int model_file_details_text(const launcher_model *model, char *out, size_t size)
{
    if (!out || !size)
        return 0;
    out[0] = '\0';
    if (!model)
        return 0;
    size_t len = 0;
    // Each format must take exactly two strings, which is why most end in an extra "%s" fed with
    // an empty text.
    auto line = [&](const char *format, const char *a, const char *b) {
        if (len + 1 >= size)
            return;
        std::snprintf(out + len, size - len, format, a, b);
        // Measured from the buffer because snprintf returns the uncut length, which would push len
        // past the end after a cut line.
        len += std::strlen(out + len);
    };
    char status[128];
    model_verify_status_text(model, status, sizeof status);
    line("%s: %s\n", model->host.display_name ? model->host.display_name : "", status);
    line("File: %s\n%s", model->content_path[0] ? model->content_path : "(none)", "");
    // The SHA-256 text stands for all three hashes: when it is empty, none of them is listed.
    if (model->content_sha256_hex[0]) {
        line("SHA-256: %s\n%s", model->content_sha256_hex, "");
        line("SHA-1: %s\n%s", model->content_sha1_hex, "");
        line("CRC32: %s\n%s", model->content_crc32_hex, "");
    }
    if (model->content_match_label[0])
        line("Identified as: %s\n%s", model->content_match_label, "");
    char required[640];
    model_required_rom_text(model, required, sizeof required);
    if (required[0])
        line("Required: %s\n%s", required, "");
    if (model->content_detail[0])
        line("%s\n%s", model->content_detail, "");
    return static_cast<int>(len);
}

const char *model_content_path(const launcher_model *model) { return model ? model->content_path : ""; }

int model_disc_count(const launcher_model *model) { return model ? model->disc_count : 0; }

// Gives -1 without discs and otherwise clamps the stored index into the set: with three discs, 5
// becomes 2.
int model_current_disc(const launcher_model *model)
{
    if (!model || model->disc_count <= 0)
        return -1;
    return model->disc_index < 0 ? 0 : model->disc_index >= model->disc_count ? model->disc_count - 1
                                                                                 : model->disc_index;
}

// The host's number wins when positive; otherwise the position counts from 1, so index 1 becomes
// disc 2. A return of 0 means there is no such disc.
int model_disc_number(const launcher_model *model, int index)
{
    if (!model || index < 0 || index >= model->disc_count)
        return 0;
    int number = model->host.disc_set[index].number;
    return number > 0 ? number : index + 1;
}

const char *model_disc_label(const launcher_model *model, int index)
{
    if (!model || index < 0 || index >= model->disc_count)
        return "";
    const char *label = model->host.disc_set[index].label;
    if (!empty(label))
        return label;
    // Shared by calls for unlabeled discs, so a caller that needs two of these names at once must
    // copy the first.
    static char text[32];
    std::snprintf(text, sizeof text, "Disc %d", model_disc_number(model, index));
    return text;
}

const char *model_disc_file_name(const launcher_model *model, int index)
{
    return base_name(model_disc_path(model, index));
}

// Tries to open the file on each call, so the answer follows the disk and not an earlier check.
int model_disc_present(const launcher_model *model, int index)
{
    return file_opens(model_disc_path(model, index)) ? 1 : 0;
}

} // extern "C"
