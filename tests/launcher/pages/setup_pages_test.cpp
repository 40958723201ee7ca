// The setup pages drawn in a Dear ImGui frame without a window: the console
// kind, the progress modal's two-line status cut, the BIOS prompts with a
// fake BIOS host, and the disc checklist and multi-disc list with a fake
// disc host. Items are found through the item dump, clicks are mouse events.
// Tests with a model run in a copy of this program in fresh folders, since
// the model remembers selections beside the program and in the working one.
#include "launcher/dialogs/dialogs.h"
#include "launcher/pages/pages.h"
#include "launcher/window/window_internal.h"
#include "tests/launcher/isolated.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {

// The folder is removed and made anew, so files from an earlier run cannot change a result. Each
// test passes its own name; two tests sharing one would wipe each other's files.
fs::path fresh_dir(const std::string &name)
{
    fs::path p = test_folders::temp_for_run("pages") / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so a lost
// dump shows up as items not found rather than as an error here.
std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Makes the parent folders first and replaces an existing file. The stream is a temporary that
// closes at the end of the statement, so the bytes are on disk before put returns and code under
// test can open the file at once.
void put(const fs::path &p, const std::string &bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Two opposite corners as the item dump gives them, in the same coordinates as the mouse. Clicks
// go to the midpoint: corners 10,20 and 60,40 give a click at 35,30.
struct rect {
    float x0, y0, x1, y1;
};

// One Dear ImGui context with an item dump; each frame draws with the given
// function.
class headless_ui {
public:
    // Sets up everything a frame needs without a window or renderer. The context comes first
    // because GetIO needs it, and the dump path must be in the environment before item_dump_begin
    // runs.
    explicit headless_ui(const fs::path &dump) : dump_(dump)
    {
        ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        // With no ini file Dear ImGui neither loads nor saves window positions, so one run cannot
        // move the items of the next.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1100, 880);
        unsigned char *pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels makes Dear ImGui build the font atlas, a job a rendering backend
        // would do otherwise. The pixels themselves are not used, but the first frame needs a
        // built atlas to measure text.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        setenv("VENDREL_TEST_ITEM_RECTS", dump.c_str(), 1);
        item_dump_begin(nullptr);
        theme_ = launcher_theme_for_family(nullptr);
    }
    // Ends the dump while the context still exists, then clears the variable and drops the
    // context. The next headless_ui then starts from nothing, which the tests that make several in
    // turn rely on.
    ~headless_ui()
    {
        item_dump_end();
        unsetenv("VENDREL_TEST_ITEM_RECTS");
        ImGui::DestroyContext();
    }
    const launcher_theme *theme() const { return &theme_; }

    // Draws one frame of a window that fills the display at the origin and reads the dump once
    // item_dump_end_frame has run. Reading earlier would miss this frame. The checks that an item
    // is absent depend on the file holding the latest frame and not older ones.
    std::string frame(const std::function<void()> &draw)
    {
        ImGuiIO &io = ImGui::GetIO();
        // A fixed step, not the real clock, makes anything timed by Dear ImGui the same in every
        // run.
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 880));
        ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration);
        draw();
        ImGui::End();
        ImGui::Render();
        item_dump_end_frame();
        return slurp(dump_);
    }

    // Draws until the layout settles, then returns the dump.
    std::string settle(const std::function<void()> &draw)
    {
        std::string d;
        // A fixed count of frames, not a test for stability. Dear ImGui sizes windows that fit
        // their content from what the frame before measured, so rectangles from the first frame
        // can still be off; the last dump is the one returned.
        for (int i = 0; i < 4; ++i)
            d = frame(draw);
        return d;
    }

    // A dump line is kind, label and four numbers, split by tabs. The head ends with a tab, so the
    // whole label must match: "Cancel" does not find "Cancel all", and a label with a "##" part
    // must be given with it. For example "item, Cancel, 10, 20, 60, 40" with tabs gives a rect
    // from 10,20 to 60,40. The first match wins.
    static std::optional<rect> find(const std::string &dump, const std::string &kind, const std::string &label)
    {
        std::istringstream in(dump);
        const std::string head = kind + "\t" + label + "\t";
        for (std::string line; std::getline(in, line);) {
            // Searching backwards from position 0 can match only at the start of the line, so this
            // is a "starts with" test that does not scan the rest.
            if (line.rfind(head, 0) != 0)
                continue;
            rect r{};
            if (std::sscanf(line.c_str() + head.size(), "%f\t%f\t%f\t%f", &r.x0, &r.y0, &r.x1, &r.y1) == 4)
                return r;
        }
        return std::nullopt;
    }

    // The first line of that kind whose label starts with prefix.
    static std::optional<rect> find_prefix(const std::string &dump, const std::string &kind, const std::string &prefix)
    {
        std::istringstream in(dump);
        const std::string head = kind + "\t" + prefix;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(head, 0) != 0)
                continue;
            // The rest of the label is unknown here, so the numbers are found from the end of the
            // line. Four steps back over tabs pass y1, x1 and y0 and stop at the tab before x0;
            // the scan starts one character later. This needs the four numbers to be the last
            // fields.
            size_t at = line.size();
            for (int i = 0; i < 4; ++i)
                at = line.rfind('\t', at - 1);
            rect r{};
            if (std::sscanf(line.c_str() + at + 1, "%f\t%f\t%f\t%f", &r.x0, &r.y0, &r.x1, &r.y1) == 4)
                return r;
        }
        return std::nullopt;
    }

    // Hovers the item of that label for a few frames; returns the dump.
    std::string hover(const std::string &label, const std::function<void()> &draw)
    {
        // The rectangle comes from a settled layout, since the pointer is aimed at its middle.
        // When the item is missing the empty string is returned, and a search in it finds nothing,
        // so the caller's check fails.
        std::optional<rect> r = find(settle(draw), "item", label);
        if (!r)
            return "";
        ImGui::GetIO().AddMousePosEvent((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2);
        // Several frames are drawn with the pointer at rest, because Dear ImGui takes queued mouse
        // events at the start of a frame and a new tooltip needs a frame to be measured before it
        // shows.
        std::string d;
        for (int i = 0; i < 4; ++i)
            d = frame(draw);
        // The pointer leaves the page and one more frame is drawn, so the hover does not leak into
        // later steps. The dump returned was taken before this and still holds the tooltip.
        ImGui::GetIO().AddMousePosEvent(-1000, -1000);
        frame(draw);
        return d;
    }

    // Clicks the item of that label; false when it is not on screen.
    bool click(const std::string &label, const std::function<void()> &draw)
    {
        std::optional<rect> r = find(settle(draw), "item", label);
        // No mouse event has been queued at this point, so a failed click leaves the page as it
        // was. Callers wrap the call in ASSERT_TRUE, which stops the test before it checks the
        // effects of a click that never happened.
        if (!r)
            return false;
        ImGuiIO &io = ImGui::GetIO();
        // Move, press, release and leaving each get a frame of their own. A Dear ImGui button
        // reports its click when the mouse is released over the item it was pressed on, so the
        // item has to see the pointer, then the press, then the release.
        io.AddMousePosEvent((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2);
        frame(draw);
        io.AddMouseButtonEvent(0, true);
        frame(draw);
        io.AddMouseButtonEvent(0, false);
        // The page's reaction to the click runs inside this draw, so the model can be checked as
        // soon as click returns.
        frame(draw);
        io.AddMousePosEvent(-1000, -1000);
        frame(draw);
        return true;
    }

private:
    fs::path dump_;
    launcher_theme theme_;
};

// Kinds are 1 for PlayStation names, 2 for Game Boy Advance, 3 for Super Nintendo and 0 for
// everything else, null and empty included. "First" means the order in which the texts are tried,
// not their place in the name: "SNES to PSX" gives 1 although SNES stands earlier, and "GBA and
// SNES" gives 2. "GAME BOY" without ADVANCE stays 0.
TEST(ConsoleKind, NamesByTheFirstTextFoundInAnyCase)
{
    struct row {
        const char *name;
        int kind;
    } rows[] = {
        {"SUPER NINTENDO", 3}, {"Sony PlayStation", 1}, {"playstation 2 classic", 1}, {"psx", 1},
        {"my PS1 box", 1},     {"GAME BOY ADVANCE", 2}, {"gba", 2},                 {"snes mini", 3},
        {"Super Nintendo", 3}, {"NINTENDO 64", 0},      {"", 0},                    {nullptr, 0},
        // The PlayStation texts are tested first.
        {"SNES to PSX", 1},    {"GBA and SNES", 2},     {"GAME BOY", 0},
    };
    for (const row &r : rows)
        EXPECT_EQ(console_kind_from_name(r.name), r.kind) << (r.name ? r.name : "(null)");
}

TEST(Links, OnlyWebAddressesAreHandedToTheDesktop)
{
    for (const char *refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/x", "",
                                "httpx://example.org", "HTTPS//example.org"})
        EXPECT_EQ(launcher_open_link(refused), 0) << refused;
    EXPECT_EQ(launcher_open_link(nullptr), 0);
}

