// The controller section of the dashboard: player tabs and, for the chosen
// player, a card with the pad picture, port devices, input source, the way
// to the controller page and the pak choice.
#include "launcher/pages/controller.h"
#include "launcher/pages/pages_internal.h"
#include "launcher/pages/transfer_pak.h"

#include "launcher/netplay/netplay_host_ops.h"
#include "launcher/window/window_internal.h"

#include <imgui.h>

#include <algorithm>

#include <cctype>
#include <cstdio>
#include <cstring>

// Draws the dashboard's controller area for one player at a time. player_controllers_draw is the
// entry: it brings the player count into 1 to 8, resets a tab index outside that count, draws the
// tabs when there is more than one player, then the card and, for pak kind 1, the pak panel.
// selected_player_tab keeps the choice between frames; a tab click writes it and the entry reads
// it afterwards, so the card follows in the same frame. Choices such as port device and pak kind
// go through model functions, and later drawing asks the model again.
int selected_player_tab;

namespace {

ImVec4 v4(launcher_color c) { return ImVec4(c.r, c.g, c.b, c.a); }
ImU32 u32(launcher_color c) { return ImGui::GetColorU32(v4(c)); }

// Kind 1 is the one value with its own label; every other value reads as "None".
const char *pak_label(int kind) { return kind == 1 ? "Transfer Pak" : "None"; }

// The size test matters to the card, which divides by width and height when it scales the picture.
bool loaded(const launcher_texture &t) { return t.id != 0 && t.width >= 1 && t.height >= 1; }

// Leaves four colours on ImGui's style stack. The caller must call PopStyleColor(4) after its
// button, or the colours leak into later widgets.
void push_button_colours(launcher_color button, launcher_color hovered, launcher_color active, launcher_color text)
{
    ImGui::PushStyleColor(ImGuiCol_Button, v4(button));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, v4(hovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, v4(active));
    ImGui::PushStyleColor(ImGuiCol_Text, v4(text));
}

} // namespace

