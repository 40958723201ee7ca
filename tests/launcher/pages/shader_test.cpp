// The Shader row: the preset scan of a fixture folder (which files, which
// folders hidden, captions, byte order), matching by file identity, the
// stored path, None / presets / Custom in the combo, Folder and Clear.
#include "tests/launcher/pages/headless_ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using headless::has;

// Parent folders come first because an output stream creates the file but not the folders above
// it. Every file gets the same line, so the tests can tell presets apart only by path.
void touch(const fs::path &p)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "shaders = 0\n";
}

// Each test works in a folder named after itself, with the preset folder override pointing into it
// and a model built from a host that offers shaders.
class ShaderSection : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = launcher_harness::fresh_dir("shader-presets-" + headless::ui::test_name());
        folder = root / "assets" / "shaders";
        // Nine files, of which six should be listed: readme.txt has the wrong extension, and _work
        // and .git are hidden. ALPHA.glslp and alpha.glslp differ only in case, so the tests need
        // a file system that keeps both.
        for (const char *f : {"crt/crt-geom.glslp", "crt/Zfast.GLSLP", "crt/alpha.glsl", "crt/readme.txt",
                              "_work/hidden.glslp", ".git/x.glslp", "deep/nested/one_two.glslp", "ALPHA.glslp",
                              "alpha.glslp"})
            touch(folder / f);
        // A folder with the extension inside its name; the expected list has no entry for it.
        fs::create_directories(folder / "empty.glslp.d");
        // The override is set through a free function and so outlives the fixture object; TearDown
        // passes null so that the next test does not inherit this folder.
        shader_preset_folder_override(folder.string().c_str());
        // Set before each test because the timed walk test turns it off, while the combo test for
        // new files counts on the cache.
        shader_presets_cache_enable(1);
        host.console_label = "SUPER NINTENDO";
        // With 0 here the section draws no items at all, which the last check of
        // FolderBrowseAndClear relies on.
        host.shader_offered = 1;
        m = headless::model_for(host);
    }
    void TearDown() override { shader_preset_folder_override(nullptr); }

    std::vector<std::string> captions()
    {
        std::vector<std::string> out;
        for (const shader_preset &p : shader_preset_list())
            out.push_back(p.caption);
        return out;
    }

    fs::path root, folder;
    launcher_host_config host{};
    std::unique_ptr<launcher_model> m;
};

TEST_F(ShaderSection, ScanListsPresetsByCaptionInByteOrder)
{
    shader_presets_scan();
    // Byte order puts capitals before small letters: "ALPHA" sorts before "Alpha" because 'L' is
    // 0x4C and 'l' is 0x6C. A sort that ignored case could not fix the order of these two.
    const std::vector<std::string> expected = {"ALPHA", "Alpha", "Crt Alpha", "Crt Crt Geom", "Crt Zfast",
                                               "Deep Nested One Two"};
    EXPECT_EQ(captions(), expected);
    for (const shader_preset &p : shader_preset_list()) {
        EXPECT_EQ(p.path.find('\\'), std::string::npos);
        EXPECT_TRUE(fs::path(p.path).is_absolute()) << p.path;
    }
    // No folder: an empty list.
    shader_preset_folder_override((root / "missing").string().c_str());
    shader_presets_scan();
    EXPECT_TRUE(shader_preset_list().empty());
}

TEST_F(ShaderSection, FileRulesAndCaptions)
{
    // Case does not matter and only the final extension counts, so "a.glsl.txt" fails, as does
    // "glslp" without a dot. The null row is a case of its own, not an end mark: the loop runs it
    // and expects false.
    struct file_row {
        const char *path;
        bool preset;
    } files[] = {{"a.glsl", true},  {"a.GLSLP", true}, {"a.GlSl", true},  {"a.glsl.txt", false},
                 {"glslp", false},  {"a.glslpx", false}, {nullptr, false}};
    for (const file_row &r : files)
        EXPECT_EQ(shader_file_is_preset(r.path), r.preset) << (r.path ? r.path : "(null)");
    // A leading '_' or '.' hides a path whether it is on a folder or on the file itself; a
    // trailing one, as in "x_", does not.
    struct hidden_row {
        const char *path;
        bool hidden;
    } hidden[] = {{"_x/a.glslp", true}, {".x/a.glslp", true}, {"a/_b.glslp", true},
                  {"x_/a.glslp", false}, {"a.glslp", false}};
    for (const hidden_row &r : hidden)
        EXPECT_EQ(shader_path_is_hidden(r.path), r.hidden) << r.path;
    // Slashes, '_' and '-' become spaces and the first letter of each word is raised, with the
    // rest left alone, so "mixed CASE" gives "Mixed CASE". Only the file's extension is dropped:
    // the dot in the folder "x.y" stays, and its 'y' is not raised.
    struct caption_row {
        const char *path, *caption;
    } rows[] = {{"crt/crt-geom.glslp", "Crt Crt Geom"}, {"a_b-c.glsl", "A B C"},  {"noext", "Noext"},
                {"x.y/z", "X.y Z"},                     {"mixed CASE.glslp", "Mixed CASE"}};
    for (const caption_row &r : rows)
        EXPECT_EQ(shader_preset_caption(r.path), r.caption) << r.path;
}

