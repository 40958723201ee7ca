// The small pieces the netplay views share: the chat box, the mode card,
// the display-size choice, country flags and two helpers.
#include "launcher/pages/netplay_pages.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pages_internal.h"

#include "base/text/text.h"
#include "launcher/emoji/emoji.h"
#include "launcher/netplay/moderation.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

using pages_detail::v4;

// The emoji display form of a component text, cut to size bytes.
template <size_t N> const char *shown(char (&out)[N], const char *text)
{
    // A null text becomes an empty one. The result points into the caller's buffer, so it holds
    // only until that buffer is filled again.
    emoji_text_substitute(text ? text : "", out, N);
    return out;
}

// A fixed ASCII set: no locale is involved, and the bytes of multi-byte UTF-8 characters never
// match.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The input without its outer blanks, in out.
void trimmed(const char *text, char *out, size_t size)
{
    const char *start = text;
    while (*start && is_blank(*start))
        ++start;
    // For "  hi \n" the start moves to the h, the length is 4 and the loop below cuts it to 2. An
    // all-blank text has already reached its terminator and gives length 0.
    size_t length = std::strlen(start);
    while (length > 0 && is_blank(start[length - 1]))
        --length;
    // size must be at least 1, since size - 1 would wrap around at 0.
    length = std::min(length, size - 1);
    std::memcpy(out, start, length);
    out[length] = '\0';
}

// Sends the edit buffer's content through the host. Blank input returns without a message, and a
// failed send leaves the typed text in place so it can be sent again.
void chat_send(launcher_model *model, const chat_ops *chat, const char *failure_text, char *edit, size_t edit_size)
{
    char line[1024];
    trimmed(edit, line, sizeof line);
    if (!line[0])
        return;
    char wire[1024];
    emoji_text_expand(line, wire, sizeof wire);
    // A missing send slot is treated like a failed send; 0 is the success value.
    if (!chat->send || chat->send(chat->context, wire) != 0) {
        text_copy_utf8(model->netplay_status, sizeof model->netplay_status, failure_text ? failure_text : "");
        return;
    }
    if (edit_size > 0)
        edit[0] = '\0';
}

// Reads the whole log from the host again on each draw and keeps nothing but the last sequence
// number, in seen.
void chat_log_draw(launcher_model *model, const launcher_theme *theme, const chat_ops *chat, const char *empty_text,
                   int32_t *seen)
{
    int count = chat->count ? chat->count(chat->context) : 0;
    if (count < 1) {
        pages_detail::wrapped_in(theme->text_muted, empty_text);
        return;
    }
    bool any = false;
    int32_t last_sequence = 0;
    for (int i = 0; i < count && chat->get; ++i) {
        chat_message msg;
        // Cleared first, so a field the host does not fill reads as zero or empty.
        std::memset(&msg, 0, sizeof msg);
        if (!chat->get(chat->context, i, &msg))
            continue;
        // Has to come before the texts below are read as C strings.
        netplay_record_terminate_chat(&msg);
        any = true;
        // Taken before the ignore filter, so a hidden message also counts as the newest one.
        last_sequence = msg.sequence;
        char text[640];
        // System lines carry no name or player menu and skip the ignore filter.
        if (msg.is_system) {
            pages_detail::wrapped_in(theme->text_muted, shown(text, msg.text));
            continue;
        }
        // The user's own lines stay visible even if their account is on the list.
        if (!msg.is_own && moderation_is_listed(msg.sender_account_id))
            continue;
        // Gives each line's player menu its own id; otherwise the popups of different names would
        // share one.
        ImGui::PushID(i);
        char name[128];
        shown(name, msg.sender_name[0] ? msg.sender_name : "?");
        launcher_text_colored(msg.is_own ? theme->accent : theme->link, name);
        // Must directly follow the name, since the menu attaches to the last item drawn.
        if (!msg.is_own)
            player_menu_draw(model, theme, msg.sender_account_id, msg.sender_name, msg.message_id);
        ImGui::SameLine();
        pages_detail::wrapped_in(theme->text, shown(text, msg.text));
        ImGui::PopID();
    }
    // Scrolls to the end only when the newest sequence has changed, which lets the user scroll up
    // and read in between. Without seen there is nothing to compare, so it scrolls on each draw.
    if (any && (!seen || last_sequence != *seen)) {
        ImGui::SetScrollHereY(1.0f);
        if (seen)
            *seen = last_sequence;
    }
}

} // namespace

