// The launcher's look: one default palette and one per console family.
#include "launcher/window/window.h"

#include <cctype>

namespace {

constexpr launcher_color rgb(float r, float g, float b) { return {r, g, b, 1.0f}; }

// The values are positional and must follow launcher_theme's declaration order; inserting a field
// there without a value here shifts the ones after it.
const launcher_theme kDefault = {
    rgb(0.039f, 0.051f, 0.086f), rgb(0.071f, 0.090f, 0.145f), rgb(0.078f, 0.102f, 0.157f),
    rgb(0.125f, 0.165f, 0.243f), rgb(0.106f, 0.137f, 0.208f), rgb(0.145f, 0.188f, 0.278f),
    rgb(0.169f, 0.208f, 0.314f), rgb(0.604f, 0.361f, 1.0f),   rgb(0.431f, 0.247f, 0.812f),
    rgb(1.0f, 1.0f, 1.0f),       rgb(0.604f, 0.361f, 1.0f),   rgb(0.925f, 0.933f, 0.965f),
    rgb(0.529f, 0.565f, 0.659f), rgb(0.275f, 0.890f, 0.608f), rgb(0.961f, 0.698f, 0.235f),
    rgb(0.220f, 0.882f, 0.902f), {0.0f, 0.0f, 0.0f, 0.18f},
    4.0f, 8.0f, 16.0f, 24.0f, 6.0f, 14.0f, 18.0f, 2.5f, 1,
};

// The thirteen colours from background through text_muted.
struct palette {
    // Positions are the contract: launcher_theme_for_family pairs c[i] with the i-th entry of its
    // field list, so c[0] is the background, c[7] the accent and c[12] the muted text. Reordering
    // one side without the other swaps colours with no compile error.
    launcher_color c[13];
};

// Dark schemes in the manner of the default, each around its own accent.
const palette kPs1 = {{rgb(0.035f, 0.043f, 0.063f), rgb(0.063f, 0.078f, 0.114f), rgb(0.071f, 0.086f, 0.125f),
                       rgb(0.114f, 0.137f, 0.196f), rgb(0.094f, 0.114f, 0.165f), rgb(0.133f, 0.161f, 0.227f),
                       rgb(0.161f, 0.192f, 0.267f), rgb(0.255f, 0.553f, 0.976f), rgb(0.173f, 0.400f, 0.761f),
                       rgb(1, 1, 1), rgb(0.333f, 0.624f, 1.0f), rgb(0.925f, 0.937f, 0.961f),
                       rgb(0.525f, 0.565f, 0.639f)}};
// Every palette keeps c[9] pure white, because accent_button draws its label and triangle in that
// colour on top of the accent.
const palette kGba = {{rgb(0.047f, 0.039f, 0.078f), rgb(0.086f, 0.071f, 0.137f), rgb(0.094f, 0.078f, 0.149f),
                       rgb(0.153f, 0.129f, 0.235f), rgb(0.125f, 0.106f, 0.200f), rgb(0.176f, 0.149f, 0.271f),
                       rgb(0.204f, 0.176f, 0.314f), rgb(0.467f, 0.388f, 0.933f), rgb(0.333f, 0.271f, 0.733f),
                       rgb(1, 1, 1), rgb(0.553f, 0.478f, 1.0f), rgb(0.929f, 0.925f, 0.965f),
                       rgb(0.557f, 0.541f, 0.659f)}};
// A palette cannot change the success, warning or focus colours, nor the rounding; those stay as
// kDefault has them in every family.
const palette kNds = {{rgb(0.043f, 0.047f, 0.055f), rgb(0.078f, 0.086f, 0.102f), rgb(0.086f, 0.094f, 0.110f),
                       rgb(0.141f, 0.153f, 0.176f), rgb(0.118f, 0.129f, 0.149f), rgb(0.165f, 0.180f, 0.204f),
                       rgb(0.196f, 0.212f, 0.243f), rgb(0.851f, 0.275f, 0.325f), rgb(0.655f, 0.192f, 0.239f),
                       rgb(1, 1, 1), rgb(0.910f, 0.412f, 0.451f), rgb(0.933f, 0.937f, 0.945f),
                       rgb(0.561f, 0.576f, 0.612f)}};
const palette kN64 = {{rgb(0.031f, 0.055f, 0.059f), rgb(0.055f, 0.098f, 0.102f), rgb(0.063f, 0.106f, 0.114f),
                       rgb(0.102f, 0.165f, 0.176f), rgb(0.086f, 0.141f, 0.149f), rgb(0.122f, 0.192f, 0.204f),
                       rgb(0.145f, 0.227f, 0.239f), rgb(0.145f, 0.765f, 0.471f), rgb(0.098f, 0.569f, 0.349f),
                       rgb(1, 1, 1), rgb(0.290f, 0.839f, 0.565f), rgb(0.918f, 0.949f, 0.941f),
                       rgb(0.518f, 0.600f, 0.588f)}};
const palette kNes = {{rgb(0.051f, 0.039f, 0.039f), rgb(0.094f, 0.067f, 0.067f), rgb(0.102f, 0.075f, 0.075f),
                       rgb(0.165f, 0.122f, 0.122f), rgb(0.141f, 0.102f, 0.102f), rgb(0.192f, 0.141f, 0.141f),
                       rgb(0.227f, 0.169f, 0.169f), rgb(0.878f, 0.216f, 0.176f), rgb(0.690f, 0.149f, 0.125f),
                       rgb(1, 1, 1), rgb(0.941f, 0.341f, 0.294f), rgb(0.953f, 0.933f, 0.925f),
                       rgb(0.631f, 0.573f, 0.557f)}};
const palette kGbc = {{rgb(0.039f, 0.047f, 0.078f), rgb(0.071f, 0.086f, 0.133f), rgb(0.078f, 0.094f, 0.145f),
                       rgb(0.125f, 0.153f, 0.227f), rgb(0.106f, 0.129f, 0.196f), rgb(0.149f, 0.180f, 0.263f),
                       rgb(0.176f, 0.212f, 0.302f), rgb(0.992f, 0.702f, 0.157f), rgb(0.804f, 0.541f, 0.078f),
                       rgb(1, 1, 1), rgb(1.0f, 0.773f, 0.325f), rgb(0.937f, 0.937f, 0.953f),
                       rgb(0.569f, 0.580f, 0.639f)}};
// Chosen for names that start with "gb" but go on with neither "a" nor "c", and for plain "gb".
const palette kGb = {{rgb(0.039f, 0.055f, 0.039f), rgb(0.067f, 0.094f, 0.063f), rgb(0.075f, 0.102f, 0.071f),
                      rgb(0.118f, 0.161f, 0.110f), rgb(0.102f, 0.137f, 0.094f), rgb(0.141f, 0.188f, 0.129f),
                      rgb(0.169f, 0.224f, 0.153f), rgb(0.553f, 0.769f, 0.235f), rgb(0.396f, 0.580f, 0.149f),
                      rgb(1, 1, 1), rgb(0.643f, 0.839f, 0.341f), rgb(0.925f, 0.945f, 0.910f),
                      rgb(0.545f, 0.600f, 0.522f)}};
const palette kGenesis = {{rgb(0.031f, 0.035f, 0.055f), rgb(0.055f, 0.063f, 0.102f), rgb(0.063f, 0.071f, 0.110f),
                           rgb(0.106f, 0.118f, 0.176f), rgb(0.086f, 0.098f, 0.149f), rgb(0.125f, 0.141f, 0.204f),
                           rgb(0.153f, 0.169f, 0.243f), rgb(0.137f, 0.447f, 0.957f), rgb(0.086f, 0.329f, 0.769f),
                           rgb(1, 1, 1), rgb(0.302f, 0.561f, 1.0f), rgb(0.922f, 0.929f, 0.961f),
                           rgb(0.518f, 0.541f, 0.627f)}};

// The prefix must be lower case, because begins_with folds the case of the family name but not of
// the prefix.
struct family_row {
    const char *prefix;
    const palette *colours;
    int scanlines;
};

// In this order: the first match wins, so "gba" and "gbc" come before "gb".
const family_row kFamilies[] = {
    {"ps", &kPs1, 0}, {"gba", &kGba, 0}, {"nds", &kNds, 0},      {"n64", &kN64, 0},
    {"nes", &kNes, 1}, {"gbc", &kGbc, 0}, {"gb", &kGb, 0},       {"ge", &kGenesis, 1},
};

// Neither pointer may be null. "GBA" matches "gba", while "g" fails against "gb" because the text
// ends first. An empty prefix would match everything.
bool begins_with(const char *text, const char *prefix)
{
    for (; *prefix; ++prefix, ++text) {
        if (!*text || std::tolower((unsigned char)*text) != *prefix)
            return false;
    }
    return true;
}

// Null until a theme is published; the widgets then use a default of their own.
const launcher_theme *g_current_theme;

} // namespace

