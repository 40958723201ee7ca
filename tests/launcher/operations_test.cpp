// The model's page, capture, cycle, label, predicate and setter operations,
// and the BIOS choice with fake host callbacks.
#include "isolated.h"

#include "launcher/jobs/jobs.h"
#include "launcher/model/model.h"
#include "tests/support/netplay_fake.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Passing a null host gives a model with the optional features off, which the gating tests rely
// on. The model lives on the heap and goes away with the returned pointer.
std::unique_ptr<launcher_model> make_model(const launcher_host_config *host, const launcher_settings *settings = nullptr)
{
    auto model = std::make_unique<launcher_model>();
    launcher_model_init(model.get(), settings, host, "");
    return model;
}

// The hook is a plain function without a user pointer, so it can record only into a global. Tests
// clear the list before they count, because it outlives a single test.
std::vector<std::pair<int, int>> g_hook_calls;
void page_hook(int32_t entering, int32_t page) { g_hook_calls.push_back({entering, page}); }

} // namespace

TEST(ModelPages, NetplayHookOncePerEntry)
{
    launcher_host_config host = {};
    netplay_fake::fake component;
    host.netplay_available = 1;
    host.netplay_ops = component.table();
    host.page_hook = page_hook;
    auto m = make_model(&host);
    g_hook_calls.clear();
    // Pages 3 and 7 both belong to netplay, so going 3, 3, 7 is one visit and gives one entering
    // call, {1, 3}. Moving on to page 1 reports nothing.
    model_set_page(m.get(), 3);
    model_set_page(m.get(), 3);
    model_set_page(m.get(), 7);
    model_set_page(m.get(), 1);
    EXPECT_EQ(g_hook_calls, (std::vector<std::pair<int, int>>{{1, 3}}));
    // Page 0 is where the visit ends: the first call gives {0, 0} and the repeat gives nothing.
    // Page 7 then starts a new visit with {1, 7}, again once.
    model_set_page(m.get(), 0);
    model_set_page(m.get(), 0);
    model_set_page(m.get(), 7);
    model_set_page(m.get(), 7);
    EXPECT_EQ(g_hook_calls, (std::vector<std::pair<int, int>>{{1, 3}, {0, 0}, {1, 7}}));
    EXPECT_EQ(m->page, 7);
    // Page 10 is refused and not clamped, so the model stays on page 7.
    model_set_page(m.get(), 10);
    EXPECT_EQ(m->page, 7);

    // Leaving the netplay page makes it connect again on its next visit.
    model_set_page(m.get(), 3);
    m->connect_requested = 1;
    // Setting the page that is already shown doesn't count as leaving, so the flag survives. Page
    // 8 is outside netplay and clears it.
    model_set_page(m.get(), 3);
    EXPECT_TRUE(m->connect_requested);
    model_set_page(m.get(), 8);
    EXPECT_FALSE(m->connect_requested);

    // Without netplay the hook is never called.
    host.netplay_ops = nullptr;
    // The host still has netplay_available and page_hook set, so the missing operations table
    // alone is enough to silence the hook.
    auto plain = make_model(&host);
    g_hook_calls.clear();
    model_set_page(plain.get(), 3);
    model_set_page(plain.get(), 0);
    EXPECT_TRUE(g_hook_calls.empty());
    // Player 12 is clamped to 7, the last index of eight players, so the page can't index past the
    // per-player arrays.
    model_open_controller_page(plain.get(), 12);
    EXPECT_EQ(plain->page, 2);
    EXPECT_EQ(plain->current_player, 7);
}

// The frame loop turns the gamepads' motion sensors on exactly when the
// host offers motion input.
TEST(ModelQueries, MotionSensorsFollowTheHostsMotionInput)
{
    // A null model is answered with 0, so the caller may ask before it has a model.
    EXPECT_EQ(model_uses_motion_sensors(nullptr), 0);
    for (int offered : {0, 1}) {
        launcher_host_config host{};
        host.gyro_offered = offered;
        auto m = make_model(&host);
        EXPECT_EQ(model_uses_motion_sensors(m.get()), offered);
    }
}

TEST(ModelCapture, SingleCapturesAndStores)
{
    launcher_host_config host = {};
    host.assist_action_count = 3;
    host.chord_action = 2; // the second assist action, 0-based 1 in the model
    auto m = make_model(&host);
    EXPECT_EQ(model_begin_key_capture(m.get(), 11), 12);
    EXPECT_TRUE(m->capturing);
    EXPECT_EQ(m->capture_device, 0);
    // The player is changed after the capture began, and the key still lands in row 3: the store
    // uses the player current at that moment, not the one the capture started with.
    m->current_player = 3;
    model_store_pad_binding(m.get(), 77); // wrong device: ignored
    model_store_key_binding(m.get(), 42);
    EXPECT_EQ(m->working_settings.key_codes[3][11], 42);
    EXPECT_EQ(m->working_settings.pad_codes[3][11], 0);
    model_cancel_capture(m.get());
    EXPECT_FALSE(m->capturing);
    // Once a capture is cancelled, a key that arrives late is dropped and 42 stays.
    model_store_key_binding(m.get(), 43);
    EXPECT_EQ(m->working_settings.key_codes[3][11], 42);

    model_begin_key_capture(m.get(), 12); // beyond the console's actions
    EXPECT_FALSE(m->capturing);
    model_begin_key_capture_slot(m.get(), 2, 1);
    EXPECT_EQ(m->capture_slot, 1);
    // No cancel comes before this: starting a pad capture replaces the open key capture, and the
    // device changes from 0 to 1. The next code therefore goes to pad_codes.
    model_begin_pad_capture(m.get(), 4);
    EXPECT_EQ(m->capture_device, 1);
    model_store_pad_binding(m.get(), 1008);
    EXPECT_EQ(m->working_settings.pad_codes[3][4], 1008);

    // Assist indexes are 0-based, so a count of 3 allows 0 to 2 and index 3 starts nothing.
    model_begin_assist_capture(m.get(), 3, 1); // only 3 assist actions
    EXPECT_FALSE(m->capture_assist);
    // The last argument picks the device, 1 for the gamepad, which is why the pad code is accepted
    // and stored in assist_pad_codes.
    model_begin_assist_capture(m.get(), 2, 1);
    model_store_pad_binding(m.get(), 5);
    EXPECT_EQ(m->working_settings.assist_pad_codes[2], 5);

    model_begin_pad_button_capture(m.get(), 11);
    EXPECT_FALSE(m->capturing);
    EXPECT_TRUE(m->pad_button_capturing);
    // The kinds of capture exclude one another, so that one press can't be taken twice: starting
    // the hotkey capture ends the pad button capture without a separate call.
    model_begin_hotkey_capture(m.get(), 19);
    EXPECT_FALSE(m->pad_button_capturing);
    EXPECT_TRUE(m->hotkey_capturing);
    model_end_hotkey_capture(m.get());
    EXPECT_FALSE(m->hotkey_capturing);

    // A plain button is stored as its number plus one, so button 3 gives 4 and 0 stays free for
    // "no code". With the chord it is a bit plus 1000: (1 << 3) + 1000 = 1008. Button 40 is out of
    // range for both forms.
    EXPECT_EQ(model_pad_button_code(m.get(), 1, 3), 1008);
    EXPECT_EQ(model_pad_button_code(m.get(), 0, 3), 4);
    EXPECT_EQ(model_pad_button_code(m.get(), 1, 40), 0);
    EXPECT_EQ(model_pad_button_code(m.get(), 0, 40), 0);
    // The highest chord bit a code holds is 30: button 31's chord would not
    // fit and gives no code rather than a negative one.
    EXPECT_EQ(model_pad_button_code(m.get(), 1, 30), (1 << 30) + 1000);
    EXPECT_EQ(model_pad_button_code(m.get(), 1, 31), 0);
    // The limit at 31 concerns the chord bit alone; as a plain button, 31 still gives 32.
    EXPECT_EQ(model_pad_button_code(m.get(), 0, 31), 32);
    EXPECT_STREQ(hotkey_action_name(0), "Fullscreen");
    EXPECT_STREQ(hotkey_action_name(19), "Quick load");
    // Valid hotkeys run from 0 to 19. An index past the end gives a printable "?" and not a null
    // pointer.
    EXPECT_STREQ(hotkey_action_name(20), "?");
}