void lobby_chat_draw(launcher_model *model, const launcher_theme *theme, const chat_ops *chat, const char *id,
                     const char *title, const char *empty_text, const char *hint, const char *failure_text,
                     char *edit, size_t edit_size, int32_t *seen, uint8_t *refocus)
{
    if (!model || !theme || !chat || !edit || edit_size == 0)
        return;
    // The inner ids are fixed, so this outer id is what separates two chat boxes in one window.
    ImGui::PushID(id ? id : "chat");
    launcher_text_colored(theme->white, title ? title : "");
    const ImGuiStyle &style = ImGui::GetStyle();
    float input_row = ImGui::GetFrameHeight() + style.ItemSpacing.y;
    // With 400 available and an input row of 30, the log gets 400 - 30 - 10 = 360. With 100
    // available the result would be 60, so the minimum of 80 applies.
    float log_height = std::max(80.0f, ImGui::GetContentRegionAvail().y - input_row - 10.0f);
    if (ImGui::BeginChild("##chat_log", ImVec2(0.0f, log_height), ImGuiChildFlags_Borders))
        chat_log_draw(model, theme, chat, empty_text, seen);
    // ImGui wants EndChild after BeginChild even when that returned false.
    ImGui::EndChild();

    // Focus goes to the next widget, so this must stand before the input. The flag was set by an
    // Enter on an earlier draw, as Enter takes the keyboard away from the field.
    if (refocus && *refocus) {
        ImGui::SetKeyboardFocusHere();
        *refocus = 0;
    }
    // Leaves room for the 72 wide Send button and the 8 wide gap. The minimum of 1 matters because
    // ImGui reads a negative width as a distance from the right edge.
    ImGui::SetNextItemWidth(std::max(1.0f, ImGui::GetContentRegionAvail().x - 72.0f - 8.0f));
    // The buffer holds the emoji display form while the user types; chat_send converts it back
    // before sending.
    bool entered = ImGui::InputTextWithHint("##chat_edit", hint ? hint : "", edit, edit_size,
                                            ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                            emoji_input_edit_callback);
    if (entered && refocus)
        *refocus = 1;
    ImGui::SameLine(0.0f, 8.0f);
    bool send = ImGui::Button("Send", ImVec2(72.0f, 0.0f));
    if (entered || send)
        chat_send(model, chat, failure_text, edit, edit_size);
    ImGui::PopID();
}

int play_mode_card_draw(const launcher_theme *theme, const char *id, const char *title, const char *description,
                        float width, int variant)
{
    if (!theme)
        return 0;
    const float height = 150.0f;
    // The button is placed first and claims the whole card for hover and click; the frame and
    // texts are then drawn over the same area.
    ImVec2 top = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton(id ? id : "card", ImVec2(width, height));
    bool lit = ImGui::IsItemHovered() || ImGui::IsItemActive();
    // Drawn with the disabled alpha when the caller disabled the card.
    float alpha = ImGui::GetStyle().Alpha;
    launcher_color accent = variant == 1 ? theme->focus : theme->accent;
    ImVec2 bottom(top.x + width, top.y + height);
    ImDrawList *list = ImGui::GetWindowDrawList();
    list->AddRectFilled(top, bottom, colour_with_alpha(theme->panel_raised, alpha), 10.0f);
    list->AddRect(top, bottom, colour_with_alpha(lit ? accent : theme->border, alpha), 10.0f, 0, lit ? 2.0f : 1.0f);

    ImGui::SetCursorScreenPos(ImVec2(top.x + 20.0f, top.y + 18.0f));
    ImGui::PushFont(nullptr, ImGui::GetFontSize() * 1.3f);
    launcher_text_colored(accent, title ? title : "");
    ImGui::PopFont();
    ImGui::SetCursorScreenPos(ImVec2(top.x + 20.0f, top.y + 50.0f));
    // The wrap position is a window x, not a width. The cursor is already 20 inside the card, so a
    // 300 wide card wraps at 280 and keeps a margin of 20 on both sides.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 40.0f);
    launcher_text_colored(theme->text, description ? description : "");
    ImGui::PopTextWrapPos();
    // The texts moved the cursor around inside the card. It goes back to the lower left corner,
    // and the empty item makes the layout continue from there.
    ImGui::SetCursorScreenPos(ImVec2(top.x, bottom.y));
    ImGui::Dummy(ImVec2(width, 0.0f));
    return clicked ? 1 : 0;
}