// Ten units a character, lines of 16 units, wrapped at the width.
float fake_measure(const char *text, float width, void *)
{
    int chars = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the three-byte
    // ellipsis and the two-byte é each count as one.
    for (const char *p = text; *p; ++p)
        if (((unsigned char)*p & 0xC0) != 0x80)
            ++chars;
    // A width of 100 gives 10 characters a line, and the division rounds up: 20 characters make 2
    // lines, 32 units high, and 21 make 3 lines, 48 units. Empty text still takes one line. The
    // width must be at least 10, or a line would hold no characters.
    int per_line = (int)(width / 10.0f);
    int lines = chars == 0 ? 1 : (chars + per_line - 1) / per_line;
    return 16.0f * (float)lines;
}

// The height limit is 33, which admits two lines (32) and not three (48). Twenty characters pass
// unchanged; with 21 the text is cut to 19 so that the ellipsis becomes the twentieth. In the
// multi-byte row that is 19 whole é, 38 bytes, plus the ellipsis.
TEST(WorkingModalStatus, CutToTwoLinesAtACharacterWithAnEllipsis)
{
    const std::string ell = "\xE2\x80\xA6";
    struct row {
        const char *name;
        std::string text;
        std::string want;
    } rows[] = {
        {"short", "Generating sources…", "Generating sources…"},
        {"exactly two lines", std::string(20, 'a'), std::string(20, 'a')},
        {"one over", std::string(21, 'a'), std::string(19, 'a') + ell},
        {"long", std::string(300, 'b'), std::string(19, 'b') + ell},
        // Two-byte characters: the cut never splits one.
        {"multi-byte", [] { std::string s; for (int i = 0; i < 30; ++i) s += "\xC3\xA9"; return s; }(),
         [&] { std::string s; for (int i = 0; i < 19; ++i) s += "\xC3\xA9"; return s + "\xE2\x80\xA6"; }()},
        {"empty", "", ""},
    };
    for (const row &r : rows) {
        // Larger than the longest row, 300 bytes, so a cut in the result comes from the height
        // limit and not from the end of the buffer.
        char out[512];
        status_fit_lines(r.text.c_str(), 100.0f, 2 * 16.0f + 1.0f, out, sizeof out, fake_measure, nullptr);
        EXPECT_EQ(std::string(out), r.want) << r.name;
        // Measures the result again with its ellipsis, since the added character could itself
        // start a third line.
        EXPECT_LE(fake_measure(out, 100.0f, nullptr), 33.0f) << r.name;
    }
}

// ---- a fake BIOS host ----

int g_generate_calls;
// Counts its calls and returns 0 without writing to either buffer. The pipeline host below
// installs it both as generate and as rebuild.
int32_t fake_generate(const char *, char *, size_t, char *, size_t, launcher_progress_fn, void *)
{
    ++g_generate_calls;
    return 0;
}

// "retail.bin" needs a rebuild, "good.bin" is verified, the rest fail.
int32_t fake_bios_check(void *, const char *bios, const char *, launcher_bios_result *out)
{
    // Clears the result first, so a path that matches no branch ends with both needs_rebuild and
    // verified at 0, which is the failing case.
    std::memset(out, 0, sizeof *out);
    std::string b = bios ? bios : "";
    if (b.find("retail.bin") != std::string::npos) {
        out->needs_rebuild = 1;
        std::snprintf(out->status, sizeof out->status, "%s", "Not in this build yet.");
    } else if (b.find("good.bin") != std::string::npos || b.empty()) {
        // An empty path counts as verified because it stands for the bundled OpenBIOS, not for a
        // missing choice.
        out->verified = 1;
    }
    // Returns 1 for failing files too; the verdict is carried by the fields of the result.
    return 1;
}

// Writes nothing and returns 1. Having this callback set is what turns the first prompt button
// into "Prepare BIOS".
int32_t fake_bios_prepare(const char *, char *, size_t, launcher_progress_fn, void *) { return 1; }

// Keeps the host, the settings and the model initialised from them in one object, so they live
// equally long. The model is declared last and so destroyed first. The flags leave callbacks null
// where the host lacks an ability, and no content is passed, so each instance starts without a
// disc.
struct bios_host {
    launcher_host_config host{};
    launcher_settings settings{};
    std::unique_ptr<launcher_model> model = std::make_unique<launcher_model>();
    bios_host(bool generate, bool prepare, bool codegen)
    {
        host.display_name = "Fake Disc Game";
        host.console_label = "PLAYSTATION";
        host.console_family = "psx";
        host.content_noun = "Disc";
        host.uses_bios = 1;
        host.bios_name = "SCPH1001.BIN";
        host.bios_check_callback = fake_bios_check;
        host.codegen_available = codegen ? 1 : 0;
        if (generate)
            host.generate = fake_generate;
        if (prepare)
            host.bios_prepare_callback = fake_bios_prepare;
        // Has to stay last in the constructor: the model is set up from the host, so the callbacks
        // and flags must be in place by now.
        launcher_model_init(model.get(), &settings, &host, nullptr);
    }
};