TEST(ModelCapture, MapAllRunsItsOrderAndEnds)
{
    launcher_host_config host = {};
    host.console_label = "PLAYSTATION";
    auto m = make_model(&host);
    model_map_all_bindings(m.get());
    ASSERT_TRUE(m->map_all_active);
    EXPECT_EQ(m->capture_action, 0);
    EXPECT_EQ(m->capture_device, 0);
    // Step 0 is action 0 and was checked above, so the list starts with step 1 and is read at step
    // - 1. The order isn't numeric: 3 is followed by 16, and 6 comes before 5.
    const int order[] = {1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
    int seen = 0;
    for (int step = 1; step <= 23; ++step) {
        model_map_all_next(m.get());
        ASSERT_TRUE(m->map_all_active) << step;
        EXPECT_EQ(m->map_all_step, step);
        // Map All can be active on a step without a capture running, so the action is compared
        // just on steps that capture. The count in seen makes sure that this check ran at least
        // once.
        if (m->capturing) {
            EXPECT_EQ(m->capture_action, order[step - 1]);
            ++seen;
        }
    }
    EXPECT_GT(seen, 0);
    model_map_all_next(m.get()); // after the twenty-third step
    EXPECT_FALSE(m->map_all_active);
    EXPECT_FALSE(m->capturing);
    EXPECT_EQ(m->map_all_step, 0);

    // A player on a known gamepad maps pad inputs.
    m->working_settings.SourceP[0] = 2;
    std::strcpy(m->working_settings.Guid[0], "03000000de280000ff11000001000000");
    model_map_all_bindings(m.get());
    EXPECT_EQ(m->capture_device, 1);

    // Only the disc console has Map All.
    auto snes = make_model(nullptr);
    model_map_all_bindings(snes.get());
    EXPECT_FALSE(snes->map_all_active);
}

TEST(ModelCycles, ValuesAndUnlistedValues)
{
    launcher_host_config host = {};
    host.rewind_offered = 1;
    host.fmv_filter_offered = 1;
    auto m = make_model(&host);
    launcher_settings &s = m->working_settings;
    // The lists from and to run in parallel and must be equally long. The field is set anew for
    // each pair, so a pair doesn't depend on the one before it.
    struct row {
        const char *what;
        void (*cycle)(launcher_model *);
        int32_t *field;
        std::vector<int32_t> from, to;
    };
    // model_cycle_window_size returns the new width, so it doesn't fit the table's void function
    // pointer without this wrapper.
    auto window = [](launcher_model *model) { model_cycle_window_size(model); };
    const row rows[] = {
        {"rewind interval", model_cycle_rewind_interval, &s.Interval, {15, 30, 7, 1, 4, 6}, {30, 1, 30, 4, 6, 8}},
        {"rewind depth", model_cycle_rewind_buffer, &s.Depth, {50, 60, 200, 75}, {60, 100, 50, 100}},
        {"window size", window, &s.window_size, {1000, 960, 1920}, {1280, 1280, 960}},
        {"audio rate", model_cycle_audio_rate, &s.AudioFreq, {32040, 48000, 22050}, {32000, 32040, 32000}},
        {"presentation", model_cycle_presentation_target, &s.presentation_target, {0, 240, 100}, {90, 0, 90}},
        {"antialiasing", model_cycle_antialiasing, &s.antialiasing, {0, 8, 3}, {2, 0, 0}},
        {"supersampling", model_cycle_supersampling, &s.supersampling, {0, 1, 4, 9}, {2, 2, 1, 1}},
        {"fmv filter", model_cycle_fmv_filter, &s.fmv_filter, {1, 4, 0, 7}, {2, 1, 1, 1}},
        {"screen model", model_cycle_screen_model, &s.screen_model, {0, 3, 9, -2}, {1, 0, 0, 1}},
    };
    // Unlisted values differ by setting. An interval of 7 goes to 30, just as 15 does, while a
    // depth of 75 goes up to 100. A width of 1000 goes up to 1280. For the screen model, -2
    // behaves like 0 and gives 1, while 9 wraps to 0.
    for (const row &r : rows) {
        for (size_t i = 0; i < r.from.size(); ++i) {
            SCOPED_TRACE(std::string(r.what) + " from " + std::to_string(r.from[i]));
            *r.field = r.from[i];
            r.cycle(m.get());
            EXPECT_EQ(*r.field, r.to[i]);
        }
    }
    s.window_size = 1600;
    EXPECT_EQ(model_cycle_window_size(m.get()), 1920);

    // Gated cycles do nothing when not offered.
    auto bare = make_model(nullptr);
    // These start values would visibly move if a cycle ran: the table above takes 15 to 30 and a
    // depth of 50 to 60. Unchanged fields therefore prove the gate.
    bare->working_settings.Interval = 15;
    bare->working_settings.Depth = 50;
    bare->working_settings.fmv_filter = 2;
    model_cycle_rewind_interval(bare.get());
    model_cycle_rewind_buffer(bare.get());
    model_cycle_fmv_filter(bare.get());
    EXPECT_EQ(bare->working_settings.Interval, 15);
    EXPECT_EQ(bare->working_settings.Depth, 50);
    EXPECT_EQ(bare->working_settings.fmv_filter, 2);
}

TEST(ModelCycles, AspectScalingAndLists)
{
    launcher_host_config host = {};
    host.display_aspect_mode = 4; // 21:9 allowed, 16:9 not
    host.sharp_scaling_offered = 1;
    static const char *const layouts[] = {"Top", "Side", "Single"};
    host.screen_layout_list = layouts;
    host.screen_layout_count = 3;
    static const char *const languages[] = {"English", "Deutsch"};
    host.language_list = languages;
    host.language_count = 2;
    auto m = make_model(&host);
    launcher_settings &s = m->working_settings;
    // The cycle steps over the aspect the host doesn't allow: 0 goes straight to 2, and the next
    // step wraps to 0.
    s.DisplayAspect = 0;
    model_cycle_display_aspect(m.get());
    EXPECT_EQ(s.DisplayAspect, 2);
    EXPECT_STREQ(model_display_aspect_label(m.get()), "21:9 (Ultrawide)");
    model_cycle_display_aspect(m.get());
    EXPECT_EQ(s.DisplayAspect, 0);
    // The aspect is frozen with all three set: the host's lock, the player's aspect_lock and
    // fullscreen. Without them this call would go to 2, as it did above.
    m->host.aspect_fullscreen_lock = 1;
    s.aspect_lock = 1;
    s.Fullscreen = 1;
    model_cycle_display_aspect(m.get());
    EXPECT_EQ(s.DisplayAspect, 0);

    // One choice is spread over two fields, so the test follows the label and not the numbers. The
    // fourth step shows "Linear" again, which makes it a ring of three.
    s.sharp_scaling = 0;
    s.LinearFiltering = 0;
    const char *expected[] = {"Linear", "Sharp fractional", "Nearest", "Linear"};
    for (const char *label : expected) {
        model_cycle_scaling_filter(m.get());
        EXPECT_STREQ(model_scaling_filter_label(m.get()), label);
    }

    s.screen_layout = 5;
    model_cycle_screen_layout(m.get());
    EXPECT_EQ(s.screen_layout, 0);
    EXPECT_STREQ(model_screen_layout_label(m.get()), "Top");
    // An index below the list counts as 0 and then advances, which gives "Side" at index 1. An
    // index above it, such as 5, wraps to 0 instead.
    s.screen_layout = -1;
    model_cycle_screen_layout(m.get());
    EXPECT_STREQ(model_screen_layout_label(m.get()), "Side");
    model_cycle_language(m.get());
    EXPECT_STREQ(model_language_label(m.get()), "Deutsch");
    // With two languages the second step wraps back to the first entry.
    model_cycle_language(m.get());
    EXPECT_STREQ(model_language_label(m.get()), "English");
}

namespace {

struct collected {
    std::vector<std::string> labels;
};

// The user pointer must be a collected. Comparing the index with the number of labels so far shows
// that indexes start at 0 and have no gaps.
void collect_sink(void *user, int index, const char *label)
{
    auto *c = static_cast<collected *>(user);
    EXPECT_EQ(index, static_cast<int>(c->labels.size()));
    c->labels.push_back(label);
}

void advance_interval(launcher_model *m) { model_cycle_rewind_interval(m); }
// The volume goes up without a limit here, so the state differs in every round and the label
// function alone decides whether a repeat is seen.
void never_repeats(launcher_model *m) { ++m->working_settings.Volume; }
const char *volume_label(const launcher_model *m)
{
    // Label functions share one static buffer between calls, so a collector has to copy a label
    // before it asks for the next. Padding to 70 digits leaves the last 7 behind the 63rd
    // character, so small volumes look alike up to there.
    static char text[80];
    // Labels differ only past the 63rd character after 64 rounds at most.
    std::snprintf(text, sizeof text, "%070d", m->working_settings.Volume);
    return text;
}

const char *short_volume_label(const launcher_model *m)
{
    // Sixteen bytes hold the longest 32-bit number, which is 11 characters with its sign, and the
    // terminator.
    static char text[16];
    std::snprintf(text, sizeof text, "%d", m->working_settings.Volume);
    return text;
}

} // namespace

TEST(ModelCycles, CollectLabelsOnACopy)
{
    launcher_host_config host = {};
    host.rewind_offered = 1;
    auto m = make_model(&host);
    m->working_settings.Interval = 8;
    launcher_model before = *m;
    collected c;
    // The walk starts with the current value and stops when its label comes round again: 8, 12,
    // 15, 30, 1, 4, 6, then 8, which isn't reported a second time. That makes seven.
    EXPECT_EQ(model_collect_cycle_labels(m.get(), advance_interval, model_rewind_interval_label, collect_sink, &c), 7);
    EXPECT_EQ(c.labels, (std::vector<std::string>{"8", "12", "15", "30", "1", "4", "6"}));
    // The cycle function changes the model it is given, so equal bytes show that the walk ran on a
    // copy and the player's interval is still 8.
    EXPECT_EQ(std::memcmp(&before, m.get(), sizeof before), 0);

    // Labels equal in their first 63 characters count as one.
    collected same;
    EXPECT_EQ(model_collect_cycle_labels(m.get(), never_repeats, volume_label, collect_sink, &same), 1);
    EXPECT_EQ(model_collect_cycle_labels(m.get(), never_repeats, volume_label, nullptr, nullptr), 1);
    // These labels don't repeat, so the walk ends at its limit of 64 rounds. Without a limit it
    // would not end. A null sink is allowed and just counts.
    EXPECT_EQ(model_collect_cycle_labels(m.get(), never_repeats, short_volume_label, nullptr, nullptr), 64);
    EXPECT_EQ(std::memcmp(&before, m.get(), sizeof before), 0);
}

TEST(ModelLabels, Texts)
{
    launcher_host_config host = {};
    host.vsync_offered = 1;
    host.keyboard_mouse_offered = 1;
    auto m = make_model(&host);
    launcher_settings &s = m->working_settings;
    // The height is worked out from the width and the aspect: 1280 * 9 / 16 = 720, and 2100 * 9 /
    // 21 = 900. A width of 0 counts as 960, which gives 720 at 4:3. The bytes C3 97 are the
    // multiplication sign in UTF-8.
    s.window_size = 1280;
    s.DisplayAspect = 1;
    EXPECT_STREQ(model_window_size_label(m.get()), "1280 \xC3\x97 720");
    s.window_size = 0;
    s.DisplayAspect = 0;
    EXPECT_STREQ(model_window_size_label(m.get()), "960 \xC3\x97 720");
    s.window_size = 2100;
    s.DisplayAspect = 2;
    EXPECT_STREQ(model_window_size_label(m.get()), "2100 \xC3\x97 900");

    struct row {
        int32_t *field;
        int32_t value;
        const char *(*label)(const launcher_model *);
        const char *text;
    };
    // Several rows hold values outside the setting's list, as an edited config file could: a depth
    // of 75 shows "50", an interval of 7 shows "15" and a supersampling of -2 shows "1x". The
    // label doesn't write the field back.
    const row rows[] = {
        {&s.antialiasing, 4, model_antialiasing_label, "4x"},
        {&s.antialiasing, 3, model_antialiasing_label, "On"},
        {&s.Fullscreen, 1, model_fullscreen_label, "Borderless"},
        {&s.AudioFreq, 44100, model_audio_rate_label, "44100 Hz"},
        {&s.presentation_target, 0, model_presentation_target_label, "Display refresh"},
        {&s.presentation_target, 144, model_presentation_target_label, "144 fps"},
        {&s.fmv_filter, 3, model_fmv_filter_label, "Sharp"},
        {&s.fmv_filter, 0, model_fmv_filter_label, "Bicubic"},
        {&s.Depth, 75, model_rewind_buffer_label, "50"},
        {&s.Depth, 60, model_rewind_buffer_label, "60"},
        {&s.Interval, 7, model_rewind_interval_label, "15"},
        {&s.VSync, 2, model_vsync_label, "Off"},
        {&s.VSync, 4, model_vsync_label, "VRR"},
        {&s.VSync, 9, model_vsync_label, "On"},
        {&s.supersampling, 3, model_supersampling_label, "3x"},
        {&s.supersampling, -2, model_supersampling_label, "1x"},
        {&s.texture_filter, 1, model_texture_filter_label, "Bilinear"},
        {&s.screen_model, 2, model_screen_model_label, "Composite"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        *r.field = r.value;
        EXPECT_STREQ(r.label(m.get()), r.text);
    }
    // The label takes a null model and answers with the fallback that an unknown value such as 9
    // gets.
    EXPECT_STREQ(model_vsync_label(nullptr), "On");
    EXPECT_STREQ(model_audio_device_label(m.get()), "(system default)");
    // A stored strength of 0 reads as 50, so settings that hold no strength still give visible
    // scanlines.
    s.scanline_strength = 0;
    EXPECT_EQ(model_scanline_strength(m.get()), 50);

    // Input sources.
    model_set_input_source(m.get(), 0, 1, 0, nullptr, nullptr);
    // The mouse belongs to the first player: with this flag still set, player index 1 on the
    // keyboard is labelled plain "Keyboard" further down.
    s.keyboard_mouse = 1;
    EXPECT_STREQ(model_input_source_label(m.get(), 0), "Keyboard + Mouse");
    // The arguments after the source are the gamepad's index, name and GUID. Without a name the
    // label falls back to the GUID. The index is stored plus one, so 5 becomes 6.
    model_set_input_source(m.get(), 1, 2, 5, nullptr, "guid-1");
    EXPECT_STREQ(model_input_source_label(m.get(), 1), "guid-1");
    EXPECT_EQ(s.gamepad_index[1], 6);
    model_set_input_source(m.get(), 1, 2, 5, "Arcade Stick", "guid-1");
    EXPECT_STREQ(model_input_source_label(m.get(), 1), "Arcade Stick");
    // Switching to the keyboard clears the stored GUID and ignores the name and GUID passed in, so
    // no old gamepad stays tied to the player.
    model_set_input_source(m.get(), 1, 1, 5, "ignored", "ignored");
    EXPECT_STREQ(model_input_source_label(m.get(), 1), "Keyboard");
    EXPECT_STREQ(s.Guid[1], "");
    model_set_input_source(m.get(), 2, 0, 0, nullptr, nullptr);
    EXPECT_STREQ(model_input_source_label(m.get(), 2), "None");

    char text[64];
    model_verify_status_text(m.get(), text, sizeof text);
    EXPECT_STREQ(text, "No ROM loaded");
    // The verdict matters once content is selected; until then the text is "No ROM loaded"
    // whatever the verdict holds.
    m->content_selected = 1;
    model_verify_status_text(m.get(), text, sizeof text);
    EXPECT_STREQ(text, "ROM not recognized");
    m->content_verdict = CONTENT_VERDICT_ARCHIVE;
    model_verify_status_text(m.get(), text, sizeof text);
    EXPECT_STREQ(text, "Archive, not a ROM");
}

TEST(ModelSetters, ClampsAndGates)
{
    launcher_host_config host = {};
    host.run_ahead_offered = 1;
    host.vsync_offered = 1;
    auto m = make_model(&host);
    launcher_settings &s = m->working_settings;
    // Numbers out of range are moved to the nearest limit, not refused: the scale stays within 1
    // to 6, and run-ahead stops at 4.
    model_set_window_scale(m.get(), 9);
    EXPECT_EQ(s.WindowScale, 6);
    model_set_window_scale(m.get(), -3);
    EXPECT_EQ(s.WindowScale, 1);
    model_set_run_ahead(m.get(), 7);
    EXPECT_EQ(s.RunAhead, 4);
    s.VSync = 1;
    // VSync works the other way: a mode that isn't offered or doesn't exist is refused and the old
    // one stays. Mode 4 needs vrr_offered as well as vsync_offered, and 0 is no mode.
    model_set_vsync(m.get(), 4);
    EXPECT_EQ(s.VSync, 1);
    model_set_vsync(m.get(), 3);
    EXPECT_EQ(s.VSync, 3);
    m->host.vrr_offered = 1;
    model_set_vsync(m.get(), 4);
    EXPECT_EQ(s.VSync, 4);
    model_set_vsync(m.get(), 0);
    EXPECT_EQ(s.VSync, 4);
    // The toggle knows two modes, off (2) and on (1). From VRR it goes to off and then to plain
    // on, so toggling twice doesn't bring VRR back.
    model_toggle_vsync(m.get());
    EXPECT_EQ(s.VSync, 2);
    model_toggle_vsync(m.get());
    EXPECT_EQ(s.VSync, 1);
    model_adjust_volume(m.get(), 500);
    EXPECT_EQ(s.Volume, 100);
    // The limit applies to the sum and not to the step: 100 - 130 = -30 becomes 0.
    model_adjust_volume(m.get(), -130);
    EXPECT_EQ(s.Volume, 0);
    model_set_fullscreen(m.get(), 5);
    EXPECT_EQ(s.Fullscreen, 2);
    // Both arguments are clamped here: player 9 becomes index 7, and 120 becomes 100.
    model_set_player_deadzone(m.get(), 9, 120);
    EXPECT_EQ(s.Deadzone[7], 100);
    model_set_mouse_button_action(m.get(), 1, -7);
    EXPECT_EQ(s.mouse_button_actions[1], -1);
    model_set_mouse_sensitivity(m.get(), 3.0f);
    EXPECT_FLOAT_EQ(s.mouse_sensitivity, 0.5f);
    // A longer name is cut to 127 bytes plus its terminator. A null name, as used below, goes back
    // to the system default.
    std::string long_name(300, 'n');
    model_set_audio_device(m.get(), long_name.c_str());
    EXPECT_EQ(std::strlen(s.audio_device), 127u);
    model_set_audio_device(m.get(), nullptr);
    EXPECT_STREQ(model_audio_device_label(m.get()), "(system default)");
}

TEST(ModelSetters, SettingsNotOfferedKeepTheirValues)
{
    // The given values are ones the calls below would change, so a setter that slipped past its
    // gate would show up in the comparison.
    launcher_settings given = {};
    given.RunAhead = 2;
    given.VSync = 3;
    given.Enabled = 1;
    given.FrameBlend = 1;
    given.Msu1Enabled = 1;
    given.scanline_strength = 30;
    std::strcpy(given.Shader, "crt.glslp");
    given.gyro_sensitivity = 2.0f;
    given.renderer_index = 1;
    auto m = make_model(nullptr, &given);
    // Taken after the model was set up, so anything the setup itself adjusts isn't mistaken for
    // the work of a setter.
    launcher_settings before = m->working_settings;
    launcher_model *p = m.get();
    model_set_run_ahead(p, 4);
    model_set_vsync(p, 1);
    model_toggle_vsync(p);
    model_toggle_rewind(p);
    model_cycle_rewind_buffer(p);
    model_cycle_rewind_interval(p);
    model_toggle_frame_blend(p);
    model_toggle_msu1(p);
    model_set_scanline_strength(p, 80);
    model_toggle_scanlines(p);
    model_set_shader(p, "other.glslp");
    model_clear_shader(p);
    model_set_gyro_sensitivity(p, 3.0f);
    model_set_renderer(p, 0);
    model_toggle_affine_smoothing(p);
    model_toggle_hd_textures(p);
    model_toggle_integer_scaling(p);
    model_toggle_virtual_stylus(p);
    model_toggle_zapper_mouse(p);
    model_toggle_zapper_crosshair(p);
    model_set_solar_country(p, "DE");
    model_set_solar_postal_code(p, "10115");
    model_set_solar_full_sun(p, 500);
    model_set_solar_level(p, 3);
    model_set_solar_mode(p, 1);
    model_set_rom_patch_path(p, "x.ips");
    model_toggle_rom_patch(p);
    model_set_keyboard_source(p, 1);
    model_set_port_device(p, 0, 2);
    model_cycle_scaling_filter(p);
    model_toggle_multitap(p);
    model_toggle_multitap_analog(p);
    model_set_tpak_cartridge(p, 0, "cart.gb");
    model_toggle_pak(p, 0);
    EXPECT_EQ(std::memcmp(&before, &m->working_settings, sizeof before), 0);
    // The zapper flags live in the model and not in the settings, so the byte comparison doesn't
    // cover them.
    EXPECT_TRUE(m->zapper_mouse);
    EXPECT_TRUE(m->zapper_crosshair);
}

// The game reads the shader path back from config.ini: a path it would not
// get whole, or one that the setting would cut, is refused with the reason;
// the previous choice and its renderer stay. The longest path that fits
// is taken.
TEST(ModelSetters, AShaderPathConfigIniCannotKeepLeavesThePreviousChoice)
{
    launcher_host_config host = {};
    host.shader_offered = 1;
    static const char *const ids[] = {"software", "opengl"};
    host.renderer_ids = ids;
    host.renderer_count = 2;
    host.renderer_choice_offered = 1;
    // One slash, size - 8 letters and the six characters of ".glslp" add up to size - 1, which
    // leaves one byte for the terminator. For the 511 bytes named below that is 1 + 504 + 6.
    const std::string longest = "/" + std::string(sizeof(launcher_settings{}.Shader) - 8, 'p') + ".glslp";
    ASSERT_EQ(longest.size(), sizeof(launcher_settings{}.Shader) - 1);
    // Each path breaks one rule, so the reason in the message can be matched to its cause. The
    // last is the longest path plus one byte, the smallest excess there is.
    const struct {
        std::string path;
        const char *reason;
    } refused[] = {
        {"assets/shaders/#mine/crt.glslp", "(it holds a \"#\", which starts a comment there)"},
        {"/a\nb/crt.glslp", "(it holds a line break)"},
        {"/shaders/crt.glslp ", "(it begins or ends with a blank)"},
        {longest + "x", "(it is longer than the 511 bytes kept for it)"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.path);
        auto m = make_model(&host);
        launcher_settings &s = m->working_settings;
        // A kept pick sets OutputMethod to 2. Starting from 0 lets the comparison show that a
        // refused path doesn't switch the output either.
        s.OutputMethod = 0;
        std::snprintf(s.Shader, sizeof s.Shader, "%s", "assets/shaders/crt/crt-geom.glslp");
        const launcher_settings before = s;
        model_set_shader(m.get(), c.path.c_str());
        // All settings are compared, because a pick also touches the output method and the
        // renderer. Half of a refused choice would leave those out of step with the path.
        EXPECT_EQ(std::memcmp(&before, &s, sizeof before), 0) << s.Shader;
        EXPECT_NE(std::strstr(m->shader_status, "config.ini cannot keep its path"), nullptr) << m->shader_status;
        EXPECT_NE(std::strstr(m->shader_status, c.reason), nullptr) << m->shader_status;

        // The next kept pick, or Clear, ends the message.
        model_set_shader(m.get(), longest.c_str());
        EXPECT_EQ(s.Shader, longest);
        EXPECT_EQ(s.OutputMethod, 2);
        EXPECT_STREQ(m->shader_status, "");
        // Refused once more, this time over a path that was just accepted, so the message is set
        // when the shader is cleared and the last check means something.
        model_set_shader(m.get(), c.path.c_str());
        EXPECT_EQ(s.Shader, longest);
        model_clear_shader(m.get());
        EXPECT_STREQ(s.Shader, "");
        EXPECT_STREQ(m->shader_status, "");
    }
}

TEST(ModelSetters, OfferedOtherConsoleSettings)
{
    launcher_host_config host = {};
    host.solar_sensor_offered = 1;
    host.shader_offered = 1;
    host.zapper_offered = 1;
    host.bindings_in_settings = 1;
    host.virtual_stylus_offered = 1;
    host.scanlines_offered = 1;
    host.rom_patch_offered = 1;
    static const char *const ids[] = {"software", "opengl"};
    host.renderer_ids = ids;
    host.renderer_count = 2;
    host.renderer_choice_offered = 1;
    auto m = make_model(&host);
    launcher_settings &s = m->working_settings;
    // Blanks and tabs are stripped at both ends before the text is stored. The postal code is
    // trimmed first and then cut, so its 15 characters are digits and not a leading blank.
    model_set_solar_country(m.get(), "  \tGermany  ");
    EXPECT_STREQ(s.solar_country, "Germany");
    model_set_solar_postal_code(m.get(), " 12345678901234567890 ");
    EXPECT_STREQ(s.solar_postal_code, "123456789012345");
    // Both solar numbers are clamped: 50 rises to the lower limit of 300, and a level of 12 falls
    // to 8.
    model_set_solar_full_sun(m.get(), 50);
    EXPECT_EQ(s.solar_full_sun, 300);
    model_set_solar_level(m.get(), 12);
    EXPECT_EQ(s.solar_level, 8);

    // Picking a shader also picks the renderer with the id "opengl". The output method, the index
    // and the stored id change together, so code that sets one of them has to keep the other two
    // in step.
    model_set_shader(m.get(), "crt.glslp");
    EXPECT_EQ(s.OutputMethod, 2);
    EXPECT_EQ(s.renderer_index, 1);
    EXPECT_STREQ(s.Renderer, "opengl");
    // An index past the list is refused and not clamped, so the renderer doesn't change by
    // accident. A later valid choice goes through even though a shader is set.
    model_set_renderer(m.get(), 9);
    EXPECT_EQ(s.renderer_index, 1);
    model_set_renderer(m.get(), 0);
    EXPECT_STREQ(s.Renderer, "software");

    // Off is stored as -1 and not as 0. The model's flag and the stored number change together.
    model_toggle_zapper_mouse(m.get());
    EXPECT_FALSE(m->zapper_mouse);
    EXPECT_EQ(s.zapper_mouse, -1);
    model_toggle_zapper_mouse(m.get());
    EXPECT_EQ(s.zapper_mouse, 1);

    // A stored 0 counts as on: the first toggle turns it into -1, and the next into 1. Testing the
    // field for non-zero would read -1 as on, so ask model_virtual_stylus_enabled instead.
    s.virtual_stylus = 0;
    model_toggle_virtual_stylus(m.get());
    EXPECT_EQ(s.virtual_stylus, -1);
    EXPECT_FALSE(model_virtual_stylus_enabled(m.get()));
    model_toggle_virtual_stylus(m.get());
    EXPECT_EQ(s.virtual_stylus, 1);

    s.scanline_strength = 0;
    model_toggle_scanlines(m.get());
    EXPECT_EQ(s.scanline_strength, 50);
    // The setter raises 0 to 1, because a stored 0 would read back as 50.
    model_set_scanline_strength(m.get(), 0);
    EXPECT_EQ(s.scanline_strength, 1);

    // Without a patch file the toggle stays off and gives the reason. Choosing a file switches the
    // patch on at once and clears that message.
    model_toggle_rom_patch(m.get());
    EXPECT_FALSE(s.rom_patch_enabled);
    EXPECT_STREQ(m->rom_patch_status, "Select a patch file first.");
    model_set_rom_patch_path(m.get(), "fix.bps");
    EXPECT_TRUE(s.rom_patch_enabled);
    EXPECT_STREQ(m->rom_patch_status, "");
    model_toggle_rom_patch(m.get());
    EXPECT_FALSE(s.rom_patch_enabled);
    model_set_rom_patch_path(m.get(), nullptr);
    EXPECT_FALSE(s.rom_patch_enabled);
}

TEST(ModelSetters, MultitapAndPlayers)
{
    launcher_host_config host = {};
    host.console_label = "PLAYSTATION";
    host.max_players = 8;
    host.multitap_offered = 1;
    host.multitap_analog_offered = 1;
    auto m = make_model(&host);
    EXPECT_TRUE(model_multitap_available(m.get()));
    // The host allows eight players, but the count stays at two until the multitap is switched on.
    EXPECT_EQ(model_input_player_count(m.get()), 2);
    model_toggle_multitap(m.get());
    EXPECT_TRUE(model_multitap_enabled(m.get()));
    EXPECT_EQ(model_input_player_count(m.get()), 8);
    // Index 4 exists just while the multitap is on. Switching it off moves the selection to 1, the
    // last of the two players left, so it can't point at a hidden player.
    m->current_player = 4;
    model_toggle_multitap(m.get()); // off: only two players remain
    EXPECT_EQ(m->current_player, 1);

    // A keyboard player keeps the digital pad (player 3 chooses port 2's).
    m->working_settings.SourceP[2] = 1;
    m->working_settings.device_type[1] = 2;
    model_set_port_device(m.get(), 2, 1);
    EXPECT_EQ(m->working_settings.device_type[1], 2);
    // On a gamepad the choice goes through, and choice 0 is stored as 1. Row 2 of the players
    // writes entry 1 of the ports, so the two indexes must not be mixed.
    m->working_settings.SourceP[2] = 2;
    model_set_port_device(m.get(), 2, 0);
    EXPECT_EQ(m->working_settings.device_type[1], 1);
    // Moving the port's owner to the keyboard puts the port back to 2, the digital pad. The rule
    // thus holds in whichever order device and source are chosen.
    model_set_input_source(m.get(), 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(m->working_settings.device_type[1], 2) << "port 2's owner on the keyboard";

    m->host.multitap_analog_offered = 0;
    // The mode alone doesn't make the analog multitap available; the host has to offer it, and
    // without the offer the toggle does nothing.
    m->host.multitap_analog_mode = 2;
    EXPECT_FALSE(model_multitap_analog_available(m.get()));
    model_toggle_multitap_analog(m.get());
    EXPECT_FALSE(m->working_settings.multitap_analog);

    // Pak slots: the console's players, the host's limit elsewhere.
    launcher_host_config n64 = {};
    n64.console_label = "NINTENDO 64";
    n64.max_players = 4;
    auto pak = make_model(&n64);
    EXPECT_EQ(model_pak_slot_count(pak.get()), 4);
    // Giving a slot a cartridge also sets its kind to 1. The toggle stores -1 for off, which
    // model_pak_kind reports as 0, so callers should ask that function and not read the field.
    model_set_tpak_cartridge(pak.get(), 3, "cart.gb");
    EXPECT_EQ(pak->working_settings.pak_kind[3], 1);
    model_toggle_pak(pak.get(), 3);
    EXPECT_EQ(pak->working_settings.pak_kind[3], -1);
    EXPECT_EQ(model_pak_kind(pak.get(), 3), 0);
    model_toggle_pak(pak.get(), 3);
    EXPECT_EQ(model_pak_kind(pak.get(), 3), 1);
    model_clear_tpak_slot(pak.get(), 3);
    EXPECT_STREQ(pak->working_settings.tpak_cart_paths[3], "");
    auto snes = make_model(nullptr);
    EXPECT_EQ(model_pak_slot_count(snes.get()), 0);
}

TEST(ModelQueries, PlayGatesAndCards)
{
    launcher_host_config host = {};
    // With a checksum to match, content of unknown verdict can't be played; a verified verdict
    // opens the gate.
    host.has_expected_crc32 = 1;
    auto m = make_model(&host);
    m->content_selected = 1;
    std::strcpy(m->content_size_text, "1.00 MB (8 Mbit)");
    m->content_verdict = CONTENT_VERDICT_UNKNOWN;
    EXPECT_FALSE(model_can_play(m.get()));
    m->content_verdict = CONTENT_VERDICT_VERIFIED;
    EXPECT_TRUE(model_can_play(m.get()));
    // Each gate is opened again before the next one is closed, so a refusal has a single cause:
    // the patch, then the running job, then the "--" in place of a size.
    m->working_settings.rom_patch_enabled = 1;
    EXPECT_FALSE(model_can_play(m.get()));
    m->working_settings.rom_patch_enabled = 0;
    m->job_running = 1;
    EXPECT_FALSE(model_can_play(m.get()));
    EXPECT_FALSE(model_can_change_mods(m.get()));
    m->job_running = 0;
    std::strcpy(m->content_size_text, "--");
    EXPECT_FALSE(model_can_play(m.get()));

    // Cards that haven't been probed give fixed masks: 37 is bits 0, 2 and 5, and 9 is bits 0 and
    // 3. A slot past the second gives an empty mask.
    EXPECT_EQ(model_memory_card_block_mask(m.get(), 0), 37);
    EXPECT_EQ(model_memory_card_block_mask(m.get(), 1), 9);
    EXPECT_EQ(model_memory_card_block_mask(m.get(), 2), 0);
    m->memory_card_probed[1] = 1;
    // After a probe the real blocks count. Bit 15 is masked off, so 0x8003 becomes 3, which is
    // blocks 0 and 1.
    m->memory_card_blocks[1] = 0x8003;
    EXPECT_EQ(model_memory_card_block_mask(m.get(), 1), 3);
    EXPECT_EQ(model_clamp_card_slots(m.get(), 2), 2);
    m->host.memory_card_slots = 1;
    EXPECT_EQ(model_clamp_card_slots(m.get(), 2), 1);
    EXPECT_EQ(model_netplay_player_limit(m.get(), 1), 2);
    // This host names no renderers, so the model falls back to two of its own, and index 1 is
    // "OpenGL".
    EXPECT_EQ(model_renderer_count(m.get()), 2);
    EXPECT_STREQ(model_renderer_name(m.get(), 1), "OpenGL");
}

TEST(ModelPrompts, RestoreDefaultsAndSkipLauncher)
{
    // Some of these defaults are out of range on purpose. Restoring sends them through the same
    // limits as other settings: a depth of 75 becomes 50 and a run-ahead of 9 becomes 4.
    launcher_settings defaults = {};
    defaults.Depth = 75;
    defaults.Interval = 6;
    defaults.RunAhead = 9;
    defaults.Volume = 80;
    defaults.key_codes[2][5] = 99;
    launcher_host_config host = {};
    host.default_settings = &defaults;
    host.bindings_in_settings = 1;
    auto m = make_model(&host);
    m->working_settings.Volume = 10;
    model_ask_restore_defaults(m.get());
    EXPECT_TRUE(m->restore_defaults_prompt);
    model_restore_defaults(m.get());
    EXPECT_FALSE(m->restore_defaults_prompt);
    EXPECT_EQ(m->working_settings.Volume, 80);
    EXPECT_EQ(m->working_settings.Depth, 50);
    EXPECT_EQ(m->working_settings.Interval, 6); // a rewind choice of the game host
    EXPECT_EQ(m->working_settings.RunAhead, 4);
    // The binding is changed after the restore, so the 99 has to come from the host's defaults a
    // second time.
    m->working_settings.key_codes[2][5] = 1;
    model_reset_player_binds(m.get(), 2);
    EXPECT_EQ(m->working_settings.key_codes[2][5], 99);

    auto bare = make_model(nullptr);
    // Without default settings there is nothing to restore, so the question isn't asked.
    model_ask_restore_defaults(bare.get());
    EXPECT_FALSE(bare->restore_defaults_prompt);

    // Switching the launcher off asks first, and the setting changes on confirmation. Switching it
    // back on takes effect at once.
    model_toggle_skip_launcher(bare.get());
    EXPECT_TRUE(bare->skip_launcher_prompt);
    model_confirm_skip_launcher(bare.get());
    EXPECT_EQ(bare->working_settings.SkipLauncher, 1);
    EXPECT_FALSE(bare->skip_launcher_prompt);
    model_toggle_skip_launcher(bare.get());
    EXPECT_EQ(bare->working_settings.SkipLauncher, 0);

    // An unknown reason gives a null pointer and not a general text, so a caller has to test the
    // result before printing it.
    EXPECT_EQ(netplay_start_refusal_text("", 0), nullptr);
    EXPECT_EQ(netplay_start_refusal_text("other", 0), nullptr);
    EXPECT_EQ(std::string(netplay_start_refusal_text("host_relay_spectators", 0)),
              "A match carried by the host can't include spectators. Remove them and press Play again.");
    // The flag changes the wording for the same reason. The texts are compared as strings, because
    // two pointers could differ while their texts are equal.
    EXPECT_NE(std::string(netplay_start_refusal_text("relay_unavailable", 1)),
              std::string(netplay_start_refusal_text("relay_unavailable", 0)));
    EXPECT_EQ(model_overriding_feature_name(bare.get(), "Shader"), nullptr);

    // Keeping the installed toolchain only when an update was offered.
    bare->host.ensure_toolchain = [](int32_t, const char *, char *, size_t, launcher_progress_fn,
                                              void *) -> int32_t { return 1; };
    // The tools are present but no update is offered, so there is nothing to decline and the
    // status stays as it was.
    bare->tools_present = 1;
    model_keep_current_toolchain(bare.get());
    EXPECT_STREQ(bare->job_status, "");
    bare->toolchain_update_available = 1;
    // Declining the update also completes the step: it goes from 0 to 1 and the job message about
    // the update is cleared, so the player can go on.
    bare->toolchain_step_done = 0;
    std::strcpy(bare->job_message, "update available");
    model_keep_current_toolchain(bare.get());
    EXPECT_TRUE(bare->toolchain_update_skipped);
    EXPECT_EQ(bare->toolchain_step_done, 1);
    EXPECT_STREQ(bare->job_message, "");
    EXPECT_STREQ(bare->job_status, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
}

namespace {

// The callback has no user pointer, so its answer, its call count and its result are globals. They
// keep their values between tests, so a test sets the ones it needs.
launcher_bios_result g_bios_answer;
int g_bios_calls;
int g_bios_ok;
int fake_bios_verify(const char *path, launcher_bios_result *out)
{
    ++g_bios_calls;
    *out = g_bios_answer;
    // The chosen file is the one that needs a rebuild; the open BIOS works.
    if (!path[0])
        *out = launcher_bios_result{1, 0, 0, 0, ""};
    // This result says whether the call worked at all; whether the file is usable stands in the
    // answer. The model has a separate message for each case.
    return g_bios_ok;
}

int g_prepare_calls;
// The reason goes into the caller's buffer and 0 reports the failure. The model later shows this
// text as its job message.
int failing_prepare(const char *, char *message, size_t size, launcher_progress_fn, void *)
{
    ++g_prepare_calls;
    std::snprintf(message, size, "no compiler");
    return 0;
}

// Takes the place of starting a thread: the job's body has finished by the time this returns, so
// the test needs no waiting. Returning 1 reports that the job started.
int run_now(void (*body)(launcher_job *), launcher_job *job)
{
    body(job);
    return 1;
}

} // namespace

ISOLATED_TEST(ModelBios, ChoiceWithFakeCallbacks)
{
    isolated::write_file("retail.bin", "bios");
    isolated::write_file("other.bin", "bios");
    launcher_host_config host = {};
    host.uses_bios = 1;
    host.bios_verify_callback = fake_bios_verify;
    g_bios_ok = 1;
    auto m = make_model(&host);
    EXPECT_TRUE(m->bios_verified);
    EXPECT_STREQ(m->bios_status, "Using OpenBIOS.");

    // Usable: taken at once, absolute.
    g_bios_answer = {1, 0, 0, 0, "Retail BIOS"};
    // A relative name goes in and the absolute path is stored, both in the settings and in
    // bios.cfg, so it still works from another working folder.
    model_select_bios(m.get(), "retail.bin");
    std::string full = std::filesystem::absolute("retail.bin").string();
    EXPECT_EQ(m->working_settings.bios_path, full);
    EXPECT_TRUE(m->bios_verified);
    EXPECT_EQ(isolated::read_file("bios.cfg"), full + "\n");
    // The current path again does nothing, even when the answer would differ.
    g_bios_answer = {0, 0, 0, 0, "changed"};
    // Earlier selections used the callback too, so the count has to be cleared for zero to mean
    // that this call didn't verify.
    g_bios_calls = 0;
    model_select_bios(m.get(), full.c_str());
    EXPECT_EQ(g_bios_calls, 0);
    EXPECT_TRUE(m->bios_verified);

    // Neither usable nor preparable.
    model_select_bios(m.get(), "other.bin");
    EXPECT_STREQ(m->job_message, "changed");
    EXPECT_TRUE(m->bios_error);
    g_bios_answer.status[0] = '\0';
    model_select_bios(m.get(), "other.bin");
    EXPECT_STREQ(m->job_message, "That file is not a usable BIOS.");
    EXPECT_EQ(m->working_settings.bios_path, full);

    // A failed call.
    g_bios_ok = 0;
    model_select_bios(m.get(), "other.bin");
    EXPECT_STREQ(m->job_message, "BIOS verification failed.");
    g_bios_ok = 1;

    // Needs a rebuild, setup page closed: pending for the prompt.
    g_bios_answer = {0, 0, 1, 0, ""};
    model_select_bios(m.get(), "other.bin");
    // While the choice is pending, the path stays on the old BIOS, so cancelling has nothing to
    // undo.
    EXPECT_TRUE(m->bios_pending);
    EXPECT_EQ(m->working_settings.bios_path, full);
    EXPECT_STREQ(m->bios_status, "This retail BIOS is not compiled into the current build. Generate & rebuild to "
                                 "add it (or Use OpenBIOS).");
    model_cancel_bios_change(m.get());
    EXPECT_FALSE(m->bios_pending);

    // Needs a rebuild with the setup page shown: taken at once, previous kept.
    m->setup_open = 1;
    // Here the path changes before the rebuild has run, so the old one is kept aside for the way
    // back.
    model_select_bios(m.get(), "other.bin");
    EXPECT_FALSE(m->bios_pending);
    EXPECT_EQ(m->working_settings.bios_path, std::filesystem::absolute("other.bin").string());
    EXPECT_TRUE(m->bios_previous_kept);
    EXPECT_EQ(m->bios_previous_path, full);
    m->setup_open = 0;
    model_cancel_bios_change(m.get());
    EXPECT_TRUE(m->setup_open);

    // The open BIOS.
    model_use_open_bios(m.get());
    // Going back to the open BIOS clears the path and deletes bios.cfg, so no old choice is left
    // on disk for a later start.
    EXPECT_STREQ(m->working_settings.bios_path, "");
    EXPECT_TRUE(m->bios_verified);
    EXPECT_STREQ(m->bios_status, "Using OpenBIOS.");
    EXPECT_FALSE(std::filesystem::exists("bios.cfg"));
    host.bios_verify_callback = nullptr;
    auto plain = make_model(&host);
    EXPECT_STREQ(plain->bios_status, "Using OpenBIOS.");
    // With no callback to ask, a file that doesn't exist is still noticed and reported.
    model_select_bios(plain.get(), "missing.bin");
    EXPECT_STREQ(plain->bios_status, "BIOS file not found.");
    EXPECT_FALSE(model_prepare_bios_title(plain.get()) == nullptr);
    EXPECT_STREQ(model_prepare_bios_title(plain.get()), "Prepare BIOS");
    EXPECT_STREQ(model_prepare_bios_button(plain.get()), "Prepare this BIOS");
}

ISOLATED_TEST(ModelBios, FailedPreparationRestoresThePreviousBios)
{
    isolated::write_file("retail.bin", "bios");
    isolated::write_file("other.bin", "bios");
    launcher_host_config host = {};
    host.uses_bios = 1;
    host.codegen_available = 1;
    host.bios_verify_callback = fake_bios_verify;
    host.bios_prepare_callback = failing_prepare;
    g_bios_ok = 1;
    auto m = make_model(&host);
    g_bios_answer = {1, 0, 0, 0, ""};
    // This first, working choice is what the failed preparation has to bring back, in memory and
    // in bios.cfg.
    model_select_bios(m.get(), "retail.bin");
    std::string full = m->working_settings.bios_path;
    g_bios_answer = {0, 0, 1, 0, ""};
    m->setup_open = 0;
    model_select_bios(m.get(), "other.bin");
    ASSERT_TRUE(m->bios_pending);
    // Preparing takes both codegen_available and a prepare callback, which this host sets above.
    EXPECT_TRUE(model_can_prepare_bios(m.get()));

    // The replacement has to be in place before the job starts. It is global, so it is taken out
    // again after the poll; otherwise later tests would run their jobs on the calling thread too.
    launcher_job_set_thread_seam(run_now);
    g_prepare_calls = 0;
    model_apply_pending_bios(m.get());
    EXPECT_EQ(g_prepare_calls, 1);
    // The job has already failed here, yet the path is still the new one: the outcome is applied
    // by model_poll_job and not by the job itself.
    EXPECT_EQ(m->working_settings.bios_path, std::filesystem::absolute("other.bin").string());
    model_poll_job(m.get());
    launcher_job_set_thread_seam(nullptr);
    // The poll puts back the old path, drops the kept copy and writes bios.cfg again, so a restart
    // doesn't pick the BIOS that could not be prepared.
    EXPECT_EQ(m->working_settings.bios_path, full);
    EXPECT_FALSE(m->bios_previous_kept);
    EXPECT_STREQ(m->job_message, "no compiler");
    EXPECT_EQ(isolated::read_file("bios.cfg"), full + "\n");
}

namespace {

// The folder is removed in the destructor because a failed ASSERT returns from the test early, and
// cleanup at the end of the test would then be skipped.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/vendrel-discs-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

} // namespace

TEST(ModelDiscs, LocateTheOtherDiscsOfASet)
{
    TempDir dir;
    auto at = [&](const char *name) { return (dir.path / name).string(); };
    isolated::write_file(at("Quarnel (Disc 1).cue"), "d1");
    isolated::write_file(at("Quarnel (Disc 2).cue"), "d2");
    isolated::write_file(at("Quarnel (Disc 4).cue"), "d4");
    // The rows take plain char pointers, so both paths need named strings that outlive them. The
    // result of at() would be gone at the end of the statement.
    std::string p1 = at("Quarnel (Disc 1).cue"), gone = at("moved/elsewhere.cue");
    launcher_disc_row rows[4] = {{1, "Disc One", p1.c_str()},
                                 {2, nullptr, gone.c_str()},
                                 {3, nullptr, gone.c_str()},
                                 {4, nullptr, gone.c_str()}};
    launcher_host_config host = {};
    host.console_label = "PLAYSTATION";
    host.disc_set = rows;
    host.disc_count = 4;
    auto m = std::make_unique<launcher_model>();
    launcher_model_init(m.get(), nullptr, &host, p1.c_str());
    ASSERT_EQ(model_disc_count(m.get()), 4);
    // Discs 2 to 4 all name a file that doesn't exist, so disc 1 is the sole disc found before the
    // search.
    EXPECT_EQ(model_discs_found(m.get()), 1);
    // The search goes by the names next to disc 1, with the disc number exchanged. It returns how
    // many discs it newly found, here 2 and 4, and the gap at disc 3 doesn't stop it.
    EXPECT_EQ(model_locate_other_discs(m.get()), 2); // disc 3 is nowhere
    EXPECT_EQ(model_disc_path(m.get(), 1), at("Quarnel (Disc 2).cue"));
    // A disc that wasn't found keeps its old path. Indexes are 0-based, so index 2 is disc 3.
    EXPECT_EQ(model_disc_path(m.get(), 2), gone);
    EXPECT_EQ(model_disc_path(m.get(), 3), at("Quarnel (Disc 4).cue"));
    EXPECT_STREQ(model_disc_label(m.get(), 0), "Disc One");
    // A row without a label gets one made from its number.
    EXPECT_STREQ(model_disc_label(m.get(), 3), "Disc 4");
    EXPECT_STREQ(model_disc_file_name(m.get(), 3), "Quarnel (Disc 4).cue");
    EXPECT_TRUE(model_disc_present(m.get(), 1));
    EXPECT_FALSE(model_disc_present(m.get(), 2));

    // Choosing another disc selects its file; the probe fills the default disc.
    model_select_disc(m.get(), 1);
    EXPECT_EQ(model_current_disc(m.get()), 1);
    EXPECT_EQ(model_content_path(m.get()), at("Quarnel (Disc 2).cue"));
    // The file holds just the text "d2", so the serial and region can't have been read from it.
    EXPECT_STREQ(m->disc_info.serial, "SCUS-94900");
    EXPECT_STREQ(m->disc_info.region, "NTSC-U");
    EXPECT_TRUE(m->disc_info.accepted);

    // An SBI file needs the host's callback.
    model_set_disc_path(m.get(), 1, at("Quarnel.sbi").c_str());
    EXPECT_STREQ(m->job_message, "Select a supported disc first, then select its matching SBI file.");

    // The probe leaves a cartridge console's disc information alone.
    auto snes = make_model(nullptr);
    std::strcpy(snes->disc_info.serial, "KEEP");
    // Content is marked as selected so that the type of console, and not missing content, is what
    // stops the probe. Such a console has no current disc, which reads as -1.
    snes->content_selected = 1;
    model_probe_disc(snes.get());
    EXPECT_STREQ(snes->disc_info.serial, "KEEP");
    EXPECT_EQ(model_current_disc(snes.get()), -1);
}