// Keeps the pointer, not a copy, so the theme must outlive its use here. Changes to the published
// object show up in the next widget drawn.
void launcher_publish_theme(const launcher_theme *theme) { g_current_theme = theme; }

extern "C" {

// Returns a copy the caller may alter freely. A null or unknown family gets the default palette
// unchanged.
launcher_theme launcher_theme_for_family(const char *family)
{
    launcher_theme t = kDefault;
    if (!family)
        return t;
    for (const family_row &row : kFamilies) {
        if (!begins_with(family, row.prefix))
            continue;
        // Pointers to members let one loop copy the palette into named fields. At i = 7, for
        // example, c[7] goes into accent. The order here must match the order of the colours in
        // each palette.
        launcher_color launcher_theme::*const fields[13] = {
            &launcher_theme::background, &launcher_theme::background_mid, &launcher_theme::panel,
            &launcher_theme::panel_raised, &launcher_theme::control, &launcher_theme::control_hover,
            &launcher_theme::border, &launcher_theme::accent, &launcher_theme::accent_deep,
            &launcher_theme::white, &launcher_theme::link, &launcher_theme::text, &launcher_theme::text_muted};
        for (int i = 0; i < 13; ++i)
            t.*fields[i] = row.colours->c[i];
        // The row's value replaces the default's, so a family with 0 turns the setting off even
        // though the rest of the default stays.
        t.scanlines = row.scanlines;
        // Without this, "gba" would go on to match the later "gb" row and end up with its colours.
        break;
    }
    return t;
}

// May return null, so callers need a fallback as theme() in the widgets has.
const launcher_theme *launcher_current_theme(void) { return g_current_theme; }

} // extern "C"
