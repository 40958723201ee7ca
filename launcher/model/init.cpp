// Building the model for one launcher run from the host's records, and
// handing the edited settings back at its end.
#include "launcher/model/model.h"
#include "launcher/model/model_internal.h"

#include "base/default_keys.h"
#include "base/text/text.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <type_traits>

using namespace launcher_detail;

// Fills one launcher_model from the host's configuration and saved settings, and copies the edited
// settings out again at the end. launcher_model_init zeroes the record, takes a cleaned copy of
// the host configuration, and then repairs the settings against that copy, so the later steps can
// rely on its counts and ranges. Content, memory cards and BIOS are examined next, because the
// decision to open setup reads their results, and the toolchain step in turn reads that decision.
// The steps pass data to each other only through the model. Zeroing it with memset is valid only
// while it stays trivially copyable, which the assertion enforces.
static_assert(std::is_trivially_copyable_v<launcher_model>, "the model is plain data");

namespace {

// The range must not be empty: clamp_i(0, 0, -1) gives -1, so callers with a count check that it
// is positive before passing count - 1.
int32_t clamp_i(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
float clamp_f(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Once per process: the text encoding the player's locale names (the one
// setlocale(LC_ALL, "") would pick) is not UTF-8, so names of files with
// other than ASCII characters may not show or open as typed. Read through a
// locale object of its own, so the process's own locale (numbers in the
// files it writes) stays as it is.
void warn_unless_utf8()
{
    // The flag outlives a single model, so a second launcher_model_init in the same process prints
    // nothing more.
    static std::atomic<bool> warned{false};
    if (warned.exchange(true))
        return;
    // newlocale fails when the environment names a locale that is not installed. The "C" locale is
    // then opened instead, so that the warning can still name a character set.
    locale_t chosen = newlocale(LC_CTYPE_MASK, "", (locale_t)0);
    locale_t plain = chosen ? (locale_t)0 : newlocale(LC_CTYPE_MASK, "C", (locale_t)0);
    locale_t used = chosen ? chosen : plain;
    const char *codeset = used ? nl_langinfo_l(CODESET, used) : "";
    if (!codeset || !*codeset)
        codeset = "unknown";
    if (!text_equal_nocase(codeset, "UTF-8") && !text_equal_nocase(codeset, "utf8"))
        std::fprintf(stderr,
                     "[launcher] the locale's character set is %s, not UTF-8; paths with non-ASCII characters "
                     "may not open. Set LANG or LC_ALL to a UTF-8 locale, such as C.UTF-8\n",
                     codeset);
    // Freed only after the message is printed, since the codeset text belongs to the locale
    // object.
    if (chosen)
        freelocale(chosen);
    if (plain)
        freelocale(plain);
}

// The pipeline's fields only count when the pipeline configured itself.
void drop_pipeline(launcher_host_config &h)
{
    // With toolchain_managed at 0, toolchain_step returns early and reports the tools as present,
    // so none of the toolchain callbacks is called there.
    h.setup_required = 0;
    h.generate_label = nullptr;
    h.generate_hint = nullptr;
    h.generate_uses_selection = 0;
    h.generate_title = nullptr;
    h.generate_job_text = nullptr;
    h.generate_done_text = nullptr;
    h.generate = nullptr;
    h.rebuild = nullptr;
    h.build_after_generate = 0;
    h.restart_after_build = 0;
    h.rebuild_job_text = nullptr;
    h.rebuild_done_text = nullptr;
    h.generate_required = 0;
    h.toolchain_managed = 0;
    h.toolchain_usable = nullptr;
    h.ensure_toolchain = nullptr;
    h.toolchain_update_check = nullptr;
}

// The record is copied shallowly, so its pointers still lead to the host's own texts and lists.
// The model must already be zeroed, because without a host the other fields keep those zeros.
void copy_host(launcher_model *m, const launcher_host_config *host)
{
    launcher_host_config &h = m->host;
    if (host)
        h = *host;
    if (!h.display_name)
        h.display_name = "Unknown Game";
    if (!h.region_label)
        h.region_label = "";
    if (!h.content_noun)
        h.content_noun = "ROM";
    // Zero will not do for these two: a chord_action of 0 would mean the first action. The speed
    // range is also still zero here and is repaired in normalise_settings.
    if (!host) {
        h.max_players = 2;
        h.chord_action = -1;
        return;
    }
    if (!h.codegen_available)
        drop_pipeline(h);
    // Zero counts as not given and becomes 2; other values go to the nearest bound, so 12 becomes
    // 8 and -3 becomes 1. The model's per-player arrays have 8 entries.
    h.max_players = h.max_players == 0 ? 2 : clamp_i(h.max_players, 1, 8);
    h.multitap_analog_mode = clamp_i(h.multitap_analog_mode, 0, 2);
    // List and count are dropped together, so a positive count guarantees a list.
    if (h.rom_catalog_count <= 0 || !h.rom_catalog) {
        h.rom_catalog = nullptr;
        h.rom_catalog_count = 0;
    }
    if (!h.texture_filter_labels || !h.texture_filter_values || h.texture_filter_count <= 0) {
        h.texture_filter_labels = nullptr;
        h.texture_filter_values = nullptr;
        h.texture_filter_count = 0;
    }
    // The model's assist default arrays hold 8 entries.
    h.assist_action_count = clamp_i(h.assist_action_count, 0, 8);
    // A value out of range falls back to 1, not to the nearest bound: 5000 becomes 1.
    if (h.speed_scale < 1 || h.speed_scale > 1000)
        h.speed_scale = 1;
    if (!h.audio_device_list || h.audio_device_count < 0)
        h.audio_device_count = 0;
    if (!h.extras_options || h.extras_option_count < 0)
        h.extras_option_count = 0;
    // Turns the host's 1-based number into an index. With 4 assist actions, 4 becomes 3, while 0
    // and 5 become -1. The count must be clamped first, as it is the upper limit here.
    h.chord_action = h.chord_action >= 1 && h.chord_action <= h.assist_action_count ? h.chord_action - 1 : -1;
    // Keeps the speed range from being empty: a minimum of 3 with a maximum of 1 becomes 3 to 3.
    if (h.speed_min < 1)
        h.speed_min = 2;
    if (h.speed_max < h.speed_min)
        h.speed_max = h.speed_min;
    // Counts rows up to the first empty path, so rows A, B, empty, D give 2 discs and D is
    // ignored. The limit is also the number of rows in disc_paths.
    int discs = 0;
    while (h.disc_set && discs < h.disc_count && discs < LAUNCHER_MAX_DISCS && !empty(h.disc_set[discs].path))
        ++discs;
    if (!discs)
        h.disc_set = nullptr;
    h.disc_count = discs;
    m->disc_count = discs;
}

// Needs the host copy and disc_count from copy_host. Null settings arrive here as zeros, which the
// repairs below treat like any other unusable value.
void normalise_settings(launcher_model *m)
{
    launcher_host_config &h = m->host;
    launcher_settings &s = m->working_settings;
    // Matters when there is no host, as copy_host returned before its own check; the range then
    // becomes 2 to 2.
    if (h.speed_min < 1)
        h.speed_min = 2;
    if (h.speed_max < h.speed_min)
        h.speed_max = h.speed_min;

    // Disc numbers start at 1 and the index at 0. With 3 discs, number 2 gives index 1, 0 gives 0
    // and 9 gives 2; with no discs the index is -1.
    m->disc_index = m->disc_count > 0 ? clamp_i(s.current_disc_number - 1, 0, m->disc_count - 1) : -1;
    if (!in_set(s.Depth, k_rewind_depths))
        s.Depth = 50;
    if (!in_set(s.Interval, k_rewind_intervals))
        s.Interval = 15;
    // The patch can stay enabled only when the host offers patching and a path is stored.
    if (!h.rom_patch_offered) {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = '\0';
    } else if (!s.rom_patch_path[0]) {
        s.rom_patch_enabled = 0;
    }
    // Cleared on every start, so a source path or checksum stored with the settings does not carry
    // over into this run.
    s.rom_patch_source_path[0] = '\0';
    s.rom_patch_output_sha1[0] = '\0';
    s.rom_patch_output_crc32[0] = '\0';
    if (s.speed <= 0)
        s.speed = h.speed_min;
    s.speed = clamp_i(s.speed, h.speed_min, h.speed_max);
    // All 8 entries of both tables are read, so the host must supply 8 even if assist_action_count
    // is lower.
    if (h.assist_default_keys && h.assist_default_pad_codes) {
        for (int i = 0; i < 8; ++i) {
            m->assist_default_keys[i] = h.assist_default_keys[i];
            m->assist_default_pad_codes[i] = h.assist_default_pad_codes[i];
        }
        // A stored 0 means no binding was chosen and takes the default; other codes are kept.
        for (int i = 0; i < h.assist_action_count; ++i) {
            if (s.assist_keys[i] == 0)
                s.assist_keys[i] = h.assist_default_keys[i];
            if (s.assist_pad_codes[i] == 0)
                s.assist_pad_codes[i] = h.assist_default_pad_codes[i];
        }
    } else {
        // Without both host tables, the bindings in use now become the defaults. The sizes come
        // from the settings' arrays, so the model's must be at least as large.
        std::memcpy(m->assist_default_keys, s.assist_keys, sizeof s.assist_keys);
        std::memcpy(m->assist_default_pad_codes, s.assist_pad_codes, sizeof s.assist_pad_codes);
    }
}

// The defaults the netplay pages start from; the component, when there is
// one, supplies the player name, lobby URL, input delay and rollback. Its
// texts are data: copied within their fields, never used as formats.
void netplay_defaults(launcher_model *m)
{
    launcher_settings &s = m->working_settings;
    const launcher_host_config &h = m->host;
    std::memset(s.netplay_match, 0, sizeof s.netplay_match);
    // Both the flag and the table are required; otherwise netplay_host_ops stays null, and later
    // code need only test that pointer.
    m->netplay_available = h.netplay_available && h.netplay_ops;
    m->netplay_host_ops = m->netplay_available ? static_cast<const netplay_host_ops *>(h.netplay_ops) : nullptr;
    const netplay_host_ops *ops = m->netplay_host_ops;
    m->selected_lobby = -1;
    m->input_delay = 6;
    m->netplay_view_choice_count = 0;
    // Stops at 16, the size of netplay_view_choices, and stores the host's text pointers without
    // copying the texts.
    for (int i = 0; m->netplay_available && h.netplay_view_list && i < h.netplay_view_count && i < 16; ++i)
        m->netplay_view_choices[m->netplay_view_choice_count++] = h.netplay_view_list[i];
    if (s.netplay_view < 0 || s.netplay_view >= m->netplay_view_choice_count)
        s.netplay_view = 0;
    text_copy_utf8(m->player_name, sizeof m->player_name, s.player_name);
    if (ops) {
        // A name in the settings wins; the component's default only fills an empty one.
        if (!m->player_name[0] && ops->player_name_default)
            text_copy_utf8(m->player_name, sizeof m->player_name, ops->player_name_default(ops->context));
        if (ops->lobby_url_get)
            text_copy_utf8(m->netplay_settings.lobby_url, sizeof m->netplay_settings.lobby_url,
                           ops->lobby_url_get(ops->context));
        if (ops->input_delay_get) {
            int delay = ops->input_delay_get(ops->context);
            // Delays below 2 count as not set: 1 becomes 6, while 2 stays 2.
            m->input_delay = delay < 2 ? 6 : delay;
        }
        if (ops->rollback_get)
            m->rollback = ops->rollback_get(ops->context) != 0;
    }
    // At most 63 bytes of name, 8 of suffix and the terminator make 72, which fits the 96-byte
    // field. Without a player name the lobby name stays empty.
    if (m->player_name[0])
        std::snprintf(m->lobby_name, sizeof m->lobby_name, "%.63s's Lobby", m->player_name);
    copy_cut(m->netplay_settings.preferred_port, "7777");
    copy_cut(m->join_port, "7777");
    copy_cut(m->join_host, "127.0.0.1");
    copy_cut(m->public_address, "Detecting...");
}

// Opening straight onto the netplay page: the page hook hears of it once,
// and the page does not start a lobby connection of its own this visit.
void start_on_netplay_page(launcher_model *m)
{
    const launcher_host_config &h = m->host;
    const netplay_host_ops *ops = m->netplay_host_ops;
    if (!h.start_on_netplay_page || !ops)
        return;
    // Asked before the page hook runs, so the answer describes the state before the hook could
    // change it. The start lobby is kept only if the player was already in the lobby.
    bool signed_in = ops->in_lobby && ops->in_lobby(ops->context);
    m->in_netplay = 1;
    if (h.page_hook)
        h.page_hook(1, LAUNCHER_PAGE_NETPLAY);
    m->page = LAUNCHER_PAGE_NETPLAY;
    m->connect_requested = 1;
    if (signed_in && !empty(h.start_lobby_text))
        text_copy_utf8(m->start_lobby, sizeof m->start_lobby, h.start_lobby_text);
}

// Options behind an offered flag are repaired only when the host offers them; otherwise the stored
// value is left as it came.
void normalise_choices(launcher_model *m)
{
    const launcher_host_config &h = m->host;
    launcher_settings &s = m->working_settings;
    if (h.window_size_offered) {
        if (!in_set(s.window_size, k_window_sizes))
            s.window_size = 960;
    }
    if (h.resolutions_offered) {
        if (s.supersampling == 0)
            s.supersampling = 1;
        s.supersampling = clamp_i(s.supersampling, 1, 4);
        if (h.resolution_values && h.resolution_count > 0) {
            bool found = false;
            // The setting holds a value from the list, not an index, so one that is missing from
            // the list is replaced by the first entry.
            for (int i = 0; i < h.resolution_count; ++i)
                found = found || h.resolution_values[i] == s.internal_resolution;
            if (!found)
                s.internal_resolution = h.resolution_values[0];
        }
    }
    if (h.screen_model_offered)
        s.screen_model = clamp_i(s.screen_model, 0, 3);
    if (h.texture_filtering_offered) {
        // copy_host made the labels, values and count agree, so the count alone shows that a list
        // exists.
        if (h.texture_filter_count > 0) {
            bool found = false;
            for (int i = 0; i < h.texture_filter_count; ++i)
                found = found || h.texture_filter_values[i] == s.texture_filter;
            if (!found)
                s.texture_filter = h.texture_filter_values[0];
        } else {
            s.texture_filter = clamp_i(s.texture_filter, 0, 1);
        }
    }
    if (h.fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4))
        s.fmv_filter = 4;
    if (h.renderer_choice_offered) {
        if (h.renderer_ids && h.renderer_count > 0) {
            // The stored Renderer name decides and the stored index is overwritten. Index 0
            // remains when no id matches.
            s.renderer_index = 0;
            for (int i = 0; i < h.renderer_count; ++i)
                if (h.renderer_ids[i] && std::strcmp(h.renderer_ids[i], s.Renderer) == 0) {
                    s.renderer_index = i;
                    break;
                }
        } else if (h.renderer_labels && h.renderer_count > 0) {
            // With labels only, a valid index is kept. Otherwise the first label containing
            // "OpenGL" is taken, or entry 0 if there is none.
            if (s.renderer_index < 0 || s.renderer_index >= h.renderer_count) {
                s.renderer_index = 0;
                for (int i = 0; i < h.renderer_count; ++i)
                    if (h.renderer_labels[i] && std::strstr(h.renderer_labels[i], "OpenGL")) {
                        s.renderer_index = i;
                        break;
                    }
            }
        } else {
            s.renderer_index = clamp_i(s.renderer_index, 0, 1);
        }
    }
    if (!in_set(s.presentation_target, k_presentation_targets))
        s.presentation_target = 0;
    // Mode 4 is valid only with vrr_offered. Without it, a stored 4 goes back to 1, not down to 3.
    if (s.VSync < 1 || s.VSync > (h.vrr_offered ? 4 : 3))
        s.VSync = 1;
    if (h.language_count > 0)
        s.language = clamp_i(s.language, 0, h.language_count - 1);
    if (h.shared_deadzone) {
        // Integer division rounds down to a multiple of 5 before the clamp: 23 gives 20, and 57
        // gives 55 and then 50. Entry 0 decides for both.
        int32_t dz = clamp_i(s.Deadzone[0] / 5 * 5, 0, 50);
        s.Deadzone[0] = s.Deadzone[1] = dz;
    }
    if (h.keyboard_mouse_offered) {
        // A sensitivity of zero or less is taken as mouse settings never made, so the whole group
        // gets defaults. A positive one is only clamped, for example 0.9 to 0.5, and the other
        // mouse choices are kept.
        if (s.mouse_sensitivity <= 0.0f) {
            s.keyboard_mouse = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_button_actions[0] = 0;
            s.mouse_button_actions[1] = 2;
            s.mouse_button_actions[2] = -1;
        } else {
            s.mouse_sensitivity = clamp_f(s.mouse_sensitivity, 0.01f, 0.5f);
        }
    }
    // Zero or less becomes 1.0, whereas a small positive value such as 0.1 is raised to 0.25.
    if (h.gyro_offered)
        s.gyro_sensitivity = s.gyro_sensitivity <= 0.0f ? 1.0f : clamp_f(s.gyro_sensitivity, 0.25f, 4.0f);
}

// Must run after setup_open has its final value, because missing tools block only while setup is
// open.
void toolchain_step(launcher_model *m)
{
    const launcher_host_config &h = m->host;
    if (!h.toolchain_managed) {
        m->toolchain_step_done = 1;
        m->tools_present = 1;
        return;
    }
    bool usable = h.toolchain_usable && h.toolchain_usable();
    m->tools_present = usable;
    if (!usable && h.toolchain_status_callback) {
        const char *text = h.toolchain_status_callback();
        if (!empty(text))
            copy_cut(m->job_status, text);
    }
    if (usable && h.toolchain_update_check) {
        char installed[64] = "", latest[64] = "";
        // Only a result of 1 reports an update, but the version texts are copied whatever the
        // result.
        if (h.toolchain_update_check(installed, sizeof installed, latest, sizeof latest) == 1)
            m->toolchain_update_available = 1;
        // Ends both texts even if the callback filled its buffer to the last byte.
        installed[63] = latest[63] = '\0';
        copy_cut(m->installed_toolchain_version, installed);
        copy_cut(m->latest_toolchain_version, latest);
    }
    // Missing tools with setup closed leave tools_present at 0 but still count the step as done.
    // An available update blocks in either case until it is skipped.
    bool blocked = (m->setup_open && !m->tools_present) ||
                   (m->toolchain_update_available && !m->toolchain_update_skipped);
    m->toolchain_step_done = blocked ? 0 : 1;
}

// Until the binds dispatcher loads the bindings, players 1 and 2 show the
// default keys of the first twelve actions and every other text reads
// unbound, as a fresh keybinds.ini gives them.
void binding_names(launcher_model *m)
{
    const int count = m->console && m->console->action_count > 0 ? m->console->action_count : 12;
    for (int p = 0; p < 8; ++p)
        for (int a = 0; a < 24; ++a) {
            // A name needs all three limits: with 8 console actions, players 0 and 1 get names for
            // actions 0 to 7 and the rest read unbound.
            const bool named = p < 2 && a < DEFAULT_KEY_ROWS && a < count;
            copy_cut(m->key_binding_text[p][a], named ? default_key_table[a].name : "(unbound)");
            copy_cut(m->key_binding_alt_text[p][a], "(unbound)");
            copy_cut(m->pad_binding_text[p][a], "(unbound)");
        }
    for (auto &text : m->camera_key_text)
        copy_cut(text, "(unbound)");
    std::memset(m->hotkey_text, 0, sizeof m->hotkey_text);
}

} // namespace

extern "C" {

// Null settings or a null host are accepted and leave zeros for the repairs to fill in; a null
// model does nothing. The order of the calls matters, as each step reads fields set by earlier
// ones.
void launcher_model_init(launcher_model *model, const launcher_settings *settings, const launcher_host_config *host,
                         const char *initial_content_path)
{
    if (!model)
        return;
    std::memset(model, 0, sizeof *model);
    warn_unless_utf8();
    copy_host(model, host);
    if (settings)
        model->working_settings = *settings;
    normalise_settings(model);
    netplay_defaults(model);
    // Copied as supplied, without the repairs made to the working settings. The flag tells a
    // supplied record from a zeroed one.
    if (host && host->default_settings) {
        model->default_settings = *host->default_settings;
        model->has_default_settings = 1;
    }
    // The result is read without a null check just below, so a descriptor must come back even for
    // a null host.
    model->console = console_descriptor_for_host(host);
    const launcher_settings &w = model->working_settings;
    // Only a negative stored value turns these off, and only when the host keeps bindings in the
    // settings; 0 leaves them on.
    model->zapper_mouse = !(host && host->bindings_in_settings && w.zapper_mouse < 0);
    model->zapper_crosshair = !(host && host->bindings_in_settings && w.zapper_crosshair < 0);
    if (model->console->player_limit > 0 && model->host.max_players > model->console->player_limit)
        model->host.max_players = model->console->player_limit;
    model->max_players = model_netplay_player_limit(model, 0);

    launcher_host_config &h = model->host;
    model_normalise_port_devices(model);
    normalise_choices(model);

    char initial[LAUNCHER_PATH_SIZE];
    copy_cut(initial, initial_content_path);
    // A locked host's path is used as given and the remembered selection is not consulted.
    // Otherwise a remembered path, when one loads, takes the place of the initial one.
    if (h.content_locked) {
        model_select_content(model, initial);
        model->content_locked = 1;
    } else {
        char remembered[1024];
        if (remembered_content_load(&h, initial, remembered, sizeof remembered))
            model_select_content(model, remembered);
        else
            model_select_content(model, initial);
    }
    model_load_game_password(model);
    model_probe_memory_card(model, 0);
    model_probe_memory_card(model, 1);
    // A cartridge already in a Transfer Pak is identified as a chosen one is.
    for (int slot = 0; slot < 4; ++slot)
        model_probe_tpak(model, slot);

    // Set before start_on_netplay_page, which may replace the page; doing it later would undo
    // that.
    model->page = LAUNCHER_PAGE_DASHBOARD;
    model->action = MODEL_ACTION_NONE;
    model->current_player = 0;
    model->setup_open = 0;
    model->toolchain_step_done = 1;
    model->auto_download_toolchain = 1;
    model->job_progress = -1.0f;

    // Covers hosts that have a pipeline but do not manage a toolchain, which drop_pipeline did not
    // touch.
    if (!h.toolchain_managed) {
        h.toolchain_usable = nullptr;
        h.ensure_toolchain = nullptr;
        h.toolchain_update_check = nullptr;
    }
    model_verify_bios(model);
    start_on_netplay_page(model);

    if (h.codegen_available) {
        // Opens setup for any one of these reasons. The BIOS test reads what model_verify_bios
        // just set, and a BIOS that only needs a rebuild does not open setup by itself.
        model->setup_open = h.setup_required || !model->content_selected ||
                                  std::strcmp(model->content_size_text, "--") == 0 ||
                                  (h.uses_bios && !model->bios_verified && !model->bios_needs_rebuild);
    }
    toolchain_step(model);
    binding_names(model);
}

// The settings go back as one whole record, including the repairs made at start. With null
// settings, only the remembered content is committed.
void launcher_model_commit(launcher_model *model, launcher_settings *settings)
{
    if (!model)
        return;
    if (settings)
        *settings = model->working_settings;
    remembered_content_commit(model);
}

} // extern "C"