TEST_F(ShaderSection, StoredPathsMatchByFileIdentity)
{
    shader_presets_scan();
    std::string geom = (folder / "crt/crt-geom.glslp").string();
    // Names the same file through ".." and ".", so comparing the two strings would not find the
    // match.
    std::string other_form = (folder / "crt/../crt/./crt-geom.glslp").string();
    EXPECT_TRUE(shader_preset_matches(geom.c_str(), other_form.c_str()));
    EXPECT_FALSE(shader_preset_matches(geom.c_str(), ""));
    EXPECT_FALSE(shader_preset_matches(geom.c_str(), (folder / "crt/alpha.glsl").string().c_str()));

    // Chosen for this host: "assets/shaders/" and the relative path.
    EXPECT_EQ(shader_stored_path_for(m.get(), geom.c_str()), "assets/shaders/crt/crt-geom.glslp");
    // Another console: relative to the working folder.
    launcher_host_config psx = host;
    psx.console_label = "PLAYSTATION";
    auto other = headless::model_for(psx);
    char cwd[4096];
    // An assert, since the buffer is uninitialised if getcwd fails and the next line reads it.
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // lexically_relative compares text without touching the disk, so the working folder is first
    // resolved to its canonical form.
    std::string expected = fs::path(geom).lexically_relative(fs::weakly_canonical(cwd)).generic_string();
    EXPECT_EQ(shader_stored_path_for(other.get(), geom.c_str()), expected);
}

TEST_F(ShaderSection, TheComboOffersNonePresetsAndCustom)
{
    headless::ui ui("shader-combo");
    auto body = [&] { shader_section_draw(m.get(), ui.theme(), 0.0f); };
    ui.frames(2, body);
    ASSERT_TRUE(ui.click_item("##shader_preset", body));
    std::string open = ui.frame(body);
    for (const char *item : {"None", "ALPHA", "Crt Crt Geom", "Deep Nested One Two"})
        EXPECT_TRUE(has(open, "item", item)) << item << "\n" << open;
    // "Custom" is expected only while the stored path matches no preset, as further down with
    // /elsewhere/mine.glsl.
    EXPECT_FALSE(has(open, "item", "Custom"));
    // Choosing a preset stores its path and switches to OpenGL.
    ASSERT_TRUE(ui.click_item("Crt Crt Geom", body));
    EXPECT_STREQ(m->working_settings.Shader, "assets/shaders/crt/crt-geom.glslp");
    EXPECT_EQ(m->working_settings.OutputMethod, 2);
    EXPECT_EQ(m->working_settings.renderer_index, 1);

    // An absolute path to a preset selects it; an unknown one is "Custom".
    std::snprintf(m->working_settings.Shader, sizeof m->working_settings.Shader, "%s",
                  (folder / "deep/nested/one_two.glslp").string().c_str());
    std::string dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "text", "Deep Nested One Two")) << dump; // the preview
    EXPECT_FALSE(has(dump, "text", "Custom")) << dump;
    std::snprintf(m->working_settings.Shader, sizeof m->working_settings.Shader, "/elsewhere/mine.glsl");
    dump = ui.frames(2, body);
    EXPECT_TRUE(has(dump, "text", "Custom")) << dump;
    ASSERT_TRUE(ui.click_item("##shader_preset", body));
    open = ui.frame(body);
    ASSERT_TRUE(has(open, "item", "Custom")) << open;
    ui.click_item("Custom", body);
    EXPECT_STREQ(m->working_settings.Shader, "/elsewhere/mine.glsl") << "the Custom item is disabled";
    // (The popup stays open after a click on the disabled item.)
    ASSERT_TRUE(ui.click_item("None", body)) << ui.dump();
    EXPECT_STREQ(m->working_settings.Shader, "");

    // No folder: "None" only.
    shader_preset_folder_override((root / "missing").string().c_str());
    ui.frames(2, body);
    ASSERT_TRUE(ui.click_item("##shader_preset", body));
    open = ui.frame(body);
    std::vector<std::string> items = headless::labels(open, "item");
    EXPECT_TRUE(has(open, "item", "None"));
    EXPECT_FALSE(has(open, "item", "ALPHA")) << open;
}