// The rows walk the decision: without a way to generate the button is off even with a disc, with
// one it still needs a disc, and a host that prepares BIOSes needs no generate callback. An
// enabled button has a null tooltip, not an empty one.
ISOLATED_TEST(BiosPrompts, FirstButtonLabelEnableAndTooltipByHost)
{
    fs::path dir = fresh_dir("bios-buttons");
    put(dir / "disc.cue", "FILE \"disc.bin\" BINARY\n");
    const std::string disc = (dir / "disc.cue").string();
    struct row {
        const char *name;
        bool generate, prepare, codegen, content;
        const char *label;
        int enabled;
        const char *tooltip;
    } rows[] = {
        {"nothing to generate with", false, false, false, true, "Generate & rebuild…", 0,
         "Generate is unavailable (project/SDK not found).\nLaunch from Tarvolin, or run the game from its source "
         "tree (src/current)."},
        {"no disc", true, false, true, false, "Generate & rebuild…", 0, "Select a disc image first"},
        {"generate with a disc", true, false, true, true, "Generate & rebuild…", 1, nullptr},
        {"the host prepares BIOSes", false, true, true, false, "Prepare BIOS", 1, nullptr},
    };
    for (const row &r : rows) {
        // Both prompts must give the same button, so each row runs for both numbers, with a new
        // host each time so that no selection carries over.
        for (int which : {0, 1}) {
            bios_host h(r.generate, r.prepare, r.codegen);
            if (r.content)
                model_select_content(h.model.get(), disc.c_str());
            bios_prompt_button b = bios_prompt_first_button(h.model.get(), which);
            EXPECT_STREQ(b.label, r.label) << r.name << " prompt " << which;
            EXPECT_EQ(b.enabled, r.enabled) << r.name << " prompt " << which;
            if (r.tooltip) {
                EXPECT_STREQ(b.disabled_tooltip, r.tooltip) << r.name << " prompt " << which;
            } else {
                EXPECT_EQ(b.disabled_tooltip, nullptr) << r.name << " prompt " << which;
            }
        }
    }
}

ISOLATED_TEST(BiosPrompts, SwitchPromptShowsItsButtonsAndCancelKeepsThePreviousBios)
{
    fs::path dir = fresh_dir("bios-switch");
    put(dir / "good.bin", std::string(512, 'g'));
    put(dir / "retail.bin", std::string(512, 'r'));
    bios_host h(false, false, false);
    launcher_model *m = h.model.get();
    // A verified file is taken at once and becomes the working path. It is the "previous BIOS"
    // that Cancel has to keep further down.
    model_select_bios(m, (dir / "good.bin").c_str());
    ASSERT_STREQ(m->working_settings.bios_path, (dir / "good.bin").c_str());
    // The fake check answers needs_rebuild for this name, so the choice is held in bios_pending
    // while the user decides, and the working path is not replaced by it.
    model_select_bios(m, (dir / "retail.bin").c_str());
    ASSERT_EQ(m->bios_pending, 1);

    headless_ui ui(dir / "items.txt");
    // Both prompts are drawn in every frame and the model's state decides what appears:
    // bios_pending for the switch prompt, bios_prompt_shown for the one PLAY brings up. The same
    // function therefore serves both halves of the test.
    auto draw = [&] {
        bios_rebuild_prompt_draw(m, ui.theme());
        bios_selection_prompt_draw(m, ui.theme());
    };
    std::string dump = ui.settle(draw);
    EXPECT_TRUE(headless_ui::find(dump, "item", "Generate & rebuild…")) << dump;
    EXPECT_TRUE(headless_ui::find(dump, "item", "Use OpenBIOS")) << dump;
    EXPECT_TRUE(headless_ui::find(dump, "item", "Cancel")) << dump;
    EXPECT_TRUE(headless_ui::find(dump, "text", "Selected:")) << dump;
    EXPECT_TRUE(headless_ui::find(dump, "text", (dir / "retail.bin").string())) << dump;
    // Either text will do: the status the fake check wrote, or the launcher's own sentence for a
    // BIOS that is not compiled in.
    EXPECT_TRUE(headless_ui::find(dump, "text", "Not in this build yet.") ||
                headless_ui::find(dump, "text",
                                  "This retail BIOS is not compiled into the current build. Generate & rebuild to "
                                  "add it (or Use OpenBIOS)."))
        << dump;

    ASSERT_TRUE(ui.click("Cancel", draw));
    EXPECT_EQ(m->bios_pending, 0);
    EXPECT_STREQ(m->working_settings.bios_path, (dir / "good.bin").c_str());
    dump = ui.settle(draw);
    EXPECT_FALSE(headless_ui::find(dump, "item", "Cancel")) << "the prompt closed\n" << dump;

    // PLAY's prompt: "Use OpenBIOS" switches to the bundled one.
    model_show_bios_prompt(m);
    if (m->bios_prompt_shown) {
        dump = ui.settle(draw);
        EXPECT_TRUE(headless_ui::find(dump, "text", "Current selection:")) << dump;
        ASSERT_TRUE(ui.click("Use OpenBIOS", draw));
        EXPECT_EQ(m->bios_prompt_shown, 0);
        // Choosing OpenBIOS is stored as an empty path, not as a file name.
        EXPECT_STREQ(m->working_settings.bios_path, "");
    }
}

ISOLATED_TEST(BiosRow, TextsAndTheClearButton)
{
    fs::path dir = fresh_dir("bios-row");
    put(dir / "good.bin", std::string(512, 'g'));
    bios_host h(false, false, false);
    launcher_model *m = h.model.get();
    headless_ui ui(dir / "items.txt");
    auto draw = [&] { bios_row_draw(m, ui.theme()); };

    struct row {
        const char *name;
        bool verified;
        const char *path_text;
        bool clear;
    } rows[] = {
        {"OpenBIOS, found beside the game", true, "Found automatically", false},
        {"OpenBIOS, nothing found", false, "Not selected", false},
    };
    for (const row &r : rows) {
        // The fields are written straight into the model, without a selection, so one model serves
        // both rows. The path is empty in both; bios_verified alone decides between "Found
        // automatically" and "Not selected". No Clear button is expected, as there is no chosen
        // file to clear.
        m->working_settings.bios_path[0] = '\0';
        m->bios_verified = r.verified ? 1 : 0;
        m->bios_status[0] = '\0';
        std::string dump = ui.settle(draw);
        EXPECT_TRUE(headless_ui::find(dump, "text", r.path_text)) << r.name << "\n" << dump;
        EXPECT_TRUE(headless_ui::find(dump, "text", r.verified ? "SCPH1001.BIN OK" : "SCPH1001.BIN required"))
            << r.name << "\n" << dump;
        EXPECT_TRUE(headless_ui::find(dump, "item", "Select BIOS...")) << r.name;
        EXPECT_EQ((bool)headless_ui::find(dump, "item", "Clear"), r.clear) << r.name;
    }
    // With a file chosen the Clear button appears, and clicking it goes back to the empty path,
    // the OpenBIOS case of the rows above.
    model_select_bios(m, (dir / "good.bin").c_str());
    std::string dump = ui.settle(draw);
    EXPECT_TRUE(headless_ui::find(dump, "item", "Clear")) << dump;
    ASSERT_TRUE(ui.click("Clear", draw));
    EXPECT_STREQ(m->working_settings.bios_path, "");
}

