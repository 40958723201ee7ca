// The DISPLAY section over host configurations the tests fill: which rows
// each capability brings, the rich and compact layouts, disabled rows that
// keep their stored values, and the settings row functions.
#include "tests/launcher/pages/headless_ui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using headless::has;

// The labelled controls of one DISPLAY frame, in order.
std::vector<std::string> display_items(launcher_model *m, const char *name)
{
    // The headless ui is local and gone on return, so this helper suits tests that just compare
    // labels. A test that goes on to click or hover keeps its own ui and uses display_dump
    // instead.
    headless::ui ui(name);
    std::string dump = ui.frames(2, [&] { display_settings_draw(m, ui.theme()); });
    return headless::labels(dump, "item");
}

// Draws on the caller's ui, so later clicks, hovers and frames carry on from the same widget
// state, such as an open combo. It can be called again after a setting changes to get a fresh
// dump.
std::string display_dump(headless::ui &ui, launcher_model *m)
{
    return ui.frames(2, [&] { display_settings_draw(m, ui.theme()); });
}

launcher_host_config snes_host()
{
    // The empty braces value-initialise the config, so a test starts without capabilities and
    // switches on the ones it is about. A row that appears can then be traced to a flag set in
    // that test.
    launcher_host_config h{};
    h.console_label = "SUPER NINTENDO";
    return h;
}

bool contains(const std::vector<std::string> &items, const std::string &label)
{
    // Compares whole labels, not substrings. This matters because "##vsync" is a prefix of
    // "##vsync_mode": a substring search would find the compact checkbox in the rich layout and
    // break the negative checks below.
    for (const std::string &i : items)
        if (i == label)
            return true;
    return false;
}

TEST(DisplaySettings, RichAndCompactLayoutsByCapability)
{
    launcher_host_config none = snes_host();
    none.vsync_offered = 1;
    auto compact = headless::model_for(none);
    std::vector<std::string> c = display_items(compact.get(), "compact");
    EXPECT_TRUE(contains(c, "##window_scale"));
    EXPECT_TRUE(contains(c, "##vsync")) << "the compact VSync is a checkbox";
    EXPECT_FALSE(contains(c, "##vsync_mode"));
    EXPECT_FALSE(contains(c, "##renderer"));

    // A copy of the compact host with one flag changed, so offering the renderer choice is by
    // itself what turns the layout rich and swaps the VSync checkbox for the mode combo.
    launcher_host_config renderer = none;
    renderer.renderer_choice_offered = 1;
    auto rich = headless::model_for(renderer);
    std::vector<std::string> r = display_items(rich.get(), "rich");
    EXPECT_TRUE(contains(r, "##renderer"));
    EXPECT_TRUE(contains(r, "##vsync_mode"));
    EXPECT_FALSE(contains(r, "##vsync"));

    // Rich-only rows never show in the compact layout, whatever is offered.
    launcher_host_config extras = none;
    extras.antialiasing_offered = 0;
    extras.sharp_scaling_offered = 1;
    extras.affine_smoothing_offered = 1;
    extras.frame_blend_offered = 1;
    extras.integer_scaling_offered = 1;
    auto compact2 = headless::model_for(extras);
    std::vector<std::string> c2 = display_items(compact2.get(), "compact-more");
    EXPECT_TRUE(contains(c2, "##intscale"));
    EXPECT_TRUE(contains(c2, "##affine_filter"));
    EXPECT_TRUE(contains(c2, "##frame_blend"));
    EXPECT_FALSE(contains(c2, "##filter")) << "the scaling filter replaces linear filtering";
    // Cycle buttons carry their current value in front of "##" and the row name behind it. ImGui
    // displays just the first part but identifies the widget by the full string, so a test has to
    // look for the value it expects to be showing, and for a new label once the value has changed.
    EXPECT_TRUE(contains(c2, "Nearest##Scaling filter"));
}