TEST_F(ShaderSection, APresetCopiedInAppearsWhenTheComboOpens)
{
    headless::ui ui("shader-new");
    auto body = [&] { shader_section_draw(m.get(), ui.theme(), 0.0f); };
    ui.frames(2, body);
    // Read after the first two frames, so the scan that filled the list is not counted against the
    // five frames that follow.
    unsigned long scans = shader_presets_scan_count();
    ui.frames(5, body);
    EXPECT_EQ(shader_presets_scan_count(), scans) << "cached between frames";
    touch(folder / "new/fresh.glslp");
    ASSERT_TRUE(ui.click_item("##shader_preset", body));
    EXPECT_TRUE(has(ui.frame(body), "item", "New Fresh")) << ui.dump();
    // Opening the combo is what scans again: the count stood still over the plain frames and grows
    // only after the click.
    EXPECT_GT(shader_presets_scan_count(), scans);
}

// Walks after the first run on a worker thread: a preset copied in shows up
// once a walk finishes, with no combo opened, and a walk of a folder since
// replaced never reaches the list.
TEST_F(ShaderSection, TimedWalksRunAsideAndDropAReplacedFolder)
{
    headless::ui ui("shader-aside");
    auto body = [&] { shader_section_draw(m.get(), ui.theme(), 0.0f); };
    shader_presets_cache_enable(0); // a walk asked for in every frame
    ui.frames(2, body);
    touch(folder / "new/fresh.glslp");
    auto listed = [&](const char *caption) {
        std::vector<std::string> c = captions();
        return std::find(c.begin(), c.end(), caption) != c.end();
    };
    // One deadline covers both loops, so a walk that never finishes fails the test instead of
    // hanging it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!listed("New Fresh") && std::chrono::steady_clock::now() < limit)
        ui.frame(body);
    EXPECT_TRUE(listed("New Fresh")) << "a walk on the worker thread lists the new preset";

    // A frame starts a walk of this folder; the next folder is put in
    // before it is collected.
    ui.frame(body);
    fs::path other = root / "other";
    // The file is in place before the override changes, so every walk of the new folder finds it.
    touch(other / "beta.glslp");
    shader_preset_folder_override(other.string().c_str());
    const unsigned long scans = shader_presets_scan_count();
    const std::vector<std::string> only_beta = {"Beta"};
    // Running on for three more scans gives the walk of the old folder time to finish and be
    // collected, which is when it could wrongly replace the list.
    while (shader_presets_scan_count() < scans + 3 && std::chrono::steady_clock::now() < limit) {
        ui.frame(body);
        // Checked after each frame, the first included, so the old presets may not show even
        // briefly after the change.
        ASSERT_EQ(captions(), only_beta) << "scans since the change " << shader_presets_scan_count() - scans;
    }
    // The loop also ends at the deadline; this tells the two endings apart.
    EXPECT_GE(shader_presets_scan_count(), scans + 3);
    // If an assert above returns early this is skipped, and the next SetUp turns the cache back
    // on.
    shader_presets_cache_enable(1);
}

TEST_F(ShaderSection, FolderBrowseAndClear)
{
    // Neither level exists yet, so the Folder button has to create both before it opens the
    // folder.
    fs::path fresh = root / "not-yet" / "shaders";
    shader_preset_folder_override(fresh.string().c_str());
    headless::ui ui("shader-buttons");
    // The record of opened addresses is static and shared between ui objects; clearing it makes
    // the size of 1 below count this click alone.
    headless::ui::opened().clear();
    auto body = [&] { shader_section_draw(m.get(), ui.theme(), 0.0f); };
    ui.frames(2, body);
    ASSERT_TRUE(ui.click_item("Folder##shader", body));
    EXPECT_TRUE(fs::is_directory(fresh));
    ASSERT_EQ(headless::ui::opened().size(), 1u);
    // The folder is handed over as a file URL, not as a plain path.
    EXPECT_EQ(headless::ui::opened()[0], file_url_from_path(fresh.string().c_str()));
    // Clear is disabled without a path.
    EXPECT_TRUE(has(ui.dump(), "item", "Clear##shader"));
    std::snprintf(m->working_settings.Shader, sizeof m->working_settings.Shader, "x.glsl");
    ui.frame(body);
    ASSERT_TRUE(ui.click_item("Clear##shader", body));
    EXPECT_STREQ(m->working_settings.Shader, "");
    // Browse: a cancel changes nothing; a pick stores the path.
    std::snprintf(m->working_settings.Shader, sizeof m->working_settings.Shader, "kept.glsl");
    ui.frame(body);
    ui.click_item("Browse##shader", body);
    EXPECT_STREQ(m->working_settings.Shader, "kept.glsl");
    // Called directly in place of a dialog's answer. The path lies outside the preset folder and
    // is stored unchanged.
    shader_file_picked(m.get(), "/picked/a.glslp");
    EXPECT_STREQ(m->working_settings.Shader, "/picked/a.glslp");
    // Without the capability: nothing.
    m->host.shader_offered = 0;
    EXPECT_TRUE(headless::labels(ui.frame(body), "item").empty());
}

} // namespace