ISOLATED_TEST(BiosPicker, PatternsTitleAndStartPath)
{
    fs::path dir = fresh_dir("bios-picker");
    put(dir / "good.bin", std::string(512, 'g'));
    // Static because the host config is given just a pointer to this array, so it must outlive
    // each model that uses it.
    static const char *const kOwn[] = {"*.bin", "*.BIOS"};
    struct row {
        const char *name;
        bool own_patterns;
        const char *title;
        const char *want_title;
        const char *want_showing;
    } rows[] = {
        {"no host patterns", false, nullptr, "Select BIOS file", "Showing: BIOS image (.bin .rom)"},
        {"host patterns", true, "Select SCPH1001.BIN", "Select SCPH1001.BIN", "Showing: BIOS image"},
    };
    headless_ui ui(dir / "items.txt");
    for (const row &r : rows) {
        bios_host h(false, false, false);
        launcher_model *m = h.model.get();
        if (r.own_patterns) {
            // Set on the model's host, since the model is already initialised and later changes to
            // h.host would come too late for it. The file chosen below gives the cancel check a
            // real path to preserve; in the first row the path is empty.
            m->host.bios_patterns = kOwn;
            m->host.bios_pattern_count = 2;
            model_select_bios(m, (dir / "good.bin").c_str());
        }
        // Opens the built-in browser through the shared g_file_browser. A null title falls back to
        // "Select BIOS file". Since that state is global, each row has to close the browser again
        // before the next one opens it.
        bios_picker_draw(m, r.title, 0);
        ASSERT_TRUE(g_file_browser.open) << r.name;
        EXPECT_FALSE((g_file_browser.open && g_file_browser.in_setup_wizard));
        // From here just the browser is drawn, not the page that opened it, so the texts and the
        // Cancel button found are the browser's own.
        std::string dump = ui.settle([&] { file_browser_draw(m, ui.theme(), false); });
        EXPECT_TRUE(headless_ui::find(dump, "text", r.want_title)) << r.name << "\n" << dump;
        EXPECT_TRUE(headless_ui::find(dump, "text", r.want_showing)) << r.name << "\n" << dump;
        // A cancel reaches the completion and changes nothing.
        std::string before = m->working_settings.bios_path;
        ASSERT_TRUE(ui.click("Cancel", [&] { file_browser_draw(m, ui.theme(), false); }));
        EXPECT_FALSE(g_file_browser.open);
        EXPECT_EQ(before, m->working_settings.bios_path);
    }
}

// ---- a fake disc host ----

int32_t fake_probe(const char *path, launcher_disc_info *out)
{
    // Zeroed first, so each branch sets only what it reports: "warn" leaves the region empty and
    // toc_state at 0, and the last branch leaves all but the state unset.
    std::memset(out, 0, sizeof *out);
    std::string p = path;
    // The whole path is searched, not just the file name, so a test folder with "good" or "warn"
    // in its name would change every result. "good" is tried first; sbi_good.cue and
    // hdrbad_good.cue therefore count as accepted discs.
    if (p.find("good") != std::string::npos) {
        std::snprintf(out->serial, sizeof out->serial, "%s", "SLUS-00001");
        std::snprintf(out->region, sizeof out->region, "%s", "NTSC-U");
        out->accepted = 1;
        out->acceptance_state = 1;
        std::snprintf(out->toc_label, sizeof out->toc_label, "%s", "3");
        out->toc_state = 1;
    } else if (p.find("warn") != std::string::npos) {
        // This disc is not accepted, yet its state is 2, a warning, and not 3, a failure. The
        // one-track layout comes with a message for the page to show.
        std::snprintf(out->serial, sizeof out->serial, "%s", "SLUS-00002");
        out->accepted = 0;
        out->acceptance_state = 2;
        std::snprintf(out->toc_label, sizeof out->toc_label, "%s", "1");
        std::snprintf(out->toc_text, sizeof out->toc_text, "%s", "This game needs 3 tracks; the image has 1.");
    } else {
        out->acceptance_state = 3;
    }
    // A probe that reads the ISO header reports it; others leave it 0.
    if (p.find("hdrbad") != std::string::npos)
        out->iso_header = 2;
    else if (p.find("hdrok") != std::string::npos)
        out->iso_header = 1;
    // Returns 1 for rejected discs as well; acceptance is read from the fields.
    return 1;
}

// Returns 0 and writes nothing. Installing it makes the SBI row apply at all: without it the row
// reads N/A, and with it the tests expect OK or Missing by whether an .sbi file of the same name
// lies beside the disc.
int32_t fake_sbi(const char *, const char *, char *, size_t, char *, size_t) { return 0; }

// Like bios_host, but with an optional set of two discs. The rows point into the strings in paths,
// so those must not change, nor the object be moved, while the model is in use. With fewer than
// two discs the set stays null and the model works with a single one.
struct disc_host {
    launcher_host_config host{};
    launcher_settings settings{};
    launcher_disc_row rows[2]{};
    std::string paths[2];
    std::unique_ptr<launcher_model> model = std::make_unique<launcher_model>();
    disc_host(bool probe, bool sbi, int discs, const fs::path &dir)
    {
        host.display_name = "Fake Disc Game";
        host.console_label = "PLAYSTATION";
        host.console_family = "psx";
        host.content_noun = "Disc";
        if (probe)
            host.disc_probe_callback = fake_probe;
        if (sbi)
            host.sbi_callback = fake_sbi;
        if (discs >= 2) {
            // These are only the expected places. No file is made here; a test creates the ones
            // that should count as located.
            paths[0] = (dir / "good1.cue").string();
            paths[1] = (dir / "good2.cue").string();
            rows[0] = {1, "Disc 1", paths[0].c_str()};
            rows[1] = {2, "Disc 2", paths[1].c_str()};
            host.disc_set = rows;
            host.disc_count = 2;
        }
        launcher_model_init(model.get(), &settings, &host, nullptr);
    }
};

// Turns the rows into one line of text, so a failed comparison shows the whole checklist at once.
// A row with a mark reads "Serial=SLUS-00001 [ok]; " and one without reads "SBI File=N/A; ".
std::string describe(const checklist_row *rows, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += rows[i].label;
        s += "=";
        s += rows[i].value;
        s += rows[i].show_mark ? (rows[i].ok ? " [ok]" : " [x]") : "";
        s += "; ";
    }
    return s;
}