extern "C" {

// Finds the local player's zero-based seat in three steps: the slot of an agreed match, then the
// lobby member with the local player's name, then 0. The card adds 1 for display, so slot 2 is
// shown as player 3.
int player_card_netplay_seat(const launcher_model *model)
{
    const netplay_host_ops *ops = model ? model->netplay_host_ops : nullptr;
    if (!ops)
        return 0;
    if (ops->launch_get) {
        netplay_match match;
        // Cleared first, so a field the callback leaves alone reads as 0, and agreed == 0 counts
        // as no match.
        std::memset(&match, 0, sizeof match);
        // A match that is not agreed, or one with a negative slot, falls through to the lobby
        // search.
        if (ops->launch_get(ops->context, &match) && match.agreed != 0 && match.slot >= 0)
            return match.slot;
    }
    char name[64] = "";
    if (model->player_name[0])
        std::snprintf(name, sizeof name, "%s", model->player_name);
    else if (ops->player_name_default) {
        const char *fallback = ops->player_name_default(ops->context);
        std::snprintf(name, sizeof name, "%s", fallback ? fallback : "");
    }
    // An empty local name skips the search; otherwise it would equal a member whose name is blank.
    if (ops->member_count && ops->member_get && name[0]) {
        int n = ops->member_count(ops->context);
        for (int i = 0; i < n; ++i) {
            lobby_member member;
            std::memset(&member, 0, sizeof member);
            if (!ops->member_get(ops->context, i, &member))
                continue;
            // Has to come before strcmp, which needs a terminated name.
            netplay_record_terminate_member(&member);
            // The first member with this name wins. One without a seat (negative) is given its
            // place in the list instead.
            if (std::strcmp(member.name, name) == 0)
                return member.seat >= 0 ? member.seat : i;
        }
    }
    // The table's host query is asked, as the component expects, though
    // the seat stays 0 without a match.
    if (ops->is_host)
        (void)ops->is_host(ops->context);
    return 0;
}

// Shares the row equally after taking off the 4-pixel gaps, up to 120 pixels a tab. With 600
// pixels, 8 players get (600 - 28) / 8 = 71.5 each, while 2 players would get 298 and are held to
// 120. A count below 1 is treated as 1, which also avoids dividing by zero.
float player_tab_width(float available_width, int players)
{
    if (players < 1)
        players = 1;
    float w = (available_width - 4.0f * (float)(players - 1)) / (float)players;
    return w < 120.0f ? w : 120.0f;
}

void player_tabs_draw(launcher_model *model, const launcher_theme *theme, int players)
{
    if (!model || !theme)
        return;
    float w = player_tab_width(ImGui::GetContentRegionAvail().x, players);
    for (int i = 0; i < players; ++i) {
        if (i)
            ImGui::SameLine(0.0f, 4.0f);
        char label[48];
        // ImGui builds the button's ID from the part starting at "###", so it depends on the
        // zero-based index and not on the visible text.
        std::snprintf(label, sizeof label, "%s %d###ptab%d", "PLAYER", i + 1, i);
        // Colours are chosen before Button reports a click, so a newly clicked tab takes the
        // accent on the next frame. Unselected tabs are muted when their player has no input
        // source.
        if (i == selected_player_tab)
            push_button_colours(theme->accent, theme->accent, theme->accent, theme->white);
        else
            push_button_colours(theme->control, theme->control_hover, theme->accent,
                                model->working_settings.SourceP[i] ? theme->text : theme->text_muted);
        if (ImGui::Button(label, ImVec2(w, 30.0f)))
            selected_player_tab = i;
        ImGui::PopStyleColor(4);
    }
}

// Draws one button per port device, from the console's own list if it has entries and otherwise
// from the built-in pair with ids 1 and 2. The button whose id equals the model's current device
// is accented.
void port_device_buttons_draw(launcher_model *model, const launcher_theme *theme, int player, float width)
{
    if (!model || !theme)
        return;
    static const launcher_port_device kBuiltIn[2] = {{1, "Analog", 0}, {2, "D-Pad", 0}};
    const console_descriptor *c = model->console;
    const bool listed = c && c->port_devices && c->port_device_count > 0;
    const launcher_port_device *devices = listed ? c->port_devices : kBuiltIn;
    // A listed count is above zero here, so count stays within 1 to 8 and can be a divisor below.
    int count = listed ? std::min(8, (int)c->port_device_count) : 2;
    const launcher_settings &s = model->working_settings;
    const int device = model_port_device(model, player);
    float w = (width - 4.0f * (float)(count - 1)) / (float)count;
    // Keeps these device names in an ID scope of their own, apart from equal labels elsewhere in
    // the window.
    ImGui::PushID("ports");
    for (int i = 0; i < count; ++i) {
        if (i)
            ImGui::SameLine(0.0f, 4.0f);
        // Only the built-in list keeps a keyboard player off the analog pad.
        bool keyboard_analog = !listed && s.SourceP[player] == 1 && devices[i].id == 1;
        // The blocked button has one colour for all three states, so it does not react to the
        // mouse. This test comes before the accent test, so it stays muted even when it is the
        // current device; its click is dropped below.
        if (keyboard_analog)
            push_button_colours(theme->control, theme->control, theme->control, theme->text_muted);
        else if (device == devices[i].id)
            push_button_colours(theme->accent, theme->accent, theme->accent, theme->white);
        else
            push_button_colours(theme->control, theme->control_hover, theme->accent, theme->text);
        if (ImGui::Button(devices[i].name ? devices[i].name : "?", ImVec2(w, 28.0f)) && !keyboard_analog)
            model_set_port_device(model, player, devices[i].id);
        ImGui::PopStyleColor(4);
    }
    ImGui::PopID();
}

void pak_kind_combo_draw(launcher_model *model, int player, float width)
{
    if (!model)
        return;
    int kind = model_pak_kind(model, player);
    ImGui::PushID("pak");
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", pak_label(kind))) {
        // model_toggle_pak is given no target kind, so it must be called only when the pick
        // differs from the current kind. Picking "None" at kind 0 or "Transfer Pak" at kind 1 does
        // nothing.
        if (ImGui::Selectable("None", kind != 1) && kind != 0)
            model_toggle_pak(model, player);
        if (ImGui::Selectable("Transfer Pak", kind == 1) && kind != 1)
            model_toggle_pak(model, player);
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

void pak_panel_heading_draw(int player, const char *kind_label)
{
    const launcher_theme *t = launcher_current_theme();
    char text[64];
    std::snprintf(text, sizeof text, "%s %d - %s", "PLAYER", player + 1, kind_label ? kind_label : "");
    // Changes just the ASCII letters a to z: player 0 with "Transfer Pak" becomes "PLAYER 1 -
    // TRANSFER PAK".
    for (char *c = text; *c; ++c)
        if (*c >= 'a' && *c <= 'z')
            *c = (char)(*c - 'a' + 'A');
    ImDrawList *list = ImGui::GetWindowDrawList();
    ImVec2 p = ImGui::GetCursorScreenPos();
    float fs = ImGui::GetFontSize();
    ImU32 colour = t ? u32(t->link) : IM_COL32_WHITE;
    list->AddRectFilled(ImVec2(p.x, p.y + 0.12f * fs), ImVec2(p.x + 3.0f, p.y + 0.9f * fs), colour);
    float x = p.x + 10.0f;
    // Each character is drawn alone so that 2.2 pixels can be added after it as letter spacing.
    // The loop goes byte by byte, so the label has to consist of single-byte characters.
    for (const char *c = text; *c; ++c) {
        char one[2] = {*c, 0};
        list->AddText(ImVec2(x, p.y), colour, one);
        x += ImGui::CalcTextSize(one).x + 2.2f;
    }
    item_dump_text(text, p.x, p.y, x, p.y + fs);
    // Draw list calls do not move the layout cursor; this reserves the space the bar and text
    // cover.
    ImGui::Dummy(ImVec2(x - p.x, fs));
    ImGui::Spacing();
}

void player_pak_panel_draw(launcher_model *model, const launcher_theme *theme, int player, float width)
{
    if (!model || !theme)
        return;
    char id[16];
    std::snprintf(id, sizeof id, "pk%d", player);
    // Still in force when the inner child opens, so both children have a clear background. The pop
    // must wait until both are closed.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild(id, ImVec2(width, 0), ImGuiChildFlags_AutoResizeY);
    // The buffer can be reused because BeginChild has already taken the outer ID from it.
    std::snprintf(id, sizeof id, "pak%d", player);
    ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    int kind = model_pak_kind(model, player);
    pak_panel_heading_draw(player, pak_label(kind));
    // The heading is drawn for any kind, the cartridge part for kind 1 alone.
    if (kind == 1)
        tpak_cartridge_draw(model, theme, player);
    ImGui::EndChild();
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void player_card_draw(launcher_model *model, const launcher_theme *theme, int player, float width)
{
    if (!model || !theme)
        return;
    launcher_model *m = model;
    char id[16];
    std::snprintf(id, sizeof id, "player%d", player);
    ImGui::BeginChild(id, ImVec2(width, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    char heading[64];
    // The first tab stands for the local player, so during netplay it shows the seat: seat 2 gives
    // "PLAYER 3 / NETPLAY". Other tabs keep their own number.
    if (player == 0 && m->netplay_available && m->netplay_host_ops)
        std::snprintf(heading, sizeof heading, "%s %d / %s", "PLAYER", player_card_netplay_seat(m) + 1, "NETPLAY");
    else
        std::snprintf(heading, sizeof heading, "PLAYER %d", player + 1);
    section_heading_draw(heading);

    const launcher_textures &tx = g_launcher_textures;
    const launcher_settings &s = m->working_settings;
    // The general pad picture is used unless the analog one is loaded. Then device 2, or a
    // keyboard player on a console without its own device list, gets the digital picture. If the
    // chosen picture is not loaded, the blank space below takes its place.
    launcher_texture picture = tx.pad;
    if (loaded(tx.pad_analog)) {
        const bool listed = m->console && m->console->port_devices && m->console->port_device_count > 0;
        const bool digital = (s.SourceP[player] == 1 && !listed) || model_port_device(m, player) == 2;
        picture = digital ? tx.pad_digital : tx.pad_analog;
    }
    float avail = ImGui::GetContentRegionAvail().x;
    if (loaded(picture)) {
        // Fits the picture into 120 by 78 with its proportions kept, by taking the smaller ratio.
        // A 240 by 200 picture has ratios 0.5 and 0.39, so it is drawn at 93.6 by 78.
        float scale = 120.0f / (float)picture.width;
        float sh = 78.0f / (float)picture.height;
        scale = sh < scale ? sh : scale;
        float w = (float)picture.width * scale, h = (float)picture.height * scale;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) / 2.0f);
        ImGui::Image(ImTextureRef((ImTextureID)(intptr_t)picture.id), ImVec2(w, h));
    } else {
        ImGui::Dummy(ImVec2(120.0f, 78.0f));
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    if (m->host.multitap_offered && m->host.multitap_analog_offered) {
        port_device_buttons_draw(m, theme, player, avail);
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
    }
    ImGui::SetNextItemWidth(avail);
    if (pages_detail::combo("##src", model_input_source_label(m, player))) {
        input_source_menu_draw(m, player);
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    float half = (avail - theme->spacing_y) / 2.0f;
    if (ImGui::Button("Configure", ImVec2(half, 32.0f)))
        model_open_controller_page(m, player);
    ImGui::SameLine(0.0f, theme->spacing_y);
    // s is a reference to the working settings, so this reads the source as it stands after the
    // menu above has run.
    const bool connected = s.SourceP[player] != 0;
    const char *status = connected ? "connected" : "not assigned";
    ImVec2 row = ImGui::GetCursorScreenPos();
    float text_w = ImGui::CalcTextSize(status).x;
    // Centres dot and text as one block: 10 for the dot, 8 for the gap, then the text. With half =
    // 140 and text 62 wide, the margin is (140 - 80) / 2 = 30, and the text starts 18 after it.
    float x = row.x + (half - (10.0f + 8.0f + text_w)) / 2.0f;
    // Half of the 32-pixel button height, so the status lines up with the middle of "Configure".
    float cy = row.y + 16.0f;
    ImDrawList *list = ImGui::GetWindowDrawList();
    launcher_color dot = connected ? theme->success : theme->text_muted;
    if (connected)
        list->AddCircleFilled(ImVec2(x + 5.0f, cy), 5.0f, u32(dot));
    else
        list->AddCircle(ImVec2(x + 5.0f, cy), 5.0f, u32(dot), 0, 1.5f);
    float fs = ImGui::GetFontSize();
    list->AddText(ImVec2(x + 18.0f, cy - fs / 2.0f), u32(dot), status);
    item_dump_text(status, x + 18.0f, cy - fs / 2.0f, x + 18.0f + text_w, cy + fs / 2.0f);
    // Takes up the second half of the row, since the dot and text were painted without creating an
    // item.
    ImGui::Dummy(ImVec2(half, 32.0f));
    // The player index is zero-based: with 2 pak slots, players 0 and 1 get the choice.
    if (player < model_pak_slot_count(m)) {
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        pak_kind_combo_draw(m, player, avail);
    }
    ImGui::EndChild();
}

void player_controllers_draw(launcher_model *model, const launcher_theme *theme)
{
    if (!model || !theme || model->host.controller_section_hidden)
        return;
    int n = model_input_player_count(model);
    n = n < 1 ? 1 : n > 8 ? 8 : n;
    // The index outlives the frame while the player count can drop: tab 3 with 2 players left goes
    // back to 0.
    if (selected_player_tab < 0 || selected_player_tab >= n)
        selected_player_tab = 0;
    if (n != 1) {
        player_tabs_draw(model, theme, n);
        ImGui::Dummy(ImVec2(0.0f, theme->spacing_y));
    }
    int p = selected_player_tab;
    float a = ImGui::GetContentRegionAvail().x, g = theme->spacing_x;
    bool pak_slot = p < model_pak_slot_count(model);
    // Two panels share the row only if each gets at least 300 pixels; with g = 20 that starts at a
    // = 620. The card is halved whenever the player has a pak slot, even with no pak chosen, so
    // its width stays put when the pak panel appears.
    bool halved = pak_slot && a >= g + 600.0f;
    float width = halved ? (a - g) / 2.0f : a;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("pc", ImVec2(width, 0), ImGuiChildFlags_AutoResizeY);
    player_card_draw(model, theme, p, ImGui::GetContentRegionAvail().x);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // Asked after the card is drawn, so a pak change made in its combo counts in this frame.
    if (pak_slot && model_pak_kind(model, p) == 1) {
        if (halved)
            ImGui::SameLine(0.0f, g);
        else
            ImGui::Dummy(ImVec2(0.0f, g));
        player_pak_panel_draw(model, theme, p, width);
    }
}

} // extern "C"
