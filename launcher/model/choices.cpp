// Settings that step through a fixed set of values, and the labels the pages
// show for them. A stored value outside its set steps to a fixed entry, so a
// hand-edited config.ini never traps a row. Label texts live in static
// buffers that the next call overwrites (main thread only).
#include "launcher/model/model.h"
#include "launcher/model/model_internal.h"

#include <cstdio>
#include <cstring>

using namespace launcher_detail;

namespace {

// Advances a launcher_model's working settings by one choice per call and turns the stored numbers
// into display text. Cycling writes only to working_settings; the host fields decide whether some
// rows may move and can supply lists that replace built-in ones. Fixed sets go through index_in
// and next_in, counted lists through clamp_index or next_list_index. model_collect_cycle_labels
// joins a cycling function with its label function to list the choices a row can reach.
template <size_t N> int index_in(int32_t value, const int32_t (&set)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (set[i] == value)
            return static_cast<int>(i);
    return -1;
}

// The value after the current one, wrapping; `unlisted` for a value not in
// the set.
template <size_t N> int32_t next_in(int32_t value, const int32_t (&set)[N], int32_t unlisted)
{
    // With k_audio_rates, 48000 sits at index 3, so (3 + 1) % 4 gives 0 and the setting wraps to
    // 32040; a stored 22050 has index -1 and becomes the unlisted value 32000.
    int i = index_in(value, set);
    return i < 0 ? unlisted : set[(static_cast<size_t>(i) + 1) % N];
}

const int32_t k_audio_rates[] = {32040, 32000, 44100, 48000};
const int32_t k_antialiasing[] = {0, 2, 4, 8};

// model_cycle_screen_model and model_screen_model_label both pass a literal 4 as the size of this
// list; adding or removing a name means changing both.
const char *const k_screen_models[] = {"Raw", "CRT", "Composite", "Trinitron"};

// Next index of a list of count entries: an index past the list counts as
// the last, a negative one goes to 1.
int32_t next_list_index(int32_t index, int32_t count)
{
    // An empty list leaves the index alone, which also keeps the modulo below from dividing by
    // zero.
    if (count <= 0)
        return index;
    if (index < 0)
        return 1 % count;
    if (index >= count)
        index = count - 1;
    return (index + 1) % count;
}

// Needs a count of at least 1: with count 0 an index of 0 would come back as -1, so callers test
// the host's count first or pass a constant.
int32_t clamp_index(int32_t index, int32_t count) { return index < 0 ? 0 : index >= count ? count - 1 : index; }

// One buffer serves the numeric labels and the window size, so a caller that needs two such texts
// at once must copy the first.
char g_label[128];

const char *formatted(const char *format, int value)
{
    std::snprintf(g_label, sizeof g_label, format, value);
    return g_label;
}

} // namespace

