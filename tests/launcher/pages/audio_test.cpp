// The AUDIO section: sample rate, volume, the optional rows, and the audio
// buffer of the low-latency feature through a test provider and through the
// mod runtime's own provider with a fixture package.
#include "tests/launcher/pages/headless_ui.h"
#include "tests/launcher/pages/picker_answers.h"
#include "tests/mods/mod_runtime_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using headless::has;

// Only the console label is set, so the section shows just its fixed rows. Tests switch on
// optional rows by filling further fields of the returned copy.
launcher_host_config snes_host()
{
    launcher_host_config h{};
    h.console_label = "SUPER NINTENDO";
    return h;
}

TEST(AudioSettings, ThisHostShowsSampleRateAndVolume)
{
    launcher_host_config h = snes_host();
    auto m = headless::model_for(h);
    m->working_settings.AudioFreq = 22050;
    m->working_settings.Volume = 100;
    headless::ui ui("audio-title");
    auto body = [&] { audio_settings_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    // Both lists are compared whole and in order, so an optional row appearing on this host would
    // fail the test. In the button's label, the part after "##" is an id that Dear ImGui does not
    // show.
    const std::vector<std::string> texts = {"AUDIO", "Sample rate", "Volume", "100%"};
    EXPECT_EQ(headless::labels(dump, "text"), texts) << dump;
    const std::vector<std::string> items = {"22050 Hz##Sample rate", "-", "+"};
    EXPECT_EQ(headless::labels(dump, "item"), items) << dump;

    // A rate outside the four goes to 32000; "+" at 100 and "-" at 0 stay.
    ASSERT_TRUE(ui.click_item("22050 Hz##Sample rate", body));
    EXPECT_EQ(m->working_settings.AudioFreq, 32000);
    ASSERT_TRUE(ui.click_item("+", body));
    EXPECT_EQ(m->working_settings.Volume, 100);
    // The volume is written straight into the model, so a new frame is drawn before the next
    // click. From 0, "-" must not go negative and "+" must give 5.
    m->working_settings.Volume = 0;
    ui.frame(body);
    ASSERT_TRUE(ui.click_item("-", body));
    EXPECT_EQ(m->working_settings.Volume, 0);
    ASSERT_TRUE(ui.click_item("+", body));
    EXPECT_EQ(m->working_settings.Volume, 5);
    EXPECT_TRUE(has(ui.frame(body), "text", "5%"));
}

TEST(AudioSettings, PlusAndMinusInOneFrameAddFive)
{
    // When both buttons report a press in one frame, plus wins: the result is 5, not the sum 0.
    struct row {
        bool plus, minus;
        int delta;
    } rows[] = {{true, false, 5}, {false, true, -5}, {true, true, 5}, {false, false, 0}};
    for (const row &r : rows)
        EXPECT_EQ(audio_volume_step(r.plus, r.minus), r.delta) << r.plus << r.minus;
}

TEST(AudioSettings, OptionalRowsOfOtherHosts)
{
    // The empty name in the middle counts towards the device count of 3, but the open list must
    // leave it out.
    static const char *const devices[] = {"Speakers", "", "Headphones"};
    static const char *const languages[] = {"English", "Deutsch"};
    launcher_host_config h = snes_host();
    h.audio_device_list = devices;
    h.audio_device_count = 3;
    h.spu_quality_offered = 1;
    h.msu1_offered = 1;
    h.msu1_help = "Needs a pack.";
    h.language_list = languages;
    h.language_count = 2;
    auto m = headless::model_for(h);
    // "USB DAC" is deliberately not among the host's devices. It stands for a stored choice that
    // is no longer listed, which must survive drawing the section and opening the list.
    std::snprintf(m->working_settings.audio_device, sizeof m->working_settings.audio_device, "USB DAC");
    headless::ui ui("audio-rows");
    auto body = [&] { audio_settings_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    for (const char *item : {"##audiodev", "##spuhq", "Enable MSU-1 music", "Browse##msu1", "English##Language"})
        EXPECT_TRUE(has(dump, "item", item)) << item << "\n" << dump;
    EXPECT_TRUE(has(dump, "text", "LOCALIZATION"));
    EXPECT_TRUE(has(dump, "text", "(not set)"));
    EXPECT_TRUE(has(dump, "text", "(?)"));
    EXPECT_EQ(audio_section_grows(m.get()), 1);

    // The device list: system default, then the non-empty names; a stored
    // device no longer listed stays.
    ASSERT_TRUE(ui.click_item("##audiodev", body));
    std::string open = ui.frame(body);
    EXPECT_TRUE(has(open, "item", "(system default)") && has(open, "item", "Headphones")) << open;
    EXPECT_STREQ(m->working_settings.audio_device, "USB DAC");
    ASSERT_TRUE(ui.click_item("Headphones", body));
    EXPECT_STREQ(m->working_settings.audio_device, "Headphones");

    // The language is a button that moves on to the next entry, so one click on "English", index
    // 0, stores index 1.
    ASSERT_TRUE(ui.click_item("English##Language", body));
    EXPECT_EQ(m->working_settings.language, 1);
    ASSERT_TRUE(ui.click_item("Enable MSU-1 music", body));
    EXPECT_EQ(m->working_settings.Msu1Enabled, 1);
    // The stand-in dialog cancels: the folder stays; a pick stores it.
    // Without it the built-in browser would open and stay open for the
    // program's later tests.
    std::snprintf(m->working_settings.Msu1Dir, sizeof m->working_settings.Msu1Dir, "/music/old");
    {
        const picker_answers::scope pickers;
        ui.click_item("Browse##msu1", body);
        ASSERT_EQ(picker_answers::calls().size(), 1u);
        EXPECT_EQ(picker_answers::calls()[0].kind, DIALOG_FOLDER);
        EXPECT_EQ(picker_answers::calls()[0].title, "Select MSU-1 music folder");
    }
    EXPECT_FALSE(g_file_browser.open);
    EXPECT_STREQ(m->working_settings.Msu1Dir, "/music/old");
    // The accepting path is tested by calling the pick handler directly, with no dialog involved.
    msu1_folder_picked(m.get(), "/music/new");
    EXPECT_STREQ(m->working_settings.Msu1Dir, "/music/new");

    // The console that has no sample-rate choice.
    console_descriptor fixed = *m->console;
    fixed.no_sample_rate_choice = 1;
    m->console = &fixed;
    EXPECT_FALSE(has(ui.frame(body), "text", "Sample rate"));
}

// The sample-rate tooltip belongs to its row: hovering the row shows it, and
// on a console without the row hovering the heading shows nothing.
TEST(AudioSettings, TheSampleRateTooltipOnlyOnItsDrawnRow)
{
    const std::string tip = "Choose the host audio output sample rate. Game and music speed stay unchanged.";
    // The loop value is used directly as the descriptor's flag: 0 draws the sample-rate row and 1
    // leaves it out.
    for (int fixed_rate = 0; fixed_rate < 2; ++fixed_rate) {
        launcher_host_config h = snes_host();
        auto m = headless::model_for(h);
        console_descriptor console = *m->console;
        console.no_sample_rate_choice = fixed_rate;
        m->console = &console;
        m->working_settings.AudioFreq = 32000;
        headless::ui ui(fixed_rate ? "rate-hidden" : "rate-shown");
        auto body = [&] { audio_settings_draw(m.get(), ui.theme()); };
        std::string dump = ui.frames(2, body);
        auto heading = launcher_harness::find_in_dump(dump, "text", "AUDIO");
        ASSERT_TRUE(heading) << dump;
        // Dear ImGui's hover test refers to the item submitted last. If the tooltip were checked
        // even when the row is skipped, it would attach to the heading, and this hover would show
        // it.
        ui.hover(heading->cx(), heading->cy(), body);
        EXPECT_FALSE(has(ui.dump(), "text", tip)) << "the heading has no tooltip\n" << ui.dump();
        auto row = launcher_harness::find_in_dump(dump, "item", "32000 Hz##Sample rate");
        EXPECT_EQ(row.has_value(), fixed_rate == 0) << dump;
        if (row) {
            ui.hover(row->cx(), row->cy(), body);
            EXPECT_TRUE(has(ui.dump(), "text", tip)) << ui.dump();
        }
    }
}

TEST(AudioBuffer, SliderPositionsAndCaptions)
{
    // The position is (ms - 20) / 5 without the remainder, held within 0 to 32: 73 gives 53 / 5
    // and so 10, 69 gives 9, and 181 stays at 32. The caption follows the exact milliseconds
    // instead: only 20 is "Experimental / Unstable" and only 70 is "Recommended", so 73 shares
    // position 10 with 70 but reads "More reserve".
    struct row {
        int ms, position;
        const char *caption;
    } rows[] = {{19, 0, "Experimental"},       {20, 0, "Experimental / Unstable"}, {21, 0, "Experimental"},
                {70, 10, "Recommended"},       {73, 10, "More reserve"},           {180, 32, "More reserve"},
                {181, 32, "More reserve"},     {0, 0, "Experimental"},             {69, 9, "Experimental"}};
    for (const row &r : rows) {
        const char *caption = nullptr;
        EXPECT_EQ(audio_buffer_position(r.ms, &caption), r.position) << r.ms;
        EXPECT_STREQ(caption, r.caption) << r.ms;
    }
}

// A test provider with the low-latency feature.
struct buffer_provider {
    // The callbacks below ignore their context pointer and share this one global, which the test
    // resets before use. The starting value 73 is off the 5 ms steps and differs from 70, so a
    // reset to the default shows as a change.
    bool enabled = true, read_only = false, refuse = false, other_bounds = false;
    std::string value = "73";
    std::string error = "target_ms is outside its allowed range";
    int writes = 0;
} g_bp;

int bp_count(void *) { return 2; }
int bp_get(void *, int index, mod_feature_info *out)
{
    // The first feature has the right feature id in the wrong package, so the section finds the
    // buffer only if it compares both ids.
    if (index == 0) {
        std::snprintf(out->package_id, sizeof out->package_id, "other");
        std::snprintf(out->feature_id, sizeof out->feature_id, "low-latency-audio");
        return 1;
    }
    if (index != 1)
        return 0;
    std::snprintf(out->package_id, sizeof out->package_id, "psx.audio.low-latency");
    std::snprintf(out->feature_id, sizeof out->feature_id, "low-latency-audio");
    out->enabled = g_bp.enabled;
    out->option_count = 1;
    return 1;
}
int bp_option(void *, const char *, const char *, int index, mod_option_info *out)
{
    if (index != 0)
        return 0;
    std::snprintf(out->id, sizeof out->id, "target_ms");
    std::snprintf(out->value, sizeof out->value, "%s", g_bp.value.c_str());
    out->type = 2;
    out->min = 20;
    // The section accepts the option only with the bounds it was built for. A maximum of 200
    // instead of 180 makes the whole buffer row disappear.
    out->max = g_bp.other_bounds ? 200 : 180;
    out->step = 5;
    out->read_only = g_bp.read_only;
    return 1;
}
int bp_set(void *, const char *, const char *, const char *, const char *value)
{
    // Attempts are counted before a refusal is decided. An unchanged counter therefore proves that
    // the section did not even call the provider, which an unchanged value could not show.
    ++g_bp.writes;
    if (g_bp.refuse)
        return 0;
    g_bp.value = value;
    return 1;
}
const char *bp_error(void *) { return g_bp.error.c_str(); }

const mod_provider *test_provider()
{
    // The host config stores only a pointer, so the provider must outlive this call. Being static,
    // it also starts zeroed, and callbacks not assigned here stay null.
    static mod_provider p;
    p.provider_feature_count = bp_count;
    p.provider_feature_get = bp_get;
    p.provider_feature_option_get = bp_option;
    p.provider_feature_set_option = bp_set;
    p.provider_error = bp_error;
    return &p;
}

// Drags the buffer slider to its right end and back to the left.
void drag_slider(headless::ui &ui, const std::function<void()> &body, float to_fraction)
{
    // The drag starts at the left end and finishes at to_fraction of the width, with 0 the left
    // edge and 1 the right. A failed assertion here leaves only this helper; the calling test goes
    // on.
    auto r = launcher_harness::find_in_dump(ui.dump(), "item", "##slider");
    ASSERT_TRUE(r) << ui.dump();
    ImGuiIO &io = ImGui::GetIO();
    // Move, press, drag and release each get a frame of their own, so the slider sees them one
    // after another as it would from a real mouse.
    io.AddMousePosEvent(r->x0 + 2, r->cy());
    ui.frame(body);
    io.AddMouseButtonEvent(0, true);
    ui.frame(body);
    io.AddMousePosEvent(r->x0 + (r->x1 - r->x0) * to_fraction, r->cy());
    ui.frame(body);
    io.AddMouseButtonEvent(0, false);
    ui.frame(body);
    ui.frame(body);
}

TEST(AudioBuffer, ATestProvidersFeatureAndItsRefusal)
{
    g_bp = buffer_provider{};
    launcher_host_config h = snes_host();
    h.mod_provider = test_provider();
    auto m = headless::model_for(h);
    headless::ui ui("buffer-test");
    auto body = [&] { audio_settings_draw(m.get(), ui.theme()); };
    std::string dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "text", "Audio Buffer")) << dump;
    EXPECT_TRUE(has(dump, "text", "Applies at next game start.")) << dump;
    ASSERT_TRUE(has(dump, "item", "Reset to Defaults")) << dump;
    EXPECT_EQ(audio_section_grows(m.get()), 1);

    ASSERT_TRUE(ui.click_item("Reset to Defaults", body));
    EXPECT_EQ(g_bp.value, "70");
    drag_slider(ui, body, 1.0f);
    EXPECT_EQ(g_bp.value, "180");

    // A refusal leaves the value and puts the provider's text in the status line.
    g_bp.refuse = true;
    // The value is still 180 from the drag, so a reset that got through would show as 70. With an
    // empty provider error, the model must fall back to its own general message.
    ui.click_item("Reset to Defaults", body);
    EXPECT_EQ(g_bp.value, "180");
    EXPECT_STREQ(m->mod_error_text, "target_ms is outside its allowed range");
    g_bp.error.clear();
    ui.click_item("Reset to Defaults", body);
    EXPECT_STREQ(m->mod_error_text, "The mod operation failed.");
    g_bp.refuse = false;

    // Disabled: feature off, option read-only, or a job running; other bounds: not drawn.
    struct row {
        // Each row sets exactly one reason for disabling the controls. Both the button and the
        // slider are then tried, and neither may reach the provider.
        const char *name;
        bool enabled, read_only, job;
    } rows[] = {{"feature off", false, false, false}, {"read-only", true, true, false}, {"job", true, false, true}};
    for (const row &r : rows) {
        g_bp.enabled = r.enabled;
        g_bp.read_only = r.read_only;
        m->job_running = r.job;
        int writes = g_bp.writes;
        ui.frame(body);
        ui.click_item("Reset to Defaults", body);
        drag_slider(ui, body, 0.0f);
        EXPECT_EQ(g_bp.writes, writes) << r.name;
    }
    // The job, feature and read-only states are put back first, so that the different bounds are
    // the only reason left for the row to be missing.
    m->job_running = 0;
    g_bp.enabled = true;
    g_bp.read_only = false;
    g_bp.other_bounds = true;
    dump = ui.frame(body);
    EXPECT_FALSE(has(dump, "text", "Audio Buffer")) << dump;
}

