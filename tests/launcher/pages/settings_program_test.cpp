// The settings page of the setup program as built: its DISPLAY, AUDIO and
// EXTRAS rows, and what choosing a window scale, a VSync mode and a shader
// preset and quitting does to config.ini. Clicks go by the item dump: a
// probe run in a copy of the folder finds where the next item is, then the
// run that counts does every click.
#include "tests/host/desktop/shader_preset_cases.h"
#include "tests/launcher/window/launcher_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace launcher_harness;

const char *const kHandEdited = "# my settings, by hand\n"
                                "[Graphics]\n"
                                "WindowScale = 2   # two is enough\n"
                                "\n"
                                "; an old comment\n"
                                "MyOwnKey = keep me\n"
                                "VSync = 1\n"
                                "\n"
                                "[Unknown Section]\n"
                                "Anything = at all\n";

class SettingsProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kProgram))
            GTEST_SKIP() << "the program is not built";
        if (!fs::exists(fs::path(VENDREL_BINARY_DIR) / "assets/shaders/crt/crt-geom.glslp"))
            GTEST_SKIP() << "the shader presets are not beside the program";
    }

    program_result run(const fs::path &dir, const std::string &script, const fs::path &dump = {})
    {
        std::vector<std::pair<std::string, std::string>> env = {{"ZOV_SCRIPT", script}};
        if (!dump.empty())
            env.push_back({"VENDREL_TEST_ITEM_RECTS", dump.string()});
        return launch(dir, {program_in(dir, kProgram, true).string(), "--config", (dir / "config.ini").string()}, env);
    }

    // The item dump of the last frame after the script's steps (which end
    // with a wait for what the caller looks at) in a copy of dir.
    std::string probe(const fs::path &dir, const std::string &steps)
    {
        fs::path copy = fresh_dir(dir.filename().string() + "-probe");
        fs::copy_file(dir / "config.ini", copy / "config.ini", fs::copy_options::overwrite_existing);
        fs::path dump = copy / "items.txt";
        program_result r = run(copy, steps + "quit", dump);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return slurp(dump);
    }

    // Appends "wait for label, click on it" to the steps, finding it with a
    // probe run that waits for it the same way.
    bool add_click(const fs::path &dir, std::string &steps, const std::string &kind, const std::string &label)
    {
        const std::string wait = "wait-" + kind + ":" + label + ";";
        std::string dump = probe(dir, steps + wait);
        std::optional<dump_rect> r = find_in_dump(dump, kind, label);
        if (!r) {
            ADD_FAILURE() << "no " << kind << " " << label << " after " << steps << "\n" << dump;
            return false;
        }
        steps += wait + r->click() + ";";
        return true;
    }
};

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The texts of an item dump in the order they were drawn.
std::vector<std::string> texts_of(const std::string &dump)
{
    std::vector<std::string> texts;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("text\t", 0) == 0)
            texts.push_back(line.substr(5, line.find('\t', 5) - 5));
    return texts;
}

// The key of an INI line ("" for comments, blanks and sections).
std::string key_of(const std::string &line)
{
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#' || line[i] == ';' || line[i] == '[')
        return "";
    size_t eq = line.find('=');
    std::string key = line.substr(i, eq == std::string::npos ? std::string::npos : eq - i);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
        key.pop_back();
    return key;
}

TEST_F(SettingsProgram, ThisTitlesDisplayAndAudioRows)
{
    fs::path dir = fresh_dir("settings-rows");
    std::ofstream(dir / "config.ini") << "";
    std::string dump = probe(dir, "view:settings;wait-text:Volume;");
    // The labels in order, each combo's current choice after its label.
    const std::vector<std::string> texts = texts_of(dump);
    auto at = [&](const std::string &t) {
        auto it = std::find(texts.begin(), texts.end(), t);
        return it == texts.end() ? -1 : (int)(it - texts.begin());
    };
    const char *const display[] = {"DISPLAY",        "Window scale", "Renderer",  "Fullscreen",
                                   "Linear filtering", "Frame blending", "Shader",  "VSync",
                                   "Run-ahead",      "AUDIO",        "Sample rate", "Volume"};
    int previous = -1;
    for (const char *t : display) {
        int i = at(t);
        EXPECT_GT(i, previous) << t << "\n" << dump;
        previous = i;
    }
    // Above HOTKEYS (whose own rows name Rewind).
    const int hotkeys = at("HOTKEYS");
    for (const char *absent : {"Rewind", "Integer scaling", "Output device", "LOCALIZATION", "Audio Buffer"})
        EXPECT_TRUE(at(absent) == -1 || (hotkeys >= 0 && at(absent) > hotkeys)) << absent;

    // VSync lists Off, On and Adaptive, and no VRR.
    std::string steps = "view:settings;";
    ASSERT_TRUE(add_click(dir, steps, "item", "##vsync_mode"));
    std::string open = probe(dir, steps + "wait-item:Adaptive;");
    std::vector<std::string> items;
    std::istringstream in2(open);
    for (std::string line; std::getline(in2, line);)
        if (line.rfind("item\t", 0) == 0)
            items.push_back(line.substr(5, line.find('\t', 5) - 5));
    auto off = std::find(items.begin(), items.end(), "Off"), on = std::find(items.begin(), items.end(), "On"),
         adaptive = std::find(items.begin(), items.end(), "Adaptive");
    ASSERT_TRUE(off != items.end() && on != items.end() && adaptive != items.end()) << open;
    EXPECT_TRUE(off < on && on < adaptive);
    EXPECT_EQ(std::find(items.begin(), items.end(), "VRR"), items.end());
}