extern "C" {

void model_cycle_audio_rate(launcher_model *model)
{
    if (model)
        model->working_settings.AudioFreq = next_in(model->working_settings.AudioFreq, k_audio_rates, 32000);
}

int model_cycle_window_size(launcher_model *model)
{
    if (!model)
        return 0;
    model->working_settings.window_size = next_in(model->working_settings.window_size, k_window_sizes, 1280);
    return model->working_settings.window_size;
}

void model_cycle_presentation_target(launcher_model *model)
{
    if (model)
        model->working_settings.presentation_target =
            next_in(model->working_settings.presentation_target, k_presentation_targets, 90);
}

void model_cycle_rewind_buffer(launcher_model *model)
{
    if (model && model->host.rewind_offered)
        model->working_settings.Depth = next_in(model->working_settings.Depth, k_rewind_depths, 100);
}

void model_cycle_rewind_interval(launcher_model *model)
{
    if (!model || !model->host.rewind_offered)
        return;
    int32_t &interval = model->working_settings.Interval;
    // An unlisted interval is first read as 15, the value model_rewind_interval_label shows for
    // it, so the step continues from what the row displays; 30 applies only if 15 itself is absent
    // from the set.
    interval = next_in(index_in(interval, k_rewind_intervals) < 0 ? 15 : interval, k_rewind_intervals, 30);
}

void model_cycle_antialiasing(launcher_model *model)
{
    if (model)
        model->working_settings.antialiasing = next_in(model->working_settings.antialiasing, k_antialiasing, 0);
}

void model_cycle_supersampling(launcher_model *model)
{
    if (!model)
        return;
    int32_t &factor = model->working_settings.supersampling;
    // The clamp comes first so the modulo cycles 1 to 4: a stored 9 counts as 4 and goes to 4 % 4
    // + 1 = 1, while 0 counts as 1 and goes to 2.
    int32_t v = factor < 1 ? 1 : factor > 4 ? 4 : factor;
    factor = v % 4 + 1;
}

void model_cycle_fmv_filter(launcher_model *model)
{
    if (!model || !model->host.fmv_filter_offered)
        return;
    int32_t &filter = model->working_settings.fmv_filter;
    // Values outside 1 to 4 count as 4, which the label function shows as Bicubic, so the next
    // step leads to 1, Nearest.
    int32_t v = filter < 1 || filter > 4 ? 4 : filter;
    filter = v % 4 + 1;
}

void model_cycle_scaling_filter(launcher_model *model)
{
    if (!model || !model->host.sharp_scaling_offered)
        return;
    launcher_settings &s = model->working_settings;
    // Two flags encode three choices in the order Nearest, Linear, Sharp fractional. Sharp is
    // tested first because LinearFiltering stays set beneath it; leaving sharp must clear both
    // flags, or the row would fall back to Linear and never reach Nearest again.
    if (s.sharp_scaling) {
        s.sharp_scaling = 0;
        s.LinearFiltering = 0;
    } else if (s.LinearFiltering) {
        s.sharp_scaling = 1;
    } else {
        s.LinearFiltering = 1;
    }
}

void model_cycle_screen_layout(launcher_model *model)
{
    if (model && model->host.screen_layout_list)
        model->working_settings.screen_layout =
            next_list_index(model->working_settings.screen_layout, model->host.screen_layout_count);
}

void model_cycle_screen_model(launcher_model *model)
{
    if (model)
        model->working_settings.screen_model = next_list_index(model->working_settings.screen_model, 4);
}

void model_cycle_language(launcher_model *model)
{
    if (model && model->host.language_count > 0)
        model->working_settings.language =
            (clamp_index(model->working_settings.language, model->host.language_count) + 1) %
            model->host.language_count;
}

void model_cycle_display_aspect(launcher_model *model)
{
    if (!model)
        return;
    const launcher_host_config &h = model->host;
    launcher_settings &s = model->working_settings;
    // With the host's lock option on, the aspect is held only while both aspect_lock and
    // Fullscreen are set; in a window the row still moves.
    if (h.aspect_fullscreen_lock && s.aspect_lock && s.Fullscreen)
        return;
    if (h.aspect_list && h.aspect_count > 0) {
        s.DisplayAspect = (clamp_index(s.DisplayAspect, h.aspect_count) + 1) % h.aspect_count;
        return;
    }
    if (h.display_aspect_mode == 0)
        return;
    int32_t current = clamp_index(s.DisplayAspect, 3);
    // Bit n of the mode permits built-in choice n, and choice 0 is permitted regardless, so three
    // steps surely find one. With mode 4, the step from 0 skips 1 because 4 & 2 is 0 and lands on
    // 2; the next step returns to 0.
    for (int step = 1; step <= 3; ++step) {
        int32_t choice = (current + step) % 3;
        if (choice == 0 || (h.display_aspect_mode & (1 << choice))) {
            s.DisplayAspect = choice;
            return;
        }
    }
}

// Calls label and advance in turn until a label repeats or 64 are collected. The first entry is
// the current value, and a row that cannot move yields one entry. Two different values with the
// same label end the walk early. Without a sink the call only counts.
int model_collect_cycle_labels(const launcher_model *model, model_cycle_fn advance, model_label_fn label,
                               model_label_sink sink, void *user)
{
    if (!model || !advance || !label)
        return 0;
    // The walk runs on a copy: the model itself never moves.
    launcher_model copy = *model;
    char seen[64][64];
    int count = 0;
    for (int round = 0; round < 64; ++round) {
        const char *text = label(&copy);
        if (!text)
            text = "";
        bool repeated = false;
        // Only 63 characters are compared because a stored entry has room for 63 and its
        // terminator; longer texts that differ later count as repeats.
        for (int i = 0; i < count && !repeated; ++i)
            repeated = std::strncmp(seen[i], text, 63) == 0;
        if (repeated)
            break;
        // The text itself is stored, not its pointer, since the next label call may overwrite the
        // shared buffer. The sink gets the original pointer, so it must copy what it wants to
        // keep.
        copy_cut(seen[count], sizeof seen[count], text);
        if (sink)
            sink(user, count, text);
        ++count;
        advance(&copy);
    }
    return count;
}

const char *model_antialiasing_label(const launcher_model *model)
{
    switch (model ? model->working_settings.antialiasing : 0) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    default: return "On";
    }
}

const char *model_fullscreen_label(const launcher_model *model)
{
    static const char *const names[3] = {"Off", "Borderless", "Exclusive"};
    return names[clamp_index(model ? model->working_settings.Fullscreen : 0, 3)];
}

const char *model_audio_rate_label(const launcher_model *model)
{
    return formatted("%d Hz", model ? model->working_settings.AudioFreq : 0);
}

const char *model_audio_device_label(const launcher_model *model)
{
    return model && model->working_settings.audio_device[0] ? model->working_settings.audio_device
                                                             : "(system default)";
}

const char *model_presentation_target_label(const launcher_model *model)
{
    int target = model ? model->working_settings.presentation_target : 0;
    return target == 0 ? "Display refresh" : formatted("%d fps", target);
}

