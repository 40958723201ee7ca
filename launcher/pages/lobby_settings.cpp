// What the lobby room opens: the Lobby Settings body (ROOM and MATCH
// SETTINGS), Lobby Mods, Mod files needed, Game ROM needed and the content
// picker, and the list of mod files the local player still has to pick.
#include "launcher/pages/lobby_room.h"

#include "base/text/text.h"
#include "launcher/dialogs/dialogs.h"
#include "launcher/emoji/emoji.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pages_internal.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using pages_detail::tip_now;
using pages_detail::v4;

namespace {

// Set once a host draw has copied delay, prediction and rollback from the netplay component into
// the model. While it stays set, a host's later draws keep the model's values instead of reading
// them again.
bool g_match_settings_loaded;
// Remembers that the player pressed Later on the ROM prompt. It is cleared again as soon as the
// room reports that the local player no longer needs content.
bool g_rom_prompt_dismissed;
// The outstanding files as last seen, joined into one string of package/feature/resource entries.
// Comparing it with a fresh list is how a new need is told apart from one the player has already
// been shown.
std::string g_mod_files_signature;
// Whether the Mod files needed dialog wants to be on screen. It is raised by lobby_mod_file_needs,
// and dropped by Later, by the close button, by an empty list or by a reset.
bool g_show_mod_files;

void dim(const launcher_theme *t, const char *text) { launcher_text_colored(t->text_muted, text); }

// The colour is pushed and popped around a single call, so it cannot leak into later widgets.
// Pushes and pops on ImGui's style stack must balance.
void wrapped_tone(launcher_color c, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    launcher_text_wrapped(text);
    ImGui::PopStyleColor();
}

// Text wrapped at 520 units from where it starts.
void wrapped_520(launcher_color c, const char *text)
{
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
    wrapped_tone(c, text);
    ImGui::PopTextWrapPos();
}

// Replaces the one status line shared by the mod dialogs; lobby_mods_dialog_draw prints it under
// either list. A null text clears the line, which is how a later success removes an old error.
void mods_status(launcher_model *m, const char *text)
{
    text_copy_utf8(m->mod_error_text, sizeof m->mod_error_text, text ? text : "");
}

// Prefers the provider's own explanation. A missing provider, a missing callback, or a null or
// empty message falls back to the generic sentence, so a failure leaves some text to show.
void mods_failure(launcher_model *m, const mod_provider *p)
{
    const char *e = p && p->provider_error ? p->provider_error(p->context) : nullptr;
    mods_status(m, e && *e ? e : "The mod operation failed.");
}

// The host's word for its content, or "ROM" when the host gives none or an empty one. The result
// is used directly in button labels and titles, so it must not be null.
const char *noun_of(const launcher_model *m)
{
    return m->host.content_noun && *m->host.content_noun ? m->host.content_noun : "ROM";
}

// The dialogs below test this before they ask to be shown, so that a modal popup does not compete
// with the file browser for input.
bool picker_open() { return g_file_browser.open; }

// Runs the text through emoji substitution into a buffer of the given size and returns its own
// copy. Callers that take c_str() from the temporary may use it only within that same expression.
std::string shown(const char *text, size_t size = 128)
{
    std::vector<char> out(size);
    emoji_text_substitute(text ? text : "", out.data(), out.size());
    return out.data();
}

// Cuts the text at each separator and drops empty parts, so "a,,b," gives "a" and "b". A null or
// empty text gives an empty list, which lets callers loop over the result without a check.
std::vector<std::string> split(const char *text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char *p = text ? text : ""; *p; ++p) {
        if (*p == separator) {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += *p;
        }
    }
    // The last part has no separator after it, so it is added once the loop is over.
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

// Returns a pointer into the given path rather than a copy, so it lives only as long as the path
// does. "games/disc.bin" gives "disc.bin"; a path without a slash comes back whole.
const char *file_name_of(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A read-only field: a hint stands in for an empty text.
void readonly_field(const char *id, const char *text, const char *hint, float width, const launcher_theme *t)
{
    // ImGui's input widgets want a writable buffer even when read-only, so the text is copied here
    // first. Anything beyond 511 bytes is cut off.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%s", text ? text : "");
    // Darkens the panel colour to 65 percent for the background, so a channel of 0.20 becomes 0.13
    // and the field looks sunken rather than editable.
    launcher_color frame = t->panel;
    frame.r *= 0.65f;
    frame.g *= 0.65f;
    frame.b *= 0.65f;
    ImGui::PushStyleColor(ImGuiCol_Text, v4(t->text_muted));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, v4(frame));
    ImGui::SetNextItemWidth(width);
    if (hint)
        ImGui::InputTextWithHint(id, hint, buffer, sizeof buffer, ImGuiInputTextFlags_ReadOnly);
    else
        ImGui::InputText(id, buffer, sizeof buffer, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(2);
    // Both calls describe the last item submitted, so they have to follow the input field
    // directly, before another widget is drawn.
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // Passes on what the user really sees: the hint when the text is empty, or an empty string
    // when there is no hint either.
    item_dump_text(buffer[0] ? buffer : (hint ? hint : ""), a.x, a.y, b.x, b.y);
}

// The id is also the label. ImGui hides everything from "##" on but still hashes it, so
// "?##input_delay_help" and "?##input_prediction_help" both show a question mark and remain
// separate buttons.
void help_mark(const char *id, const char *tip, float wrap = 0.0f)
{
    ImGui::SameLine();
    ImGui::SmallButton(id);
    tip_now(tip, true, wrap);
}

// The "(frames)" integer of a match setting: each change and each end of
// editing stores the clamped value and hands it to the component.
void frames_input(const char *id, int32_t *value, int low, int high, bool enabled, void (*send)(void *, int),
                  void *context)
{
    ImGui::BeginDisabled(!enabled);
    ImGui::SetNextItemWidth(140.0f);
    // The widget edits a copy, so a value outside the range never reaches the model; it is clamped
    // before it is stored.
    int v = *value;
    bool changed = ImGui::InputInt(id, &v, 1);
    bool ended = ImGui::IsItemDeactivatedAfterEdit();
    ImGui::EndDisabled();
    // With a range of 2 to 20, a typed 35 is stored and sent as 20. The end of editing is tested
    // as well as the change, so the final value is sent again when the field loses focus. A
    // disabled field sends nothing.
    if (enabled && (changed || ended)) {
        *value = std::clamp(v, low, high);
        if (send)
            send(context, *value);
    }
}

} // namespace

// Makes the host's next draw of the match settings read the component's values again. Without it,
// edits or defaults already in the model would stay on show.
void lobby_match_settings_reload(void) { g_match_settings_loaded = false; }
bool lobby_match_settings_loaded(void) { return g_match_settings_loaded; }
// Lets the ROM prompt appear again after Later, provided the room still says that content is
// needed.
void lobby_rom_prompt_reset(void) { g_rom_prompt_dismissed = false; }
bool lobby_mod_files_prompt_shown(void) { return g_show_mod_files; }
void lobby_mod_files_prompt_reset(void)
{
    // With the stored signature empty, any outstanding file makes the next one longer, so the
    // prompt is raised again even for files the player was asked about before.
    g_mod_files_signature.clear();
    g_show_mod_files = false;
}

// The exported form of readonly_field, without a hint. A null theme draws nothing, because the
// field reads its colours from the theme.
void readonly_field_draw(const char *id, const char *text, float width, const launcher_theme *theme)
{
    if (theme)
        readonly_field(id, text, nullptr, width, theme);
}

bool mod_download_button_draw(const char *id, float size, bool enabled, const launcher_theme *theme,
                              const char *tooltip)
{
    // Without a theme no item is submitted at all, so a caller that lays out around this button
    // gets no space reserved for it.
    if (!theme)
        return false;
    ImGui::BeginDisabled(!enabled);
    // Submits only a hit area of size by size; the visible icon is painted over it afterwards
    // through the draw list.
    bool clicked = ImGui::InvisibleButton(id, ImVec2(size, size));
    ImGui::EndDisabled();
    // A disabled item normally reports no hover. Allowing it here keeps the tooltip working on a
    // greyed-out button, where it explains why the download is not available.
    bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImVec2 p0 = ImGui::GetItemRectMin(), p1 = ImGui::GetItemRectMax();
    ImDrawList *list = ImGui::GetWindowDrawList();
    if (enabled && hovered)
        list->AddRectFilled(p0, p1, colour_with_alpha(theme->control_hover, 1.0f), 0.2f * size);
    // The icon is drawn by hand and does not pick up ImGui's disabled fade, so the muted colour
    // and 0.4 alpha are applied here.
    ImU32 c = colour_with_alpha(enabled ? theme->text : theme->text_muted, enabled ? 1.0f : 0.4f);
    // All the offsets are fractions of the size. For a 20 pixel button the shaft runs from 4 to
    // 12.4 down, the head from 10 to 14.4, and the tray lies at 16.4 from 4.4 to 15.6 across,
    // which keeps the proportions at any row height.
    float cx = (p0.x + p1.x) * 0.5f, s = size;
    // The arrow: a shaft, its head, and the tray it points into.
    list->AddLine(ImVec2(cx, p0.y + 0.2f * s), ImVec2(cx, p0.y + 0.62f * s), c, 2.0f);
    list->AddTriangleFilled(ImVec2(cx - 0.2f * s, p0.y + 0.5f * s), ImVec2(cx + 0.2f * s, p0.y + 0.5f * s),
                            ImVec2(cx, p0.y + 0.72f * s), c);
    list->AddLine(ImVec2(p0.x + 0.22f * s, p0.y + 0.82f * s), ImVec2(p1.x - 0.22f * s, p0.y + 0.82f * s), c, 2.0f);
    if (hovered)
        pages_detail::tooltip_text(tooltip);
    // A click is reported only for the enabled state, so callers can start the download without
    // testing the flag again.
    return clicked && enabled;
}

// Draws one of two blocks: addresses to hand out for a LAN lobby, or the server and relay in use
// for an online one. Both use read-only fields, so nothing here changes the lobby itself.
void lobby_room_info_draw(launcher_model *model, const launcher_theme *theme, const netplay_host_ops *ops)
{
    if (!model || !theme || !ops)
        return;
    launcher_text("ROOM");
    if (model->lan_lobby) {
        char ip[64], port[16];
        const char *address = model->lan_lobby_address;
        // The last colon splits host from port, so "myhost:7001" gives "myhost" and "7001".
        // Without a colon the whole text is the host and the port shown is 7777.
        const char *colon = std::strrchr(address, ':');
        std::string host_part = colon ? std::string(address, (size_t)(colon - address)) : std::string(address);
        text_copy_utf8(ip, sizeof ip, host_part.c_str());
        text_copy_utf8(port, sizeof port, colon ? colon + 1 : "7777");
        if (!model->public_address_fetched) {
            // Marked before the lookup, so the callback runs once and not on each frame. A failed
            // lookup is therefore also final, and "Unavailable" stays until the flag is cleared
            // elsewhere.
            model->public_address_fetched = 1;
            char found[64] = "";
            bool ok = ops->public_address_get && ops->public_address_get(ops->context, found, sizeof found) != 0;
            // The callback fills a raw buffer, so the last byte is forced to zero before the text
            // is read as a string.
            found[sizeof found - 1] = '\0';
            text_copy_utf8(model->public_address, sizeof model->public_address, ok && found[0] ? found : "Unavailable");
        }
        float full = ImGui::GetContentRegionAvail().x;
        float gap = ImGui::GetStyle().ItemSpacing.x;
        launcher_text("LAN IP Address");
        // SameLine measures from the window's left edge, hence the added padding. With 400 units
        // available and a gap of 8, the IP field is 296 wide and the port field starts at 304,
        // which is 400 minus 96, right under this label.
        ImGui::SameLine(full - 96.0f + ImGui::GetStyle().WindowPadding.x);
        launcher_text("Port");
        readonly_field_draw("##lobby_ip", ip, full - 96.0f - gap, theme);
        ImGui::SameLine();
        readonly_field_draw("##lobby_port", port, 96.0f, theme);
        launcher_text("Public IP Address");
        // The width the help button will take, worked out in advance so that the address field and
        // the button together fill the row exactly.
        float button = ImGui::CalcTextSize("?").x + 2.0f * ImGui::GetStyle().FramePadding.x;
        readonly_field_draw("##lobby_public_ip", model->public_address, full - button - gap, theme);
        help_mark("?",
                  "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward "
                  "the Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote "
                  "friends Join Direct with your Public IP and that Port.\n3. Players on your local network can keep "
                  "using the LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or NAT). Leave "
                  "the lobby open while they connect.",
                  360.0f);
    } else {
        launcher_text("Lobby Server");
        const char *url = ops->lobby_url_get ? ops->lobby_url_get(ops->context) : nullptr;
        char server[256];
        // The component's live URL wins; the saved setting is shown only when the callback is
        // missing or returns nothing.
        text_copy_utf8(server, sizeof server, url && *url ? url : model->netplay_settings.lobby_url);
        readonly_field("##lobby_server", server, "lobby server", -FLT_MIN, theme);
        if (ops->match_relay_get) {
            char relay[200] = "";
            bool ok = ops->match_relay_get(ops->context, relay, sizeof relay) != 0;
            relay[sizeof relay - 1] = '\0';
            // Asked again on each draw. A failure stores an empty text, which hides the relay
            // lines below instead of leaving an old relay on show.
            text_copy_utf8(model->match_relay, sizeof model->match_relay, ok ? relay : "");
            if (model->match_relay[0]) {
                launcher_text("Match Relay");
                launcher_text_wrapped(model->match_relay);
            }
        }
    }
}

// The host edits these values and each edit goes to the component through its setter. A guest sees
// the same widgets disabled, filled from the component's getters.
void match_settings_draw(launcher_model *model, const launcher_theme *theme, const netplay_host_ops *ops,
                         bool is_host)
{
    if (!model || !theme || !ops)
        return;
    launcher_text("MATCH SETTINGS");
    if (!is_host) {
        ImGui::SameLine(0.0f, 0.0f);
        dim(theme, " (set by the host)");
    }
    // A guest reads on each draw and so follows the host's changes. The host reads once after a
    // reload, because reading each frame could overwrite a value that is still being edited.
    if (!is_host || !g_match_settings_loaded) {
        if (is_host)
            g_match_settings_loaded = true;
        // Clamped to the same 2 to 20 that the input field accepts, so a value from outside that
        // range cannot appear in the widget. Prediction uses its own range of 2 to 16. Where a
        // getter is missing, the model keeps its value.
        if (ops->input_delay_get)
            model->input_delay = std::clamp(ops->input_delay_get(ops->context), 2, 20);
        if (ops->prediction_get)
            model->input_prediction = std::clamp(ops->prediction_get(ops->context), 2, 16);
        if (ops->rollback_get)
            model->rollback = ops->rollback_get(ops->context) != 0;
    }

    // Covers every widget down to the matching EndDisabled at the bottom. Inner disabled blocks
    // can only restrict further; they cannot enable anything for a guest.
    ImGui::BeginDisabled(!is_host);
    // Counting needs all three callbacks. If one is missing the count is 0 and the whole selector
    // is left out, so the code below can call them without checking.
    int types = ops->connection_type_count && ops->connection_type_get && ops->connection_type_current
                    ? ops->connection_type_count(ops->context)
                    : 0;
    if (types > 0) {
        int current = ops->connection_type_current(ops->context);
        std::vector<std::pair<int, std::string>> list;
        // Stays as the preview when none of the listed types carries the current id.
        std::string preview = "Unsupported connection type";
        for (int i = 0; i < types; ++i) {
            int id = 0;
            char name[128] = "";
            // A type that cannot be read is skipped, so positions in the list may differ from the
            // component's indexes. Selection therefore passes on the stored id, not the position.
            if (!ops->connection_type_get(ops->context, i, &id, name, sizeof name))
                continue;
            name[sizeof name - 1] = '\0';
            list.push_back({id, name});
            if (id == current)
                preview = name;
        }
        launcher_text("Connection type");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(240.0f);
        if (pages_detail::combo("##connection_type", preview.c_str())) {
            for (size_t i = 0; i < list.size(); ++i) {
                // Names may repeat between types. The pushed index keeps each row's ImGui id
                // distinct even then.
                ImGui::PushID((int)i);
                if (ImGui::Selectable(list[i].second.c_str(), list[i].first == current) && ops->connection_type_set)
                    ops->connection_type_set(ops->context, list[i].first);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }

    launcher_text("Manual Input Delay");
    ImGui::SameLine();
    dim(theme, "(frames)");
    bool manual = model->manual_delay != 0;
    // Only the model records this choice; no component callback is made here. The number next to
    // it is sent separately, by frames_input.
    if (ImGui::Checkbox("##manual_input_delay", &manual))
        model->manual_delay = manual ? 1 : 0;
    tip_now("Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\n"
            "On: use the frame value to the right for every player.",
            true);
    ImGui::SameLine();
    // Editable only by the host and only with the box ticked. Otherwise the field still shows the
    // current delay but sends nothing.
    frames_input("##lobby_input_delay", &model->input_delay, 2, 20, is_host && model->manual_delay, ops->input_delay_set,
                 ops->context);
    help_mark("?##input_delay_help",
              "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max "
              "peer RTT (\xC2\xA7" "59/\xC2\xA7" "60 WAN-aware):\n  0\xE2\x80\x93" "50 ms \xE2\x86\x92 4, 50\xE2\x80\x93"
              "80 \xE2\x86\x92 5, 80\xE2\x80\x93" "120 \xE2\x86\x92 7,\n  120\xE2\x80\x93" "160 \xE2\x86\x92 8, "
              "160\xE2\x80\x93" "200 \xE2\x86\x92 9, 200+ \xE2\x86\x92 10.\nForced TURN floors at 6 (lobby RTT "
              "underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), auto D covers one-way RTT at "
              "60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo low stalls "
              "when packets arrive late. Too high adds input lag for everyone.");

    const bool rollback = model->rollback != 0;
    // Prediction has no meaning without rollback, so the checkbox, the number and the help button
    // are all greyed out together. The state is read once, so this block and the field's own
    // enabled test agree within the frame.
    ImGui::BeginDisabled(!rollback);
    launcher_text("Manual Input Prediction");
    ImGui::SameLine();
    dim(theme, "(frames)");
    bool manual_p = model->manual_prediction != 0;
    if (ImGui::Checkbox("##manual_input_prediction", &manual_p))
        model->manual_prediction = manual_p ? 1 : 0;
    tip_now("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame "
            "value to the right.\n\nLocked when Disable Rollback is on (delay-sync).",
            true);
    ImGui::SameLine();
    frames_input("##lobby_input_prediction", &model->input_prediction, 2, 16,
                 is_host && rollback && model->manual_prediction, ops->prediction_set, ops->context);
    help_mark("?##input_prediction_help",
              "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\n"
              "Tip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep "
              "the same relationship unless you are deliberately tuning.\n\nOutside this window the fast peer "
              "freezes until the buffer refills; sustained freezes raise delay.");
    ImGui::EndDisabled();

    if (model_multitap_analog_available(model)) {
        // The component's value is preferred when it offers a getter; the model's copy is the
        // fallback. A click writes both, so the two stay in step.
        bool on = ops->multitap_analog_get ? ops->multitap_analog_get(ops->context) != 0 : model->multitap_analog != 0;
        if (ImGui::Checkbox("Multitap analog (hack)", &on)) {
            model->multitap_analog = on ? 1 : 0;
            if (ops->multitap_analog_set)
                ops->multitap_analog_set(ops->context, on ? 1 : 0);
        }
        tip_now("Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). "
                "Off = faithful digital taps. Peers apply the host setting at launch.",
                true);
    }
    ImGui::EndDisabled();
}

// Adds the labels of a feature's required files to the list, skipping those already there. Callers
// pass the same list for several features, so a file that two features share is named once.
void needed_file_labels(const launcher_model *model, const char *package_id, const char *feature_id,
                        std::vector<std::string> &labels)
{
    const mod_provider *p = model ? model->host.mod_provider : nullptr;
    bool any = false;
    int count = p && p->provider_feature_resource_count && p->provider_feature_resource_get
                    ? p->provider_feature_resource_count(p->context, package_id, feature_id)
                    : 0;
    for (int i = 0; i < count; ++i) {
        mod_resource_info r;
        std::memset(&r, 0, sizeof r);
        // Optional files are left out, as are entries the provider fails to return. Whether a
        // required file has already been picked makes no difference here.
        if (!p->provider_feature_resource_get(p->context, package_id, feature_id, i, &r) || !r.required)
            continue;
        r.label[sizeof r.label - 1] = '\0';
        any = true;
        if (std::find(labels.begin(), labels.end(), r.label) == labels.end())
            labels.push_back(r.label);
    }
    // If the provider knows no required file for this feature, perhaps because the mod is not
    // installed locally, the feature id stands in so that the entry is still named.
    if (!any && std::find(labels.begin(), labels.end(), feature_id) == labels.end())
        labels.push_back(feature_id);
}

// Turns a list such as "pkg/a;pkg/b" into readable names. If feature a needs "Disc" and b needs
// "Disc" and "Card", the result is "Disc, Card".
std::string needed_files_text(const launcher_model *model, const char *files_needed)
{
    std::vector<std::string> labels;
    for (const std::string &entry : split(files_needed, ';')) {
        // Only the first slash separates package from feature; later slashes stay in the feature.
        // An entry without one is taken as a package with an empty feature.
        size_t slash = entry.find('/');
        std::string package = slash == std::string::npos ? entry : entry.substr(0, slash);
        std::string feature = slash == std::string::npos ? std::string() : entry.substr(slash + 1);
        needed_file_labels(model, package.c_str(), feature.c_str(), labels);
    }
    std::string out;
    for (const std::string &l : labels)
        out += (out.empty() ? "" : ", ") + l;
    return out;
}

// Collects the required files of the lobby's installed mods that the local player has not yet
// supplied. It also updates the prompt's signature and visibility flag, so calling it has an
// effect beyond the returned list.
std::vector<mod_need> lobby_mod_file_needs(launcher_model *model, const netplay_host_ops *ops)
{
    std::vector<mod_need> needs;
    const mod_provider *p = model ? model->host.mod_provider : nullptr;
    if (ops && p && ops->lobby_mod_count && ops->lobby_mod_get && p->provider_feature_resource_count &&
        p->provider_feature_resource_get) {
        int mods = ops->lobby_mod_count(ops->context);
        for (int i = 0; i < mods; ++i) {
            lobby_mod lm;
            std::memset(&lm, 0, sizeof lm);
            if (!ops->lobby_mod_get(ops->context, i, &lm))
                continue;
            netplay_record_terminate_mod(&lm);
            // A mod that is not installed has to be obtained first, so its files are not asked for
            // yet.
            if (!lm.installed || !lm.needs_files[0])
                continue;
            // Here commas separate the features of one mod, unlike needed_files_text, where
            // semicolons separate package and feature pairs.
            for (const std::string &feature : split(lm.needs_files, ',')) {
                int count = p->provider_feature_resource_count(p->context, lm.package_id, feature.c_str());
                for (int k = 0; k < count; ++k) {
                    mod_need need;
                    std::memset(&need.resource, 0, sizeof need.resource);
                    if (!p->provider_feature_resource_get(p->context, lm.package_id, feature.c_str(), k,
                                                          &need.resource))
                        continue;
                    mod_resource_info &r = need.resource;
                    // The record comes from the provider as fixed arrays. Each text is terminated
                    // before it is compared, copied into the signature or drawn.
                    r.id[sizeof r.id - 1] = r.label[sizeof r.label - 1] = r.description[sizeof r.description - 1] =
                        r.path[sizeof r.path - 1] = '\0';
                    if (!r.required || r.ok)
                        continue;
                    // Needs are matched by label alone, across mods and features. Two mods asking
                    // for "Disc" produce one row, which belongs to whichever mod came first.
                    bool listed = std::any_of(needs.begin(), needs.end(), [&](const mod_need &n) {
                        return std::strcmp(n.resource.label, r.label) == 0;
                    });
                    if (listed)
                        continue;
                    need.package_id = lm.package_id;
                    need.feature_id = feature;
                    need.mod_name = lm.name;
                    needs.push_back(std::move(need));
                }
            }
        }
    }
    std::string signature;
    for (const mod_need &n : needs)
        signature += n.package_id + "/" + n.feature_id + "/" + n.resource.id + ";";
    // The prompt opens itself only when the signature grows. Going from "p/a/x;" to "p/a/x;p/b/y;"
    // raises it, while picking a file shortens the text and just stores it. An unchanged list does
    // nothing, so Later holds from frame to frame.
    if (signature != g_mod_files_signature) {
        if (signature.size() > g_mod_files_signature.size())
            g_show_mod_files = true;
        g_mod_files_signature = signature;
    }
    // Once nothing is outstanding, the dialog closes by itself even if the player had left it
    // open.
    if (needs.empty())
        g_show_mod_files = false;
    return needs;
}

// Opens the content browser with a title built from the host's noun and the patterns the model
// accepts. It only starts the picking; the ROM dialog learns of the result through the room state
// on a later draw.
void lobby_content_select(launcher_model *model)
{
    if (!model)
        return;
    char title[96];
    std::snprintf(title, sizeof title, "Select %s", noun_of(model));
    pages_detail::pattern_list p = pages_detail::content_patterns(model);
    file_dialog_open_content(model, title, p.data(), p.count(), p.desc(), false);
}

void rom_needed_dialog_draw(launcher_model *model, const launcher_theme *theme, const lobby_room_state *room)
{
    if (!model || !theme || !room)
        return;
    const char *popup = "Game ROM needed";
    // Forgetting the dismissal once the need is gone means that a later need, such as after a
    // different selection, prompts afresh.
    if (!room->local_needs_content)
        g_rom_prompt_dismissed = false;
    bool wanted = room->local_needs_content && !g_rom_prompt_dismissed && !picker_open();
    // The request must come before BeginPopupModal and from the same id scope. It is made only
    // while the popup is closed, because opening it anew each frame would restart it.
    if (wanted && !ImGui::IsPopupOpen(popup))
        ImGui::OpenPopup(popup);
    // The 0.5 pivot places the window's centre, not its corner, on the viewport's centre, so the
    // dialog stays centred as its content changes size.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return;
    // The need may vanish, or the picker may open, while the popup is up. CloseCurrentPopup acts
    // on the popup being drawn, so the closing has to happen between Begin and End.
    if (!wanted) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const char *game = pages_detail::display_name(model);
    char line[512];
    std::snprintf(line, sizeof line,
                  "Every player runs the match from their own copy of %s. Select your %s so the match can start.", game,
                  noun_of(model));
    wrapped_520(theme->text, line);
    // Content was chosen and the room still asks for some, so the chosen file is named as the
    // reason.
    if (model->content_selected && model->content_name[0]) {
        std::snprintf(line, sizeof line, "%s is not a recognized copy of %s.", model->content_name, game);
        wrapped_520(theme->warning, line);
    }
    char label[96];
    std::snprintf(label, sizeof label, "Select %s\xE2\x80\xA6", noun_of(model));
    if (ImGui::Button(label, ImVec2(180.0f, 0.0f)))
        lobby_content_select(model);
    ImGui::SameLine();
    if (ImGui::Button("Later", ImVec2(120.0f, 0.0f))) {
        g_rom_prompt_dismissed = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

namespace {

// The host's editable list. A change goes to the provider first and is announced to the lobby only
// if the provider accepts it. The caller must pass a provider that is not null.
void host_mod_list(launcher_model *m, const launcher_theme *t, const netplay_host_ops *ops, const mod_provider *p)
{
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
    wrapped_tone(t->text_muted, "Everyone in this lobby runs the mods you pick here.");
    ImGui::PopTextWrapPos();
    ImGui::BeginChild("##lobby_mod_list", ImVec2(520.0f, 300.0f), ImGuiChildFlags_Borders);
    int rows = 0;
    int count = p->provider_feature_count ? p->provider_feature_count(p->context) : 0;
    // The getter is tested in the loop condition, so a provider that has a count but no getter
    // simply yields no rows.
    for (int i = 0; p->provider_feature_get && i < count; ++i) {
        mod_feature_info f;
        std::memset(&f, 0, sizeof f);
        if (!p->provider_feature_get(p->context, i, &f) || !mod_feature_visible(p, &f))
            continue;
        ++rows;
        // Both ids are pushed because the widgets reuse fixed labels like "##en", and two packages
        // may have features with the same id. The two pops at the end of the row match these.
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.feature_id);
        bool on = f.enabled != 0;
        if (ImGui::Checkbox("##en", &on)) {
            // Enabling comes first, then the notice to the component, then the search for files
            // the mod needs, which runs only when switching on. On refusal f.enabled keeps its old
            // value, and the box is read from the provider again on the next draw.
            if (p->provider_feature_enable && p->provider_feature_enable(p->context, f.package_id, f.feature_id, on)) {
                if (ops->lobby_mods_changed)
                    ops->lobby_mods_changed(ops->context);
                if (on)
                    mod_resources_resolve(m, f.package_id, f.feature_id, 0);
                // Updates the local copy so that the option rows below appear or disappear in this
                // same frame.
                f.enabled = on;
            } else {
                mods_failure(m, p);
            }
        }
        if (f.needs_attention) {
            ImGui::SameLine();
            launcher_text_colored(t->warning, "!");
            if (f.status[0])
                tip_now(f.status);
        }
        ImGui::SameLine();
        launcher_text(f.name);
        if (f.package_name[0] || f.package_id[0] || f.package_version[0]) {
            char line[300];
            std::snprintf(line, sizeof line, "(%s %s)", f.package_name[0] ? f.package_name : f.package_id,
                          f.package_version);
            ImGui::SameLine();
            dim(t, line);
        }
        // Options are shown only for features that are on. One that cannot be read is skipped
        // without ending the list.
        if (f.enabled && f.option_count > 0 && p->provider_feature_option_get) {
            ImGui::Indent(24.0f);
            for (int k = 0; k < f.option_count; ++k) {
                mod_option_info o;
                std::memset(&o, 0, sizeof o);
                if (p->provider_feature_option_get(p->context, f.package_id, f.feature_id, k, &o))
                    mod_option_row_draw(m, &f, &o);
            }
            ImGui::Unindent(24.0f);
        }
        ImGui::Separator();
        ImGui::PopID();
        ImGui::PopID();
    }
    if (rows == 0)
        dim(t, mod_visible_feature_count(p) > 0 ? "No mods enabled \xE2\x80\x94 vanilla match."
                                                : "No mod features installed.");
    ImGui::EndChild();
}

// The guest's view of the host's choice: one row per mod with its state and a download button,
// then advice and bulk controls under the list. Guests cannot switch mods here; they can only
// fetch them.
void guest_mod_plan(launcher_model *m, const launcher_theme *t, const netplay_host_ops *ops, const mod_provider *p)
{
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
    wrapped_tone(t->text_muted, "The host picks this lobby's mods. You will run this set when the match starts.");
    ImGui::PopTextWrapPos();
    const int missing = ops->lobby_mods_missing ? ops->lobby_mods_missing(ops->context) : 0;
    // Values from 0 to 99 mean that a bulk download is running. Anything else, including the -1
    // used when the callback is missing, brings back the start button.
    const int all = ops->mod_download_all_progress ? ops->mod_download_all_progress(ops->context) : -1;
    // Only a callback that returns 0 rules downloads out; without the callback they count as
    // possible.
    const bool can_download = !ops->mod_download_offered || ops->mod_download_offered(ops->context) != 0;
    bool other_dump = false;
    int listed = 0;
    char line[512];

    ImGui::BeginChild("##lobby_plan_list", ImVec2(520.0f, 260.0f), ImGuiChildFlags_Borders);
    const float row = ImGui::GetTextLineHeight() + 4.0f;
    int count = ops->lobby_mod_count && ops->lobby_mod_get ? ops->lobby_mod_count(ops->context) : 0;
    for (int i = 0; i < count; ++i) {
        lobby_mod lm;
        std::memset(&lm, 0, sizeof lm);
        if (!ops->lobby_mod_get(ops->context, i, &lm))
            continue;
        netplay_record_terminate_mod(&lm);
        // The visibility rule applies only to installed mods. One that is missing is listed in any
        // case, since the player has to see what holds up the match.
        if (lm.installed) {
            mod_package_info package;
            std::memset(&package, 0, sizeof package);
            std::snprintf(package.id, sizeof package.id, "%s", lm.package_id);
            if (!mod_package_visible(p, &package))
                continue;
        }
        ++listed;
        // The warning under the list depends on the wording of the status: a missing mod whose
        // status contains "image" sets it. Changing that status text elsewhere would switch the
        // warning off.
        if (!lm.installed && std::strstr(lm.status, "image"))
            other_dump = true;
        const std::string name = shown(lm.name);
        const int progress = ops->mod_download_progress ? ops->mod_download_progress(ops->context, i) : -1;
        // 100 no longer counts as downloading, so the row goes back to its button once the
        // transfer is complete.
        const bool downloading = progress >= 0 && progress <= 99;
        ImGui::PushID(i);
        // Taken before anything is drawn on the row, because the texts that follow move the
        // cursor. Both are needed to put the button at the row's right end.
        const float top = ImGui::GetCursorPosY();
        const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
        if (lm.installed)
            launcher_text_colored(t->accent, "OK");
        else
            launcher_text_colored(t->warning, "--");
        ImGui::SameLine();
        launcher_text(name.c_str());
        // A failed download, reported as -2, outranks the mod's own status. Without a status, an
        // installed mod shows nothing and a missing one shows "not installed".
        const char *status = progress == -2 ? "download failed"
                             : lm.status[0] ? lm.status
                             : lm.installed ? ""
                                            : "not installed";
        // The dash appears only when a status follows. Version 1.2 of an installed built-in mod
        // with no status reads "1.2  [built-in]".
        std::snprintf(line, sizeof line, "%s%s%s%s", lm.version, status[0] ? " \xE2\x80\x94 " : "", status,
                      lm.built_in ? "  [built-in]" : "");
        ImGui::SameLine();
        dim(t, line);
        ImGui::SameLine();
        // Overrides the position left by SameLine: one button width in from the right edge and
        // level with the row's top, however long the texts before it are.
        ImGui::SetCursorPos(ImVec2(right - row, top));
        if (downloading) {
            ImGui::ProgressBar((float)progress / 100.0f, ImVec2(row, row), "");
            std::snprintf(line, sizeof line, "Downloading\xE2\x80\xA6 %d%%", progress);
            tip_now(line);
        } else {
            // The tooltip is built before the button because the button draws it. The same buffer
            // is reused afterwards for the result message.
            if (!can_download)
                std::snprintf(line, sizeof line, "%s %s cannot be downloaded from the host in this build",
                              name.c_str(), lm.version);
            else if (lm.installed)
                std::snprintf(line, sizeof line,
                              "Get %s %s from the host again (replaces your copy \xE2\x80\x94 use this if the mod is "
                              "not working)",
                              name.c_str(), lm.version);
            else
                std::snprintf(line, sizeof line, "Download %s %s from the host", name.c_str(), lm.version);
            if (mod_download_button_draw("##get", row, can_download, t, line)) {
                // 0 means the download started and clears any earlier error. -2 means one is
                // already running and gets its own wording; other values, and a missing callback,
                // count as a failure to start.
                int r = ops->mod_download ? ops->mod_download(ops->context, i) : -1;
                if (r == 0) {
                    mods_status(m, "");
                } else {
                    std::snprintf(line, sizeof line,
                                  r == -2 ? "Already downloading \xE2\x80\x94 let it finish, then get %s."
                                          : "Could not start the download for %s.",
                                  name.c_str());
                    mods_status(m, line);
                }
            }
        }
        // Walks the newline-separated entries without copying them. For "a\n\nb" the lengths are
        // 1, 0 and 1: the empty entry prints nothing, yet still moves on past its newline.
        for (const char *run = lm.host_runs; *run;) {
            const char *end = std::strchr(run, '\n');
            int n = end ? (int)(end - run) : (int)std::strlen(run);
            if (n > 0) {
                std::snprintf(line, sizeof line, "host runs: %.*s", n, run);
                ImGui::Indent(24.0f);
                dim(t, line);
                ImGui::Unindent(24.0f);
            }
            // The extra step skips the newline only if one was found. After the last entry the
            // pointer lands on the terminating zero, which ends the loop.
            run += n + (end ? 1 : 0);
        }
        ImGui::PopID();
    }
    if (listed == 0)
        dim(t, "The host has not enabled any mods \xE2\x80\x94 vanilla match.");
    // ImGui requires EndChild after BeginChild whatever that returned, so no path in the list
    // leaves this function early.
    ImGui::EndChild();

    if (missing > 0) {
        std::snprintf(line, sizeof line, "%d mod(s) unavailable. The match cannot start until they are.", missing);
        wrapped_520(t->warning, line);
    }
    // Shown apart from the count of missing mods, because fetching the mod again would not resolve
    // a different disc image.
    if (other_dump)
        wrapped_520(t->warning, "One or more mods target a different dump of this game than yours. Downloading will "
                                "not help \xE2\x80\x94 the host and you need the same disc image.");
    if (missing > 0) {
        if (can_download) {
            std::snprintf(line, sizeof line,
                          "Download All fetches the %d missing mod(s) one after another; the arrow beside a row "
                          "fetches just that one. Downloading runs the host's code on your machine \xE2\x80\x94 only "
                          "accept mods from a host you trust.",
                          missing);
            wrapped_520(t->text_muted, line);
            if (all < 0 || all > 99) {
                if (ImGui::Button(missing > 1 ? "Download All" : "Download", ImVec2(200.0f, 0.0f))) {
                    // A missing callback and a non-zero result are reported alike. Success clears
                    // the status line, so an earlier message does not linger beside the progress
                    // bar.
                    if (!ops->mod_download_all || ops->mod_download_all(ops->context) != 0)
                        mods_status(m, "The download did not start. Leave and re-join to be offered these mods, or "
                                       "install them yourself.");
                    else
                        mods_status(m, "");
                }
            } else {
                ImGui::ProgressBar((float)all / 100.0f, ImVec2(320.0f, 0.0f));
                ImGui::SameLine();
                if (ImGui::Button("Cancel", ImVec2(100.0f, 0.0f)) && ops->mod_download_cancel)
                    ops->mod_download_cancel(ops->context);
            }
        } else {
            wrapped_520(t->text_muted, "This build cannot download mods from the host yet. Install them yourself to "
                                       "play. You can stay in the lobby \xE2\x80\x94 the match simply will not start "
                                       "until every player has them.");
        }
    }
    // Asked regardless of how many mods are missing, so a failed re-download of an installed mod
    // is reported too.
    if (ops->mod_transfer_error) {
        char error[256] = "";
        bool got = ops->mod_transfer_error(ops->context, error, sizeof error) != 0;
        error[sizeof error - 1] = '\0';
        if (got && error[0]) {
            std::snprintf(line, sizeof line, "Transfer failed: %s", error);
            wrapped_520(t->warning, line);
        }
    }
    if (missing <= 0 && count > 0)
        launcher_text_colored(t->accent, "You have every mod this lobby needs.");
}

} // namespace

void lobby_mods_dialog_draw(launcher_model *model, const launcher_theme *theme, const netplay_host_ops *ops,
                            bool is_host)
{
    if (!model || !theme || !ops)
        return;
    const mod_provider *p = model->host.mod_provider;
    const char *popup = "Lobby Mods";
    // The provider is part of the condition because both list functions use it without a null
    // check. Past the !wanted exit below, it is known to be set.
    bool wanted = model->lobby_mods_open && p && !picker_open();
    if (wanted && !ImGui::IsPopupOpen(popup))
        ImGui::OpenPopup(popup);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The lists and texts are 520 units wide, so the padding on both sides is added to fit them. A
    // height of 0 lets ImGui size the window to its content.
    ImGui::SetNextWindowSize(ImVec2(520.0f + 2.0f * ImGui::GetStyle().WindowPadding.x, 0.0f));
    bool open = true;
    if (!ImGui::BeginPopupModal(popup, &open, ImGuiWindowFlags_NoSavedSettings)) {
        // When the title bar's close button is pressed, BeginPopupModal returns false with open
        // already cleared, so the model's flag has to be dropped on this path, before the return.
        if (!open)
            model->lobby_mods_open = 0;
        return;
    }
    if (!wanted) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    if (is_host)
        host_mod_list(model, theme, ops, p);
    else
        guest_mod_plan(model, theme, ops, p);
    // Drawn after the list, so an error from a click made in this same frame already shows.
    if (model->mod_error_text[0])
        wrapped_520(theme->warning, model->mod_error_text);
    if (ImGui::Button("Close", ImVec2(120.0f, 0.0f))) {
        model->lobby_mods_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    if (!open)
        model->lobby_mods_open = 0;
}

// Lists the outstanding files with a button to pick each one. The host and guests get the same
// list; only the introduction differs.
void mod_files_needed_dialog_draw(launcher_model *model, const launcher_theme *theme, const netplay_host_ops *ops,
                                  bool is_host)
{
    if (!model || !theme || !ops)
        return;
    // Has to run before the flag is tested, since this call is what raises or clears it. It runs
    // on each draw, even with the dialog closed, so new needs are noticed.
    std::vector<mod_need> needs = lobby_mod_file_needs(model, ops);
    const char *popup = "Mod files needed";
    bool wanted = g_show_mod_files && !picker_open();
    if (wanted && !ImGui::IsPopupOpen(popup))
        ImGui::OpenPopup(popup);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    bool open = true;
    if (!ImGui::BeginPopupModal(popup, &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        if (!open)
            g_show_mod_files = false;
        return;
    }
    if (!wanted) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    wrapped_520(theme->text, is_host ? "Mods enabled for this lobby use files from your own copy of other games. "
                                       "Select them before you start the match."
                                     : "The host enabled mods that use files from your own copy of other games. "
                                       "Select them so the match can start.");
    for (const mod_need &n : needs) {
        // Three ids are pushed because the buttons share their labels, and one feature may need
        // several files. Package, feature and resource together make each row's id distinct.
        ImGui::PushID(n.package_id.c_str());
        ImGui::PushID(n.feature_id.c_str());
        ImGui::PushID(n.resource.id);
        ImGui::Separator();
        launcher_text(n.resource.label);
        ImGui::SameLine();
        char line[200];
        std::snprintf(line, sizeof line, "(%s)", shown(n.mod_name.c_str()).c_str());
        dim(theme, line);
        if (n.resource.description[0])
            wrapped_520(theme->text_muted, n.resource.description);
        // A row can have a path and still be listed, because the list goes by the provider's ok
        // flag. The button then offers to change the file rather than select one.
        if (n.resource.path[0])
            launcher_text(file_name_of(n.resource.path));
        else
            launcher_text_colored(theme->warning, "Not selected");
        if (ImGui::Button(n.resource.path[0] ? "Change file" : "Select file"))
            mod_resource_pick(model, n.package_id.c_str(), n.feature_id.c_str(), &n.resource, nullptr);
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
    }
    ImGui::Separator();
    if (ImGui::Button("Later", ImVec2(120.0f, 0.0f))) {
        // Hides the dialog without touching the signature, so it stays away until the list of
        // needed files grows or the prompt is reset.
        g_show_mod_files = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    if (!open)
        g_show_mod_files = false;
}