TEST_F(SettingsProgram, ChoicesChangeOnlyTheirLinesOfConfigIni)
{
    fs::path dir = fresh_dir("settings-choices");
    std::ofstream(dir / "config.ini") << kHandEdited;
    // A run that only quits: the host's rewrite adds its rows once.
    program_result r = run(dir, "wait-item:##play;quit");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string baseline = slurp(dir / "config.ini");
    r = run(dir, "wait-item:##play;quit");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(slurp(dir / "config.ini"), baseline) << "a second plain run changes nothing";
    for (const char *kept : {"# my settings, by hand\n", "; an old comment\n", "MyOwnKey = keep me\n",
                             "[Unknown Section]\nAnything = at all\n"})
        EXPECT_NE(baseline.find(kept), std::string::npos) << kept << "\n" << baseline;

    std::string steps = "view:settings;";
    ASSERT_TRUE(add_click(dir, steps, "item", "##window_scale"));
    ASSERT_TRUE(add_click(dir, steps, "item", "4x"));
    ASSERT_TRUE(add_click(dir, steps, "item", "##vsync_mode"));
    ASSERT_TRUE(add_click(dir, steps, "item", "Adaptive"));
    ASSERT_TRUE(add_click(dir, steps, "item", "##shader_preset"));
    ASSERT_TRUE(add_click(dir, steps, "item", "Crt Crt Geom"));
    // The preview reads the preset's caption.
    steps += "wait-text:Crt Crt Geom;";
    EXPECT_TRUE(find_in_dump(probe(dir, steps), "text", "Crt Crt Geom"));
    r = run(dir, steps + "quit");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string after = slurp(dir / "config.ini");

    std::vector<std::string> a = lines_of(baseline), b = lines_of(after);
    ASSERT_EQ(a.size(), b.size()) << baseline << "----\n" << after;
    std::vector<std::string> changed;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        EXPECT_EQ(key_of(a[i]), key_of(b[i])) << a[i] << " / " << b[i];
        changed.push_back(key_of(b[i]));
        const std::string key = key_of(b[i]);
        const std::string value = b[i].substr(b[i].find('=') + 1);
        if (key == "Shader") {
            EXPECT_EQ(b[i], "Shader = assets/shaders/crt/crt-geom.glslp");
        } else if (key == "VSync") {
            EXPECT_EQ(value, " adaptive") << b[i];
        } else if (key == "WindowScale") {
            EXPECT_EQ(value.rfind(" 4", 0), 0u) << b[i];
        }
    }
    for (const std::string &k : changed)
        EXPECT_TRUE(k == "WindowScale" || k == "VSync" || k == "Shader" || k == "OutputMethod" || k == "Renderer")
            << k << "\n" << after;
    for (const char *k : {"WindowScale", "VSync", "Shader"})
        EXPECT_NE(std::find(changed.begin(), changed.end(), k), changed.end()) << k << "\n" << after;
}

// What the title's launcher set-up hook adds: the renderer hint and the
// EXTRAS section with its MSU-1 option.
TEST_F(SettingsProgram, TheTitlesHintAndExtras)
{
    fs::path dir = fresh_dir("settings-extras");
    std::ofstream(dir / "config.ini") << "";
    std::string dump = probe(dir, "view:settings;wait-text:Renderer;");
    if (!find_in_dump(dump, "text", "EXTRAS"))
        GTEST_SKIP() << "this build's title supplies no launcher set-up hook yet";
    auto renderer = find_in_dump(dump, "text", "Renderer");
    auto hint = find_in_dump(dump, "text", "Shaders need OpenGL: choosing one switches the renderer to OpenGL.");
    ASSERT_TRUE(renderer && hint) << dump;
    EXPECT_GT(hint->y0, renderer->y0);
    EXPECT_TRUE(find_in_dump(dump, "item", "MSU-1 music")) << dump;
    EXPECT_TRUE(find_in_dump(dump, "item", "Browse")) << dump;
}