// The empty class only gives the inherited fixture a suite name of its own; the provider and the
// install helpers come from the base.
class AudioBufferRuntime : public mods_test::ModRuntimeTest {};

TEST_F(AudioBufferRuntime, MovingTheSliderStoresTheValueInTheFeature)
{
    // The option's range of 20 to 180 in steps of 5 matches what the section expects, and the
    // default of 70 differs from both ends, so the first drag must change it.
    ASSERT_TRUE(install_manifest("psx.audio.low-latency", "1.0.0", "Low latency audio",
                                 mods_test::feature_block("low-latency-audio", "Low-latency audio") +
                                     "[[option]]\nfeature = \"low-latency-audio\"\nid = \"target_ms\"\n"
                                     "label = \"Target\"\ntype = \"integer\"\nmin = 20\nmax = 180\nstep = 5\n"
                                     "default = 70\n"))
        << last_error();
    // The feature has to be enabled before drawing, because the slider does nothing while its
    // feature is off.
    ASSERT_EQ(feature_enable("psx.audio.low-latency", "low-latency-audio", 1), 1) << last_error();
    launcher_host_config h = snes_host();
    h.mod_provider = provider;
    auto m = headless::model_for(h);
    headless::ui ui("buffer-runtime");
    auto body = [&] { audio_settings_draw(m.get(), ui.theme()); };
    ui.frames(2, body);
    drag_slider(ui, body, 0.0f);
    mod_option_info o{};
    // The value is read back from the runtime's provider and not from the model, which shows that
    // the drag was really stored there.
    ASSERT_EQ(provider->provider_feature_option_get(nullptr, "psx.audio.low-latency", "low-latency-audio", 0, &o), 1);
    EXPECT_STREQ(o.value, "20");
    drag_slider(ui, body, 0.5f);
    ASSERT_EQ(provider->provider_feature_option_get(nullptr, "psx.audio.low-latency", "low-latency-audio", 0, &o), 1);
    // Where the middle of the bar lands depends on the slider's drawn size, so no exact value is
    // expected, only one strictly inside the range and on a 5 ms step.
    int ms = std::atoi(o.value);
    EXPECT_GT(ms, 20);
    EXPECT_LT(ms, 180);
    EXPECT_EQ(ms % 5, 0);
    EXPECT_STREQ(m->mod_error_text, "");
}

} // namespace