const char *model_display_aspect_label(const launcher_model *model)
{
    static const char *const built_in[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
    if (!model)
        return built_in[0];
    const launcher_host_config &h = model->host;
    int32_t aspect = model->working_settings.DisplayAspect;
    // Uses the same test as model_cycle_display_aspect, so the label comes from the list the step
    // moved in.
    if (h.aspect_list && h.aspect_count > 0) {
        const char *entry = h.aspect_list[clamp_index(aspect, h.aspect_count)];
        return entry ? entry : "";
    }
    return built_in[clamp_index(aspect, 3)];
}

const char *model_screen_layout_label(const launcher_model *model)
{
    if (!model || !model->host.screen_layout_list || model->host.screen_layout_count <= 0)
        return "Default";
    int32_t i = model->working_settings.screen_layout;
    const char *entry = i >= 0 && i < model->host.screen_layout_count ? model->host.screen_layout_list[i] : nullptr;
    return entry ? entry : "Default";
}

const char *model_screen_model_label(const launcher_model *model)
{
    return k_screen_models[clamp_index(model ? model->working_settings.screen_model : 0, 4)];
}

const char *model_language_label(const launcher_model *model)
{
    if (!model || !model->host.language_list || model->host.language_count <= 0)
        return "";
    const char *entry =
        model->host.language_list[clamp_index(model->working_settings.language, model->host.language_count)];
    return entry ? entry : "";
}

const char *model_fmv_filter_label(const launcher_model *model)
{
    switch (model ? model->working_settings.fmv_filter : 0) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
    }
}

const char *model_scaling_filter_label(const launcher_model *model)
{
    if (model && model->working_settings.sharp_scaling)
        return "Sharp fractional";
    return model && model->working_settings.LinearFiltering ? "Linear" : "Nearest";
}

const char *model_rewind_buffer_label(const launcher_model *model)
{
    int32_t depth = model ? model->working_settings.Depth : 0;
    // A depth outside the set is shown as 50 but stays stored until model_cycle_rewind_buffer
    // replaces it with 100.
    return formatted("%d", index_in(depth, k_rewind_depths) < 0 ? 50 : depth);
}

const char *model_rewind_interval_label(const launcher_model *model)
{
    int32_t interval = model ? model->working_settings.Interval : 0;
    return formatted("%d", index_in(interval, k_rewind_intervals) < 0 ? 15 : interval);
}

int model_scanline_strength(const launcher_model *model)
{
    int32_t v = model ? model->working_settings.scanline_strength : 0;
    // A stored 0 lies outside 1 to 100 and therefore reads as 50, not as off.
    return v >= 1 && v <= 100 ? v : 50;
}

const char *model_supersampling_label(const launcher_model *model)
{
    int32_t factor = model ? model->working_settings.supersampling : 1;
    if (factor < 0)
        return "1x";
    int32_t v = factor < 1 ? 1 : factor > 4 ? 4 : factor;
    return v == 1 ? "1x" : formatted("%dx", v);
}

const char *model_texture_filter_label(const launcher_model *model)
{
    if (!model)
        return "Nearest";
    const launcher_host_config &h = model->host;
    if (h.texture_filter_count > 0) {
        // Values and labels are parallel arrays that must hold texture_filter_count entries. A
        // setting that matches no value shows the first label, the entry
        // model_cycle_texture_filter would also step to.
        for (int i = 0; i < h.texture_filter_count; ++i)
            if (h.texture_filter_values[i] == model->working_settings.texture_filter)
                return h.texture_filter_labels[i] ? h.texture_filter_labels[i] : "";
        return h.texture_filter_labels[0] ? h.texture_filter_labels[0] : "";
    }
    return model->working_settings.texture_filter ? "Bilinear" : "Nearest";
}

void model_cycle_texture_filter(launcher_model *model)
{
    if (!model)
        return;
    const launcher_host_config &h = model->host;
    int32_t &filter = model->working_settings.texture_filter;
    if (h.texture_filter_count <= 0) {
        filter = filter ? 0 : 1;
        return;
    }
    // With values {0, 3, 5}, a stored 5 is at index 2 and (2 + 1) % 3 brings it to 0; a stored 4
    // matches nothing and takes the first value.
    for (int i = 0; i < h.texture_filter_count; ++i)
        if (h.texture_filter_values[i] == filter) {
            filter = h.texture_filter_values[(i + 1) % h.texture_filter_count];
            return;
        }
    filter = h.texture_filter_values[0];
}

const char *model_vsync_label(const launcher_model *model)
{
    switch (model ? model->working_settings.VSync : 1) {
    case 2: return "Off";
    case 3: return "Adaptive";
    case 4: return "VRR";
    default: return "On";
    }
}

const char *model_window_size_label(const launcher_model *model)
{
    int32_t width = model ? model->working_settings.window_size : 0;
    int32_t aspect = model ? model->working_settings.DisplayAspect : 0;
    if (width <= 0)
        width = 960;
    // Integer division rounds down: width 1280 gives 960 for aspect 0, 720 for 1 and 548 for
    // higher values. The two escaped bytes in the format are the UTF-8 multiplication sign.
    int32_t height = aspect <= 0 ? width * 3 / 4 : aspect == 1 ? width * 9 / 16 : width * 9 / 21;
    std::snprintf(g_label, sizeof g_label, "%d \xC3\x97 %d", width, height);
    return g_label;
}

} // extern "C"
