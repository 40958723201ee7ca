// The font atlas and the Dear ImGui style, rebuilt when the UI scale changes
// or new glyphs were made.
#include "launcher/window/window.h"

#include "launcher/emoji/emoji.h"
#include "launcher/model/model_internal.h"

#include <imgui.h>

#include <cstdio>

// Builds the font atlas and the style for one theme and UI scale. launcher_fonts_build empties the
// atlas, adds a main font and merges the Japanese, symbol and emoji glyphs into it, so mixed text
// can be drawn with a single font. It needs a current ImGui context. Setting this flag makes the
// frame loop rebuild even at an unchanged scale, and the build clears it.
int fonts_rebuild_requested = 0;

namespace {
int g_font_builds;
}

namespace {

// The ranges must outlive the fonts: static.
const ImWchar kMainRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
// Pairs of first and last code point, ended by a zero; an added range must go in before that zero.
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
// These code points do not fit in 16 bits, so ImWchar has to be configured as a 32-bit type.
const ImWchar kEmojiRanges[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};

using launcher_detail::file_opens;

ImFontConfig base_config(float density)
{
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    cfg.RasterizerDensity = density;
    return cfg;
}

// Merge mode adds the glyphs to the font added before, so a main font must already be in the
// atlas. A file that does not open is skipped, and its characters are then missing from the merged
// font.
void ui_font_load(const char *path, float size, float density, const ImWchar *ranges)
{
    if (!ranges || !file_opens(path))
        return;
    ImFontConfig cfg = base_config(density > 0.0f ? density : 1.0f);
    cfg.MergeMode = true;
    cfg.PixelSnapH = true;
    ImGui::GetIO().Fonts->AddFontFromFileTTF(path, size, &cfg, ranges);
}

ImVec4 v4(launcher_color c) { return ImVec4(c.r, c.g, c.b, c.a); }

void style_build(const launcher_theme *t)
{
    // Starts from a fresh style and replaces the current one as a whole, so no value from an
    // earlier theme survives a rebuild.
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(t->window_padding, t->window_padding);
    style.WindowRounding = t->window_rounding;
    style.ChildRounding = t->window_rounding;
    style.FramePadding = ImVec2(t->spacing_x, t->spacing_y);
    style.FrameRounding = t->frame_rounding;
    style.GrabRounding = t->frame_rounding;
    style.ItemSpacing = ImVec2(t->spacing_x, t->spacing_y);
    ImVec4 *c = style.Colors;
    c[ImGuiCol_Text] = v4(t->text);
    c[ImGuiCol_TextDisabled] = v4(t->text_muted);
    c[ImGuiCol_WindowBg] = v4(t->background);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = v4(t->panel);
    c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = v4(t->border);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = v4(t->control);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] =
        c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = v4(t->control_hover);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = v4(t->accent);
    c[ImGuiCol_TextLink] = v4(t->link);
    c[ImGuiCol_NavCursor] = v4(t->focus);
    // The current font and its size stay as the font build left them.
    style.FontSizeBase = ImGui::GetStyle().FontSizeBase;
    ImGui::GetStyle() = style;
}

} // namespace

extern "C" void launcher_fonts_build(const launcher_theme *theme, float scale, const char *main_font,
                                     const char *japanese_font, const char *symbols_font, const char *emoji_font)
{
    static const launcher_theme fallback = launcher_theme_for_family(nullptr);
    if (!theme)
        theme = &fallback;
    ImGuiIO &io = ImGui::GetIO();
    float density = scale > 0.0f ? scale : 1.0f;
    float size = theme->font_size;
    // Every ImFont pointer obtained before this call is invalid afterwards, which is why
    // FontDefault is assigned again below.
    io.Fonts->Clear();
    io.Fonts->TexDesiredFormat = ImTextureFormat_RGBA32; // colour glyphs

    ImFontConfig cfg = base_config(density);
    ImFont *main = nullptr;
    if (file_opens(main_font))
        main = io.Fonts->AddFontFromFileTTF(main_font, size, &cfg, kMainRanges);
    // The built-in font steps in when the file is missing or fails to load, since the merges that
    // follow need a font to merge into.
    if (!main) {
        ImFontConfig def = base_config(density);
        def.SizePixels = size;
        main = io.Fonts->AddFontDefault(&def);
    }
    if (file_opens(japanese_font)) {
        ImFontConfig jp = base_config(density);
        jp.MergeMode = true;
        io.Fonts->AddFontFromFileTTF(japanese_font, size, &jp, io.Fonts->GetGlyphRangesJapanese());
    }
    ui_font_load(symbols_font, size, density, kSymbolRanges);
    ui_font_load(emoji_font, size, density, kEmojiRanges);
    // Colour emoji: bitmaps made at the pixel size, drawn at the logical one.
    emoji_glyph_cache_update(io.Fonts, main, size * density);
    emoji_font_source_add(io.Fonts, size);
    io.FontDefault = main;
    fonts_rebuild_requested = 0;
    if (g_font_builds++ == 0)
        std::fprintf(stderr, "[lumo] color emoji backend: %s; flags: %s\n", emoji_backend_name(),
                     flag_sheet_loaded() ? "bundled sheet" : "provider");
    // Set before style_build, which copies the base size out of the current style into the new
    // one.
    ImGui::GetStyle().FontSizeBase = size;
    style_build(theme);
}

extern "C" int launcher_fonts_build_count(void) { return g_font_builds; }