TEST(DisplaySettings, ThisTitlesRowsInOrder)
{
    // What this title's bridge offers: renderer choice, VSync, frame
    // blending, run-ahead and shaders.
    static const char *const renderers[] = {"Software", "OpenGL"};
    launcher_host_config h = snes_host();
    h.renderer_choice_offered = 1;
    // The config holds a bare pointer to the labels and a separate count. The array is static so
    // it outlives the model, and the count has to match its length.
    h.renderer_labels = renderers;
    h.renderer_count = 2;
    h.renderer_hint = "Shaders need OpenGL: choosing one switches the renderer to OpenGL.";
    h.vsync_offered = 1;
    h.frame_blend_offered = 1;
    h.run_ahead_offered = 1;
    h.shader_offered = 1;
    launcher_settings settings{};
    // The values that later appear as texts: scale 2 reads "2x" and VSync 1 reads "On". The
    // remaining fields stay zero, which gives "Software" (renderer 0), "Off" for fullscreen and
    // run-ahead, and "None" for the shader.
    settings.WindowScale = 2;
    settings.VSync = 1;
    auto m = headless::model_for(h, &settings);
    headless::ui ui("title-rows");
    std::string dump = display_dump(ui, m.get());
    std::vector<std::string> items = headless::labels(dump, "item");
    // Compared as a whole vector, so a missing, extra or moved row fails, not just an absent one.
    // A new row for these capabilities has to be added here and to the text list below.
    const std::vector<std::string> expected = {"##window_scale", "##renderer", "##fullscreen", "##filter",
                                               "##frame_blend", "##shader_preset", "Browse##shader",
                                               "Folder##shader", "Clear##shader", "##vsync_mode", "##run_ahead"};
    EXPECT_EQ(items, expected) << dump;
    // The labels in the same order, with the renderer's hint under it.
    std::vector<std::string> texts = headless::labels(dump, "text");
    // (Each combo's current choice follows its label.)
    const std::vector<std::string> shown = {"DISPLAY",    "Window scale",     "2x",  "Renderer",       "Software",
                                            h.renderer_hint, "Fullscreen",    "Off", "Linear filtering",
                                            "Frame blending", "Shader",       "None", "VSync",         "On",
                                            "Run-ahead",  "Off"};
    // Linear filtering and frame blending have no value text after them, unlike the combos. The
    // Browse, Folder and Clear captions are reported as items, so they are absent from this list.
    EXPECT_EQ(texts, shown) << dump;
}

TEST(DisplaySettings, VsyncListsVrrOnlyWithTheCapability)
{
    for (bool vrr : {false, true}) {
        launcher_host_config h = snes_host();
        h.renderer_choice_offered = 1;
        h.vsync_offered = 1;
        h.vrr_offered = vrr ? 1 : 0;
        auto m = headless::model_for(h);
        headless::ui ui(vrr ? "vrr" : "no-vrr");
        // The click and frame helpers redraw through this callback. It captures by reference, so
        // each redraw reads the model's current settings, including changes made by the test
        // between frames.
        auto body = [&] { display_settings_draw(m.get(), ui.theme()); };
        display_dump(ui, m.get());
        // The first click just opens the combo. Its choices become items in a frame drawn while
        // the popup is open, which is why another frame is drawn before they are looked up.
        ASSERT_TRUE(ui.click_item("##vsync_mode", body));
        std::string open = ui.frame(body);
        EXPECT_TRUE(has(open, "item", "Off") && has(open, "item", "On") && has(open, "item", "Adaptive")) << open;
        EXPECT_EQ(has(open, "item", "VRR"), vrr) << open;
        // Off is listed first; choosing Adaptive stores 3.
        std::vector<std::string> items = headless::labels(open, "item");
        // Compares positions in the list of items. A label that isn't found yields the end
        // position, so a missing "Off" also fails the less-than check.
        auto off = std::find(items.begin(), items.end(), "Off"), on = std::find(items.begin(), items.end(), "On");
        EXPECT_LT(off - items.begin(), on - items.begin());
        ASSERT_TRUE(ui.click_item("Adaptive", body));
        // Both passes expect 3, so the stored number must not shift when VRR joins the list. It is
        // a setting value, not something to derive from the number of entries shown.
        EXPECT_EQ(m->working_settings.VSync, 3);
    }
}