// Shows how the rows follow from the probe. When it leaves iso_header at 0, the header row follows
// the verdict: OK for verified and warning discs, Mismatch for a failed one. When the probe gives
// a header result, that wins, whatever the verdict. The verdict itself is the probe's acceptance
// state, or 0 with no disc.
ISOLATED_TEST(DiscCheck, ChecklistRowsByWhatTheProbeFound)
{
    fs::path dir = fresh_dir("checklist");
    // One byte of content is enough, as the fake probe goes by the path alone. The lone .sbi file
    // belongs to the "SBI present" row.
    for (const char *name : {"good.cue", "warn.cue", "bad.cue", "sbi_good.cue", "sbi_good.sbi", "hdrbad_good.cue",
                             "hdrok_bad.cue"})
        put(dir / name, "x");
    struct row {
        const char *name;
        bool probe, sbi;
        const char *file;
        int verdict;
        std::string want;
    } rows[] = {
        {"no disc", true, false, nullptr, 0, "Serial=—; Region=—; ISO header=—; SBI File=—; "},
        {"verified", true, false, "good.cue", 1,
         "Serial=SLUS-00001 [ok]; Region=NTSC-U [ok]; ISO header=OK [ok]; SBI File=N/A; Tracks=3 [ok]; "},
        {"warnings and a rejected layout", true, false, "warn.cue", 2,
         "Serial=SLUS-00002 [ok]; Region=— [x]; ISO header=OK [ok]; SBI File=N/A; Tracks=1 [x]; "},
        {"failed", true, false, "bad.cue", 3,
         "Serial=— [x]; Region=— [x]; ISO header=Mismatch [x]; SBI File=N/A; "},
        {"SBI missing", true, true, "good.cue", 1,
         "Serial=SLUS-00001 [ok]; Region=NTSC-U [ok]; ISO header=OK [ok]; SBI File=Missing [x]; Tracks=3 [ok]; "},
        {"SBI present", true, true, "sbi_good.cue", 1,
         "Serial=SLUS-00001 [ok]; Region=NTSC-U [ok]; ISO header=OK [ok]; SBI File=OK [ok]; Tracks=3 [ok]; "},
        // The header row shows the probe's own header result when it gives one.
        {"header mismatch on an accepted disc", true, false, "hdrbad_good.cue", 1,
         "Serial=SLUS-00001 [ok]; Region=NTSC-U [ok]; ISO header=Mismatch [x]; SBI File=N/A; Tracks=3 [ok]; "},
        {"header matched on a rejected disc", true, false, "hdrok_bad.cue", 3,
         "Serial=— [x]; Region=— [x]; ISO header=OK [ok]; SBI File=N/A; "},
    };
    for (const row &r : rows) {
        disc_host h(r.probe, r.sbi, 1, dir);
        if (r.file)
            model_select_content(h.model.get(), (dir / r.file).c_str());
        // Five is the longest list expected: serial, region, ISO header, SBI file and tracks. The
        // tracks row appears only when the probe gave a track label, so no disc and a failed disc
        // give four, and only the n rows returned may be read.
        checklist_row out[5];
        int n = disc_checklist_rows(h.model.get(), out);
        EXPECT_EQ(describe(out, n), r.want) << r.name;
        EXPECT_EQ(model_disc_verdict(h.model.get()), r.verdict) << r.name;
    }
}

ISOLATED_TEST(DiscCheck, VerdictLineAndTheLayoutMessageAsDrawn)
{
    fs::path dir = fresh_dir("disc-drawn");
    put(dir / "warn.cue", "x");
    put(dir / "bad.cue", "x");
    headless_ui ui(dir / "items.txt");
    struct row {
        const char *file;
        const char *verdict;
        const char *message;
    } rows[] = {
        {nullptr, "No disc selected", nullptr},
        {"warn.cue", "Disc verified (warnings)", "This game needs 3 tracks; the image has 1."},
        {"bad.cue", "Disc verification failed", nullptr},
    };
    // The page's context is shared by the rows while host and model are new in each, so a verdict
    // cannot be left over from the disc before.
    for (const row &r : rows) {
        disc_host h(true, false, 1, dir);
        if (r.file)
            model_select_content(h.model.get(), (dir / r.file).c_str());
        std::string dump = ui.settle([&] { disc_check_draw(h.model.get(), ui.theme()); });
        EXPECT_TRUE(headless_ui::find(dump, "text", r.verdict)) << dump;
        EXPECT_TRUE(headless_ui::find(dump, "text", "ISO header")) << dump;
        if (r.message) {
            EXPECT_TRUE(headless_ui::find(dump, "text", r.message)) << dump;
        }
    }
}

ISOLATED_TEST(MultiDisc, RowsLocatedCountAndFindOtherDiscs)
{
    fs::path dir = fresh_dir("multidisc");
    headless_ui ui(dir / "items.txt");
    static const char *const kPatterns[] = {"*.cue"};
    struct row {
        const char *name;
        bool first, second;
        const char *count;
        bool find_works;
    } rows[] = {
        {"none located", false, false, "0 of 2 located", false},
        {"first located", true, false, "1 of 2 located", true},
        {"all located", true, true, "2 of 2 located", false},
    };
    for (const row &r : rows) {
        // Both files are removed first, so each row's flags alone decide which exist. Removing a
        // file that is not there is no error for fs::remove, which the first row needs.
        fs::remove(dir / "good1.cue");
        fs::remove(dir / "good2.cue");
        if (r.first)
            put(dir / "good1.cue", "x");
        if (r.second)
            put(dir / "good2.cue", "x");
        // Made after the files are in place, so the model starts with the same discs on disk that
        // the page will count.
        disc_host h(true, false, 2, dir);
        launcher_model *m = h.model.get();
        auto draw = [&] { multidisc_setup_draw(m, ui.theme(), kPatterns, 1, "Disc image", "the note"); };
        std::string dump = ui.settle(draw);
        EXPECT_TRUE(headless_ui::find(dump, "text", r.count)) << r.name << "\n" << dump;
        EXPECT_TRUE(headless_ui::find(dump, "text", "Disc 1")) << r.name;
        EXPECT_TRUE(headless_ui::find(dump, "text", "Disc 2")) << r.name;
        // A located disc shows its path, a missing one the expected name.
        EXPECT_TRUE(headless_ui::find(dump, "text", r.first ? (dir / "good1.cue").string() : "good1.cue"))
            << r.name << "\n" << dump;
        EXPECT_TRUE(headless_ui::find(dump, "text", r.second ? (dir / "good2.cue").string() : "good2.cue"))
            << r.name << "\n" << dump;
        // Emptied so that any text found after the click was put there by the click.
        m->job_status[0] = '\0';
        ASSERT_TRUE(ui.click("Find other discs", draw)) << r.name;
        // Only one located disc out of two is expected to give a status: with none located there
        // is no disc to search from, and with both there is nothing left to find.
        EXPECT_EQ(m->job_status[0] != '\0', r.find_works) << r.name << ": " << m->job_status;
    }
}

ISOLATED_TEST(GameCard, MultiDiscBrowseLabelAndBuiltInBrowse)
{
    fs::path dir = fresh_dir("card-multidisc");
    put(dir / "good1.cue", "x");
    put(dir / "good2.cue", "x");
    // With no usable PATH, neither zenity nor kdialog can be found, so the page must offer its
    // built-in browser. The change stays in the isolated copy of the program that runs this test.
    setenv("PATH", "/nonexistent", 1);
    disc_host h(true, false, 2, dir);
    launcher_model *m = h.model.get();
    // The index counts from 0, so 1 selects "Disc 2", and the browse button takes its label from
    // that row.
    model_select_disc(m, 1);
    headless_ui ui(dir / "items.txt");
    auto draw = [&] { game_file_draw(m, ui.theme(), 0); };
    std::string dump = ui.settle(draw);
    EXPECT_TRUE(headless_ui::find(dump, "item", "Browse For Disc 2")) << dump;
    EXPECT_TRUE(headless_ui::find(dump, "item", "Browse For Disc (built-in)")) << dump;
    EXPECT_TRUE(headless_ui::find(dump, "text", "No desktop file picker (zenity/kdialog) found.")) << dump;
    EXPECT_TRUE(headless_ui::find(dump, "text", "Disc Selection")) << dump;

    // Without a desktop picker the ordinary browse button also leads to the built-in browser, so
    // the test can see the result in g_file_browser instead of waiting on another program.
    ASSERT_TRUE(ui.click("Browse For Disc 2", draw));
    ASSERT_TRUE(g_file_browser.open);
    dump = ui.settle([&] { file_browser_draw(m, ui.theme(), false); });
    EXPECT_TRUE(headless_ui::find(dump, "text", "Select Disc 2")) << dump;
    ASSERT_TRUE(ui.click("Cancel", [&] { file_browser_draw(m, ui.theme(), false); }));
}