void netplay_view_size_draw(launcher_model *model)
{
    if (!model)
        return;
    // At most 16 choices are used, and with fewer than two there is nothing to choose.
    int count = std::min(model->netplay_view_choice_count, 16);
    if (count <= 1)
        return;
    int32_t &view = model->working_settings.netplay_view;
    // A stored index outside the choices shows an empty preview and stays unchanged until the user
    // picks an entry.
    const char *preview = view >= 0 && view < count ? text_or_empty(model->netplay_view_choices[view]) : "";
    ImGui::SetNextItemWidth(200.0f);
    if (pages_detail::combo("Your display##netplay_view", preview)) {
        for (int i = 0; i < count; ++i) {
            ImGui::PushID(i);
            if (ImGui::Selectable(text_or_empty(model->netplay_view_choices[i]), i == view))
                view = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    pages_detail::tip_now("Only changes your view. Other players can use a different size.");
    ImGui::Spacing();
}

int codepoint_to_utf8(uint32_t cp, char out[4])
{
    // What no UTF-8 text may hold is shown as the replacement character.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    // Returns the byte count. Four bytes leave no room for a terminator, so callers add their own,
    // as country_flag_draw does.
    return (int)text_utf8_encode(cp, out);
}

void country_flag_draw(const launcher_theme *theme, const char *code)
{
    // Accepts exactly two characters. The order of the tests keeps a shorter code from being read
    // past its terminator.
    if (!theme || !code || !code[0] || !code[1] || code[2])
        return;
    // The casts are needed because toupper is undefined for negative char values.
    char a = (char)std::toupper((unsigned char)code[0]), b = (char)std::toupper((unsigned char)code[1]);
    if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z')
        return;
    // The directwrite backend is not counted as able to draw flags, so there the flag sheet must
    // have the pair.
    bool colour_font = emoji_backend_available() && std::strcmp(emoji_backend_name(), "directwrite") != 0;
    if (colour_font || flag_sheet_has(a, b)) {
        char pair[9];
        // A flag is two regional indicator characters. "us" becomes U and S, offsets 20 and 18,
        // giving U+1F1FA and U+1F1F8. Each takes 4 bytes, so with the terminator pair is exactly
        // full.
        int n = codepoint_to_utf8(0x1F1E6u + (uint32_t)(a - 'A'), pair);
        n += codepoint_to_utf8(0x1F1E6u + (uint32_t)(b - 'A'), pair + n);
        pair[n] = '\0';
        char drawn[16];
        launcher_text(shown(drawn, pair));
        const char letters[3] = {a, b, '\0'};
        pages_detail::tip_now(letters);
    } else {
        char text[8];
        std::snprintf(text, sizeof text, "[%c%c]", a, b);
        launcher_text_colored(theme->text_muted, text);
    }
    // Leaves the cursor beside the flag for the name that follows. A rejected code returned
    // earlier and adds no gap.
    ImGui::SameLine(0.0f, 6.0f);
}

void center_line_vertically(float height, float text_height)
{
    // A 30 high row with 14 high text moves down by 8. Text taller than the row moves up instead.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (height - text_height) * 0.5f);
}