TEST(DisplaySettings, WindowScaleZeroShowsOneAndWritesItBack)
{
    launcher_host_config h = snes_host();
    launcher_settings s{};
    s.WindowScale = 0;
    auto m = headless::model_for(h, &s);
    // Set again on the finished model, so the draw meets a zero whatever building the model did
    // with the settings passed in.
    m->working_settings.WindowScale = 0;
    headless::ui ui("scale");
    display_dump(ui, m.get());
    // Nobody has clicked yet: drawing the section is what replaces the 0 with 1. Drawing can
    // therefore change working_settings, not just read them.
    EXPECT_EQ(m->working_settings.WindowScale, 1);
    auto body = [&] { display_settings_draw(m.get(), ui.theme()); };
    ASSERT_TRUE(ui.click_item("##window_scale", body));
    ASSERT_TRUE(ui.click_item("4x", body)) << ui.dump();
    EXPECT_EQ(m->working_settings.WindowScale, 4);
}

TEST(DisplaySettings, FmvFilteringIsHardPixelsWhileAntialiasingIsOff)
{
    launcher_host_config h = snes_host();
    h.antialiasing_offered = 1;
    h.fmv_filter_offered = 1;
    auto m = headless::model_for(h);
    m->working_settings.antialiasing = 0;
    // A stored value that differs from what the disabled row shows. With antialiasing at 0 the row
    // reads "Nearest", yet the 3 has to survive both the drawing and the click.
    m->working_settings.fmv_filter = 3;
    headless::ui ui("fmv");
    auto body = [&] { display_settings_draw(m.get(), ui.theme()); };
    std::string dump = display_dump(ui, m.get());
    ASSERT_TRUE(has(dump, "item", "Nearest##FMV filtering")) << dump;
    // The result of the click isn't asserted, since the row is disabled. What counts is the stored
    // value checked next.
    ui.click_item("Nearest##FMV filtering", body);
    EXPECT_EQ(m->working_settings.fmv_filter, 3) << "disabled: the stored filter stays";
    // With antialiasing on, the cycle shows and works.
    m->working_settings.antialiasing = 4;
    // Redrawn so the button carries its new label before it is clicked. The kept 3 now reads
    // "Sharp", and one click steps it to 4.
    dump = ui.frame(body);
    ASSERT_TRUE(ui.click_item("Sharp##FMV filtering", body)) << dump;
    EXPECT_EQ(m->working_settings.fmv_filter, 4);
}

TEST(DisplaySettings, ThreadRowsFollowTheRendererAndTheRenderThread)
{
    launcher_host_config h = snes_host();
    h.renderer_choice_offered = 1;
    h.present_thread_offered = 1;
    auto m = headless::model_for(h);
    // The thread rows need a renderer other than index 0 as well as the offered flag. The end of
    // the test goes back to 0 to see them disappear.
    m->working_settings.renderer_index = 1;
    m->working_settings.render_thread = 0;
    // The two disabled rows start at opposite values, 1 here and 0 for smooth motion, so a click
    // that wrongly got through would show up in either direction.
    m->working_settings.present_thread = 1;
    m->working_settings.smooth_motion = 0;
    headless::ui ui("threads");
    auto body = [&] { display_settings_draw(m.get(), ui.theme()); };
    std::string dump = display_dump(ui, m.get());
    ASSERT_TRUE(has(dump, "item", "##present_thread") && has(dump, "item", "##frame_generation")) << dump;
    // Disabled while the render thread is off: clicks change nothing.
    ui.click_item("##present_thread", body);
    ui.click_item("##frame_generation", body);
    EXPECT_EQ(m->working_settings.present_thread, 1);
    EXPECT_EQ(m->working_settings.smooth_motion, 0);
    // The render thread is written straight into the settings; then the
    // others follow the clicks.
    ASSERT_TRUE(ui.click_item("##render_thread", body));
    EXPECT_EQ(m->working_settings.render_thread, 1);
    ui.click_item("##frame_generation", body);
    EXPECT_EQ(m->working_settings.smooth_motion, 1);
    // A host without smooth motion, and another renderer: fewer rows, none.
    m->host.hide_frame_generation = 1;
    EXPECT_FALSE(has(ui.frame(body), "item", "##frame_generation"));
    m->working_settings.renderer_index = 0;
    dump = ui.frame(body);
    EXPECT_FALSE(has(dump, "item", "##render_thread") || has(dump, "item", "##present_thread")) << dump;
}

