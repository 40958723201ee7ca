// A memory-card slot's panel: picture, "Enabled", the card's name and used
// block count, the strip of its 15 blocks, and Browse / New.
#include "launcher/pages/memcard_slot.h"

#include "launcher/dialogs/dialogs.h"
#include "launcher/pages/pages_internal.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Draws one slot's panel afresh each frame from the model's working settings and block mask;
// g_tall is the only state held here, so it must be set before memcard_slot_draw, which reads it
// for the picture height and the gap above the buttons. Edits leave through the model: the
// checkbox toggles the card at once, while Browse and New hand a file dialog a completion that
// passes the chosen path on. Items are placed from the panel's top-left corner, because the
// picture and the text beside it share one band.
bool g_tall;

constexpr int kBlocks = 15;
constexpr size_t kNameCharacters = 39;

// GetColorU32 multiplies in the style's alpha, so colours drawn straight into the draw list dim
// with the alpha pushed for a disabled card.
ImU32 u32(launcher_color c) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a)); }

// The first characters of a UTF-8 text (whole characters only).
void first_characters(const char *text, size_t characters, char *out, size_t size)
{
    size_t at = 0, count = 0;
    while (text[at] && count < characters) {
        size_t next = at + 1;
        // Bytes of the form 10xxxxxx continue a character, so next lands on the start of the
        // following one: the two bytes C3 A9 count as one character.
        while (text[next] && ((unsigned char)text[next] & 0xC0) == 0x80)
            ++next;
        // One byte is left for the terminator: with size 4, "abcd" stops at three bytes rather
        // than overrunning.
        if (next >= size)
            break;
        at = next;
        ++count;
    }
    std::snprintf(out, size, "%.*s", (int)at, text);
}

void block_strip(const launcher_theme *t, int mask, float A)
{
    // The 56 is 14 gaps of 4: a width of 206 gives blocks of 10, 326 or more gives the full 18,
    // and 56 or less draws none.
    const float side = std::min(18.0f, (A - 56.0f) / (float)kBlocks);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList *list = ImGui::GetWindowDrawList();
    for (int b = 0; b < kBlocks && side > 0.0f; ++b) {
        ImVec2 a(p.x + (float)b * (side + 4.0f), p.y);
        ImVec2 z(a.x + side, a.y + side);
        list->AddRectFilled(a, z, u32((mask >> b) & 1 ? t->accent : t->control), 3.0f);
        list->AddRect(a, z, u32(t->border), 3.0f, 0, 1.0f);
    }
    // Draw-list shapes take no layout space, so the dummy claims it; the minimum of 1 keeps its
    // size positive.
    ImGui::Dummy(ImVec2(std::max(1.0f, (float)kBlocks * side + 56.0f), std::max(1.0f, side)));
}

} // namespace

extern "C" {

void memcard_slot_set_tall(int tall) { g_tall = tall != 0; }

void memcard_slot_name(const char *path, int slot, char *out, size_t size)
{
    if (!out || !size)
        return;
    const char *tail = pages_detail::path_tail(path);
    if (!*tail) {
        std::snprintf(out, size, "%s %d", "Memory Card", slot + 1);
        return;
    }
    first_characters(tail, kNameCharacters, out, size);
}

void memcard_slot_file_picked(launcher_model *model, int slot, const char *path)
{
    if (path)
        model_set_memory_card_path(model, slot, path);
}

void memcard_slot_new_card_picked(launcher_model *model, int slot, const char *path)
{
    if (path)
        model_create_memory_card(model, slot, path);
}

void memcard_slot_draw(launcher_model *model, const launcher_theme *theme, int slot)
{
    if (!model || !theme || slot < 0 || slot > 1)
        return;
    launcher_model *m = model;
    const launcher_theme *t = theme;
    ImGui::PushID("memcard");
    ImGui::PushID(slot);
    const float A = ImGui::GetContentRegionAvail().x;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const int mask = model_memory_card_block_mask(m, slot) & 0x7FFF;
    int used = 0;
    for (int b = 0; b < kBlocks; ++b)
        used += (mask >> b) & 1;
    const bool enabled = m->working_settings.memory_card_enabled[slot] != 0;

    float h = 108.0f;
    // The factor and the 0.902439 below are reciprocals, so without a limit the placeholder is
    // half as wide as the panel: width 200 gives height 110.8 and width 100.
    if (g_tall)
        h = std::clamp(std::min(A * 0.5f * 1.1081082f, ImGui::GetContentRegionAvail().y - 110.0f), 92.0f, 200.0f);
    const launcher_texture picture = g_launcher_textures.memcard;
    float w = 0.902439f * h;
    if (picture.id && picture.width > 0 && picture.height > 0) {
        w = (float)picture.width * h / (float)picture.height;
        ImGui::Image(ImTextureRef((ImTextureID)(intptr_t)picture.id), ImVec2(w, h));
    } else {
        ImGui::Dummy(ImVec2(w, h));
    }

    const float x = origin.x + w + 14.0f;
    ImGui::SetCursorScreenPos(ImVec2(x, origin.y));
    bool on = enabled;
    if (ImGui::Checkbox("Enabled", &on))
        model_toggle_memory_card(m, slot);
    ImGui::SetCursorScreenPos(ImVec2(x, origin.y + ImGui::GetFrameHeight() + 10.0f));
    char name[LAUNCHER_PATH_SIZE];
    memcard_slot_name(m->working_settings.memory_card_paths[slot], slot, name, sizeof name);
    launcher_text_colored(enabled ? t->accent : t->text_muted, name);
    ImGui::SetCursorScreenPos(
        ImVec2(x, origin.y + ImGui::GetFrameHeight() + 10.0f + ImGui::GetFontSize() + 6.0f));
    char count[32];
    std::snprintf(count, sizeof count, "%d / 15", used);
    launcher_text_colored(t->text_muted, count);

    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + h + 14.0f));
    // Only the look changes: a disabled card's Browse and New still take clicks.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    block_strip(t, mask, A);
    float space = 16.0f;
    if (g_tall)
        space = std::max(16.0f, ImGui::GetContentRegionAvail().y - 32.0f - ImGui::GetStyle().ItemSpacing.y);
    // ImGui adds the item spacing after the dummy, so it is taken off first to leave exactly space
    // before the buttons.
    ImGui::Dummy(ImVec2(0.0f, space - ImGui::GetStyle().ItemSpacing.y));
    const float half = (A - t->spacing_y) / 2.0f;
    if (ImGui::Button("Browse", ImVec2(half, 32.0f)))
        file_dialog_open_file(m, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"},
                              "PS1 memory card (.mcd .mcr .mc)",
                              [m, slot](const char *path) { memcard_slot_file_picked(m, slot, path); });
    ImGui::SameLine(0.0f, t->spacing_y);
    if (ImGui::Button("New", ImVec2(half, 32.0f)))
        file_dialog_save_file(m, "Create new memory card", {"*.mcd"}, "PS1 memory card (.mcd)",
                              [m, slot](const char *path) { memcard_slot_new_card_picked(m, slot, path); });
    ImGui::PopStyleVar();
    ImGui::PopID();
    ImGui::PopID();
}

} // extern "C"