ISOLATED_TEST(GameCard, CoverHeightLeavesRoomForTheBlocksBelow)
{
    fs::path dir = fresh_dir("cover");
    // Hides the desktop pickers, which brings in the built-in browse block. Its 84 units are part
    // of every sum below.
    setenv("PATH", "/nonexistent", 1);
    launcher_host_config host{};
    host.console_label = "SUPER NINTENDO";
    launcher_settings settings{};
    auto m = std::make_unique<launcher_model>();
    launcher_model_init(m.get(), &settings, &host, nullptr);
    // 198 below, 84 for the built-in browse block, twice 12 of padding.
    EXPECT_FLOAT_EQ(game_file_cover_height(m.get(), 880, 12, 0, 0, 8), 368.0f);
    // Here 500 - 24 - 198 - 84 leaves 194, which is used as it is. The same sum for 880 leaves
    // 574, so the 368 expected above is an upper limit.
    EXPECT_FLOAT_EQ(game_file_cover_height(m.get(), 500, 12, 0, 0, 8), 500 - 24 - 198 - 84);
    // The sum leaves 64 here, and the result may fall below 96; it is not raised to a minimum.
    EXPECT_LT(game_file_cover_height(m.get(), 370, 12, 0, 0, 8), 96.0f);
    std::snprintf(m->job_message, sizeof m->job_message, "%s", "A message");
    // Once job_message is set, the 20 and the 8 passed in are taken off too, 28 in all, which
    // leaves 166. The last check passes the same 20 with only mod_error_text set and gets 194
    // again.
    EXPECT_FLOAT_EQ(game_file_cover_height(m.get(), 500, 12, 20, 0, 8), 500 - 24 - 198 - 84 - 28);
    // The mods status line is no card message.
    m->job_message[0] = '\0';
    std::snprintf(m->mod_error_text, sizeof m->mod_error_text, "%s", "A mod error");
    EXPECT_FLOAT_EQ(game_file_cover_height(m.get(), 500, 12, 20, 0, 8), 500 - 24 - 198 - 84);
}

// The MSU-1 offer shows the host's own prompt, else the common one.
ISOLATED_TEST(GameCard, TheMsu1BlockShowsTheHostsPromptOrTheCommonOne)
{
    fs::path dir = fresh_dir("card-msu1");
    setenv("PATH", "/nonexistent", 1);
    const std::string common =
        "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is never modified)?";
    struct row {
        const char *prompt;
        std::string shown;
    } rows[] = {{nullptr, common}, {"", common}, {"Patch a copy with the orchestral soundtrack?",
                                                  "Patch a copy with the orchestral soundtrack?"}};
    for (const row &r : rows) {
        launcher_host_config host{};
        host.console_label = "SUPER NINTENDO";
        // Set before launcher_model_init, as the model is set up from the host. An empty prompt
        // counts as none: the first two rows expect the same common sentence.
        host.msu1_patch_prompt = r.prompt;
        launcher_settings settings{};
        auto m = std::make_unique<launcher_model>();
        launcher_model_init(m.get(), &settings, &host, nullptr);
        // The offer is switched on by hand, so the block appears without any ROM or patch being
        // looked up.
        m->msu1_patch_offer = 1;
        headless_ui ui(dir / "items.txt");
        std::string dump = ui.settle([&] { game_file_draw(m.get(), ui.theme(), 0); });
        EXPECT_TRUE(headless_ui::find(dump, "text", "MSU-1 patch available")) << dump;
        EXPECT_TRUE(headless_ui::find(dump, "text", r.shown)) << (r.prompt ? r.prompt : "null") << "\n" << dump;
        EXPECT_TRUE(headless_ui::find(dump, "item", "Patch ROM")) << dump;
    }
}

// ---- a fake pipeline host ----

int32_t usable_yes() { return 1; }
// Reports no update and leaves both version buffers untouched, so the wizard can open on its
// content screen.
int32_t update_none(char *, size_t, char *, size_t) { return 0; }
// Fills both versions and returns 1 for "newer found". The wizard is expected to show them as
// "Installed: v1.0   Latest: v1.1" and to open on the build tools screen.
int32_t update_newer(char *installed, size_t isize, char *latest, size_t lsize)
{
    std::snprintf(installed, isize, "%s", "v1.0");
    std::snprintf(latest, lsize, "%s", "v1.1");
    return 1;
}
int32_t ensure_stub(int32_t, const char *, char *, size_t, launcher_progress_fn, void *) { return 0; }

// A host with a whole generate and rebuild pipeline made of stubs. "update" chooses whether the
// toolchain check finds a newer version and so which screen comes first; "required" decides
// whether the user may go on without generating. The defaults describe a ROM console with no
// content chosen.
struct pipeline_host {
    launcher_host_config host{};
    launcher_settings settings{};
    std::unique_ptr<launcher_model> model = std::make_unique<launcher_model>();
    explicit pipeline_host(bool update, bool required, const char *console = "SUPER NINTENDO",
                           const char *content = nullptr)
    {
        host.display_name = "Quarnel in Skarrow";
        host.console_label = console;
        host.codegen_available = 1;
        host.toolchain_managed = 1;
        host.toolchain_usable = usable_yes;
        host.toolchain_update_check = update ? update_newer : update_none;
        host.ensure_toolchain = ensure_stub;
        host.generate = fake_generate;
        host.rebuild = fake_generate;
        host.build_after_generate = 1;
        host.restart_after_build = 1;
        host.generate_uses_selection = 1;
        host.generate_title = "Generate C sources & rebuild";
        host.generate_label = "Generate & rebuild…";
        host.setup_required = 1;
        host.generate_required = required ? 1 : 0;
        // Only this exact console name switches the family and the noun to "Disc", which changes
        // the first step from "1. ROM image" to "1. Disc image".
        if (std::strcmp(console, "PLAYSTATION") == 0) {
            host.console_family = "psx";
            host.content_noun = "Disc";
        }
        launcher_model_init(model.get(), &settings, &host, content);
        // Set after the init, so the wizard is open whatever the init decided for this host and
        // content.
        model->setup_open = 1;
    }
};