TEST(DisplaySettings, RewindRowsAreDisabledWithTheirStoredValues)
{
    launcher_host_config h = snes_host();
    h.rewind_offered = 1;
    auto m = headless::model_for(h);
    m->working_settings.Enabled = 0;
    // Neither 75 nor 7 is what the rows display: they read 50 and 15. This tells the shown choice
    // apart from the stored number, which drawing must not overwrite.
    m->working_settings.Depth = 75;
    m->working_settings.Interval = 7;
    headless::ui ui("rewind");
    auto body = [&] { display_settings_draw(m.get(), ui.theme()); };
    std::string dump = display_dump(ui, m.get());
    ASSERT_TRUE(has(dump, "item", "50##Rewind buffer")) << dump;
    ASSERT_TRUE(has(dump, "item", "15##Rewind interval")) << dump;
    ui.click_item("50##Rewind buffer", body);
    ui.click_item("15##Rewind interval", body);
    EXPECT_EQ(m->working_settings.Depth, 75);
    EXPECT_EQ(m->working_settings.Interval, 7);
    ASSERT_TRUE(ui.click_item("##rewind_enabled", body));
    EXPECT_EQ(m->working_settings.Enabled, 1);
    ASSERT_TRUE(ui.click_item("50##Rewind buffer", body)) << ui.dump();
    // The click steps on from the choice shown, 50, to 100. The stored 75 plays no part in the
    // result, although it was still there until this click.
    EXPECT_EQ(m->working_settings.Depth, 100);
}

TEST(DisplaySettings, FrameInterpolationHidesOnTheFirstRenderer)
{
    launcher_host_config h = snes_host();
    h.frame_interpolation_offered = 1;
    auto m = headless::model_for(h);
    // Switched on from the start, so the missing row in the first half is due to renderer index 0
    // and not to the setting or the capability.
    m->working_settings.frame_interpolation = 1;
    m->working_settings.renderer_index = 0;
    headless::ui ui("interp");
    std::string dump = display_dump(ui, m.get());
    EXPECT_FALSE(has(dump, "item", "##fi")) << dump;
    m->working_settings.renderer_index = 1;
    dump = display_dump(ui, m.get());
    EXPECT_TRUE(has(dump, "item", "##fi")) << dump;
    EXPECT_TRUE(has(dump, "item", "Display refresh##Presentation target")) << dump;
}

// A provider whose enabled feature turns VSync off.
int one_feature(void *) { return 1; }
int vsync_feature(void *, int index, mod_feature_info *out)
{
    // The provider reports one feature, so index 0 is the sole valid one. Any other index returns
    // 0 and leaves the output untouched; a return of 1 means it was filled in.
    if (index != 0)
        return 0;
    std::snprintf(out->feature_id, sizeof out->feature_id, "frame-pacer");
    // The doubled percent sign is snprintf's escape, so the stored name ends in a single "100%".
    // The test expects that same text on screen, which would go wrong if the name were used as a
    // format string when drawn.
    std::snprintf(out->name, sizeof out->name, "Frame Pacer 100%%");
    out->enabled = 1;
    out->turns_vsync_off = 1;
    return 1;
}