// A shader preset in config.ini needs OpenGL: before any game has run, the
// renderer row shows OpenGL whatever renderer the file names, and the host
// log says why.
TEST_F(SettingsProgram, AConfiguredShaderPutsTheRendererRowOnOpenGL)
{
    for (const auto &row : shader_preset_cases::kBesideOpenGL) {
        SCOPED_TRACE(row.name);
        fs::path dir = fresh_dir(std::string("settings-shader-") + row.name);
        shader_preset_cases::write_folder(dir, row);
        const fs::path dump = dir / "items.txt";
        program_result r = run(dir, "view:settings;wait-text:Renderer;quit", dump);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find(shader_preset_cases::switch_line(row)), std::string::npos) << r.err;
        // The combo's shown choice is the text drawn right after its label.
        const std::vector<std::string> texts = texts_of(slurp(dump));
        auto label = std::find(texts.begin(), texts.end(), "Renderer");
        ASSERT_TRUE(label != texts.end() && label + 1 != texts.end()) << slurp(dump);
        EXPECT_EQ(label[1], "OpenGL") << slurp(dump);
    }
}

// The MSU-1 option writes extras.ini: its checkbox turns it on, a folder
// chosen through Browse (the built-in browser here: no desktop picker) is
// stored, and a cancelled Browse keeps the stored folder.
TEST_F(SettingsProgram, TheMsu1OptionWritesExtrasIni)
{
    fs::path dir = fresh_dir("settings-msu1");
    std::ofstream(dir / "config.ini") << "";
    fs::path pack = dir / "pack";
    fs::create_directories(pack);
    const fs::path ini = dir / "extras.ini";
    auto go = [&](const std::string &script, const fs::path &dump) {
        std::vector<std::pair<std::string, std::string>> env = {{"ZOV_SCRIPT", script},
                                                                 {"QS_EXTRAS_INI", ini.string()}};
        if (!dump.empty())
            env.push_back({"VENDREL_TEST_ITEM_RECTS", dump.string()});
        return launch(dir, {program_in(dir, kProgram, true).string(), "--config", (dir / "config.ini").string()}, env);
    };
    // Where a labelled item is after the steps, once it is shown (a run whose
    // file changes are undone by the next expectation's own run from the
    // same start).
    auto where = [&](const std::string &steps, const std::string &kind, const std::string &label) {
        fs::path dump = dir / "items.txt";
        const std::string saved = fs::exists(ini) ? slurp(ini) : std::string("\x01");
        program_result r = go(steps + "wait-" + kind + ":" + label + ";quit", dump);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        if (saved == "\x01")
            fs::remove(ini);
        else
            std::ofstream(ini, std::ios::binary) << saved;
        std::optional<dump_rect> found = find_in_dump(slurp(dump), kind, label);
        EXPECT_TRUE(found) << kind << " " << label << " after " << steps << "\n" << slurp(dump);
        return found;
    };
    std::optional<dump_rect> box = where("view:settings;", "item", "MSU-1 music");
    if (!box)
        return;
    ASSERT_FALSE(fs::exists(ini));
    ASSERT_EQ(go("view:settings;wait-item:MSU-1 music;" + box->click() + ";wait-file:" + ini.string() + ";quit", {})
                  .exit_code,
              0);
    const std::string on = slurp(ini);
    EXPECT_NE(on.find("[MSU1]\nEnabled = 1\n"), std::string::npos) << on;

    std::optional<dump_rect> browse = where("view:settings;", "item", "Browse");
    ASSERT_TRUE(browse);
    const std::string opened = "view:settings;wait-item:Browse;" + browse->click() + ";";
    // Home (this run's HOME is the test folder), then into the pack folder.
    std::optional<dump_rect> home = where(opened, "item", "Home");
    ASSERT_TRUE(home);
    const std::string pack_row = "[Folder] pack";
    const std::string at_home = opened + "wait-item:Home;" + home->click() + ";";
    std::optional<dump_rect> entry = where(at_home, "item", pack_row);
    ASSERT_TRUE(entry);
    // Inside the pack folder its own row is gone.
    const std::string in_pack = at_home + "wait-item:" + pack_row + ";" + entry->click() + ";wait-gone:" + pack_row + ";";
    std::optional<dump_rect> use = where(in_pack, "item", "Use this folder");
    ASSERT_TRUE(use);
    ASSERT_EQ(go(in_pack + "wait-item:Use this folder;" + use->click() + ";wait-gone:Use this folder;quit", {}).exit_code,
              0);
    const std::string chosen = slurp(ini);
    EXPECT_NE(chosen.find("Folder = " + pack.string() + "\n"), std::string::npos) << chosen;

    std::optional<dump_rect> cancel = where(opened, "item", "Cancel");
    ASSERT_TRUE(cancel);
    ASSERT_EQ(go(opened + "wait-item:Cancel;" + cancel->click() + ";wait-gone:Use this folder;quit", {}).exit_code, 0);
    EXPECT_EQ(slurp(ini), chosen) << "a cancelled Browse keeps the folder";
}

} // namespace