// The toolchain is usable and no update is offered, so the wizard opens on the content screen and
// the build tools are reached only through Back. Labels are given as dumped, with the part after
// "##" that Dear ImGui does not show on screen.
ISOLATED_TEST(SetupWizardScreens, ContentScreenFirstWithToolsAndBackShowsTheBuildTools)
{
    fs::path dir = fresh_dir("wizard-back");
    pipeline_host h(false, true);
    launcher_model *m = h.model.get();
    headless_ui ui(dir / "items.txt");
    auto draw = [&] { setup_wizard_draw(m, ui.theme(), 1100, 880); };
    std::string d = ui.settle(draw);
    EXPECT_TRUE(headless_ui::find(d, "text", "Setup required")) << d;
    EXPECT_TRUE(headless_ui::find(d, "text", "1. ROM image")) << d;
    EXPECT_TRUE(headless_ui::find(d, "text", "2. Generate C sources & rebuild")) << d;
    EXPECT_TRUE(headless_ui::find(d, "text", "Needed")) << d;
    EXPECT_TRUE(headless_ui::find(d, "item", "Browse ROM##setup")) << d;
    EXPECT_TRUE(headless_ui::find(d, "item", "Generate & rebuild…")) << d;
    // A generate run is required: no continue button.
    EXPECT_FALSE(headless_ui::find(d, "item", "Continue to launcher")) << d;
    // No ROM was chosen, so the button cannot start a run; its tooltip has to say what is missing.
    d = ui.hover("Generate & rebuild…", draw);
    EXPECT_TRUE(headless_ui::find(d, "text", "Select a verified ROM first")) << d;

    ASSERT_TRUE(ui.click("Back", draw));
    d = ui.settle(draw);
    EXPECT_TRUE(headless_ui::find(d, "text", "Build tools")) << d;
    EXPECT_TRUE(headless_ui::find(d, "item", "Next##tc_next")) << d;
    // The skip button belongs to an offered update, and this host offers none.
    EXPECT_FALSE(headless_ui::find(d, "item", "Skip for now##tc_skip")) << d;
    // Next with a usable pack goes straight back to the content screen.
    ASSERT_TRUE(ui.click("Next##tc_next", draw));
    d = ui.settle(draw);
    EXPECT_TRUE(headless_ui::find(d, "text", "Setup required")) << d;
    EXPECT_TRUE(headless_ui::find(d, "text", "Using existing portable toolchain.")) << d;
}

// The wizard shows the launcher's message (a failed job, a refused pick)
// and not the mods status line; Back clears the message.
ISOLATED_TEST(SetupWizardScreens, TheLaunchersMessageShowsAndBackClearsIt)
{
    fs::path dir = fresh_dir("wizard-message");
    pipeline_host h(false, true);
    launcher_model *m = h.model.get();
    headless_ui ui(dir / "items.txt");
    auto draw = [&] { setup_wizard_draw(m, ui.theme(), 1100, 880); };
    // Both message fields are filled at once, so the test can tell which of them the wizard reads
    // and which one Back clears.
    std::snprintf(m->job_message, sizeof m->job_message, "%s", "That path is too long.");
    std::snprintf(m->mod_error_text, sizeof m->mod_error_text, "%s", "A mod error");
    std::string d = ui.settle(draw);
    EXPECT_TRUE(headless_ui::find(d, "text", "That path is too long.")) << d;
    EXPECT_FALSE(headless_ui::find(d, "text", "A mod error")) << d;
    ASSERT_TRUE(ui.click("Back", draw));
    EXPECT_STREQ(m->job_message, "");
    EXPECT_STREQ(m->mod_error_text, "A mod error") << "the mods line is the mods page's";
}

ISOLATED_TEST(SetupWizardScreens, AnOfferedUpdateCanBeSkipped)
{
    fs::path dir = fresh_dir("wizard-update");
    // With an address set, the download box exists and starts ticked, which is why the click
    // further down turns auto_download_toolchain to 0. It must be set before the wizard first
    // draws.
    setenv("VENDREL_TOOLCHAIN_URL", "https://packs.example/cmake-clang-v1-linux-x64.zip", 1);
    pipeline_host h(true, true);
    launcher_model *m = h.model.get();
    headless_ui ui(dir / "items.txt");
    auto draw = [&] { setup_wizard_draw(m, ui.theme(), 1100, 880); };
    std::string d = ui.settle(draw);
    EXPECT_TRUE(headless_ui::find(d, "text", "Toolchain update")) << d;
    EXPECT_TRUE(headless_ui::find(d, "text", "Installed: v1.0   Latest: v1.1")) << d;
    EXPECT_TRUE(headless_ui::find(d, "item", "Download toolchain update##tc")) << d;
    EXPECT_TRUE(headless_ui::find(d, "item", "Update##tc_next")) << d;
    d = ui.hover("Skip for now##tc_skip", draw);
    EXPECT_TRUE(headless_ui::find(d, "text", "Keep the installed toolchain for this session.")) << d;
    // Skipping leads to the content screen with the old toolchain. The update is still there when
    // Back returns to the build tools, and the next steps use that.
    ASSERT_TRUE(ui.click("Skip for now##tc_skip", draw));
    d = ui.settle(draw);
    EXPECT_TRUE(headless_ui::find(d, "text", "Setup required")) << d;

    // Automatic download off and no zip: Next waits and says why.
    ASSERT_TRUE(ui.click("Back", draw));
    ASSERT_TRUE(ui.click("Download toolchain update##tc", draw));
    EXPECT_EQ(m->auto_download_toolchain, 0);
    d = ui.settle(draw);
    EXPECT_TRUE(headless_ui::find(d, "text", "(none selected)")) << d;
    d = ui.hover("Update##tc_next", draw);
    EXPECT_TRUE(headless_ui::find(d, "text", "Enable automatic download or select a toolchain zip")) << d;
    toolchain_zip_picked(m, "/tmp/cmake-clang-v1-linux-x64.zip");
    // Null is what a cancelled picker passes. It must leave the zip picked just before in place.
    toolchain_zip_picked(m, nullptr);
    EXPECT_STREQ(m->toolchain_zip_path, "/tmp/cmake-clang-v1-linux-x64.zip");
    d = ui.settle(draw);
    EXPECT_TRUE(headless_ui::find(d, "text", "OK")) << d;
}

// No download address set: no download to tick, no links to a release page,
// and Next waits for a zip.
ISOLATED_TEST(SetupWizardScreens, WithoutADownloadAddressOnlyAZipServes)
{
    fs::path dir = fresh_dir("wizard-no-download");
    // All three are cleared, as a value inherited from the shell that started the tests would
    // bring back the download box or the links.
    unsetenv("VENDREL_TOOLCHAIN_URL");
    unsetenv("VENDREL_TOOLCHAIN_REPO_URL");
    unsetenv("VENDREL_TOOLCHAIN_RELEASES_PAGE_URL");
    pipeline_host h(true, true);
    launcher_model *m = h.model.get();
    headless_ui ui(dir / "items.txt");
    auto draw = [&] { setup_wizard_draw(m, ui.theme(), 1100, 880); };
    std::string d = ui.settle(draw);
    EXPECT_TRUE(headless_ui::find(d, "text", "Toolchain update")) << d;
    EXPECT_FALSE(headless_ui::find(d, "item", "Download toolchain update##tc")) << d;
    EXPECT_FALSE(headless_ui::find(d, "text", "Source / manual download:")) << d;
    EXPECT_EQ(m->auto_download_toolchain, 0);
    EXPECT_TRUE(headless_ui::find(d, "text", "(none selected)")) << d;
    EXPECT_TRUE(headless_ui::find(d, "item", "Browse zip…##tc")) << d;
    // Searches the whole dump as plain text, not for one exact label, so a link with this text is
    // caught whatever its kind and whatever follows it.
    EXPECT_EQ(d.find("Open cmake-clang-v1 releases"), std::string::npos) << d;
    d = ui.hover("Update##tc_next", draw);
    EXPECT_TRUE(headless_ui::find(d, "text", "Select a toolchain zip")) << d;
    toolchain_zip_picked(m, "/tmp/cmake-clang-v1-linux-x64.zip");
    // The picked zip is enough by itself: the toolchain counts as ready although automatic
    // download is still off.
    EXPECT_EQ(model_toolchain_ready(m), 1);
}