TEST(DisplaySettings, AModThatTurnsVsyncOffReplacesTheRowInBothLayouts)
{
    // Static storage zeroes the callbacks not set here and keeps the provider alive for both
    // models, whose host configs hold just a pointer to it.
    static mod_provider provider;
    provider.provider_feature_count = one_feature;
    provider.provider_feature_get = vsync_feature;
    for (bool rich : {false, true}) {
        launcher_host_config h = snes_host();
        h.vsync_offered = 1;
        h.renderer_choice_offered = rich ? 1 : 0;
        h.mod_provider = &provider;
        auto m = headless::model_for(h);
        // A value other than off, so the check at the end proves that the mod replaces the row
        // without rewriting the user's choice. Once the mod is off, the stored 3 is still there.
        m->working_settings.VSync = 3;
        headless::ui ui(rich ? "override-rich" : "override-compact");
        std::string dump = display_dump(ui, m.get());
        EXPECT_TRUE(has(dump, "item", "##vsync_overridden")) << dump;
        EXPECT_FALSE(has(dump, "item", "##vsync_mode") || has(dump, "item", "##vsync")) << dump;
        EXPECT_TRUE(has(dump, "text", "Off while this mod is on: Frame Pacer 100%")) << dump;
        EXPECT_EQ(m->working_settings.VSync, 3);
    }
}

TEST(DisplaySettings, HdPackFolderTexts)
{
    struct row {
        const char *path, *shown;
    } rows[] = {{"/packs/mario/", "mario/"}, {"/packs/mario", "mario"}, {"C:\\packs\\zelda", "zelda"},
                {"pack", "pack"},            {"", ""}};
    for (const row &r : rows) {
        char out[64];
        // The name is the last path component, split at either kind of slash. A trailing slash is
        // kept and doesn't count as the split point, so "/packs/mario/" gives "mario/", while a
        // path without separators comes back whole.
        hd_pack_display_name(r.path, out, sizeof out);
        EXPECT_STREQ(out, r.shown) << r.path;
    }
    for (bool rich : {true, false}) {
        launcher_host_config h = snes_host();
        h.hd_textures_offered = 1;
        h.renderer_choice_offered = rich ? 1 : 0;
        auto m = headless::model_for(h);
        headless::ui ui(rich ? "hd-rich" : "hd-compact");
        std::string dump = display_dump(ui, m.get());
        EXPECT_TRUE(has(dump, "text", rich ? "(none selected)" : "(not set)")) << dump;
        EXPECT_EQ(has(dump, "item", "Browse##hd_pack"), !rich) << dump;
        // A null path must be accepted, and the folder is still empty afterwards. The real pick
        // that follows shows up shortened to "mario/" in the rich layout and as the full path in
        // the compact one.
        hd_pack_folder_picked(m.get(), nullptr);
        EXPECT_STREQ(m->hd_pack_folder, "");
        hd_pack_folder_picked(m.get(), "/packs/mario/");
        dump = display_dump(ui, m.get());
        EXPECT_TRUE(has(dump, "text", rich ? "mario/" : "/packs/mario/")) << dump;
    }
}

TEST(DisplaySettings, AspectRowWithTheExperimentalTag)
{
    static const char *const aspects[] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};
    for (bool experimental : {false, true}) {
        launcher_host_config h = snes_host();
        h.aspect_list = aspects;
        h.aspect_count = 3;
        h.aspect_label = "Display aspect";
        // The percent sign is followed by a space and a letter, which printf-style drawing would
        // take for a conversion. The hint is text to show as it stands.
        h.aspect_hint = "100% square.";
        h.aspect_experimental = experimental ? 1 : 0;
        auto m = headless::model_for(h);
        headless::ui ui(experimental ? "aspect-tag" : "aspect");
        auto body = [&] { display_settings_draw(m.get(), ui.theme()); };
        std::string dump = display_dump(ui, m.get());
        EXPECT_TRUE(has(dump, "text", "Display aspect")) << dump;
        EXPECT_EQ(has(dump, "text", "EXPERIMENTAL"), experimental) << dump;
        auto button = launcher_harness::find_in_dump(dump, "item", "4:3 (CRT)##aspect");
        ASSERT_TRUE(button) << dump;
        if (experimental) {
            // Button and tag end at the right edge together.
            auto tag = launcher_harness::find_in_dump(dump, "text", "EXPERIMENTAL");
            // The tag begins 8 pixels after the button's right edge, so the button has to move
            // left to make room for it. One pixel of tolerance absorbs rounding.
            EXPECT_NEAR(tag->x0, button->x1 + 8.0f, 1.0f);
            EXPECT_NEAR(tag->x1, 1100.0f - ImGui::GetStyle().WindowPadding.x, 1.0f);
        }
        ASSERT_TRUE(ui.click_item("4:3 (CRT)##aspect", body));
        // The selection is an index into the aspect list, counted from 0. One click goes from 0 to
        // 1, and the button is then found under the second label.
        EXPECT_EQ(m->working_settings.DisplayAspect, 1);
        EXPECT_TRUE(has(ui.frame(body), "item", "8:7 (Square pixels)##aspect"));
    }
}

TEST(SettingsRows, ControlWidthsAndTheLabelTooltips)
{
    headless::ui ui("rows", 600.0f, 400.0f);
    const launcher_theme *t = ui.theme();
    float narrow = 0, wide = 0, squeezed = 0, label_end = 0, control_x = 0;
    // ImGui's layout calls need an open frame, so the measurements are taken inside the callback
    // and kept in outer variables. The checks run after the frame has ended.
    ui.frame([&] {
        narrow = settings_control_width("VSync", t, 10.0f, 0);
        wide = settings_control_width("VSync", t, 300.0f, 1);
        // A child 200 pixels wide leaves too little space for the label and a 300 pixel control.
        // The width shrinks to fit but stops at the floor of 150. EndChild has to be called
        // whatever BeginChild returns.
        ImGui::BeginChild("thin", ImVec2(200, 100));
        squeezed = settings_control_width("A long label here", t, 300.0f, 1);
        ImGui::EndChild();
        settings_label_row("VSync", t, 150.0f);
        // Both positions are read before the button is drawn: the button would become ImGui's last
        // item and would move the cursor, so neither value would describe the label row any more.
        label_end = ImGui::GetItemRectMax().x;
        control_x = ImGui::GetCursorScreenPos().x;
        ImGui::Button("x", ImVec2(150, 0));
    });
    const ImGuiStyle &style = ImGui::GetStyle();
    EXPECT_FLOAT_EQ(narrow, 150.0f);
    // With the last argument set to 1, the requested 300 counts as room for the text. The frame
    // padding on both sides and a square as wide as the frame is high are added to it.
    EXPECT_FLOAT_EQ(wide, 300.0f + 2 * style.FramePadding.x + ImGui::GetFrameHeight());
    EXPECT_FLOAT_EQ(squeezed, 150.0f) << "never below 150";
    // The control ends at the right edge: 600 - the window padding.
    EXPECT_FLOAT_EQ(control_x + 150.0f, 600.0f - style.WindowPadding.x);
    EXPECT_GT(control_x, label_end);

    EXPECT_STREQ(settings_label_tooltip("Volume"), "Adjust output volume without changing game speed.");
    // A label without a tooltip yields null, not an empty string, so callers have to test the
    // pointer before using the text.
    EXPECT_EQ(settings_label_tooltip("Window scale"), nullptr);
    // Hovering a label shows its tooltip at once.
    auto body = [&] {
        settings_label_row("VSync", t, 150.0f);
        ImGui::Button("control", ImVec2(150, 0));
    };
    // This frame is drawn to learn where the label lands. The mouse is then placed at the centre
    // of that rectangle, so the test doesn't depend on font or padding sizes.
    std::string dump = ui.frame(body);
    auto label = launcher_harness::find_in_dump(dump, "text", "VSync");
    ASSERT_TRUE(label);
    ui.hover(label->cx(), label->cy(), body, 2);
    // Compared with the lookup's own result, so the tooltip can be reworded without touching this
    // check.
    EXPECT_TRUE(has(ui.dump(), "text", settings_label_tooltip("VSync"))) << ui.dump();
}

} // namespace