// The link settings are read when the wizard opens: a change while it stays
// open shows at its next opening.
ISOLATED_TEST(SetupWizardScreens, TheLinkSettingsAreReadWhenTheWizardOpens)
{
    fs::path dir = fresh_dir("wizard-settings-once");
    setenv("VENDREL_TOOLCHAIN_REPO_NAME", "First Packs", 1);
    setenv("VENDREL_TOOLCHAIN_REPO_URL", "https://packs.example/first", 1);
    pipeline_host h(true, true);
    launcher_model *m = h.model.get();
    {
        // This context lives in a scope of its own, so it is gone before the second is made. Only
        // one may exist at a time, since both use the same environment variable and dump file, and
        // the new one stands for the wizard being opened again.
        headless_ui ui(dir / "items.txt");
        auto shown = [&] { return ui.settle([&] { setup_wizard_draw(m, ui.theme(), 1100, 880); }); };
        EXPECT_TRUE(headless_ui::find(shown(), "text", "First Packs"));
        // Changed while the wizard is open. The next dump must still show the first name, so the
        // setting is not read again in each frame.
        setenv("VENDREL_TOOLCHAIN_REPO_NAME", "Second Packs", 1);
        std::string d = shown();
        EXPECT_TRUE(headless_ui::find(d, "text", "First Packs")) << d;
        EXPECT_FALSE(headless_ui::find(d, "text", "Second Packs")) << d;
    }
    headless_ui reopened(dir / "items.txt");
    std::string d = reopened.settle([&] { setup_wizard_draw(m, reopened.theme(), 1100, 880); });
    EXPECT_TRUE(headless_ui::find(d, "text", "Second Packs")) << d;
    unsetenv("VENDREL_TOOLCHAIN_REPO_NAME");
    unsetenv("VENDREL_TOOLCHAIN_REPO_URL");
}

ISOLATED_TEST(SetupWizardScreens, WithoutARequiredGenerateTheContinueButtonFinishes)
{
    fs::path dir = fresh_dir("wizard-continue");
    put(dir / "game.sfc", std::string(1024, 'a'));
    // The ROM is passed at construction, so the wizard opens with its content already chosen. With
    // generate not required, that is enough for the continue button, which the first wizard test
    // expects to be missing.
    pipeline_host h(false, false, "SUPER NINTENDO", (dir / "game.sfc").c_str());
    launcher_model *m = h.model.get();
    m->setup_open = 1;
    headless_ui ui(dir / "items.txt");
    auto draw = [&] { setup_wizard_draw(m, ui.theme(), 1100, 880); };
    std::string d = ui.settle(draw);
    ASSERT_TRUE(headless_ui::find(d, "item", "Continue to launcher")) << d;
    ASSERT_TRUE(ui.click("Continue to launcher", draw));
    EXPECT_EQ(m->setup_open, 0);
    // The same draw function is called again after setup_open has dropped to 0; the wizard then
    // must draw nothing, so callers need no check of their own.
    d = ui.settle(draw);
    EXPECT_FALSE(headless_ui::find(d, "item", "First-run setup")) << d;
}

ISOLATED_TEST(SetupWizardScreens, TrackImageWarningOnPlayStationBinFiles)
{
    fs::path dir = fresh_dir("wizard-track");
    // The ending is in capitals, so the warning has to work for ".BIN" too. The .cue beside it is
    // the file the warning recommends, and choosing that one must stay silent.
    put(dir / "game.BIN", "x");
    put(dir / "game.cue", "x");
    struct row {
        const char *file;
        bool warned;
    } rows[] = {{"game.BIN", true}, {"game.cue", false}};
    headless_ui ui(dir / "items.txt");
    for (const row &r : rows) {
        pipeline_host h(false, true, "PLAYSTATION", (dir / r.file).c_str());
        launcher_model *m = h.model.get();
        std::string d = ui.settle([&] { setup_wizard_draw(m, ui.theme(), 1100, 880); });
        EXPECT_TRUE(headless_ui::find(d, "text", "1. Disc image")) << d;
        EXPECT_TRUE(headless_ui::find(d, "text", "Open redumper")) << d;
        bool warned = (bool)headless_ui::find(
            d, "text",
            "You picked a track image (.BIN). Prefer the matching .cue in the same folder so multitrack discs are "
            "handled correctly.");
        EXPECT_EQ(warned, r.warned) << r.file << "\n" << d;
    }
}

ISOLATED_TEST(SetupWizardScreens, TheProgressModalKeepsItsBarInPlaceForALongStatus)
{
    fs::path dir = fresh_dir("wizard-progress");
    pipeline_host h(false, true);
    launcher_model *m = h.model.get();
    // The flag is set by hand and no job is started, so progress and status stay exactly as
    // written while the frames are drawn.
    m->job_running = 1;
    m->job_progress = 0.4f;
    headless_ui ui(dir / "items.txt");
    auto draw = [&] { setup_wizard_draw(m, ui.theme(), 1100, 880); };
    std::snprintf(m->job_status, sizeof m->job_status, "%s", "Generating sources…");
    std::string short_dump = ui.settle(draw);
    EXPECT_TRUE(headless_ui::find(short_dump, "text", "Generate & rebuild…")) << short_dump;
    EXPECT_TRUE(headless_ui::find(short_dump, "text", "Generating sources…")) << short_dump;
    EXPECT_FALSE(headless_ui::find(short_dump, "item", "Quit")) << "only the progress modal while a job runs";
    std::string long_status;
    // Twelve sentences are far more than two lines can hold. The snprintf below may shorten them
    // to the size of job_status, which does no harm as the modal cuts the text anyway.
    for (int i = 0; i < 12; ++i)
        long_status += "Compiling bank " + std::to_string(i) + " of the game, please keep waiting. ";
    std::snprintf(m->job_status, sizeof m->job_status, "%s", long_status.c_str());
    std::string long_dump = ui.settle(draw);
    // Dear ImGui names a child window after its parent and adds an id at the end, so only the
    // beginning of the label can be matched.
    std::optional<rect> a = headless_ui::find_prefix(short_dump, "item", "Setup progress/##setup_status");
    std::optional<rect> b = headless_ui::find_prefix(long_dump, "item", "Setup progress/##setup_status");
    ASSERT_TRUE(a && b) << long_dump;
    // The height of the status area is compared, not its position. If it is the same for a short
    // and a long status, the bar below it does not move while a job changes its text.
    EXPECT_FLOAT_EQ(a->y1 - a->y0, b->y1 - b->y0);
    // Where the cut falls depends on the font and the width, so only the beginning of the line is
    // looked for.
    std::optional<rect> cut = headless_ui::find_prefix(long_dump, "text", "Compiling bank 0");
    ASSERT_TRUE(cut) << long_dump;
    EXPECT_NE(long_dump.find("…\t"), std::string::npos) << long_dump;
    // A warning status line.
    std::snprintf(m->job_status, sizeof m->job_status, "%s", "DO NOT close: writing the build");
    EXPECT_TRUE(headless_ui::find(ui.settle(draw), "text", "DO NOT close: writing the build"));
}

} // namespace
