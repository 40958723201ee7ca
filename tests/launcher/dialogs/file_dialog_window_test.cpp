// File requests in a real launcher window: the desktop dialog through SDL's
// zenity driver, with a fake zenity on PATH that records its argument vector
// (on an X server, since dialogs need a display), and the built-in browser
// driven by ZOV_SCRIPT clicks found through the item dump.
#include "tests/launcher/window/launcher_harness.h"
#include "tests/support/outside_tools.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace launcher_harness;

// The launcher runs as a separate program, so these tests see it only from outside: its exit code,
// its printed "[driver]" lines, the log of the fake zenity and the dump of the items on screen.
const std::string kDialogDriver = std::string(VENDREL_BINARY_DIR) + "/file_dialog_driver";
// The browser is up and has its place; the driver has had one answer.
const std::string kSettled = "wait-item:Cancel;";
const std::string kAnswered = "wait-text:driver completions 1";

// Records each call as "call" and every argument after a 0x1F, ended by a
// 0x1E (arguments may hold line breaks).
// --version answers the driver's probe; the file selection answers by
// FAKE_ZENITY_MODE; a warning box is simply acknowledged.
const char kFakeZenity[] = R"(#!/bin/sh
{ printf 'call'; for a in "$@"; do printf '\037%s' "$a"; done; printf '\036'; } >> "$FAKE_ZENITY_LOG"
case "$1" in --version) echo 3.44.0; exit 0;; esac
for a in "$@"; do [ "$a" = "--warning" ] && exit 0; done
case "$FAKE_ZENITY_MODE" in
  chosen) printf '%s\n' "$FAKE_ZENITY_ANSWER"; exit 0;;
  cancelled) exit 1;;
  *) exit 7;;
esac
)";

// Turns the log back into one argument list per call. A record "call", 0x1F, "--save", 0x1F,
// "--title=A" gives the list "--save", "--title=A". A call without arguments still yields an empty
// list, so calls can be counted.
std::vector<std::vector<std::string>> zenity_calls(const fs::path &log)
{
    std::vector<std::vector<std::string>> calls;
    std::istringstream in(slurp(log));
    for (std::string line; std::getline(in, line, '\x1e');) {
        std::vector<std::string> args;
        // Starting at the first separator leaves out the word "call" in front of it.
        size_t at = line.find('\x1f');
        while (at != std::string::npos) {
            size_t next = line.find('\x1f', at + 1);
            // The argument lies between two separators: with them at 4 and 7 it is the two
            // characters from 5 on. The last argument has no separator after it and takes the rest
            // of the record.
            args.push_back(line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
            at = next;
        }
        calls.push_back(args);
    }
    return calls;
}

// The selection calls (not the --version probe nor a warning).
std::vector<std::vector<std::string>> selections(const fs::path &log)
{
    std::vector<std::vector<std::string>> out;
    for (auto &c : zenity_calls(log))
        if (std::find(c.begin(), c.end(), "--file-selection") != c.end())
            out.push_back(c);
    return out;
}

// Compares whole arguments, so a flag that merely appears inside a title or a text does not count.
bool holds(const std::vector<std::string> &args, const std::string &value)
{
    return std::find(args.begin(), args.end(), value) != args.end();
}

// The argument that carries a title, whichever way it is spelt.
std::string title_of(const std::vector<std::string> &args)
{
    // The 8 below is the length of "--title=". A call without a title gives "(none)", which makes
    // a failed comparison readable.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].rfind("--title=", 0) == 0)
            return args[i].substr(8);
        if (args[i] == "--title" && i + 1 < args.size())
            return args[i + 1];
    }
    return "(none)";
}

class FileDialogWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so a build without the driver reports
        // skipped tests and not failed ones.
        if (!fs::exists(kDialogDriver))
            GTEST_SKIP() << "the dialog driver is not built";
    }

    // A run of the driver on a display of its own with the fake zenity.
    program_result desktop_run(const fs::path &dir, std::vector<std::string> args, const std::string &mode,
                               const std::string &answer, std::vector<std::pair<std::string, std::string>> env = {})
    {
        // The script has to be executable to be found on PATH. Its folder comes first there, so it
        // is taken even where a real zenity is installed, while the system folders behind it still
        // supply the shell and the other tools.
        fs::create_directories(dir / "bin");
        std::ofstream(dir / "bin" / "zenity") << kFakeZenity;
        fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
        // The X server wraps the driver's command, and the environment below is given to the whole
        // of it. The fake reads its log path, mode and answer from that environment, so they have
        // to pass through the driver to reach it.
        const std::vector<std::string> command = with_x_server(0, "1280x1024x24", args);
        // The caller's list is a copy, so the common settings can be put in front of it; a test
        // adds only what is special to its run.
        env.insert(env.begin(), {{"SDL_VIDEO_DRIVER", "x11"},
                                 {"SDL_FILE_DIALOG_DRIVER", "zenity"},
                                 {"DBUS_SESSION_BUS_ADDRESS", ""},
                                 {"PATH", (dir / "bin").string() + ":/usr/bin:/bin"},
                                 {"FAKE_ZENITY_LOG", (dir / "zenity.log").string()},
                                 {"FAKE_ZENITY_MODE", mode},
                                 {"FAKE_ZENITY_ANSWER", answer}});
        return launch(dir, command, env);
    }
};

// For tests that need a real display. Unlike a driver that was not built, a missing Xvfb fails the
// test with the name of the tool, so these checks cannot drop out unnoticed.
class FileDialogDesktop : public FileDialogWindow {
protected:
    void SetUp() override
    {
        FileDialogWindow::SetUp();
        if (std::string m = missing_tool({kXvfb}); !m.empty())
            FAIL() << m;
    }
};

TEST_F(FileDialogDesktop, TitlesAndPatternsReachZenityAsArgumentsAndNothingRuns)
{
    fs::path dir = fresh_dir("zenity-argv");
    // Begins like an option and holds quotes, a command substitution, backquotes and a semicolon.
    // Passed as one argument it arrives unchanged; if a shell read it, the touch commands would
    // leave files named x, y or z.
    const std::string title = "-v \"quoted\" 'single' $(touch x) `touch y`; touch z";
    program_result r = desktop_run(dir,
                                   {kDialogDriver, "--title", title, "--filter", "*.sfc", "--filter", "*.SMC",
                                    "--description", "SNES ROM (.sfc .smc)"},
                                   "chosen", "/games/a b $(x).sfc");
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    std::vector<std::vector<std::string>> calls = selections(dir / "zenity.log");
    // Stops here when the count is wrong, as the checks below read the first call.
    ASSERT_EQ(calls.size(), 1u) << slurp(dir / "zenity.log");
    EXPECT_EQ(title_of(calls[0]), title);
    bool filter_named = false;
    // The description and both patterns have to stand in the same argument. The pattern keeps its
    // capitals, unlike the comparison of extensions, which ignores case.
    for (const std::string &a : calls[0])
        filter_named = filter_named || (a.find("SNES ROM (.sfc .smc)") != std::string::npos &&
                                        a.find("*.sfc") != std::string::npos && a.find("*.SMC") != std::string::npos);
    EXPECT_TRUE(filter_named) << slurp(dir / "zenity.log");
    // An open request is recognised by the absence of the two flags that mark folder and save
    // requests.
    EXPECT_FALSE(holds(calls[0], "--directory"));
    EXPECT_FALSE(holds(calls[0], "--save"));
    for (const char *f : {"x", "y", "z"})
        EXPECT_FALSE(fs::exists(dir / f)) << f;
    // The answer holds spaces and a command substitution too, so the way back is checked as well
    // as the way out.
    EXPECT_NE(r.out.find("[driver] completion path=[/games/a b $(x).sfc]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[driver] native_picker_failed=0 browser_open=0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[driver] completions=1 "), std::string::npos) << r.out;
}

TEST_F(FileDialogDesktop, ZenityAnswersChosenCancelledOrFailing)
{
    // The mode selects the fake's exit code: 0 with a path for chosen, 1 for cancelled, and 7 for
    // the failing row, whose mode matches none of the script's named cases. A cancel ends the
    // request with null, while a failure leaves it unanswered and opens the browser, hence 0
    // completions in the last row.
    struct row {
        const char *name;
        std::vector<std::string> args;
        const char *mode;
        std::vector<std::string> out_lines;
        std::vector<std::string> zenity_flags;
    } rows[] = {
        {"save, chosen", {"--kind", "save", "--title", "Save card"}, "chosen",
         {"[driver] completion path=[/cards/new.mcd]\n", "[driver] completions=1 browser_open=0"}, {"--save"}},
        {"folder, chosen", {"--kind", "folder", "--default", "/tmp"}, "chosen",
         {"[driver] completion path=[/cards/new.mcd]\n", "[driver] completions=1 browser_open=0"}, {"--directory"}},
        {"open, cancelled", {"--title", "Open"}, "cancelled",
         {"[driver] completion null\n", "[driver] completions=1 browser_open=0"}, {}},
        {"open, failing", {"--title", "Open", "--description", "Anything"}, "failing",
         {"[driver] native_picker_failed=1 browser_open=1\n", "[driver] completions=0 browser_open=1"}, {}},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.name);
        // The fake appends to its log, so each row needs a folder without the previous row's log;
        // otherwise the count of one selection below would not hold.
        fs::path dir = fresh_dir("zenity-answers");
        std::vector<std::string> args = {kDialogDriver};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A script keeps the window up for the answer, or for the browser a
        // failure opens.
        std::string wait = std::string(c.mode) == "failing" ? "wait-item:Use selected file" : kAnswered;
        program_result r = desktop_run(dir, args, c.mode, "/cards/new.mcd",
                                       {{"ZOV_SCRIPT", wait},
                                        {"VENDREL_TEST_ITEM_RECTS", (dir / "items").string()}});
        ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
        for (const std::string &line : c.out_lines)
            EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
        std::vector<std::vector<std::string>> calls = selections(dir / "zenity.log");
        ASSERT_EQ(calls.size(), 1u) << slurp(dir / "zenity.log");
        for (const std::string &flag : c.zenity_flags)
            EXPECT_TRUE(holds(calls[0], flag)) << flag;
        if (std::string(c.mode) == "failing") {
            // The browser took the request over, in its own modal.
            std::string items = slurp(dir / "items");
            EXPECT_TRUE(find_in_dump(items, "text", "Open")) << items;
            EXPECT_TRUE(find_in_dump(items, "text", "Showing: Anything")) << items;
            EXPECT_TRUE(find_in_dump(items, "item", "Use selected file")) << items;
            // Only the launcher's own prefix is compared, as the reason after it comes from the
            // dialog's side.
            EXPECT_NE(r.err.find("[Launcher] The file dialog failed: "), std::string::npos) << r.err;
        }
    }
}

// The dialog itself succeeds and returns a file; the launcher then rejects it by its extension.
// The warning is therefore a second run of zenity, found in the same log.
TEST_F(FileDialogDesktop, AnOpenedFileOfAnotherTypeIsRefusedWithTheWarning)
{
    fs::path dir = fresh_dir("zenity-refused");
    program_result r = desktop_run(
        dir, {kDialogDriver, "--title", "Select ROM", "--filter", "*.sfc", "--description", "SNES ROM"}, "chosen",
        "/games/game.ZIP");
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("[driver] completion null\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[driver] completions=1 "), std::string::npos) << r.out;
    std::vector<std::string> warning;
    // If no warning was logged, the list stays empty and the comparison fails. Comparing the whole
    // list fixes the order of the arguments too, and keeps the line break of the text within one
    // argument.
    for (auto &c : zenity_calls(dir / "zenity.log"))
        if (holds(c, "--warning"))
            warning = c;
    EXPECT_EQ(warning, (std::vector<std::string>{
                           "--warning", "--no-markup", "--title=Select ROM",
                           "--text=That file type is not allowed for this picker.\nPlease choose a file matching the "
                           "filter (for PlayStation discs, select the .cue sheet)."}))
        << slurp(dir / "zenity.log");
}

// The three lines are searched for as one block, so nothing may be printed between them. The title
// is the self-test's own default, and the file name has a space to show that the path comes
// through whole.
TEST_F(FileDialogDesktop, ThePickerSelfTestPrintsItsLinesAndEndsTheLauncher)
{
    fs::path dir = fresh_dir("selftest");
    program_result r = desktop_run(dir, {kDialogDriver, "--run-window"}, "chosen", "/games/self test.sfc",
                                   {{"DRAVIK_UI_PICKER_SELFTEST", "1"}});
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("[picker-selftest] native_available=1\n"
                         "[picker-selftest] result=1 path=[/games/self test.sfc]\n"
                         "[picker-selftest] builtin_fallback=no\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("[driver] action=2\n"), std::string::npos) << r.out;
    std::vector<std::vector<std::string>> calls = selections(dir / "zenity.log");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(title_of(calls[0]), "Select game file");
}

TEST_F(FileDialogWindow, WithoutADisplayTheBrowserServesTheRequest)
{
    // The harness's offscreen driver: no desktop dialog, zenity or not.
    fs::path dir = fresh_dir("no-display");
    fs::create_directories(dir / "bin");
    std::ofstream(dir / "bin" / "zenity") << kFakeZenity;
    fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
    // Starts the driver directly and not through desktop_run, so there is neither an X server nor
    // the x11 video driver, although the zenity driver is still asked for.
    program_result r = launch(dir, {kDialogDriver, "--title", "Pick"},
                              {{"ZOV_SCRIPT", "wait-item:Cancel"}, {"SDL_FILE_DIALOG_DRIVER", "zenity"},
                               {"PATH", (dir / "bin").string() + ":/usr/bin:/bin"},
                               {"FAKE_ZENITY_LOG", (dir / "zenity.log").string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // An unavailable dialog is not a failed one: the browser opens, but the failure flag stays 0.
    EXPECT_NE(r.out.find("[driver] native_picker_failed=0 browser_open=1\n"), std::string::npos) << r.out;
    // The fake logs every call before it looks at its arguments, so a missing log means that not
    // even the version probe was made.
    EXPECT_FALSE(fs::exists(dir / "zenity.log"));
}

// ---- The built-in browser, clicked through ----

class BrowserWindow : public FileDialogWindow {
protected:
    // The item dump after the script, which runs once the browser has
    // settled and ends with a wait for what its last step leads to.
    std::string items_for(const fs::path &dir, const std::vector<std::string> &args, const std::string &script = "")
    {
        // Starts the driver with the built-in browser asked for. Every call is a new process, so
        // nothing done in one run, such as a folder entered or a button armed, carries over to the
        // next.
        std::vector<std::string> command = {kDialogDriver, "--builtin"};
        command.insert(command.end(), args.begin(), args.end());
        fs::path dump = dir / "items.txt";
        // The whole result is kept besides the dump, so a test can also check what the driver
        // printed in its latest run.
        last = launch(dir, command,
                      {{"ZOV_SCRIPT", kSettled + script}, {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
        // A fatal assertion cannot be used in a function that returns a value, so a failed run is
        // reported here and the test goes on with whatever was dumped.
        EXPECT_EQ(last.exit_code, 0) << last.err;
        return slurp(dump);
    }
    // Turns an item of an earlier dump into a click step for a later script. The position holds
    // only while the layout is the same, so the later run needs arguments and a folder that put
    // the item in the same place.
    std::string click(const std::string &items, const std::string &label)
    {
        std::optional<dump_rect> r = find_in_dump(items, "item", label);
        EXPECT_TRUE(r) << label << "\n" << items;
        // A missing item has already been reported above; the short wait keeps the script well
        // formed.
        return r ? r->click() : "wait:1";
    }
    program_result last;
};

TEST_F(BrowserWindow, TypingAPathAndUsingItSelectsTheContent)
{
    fs::path dir = fresh_dir("browser-content");
    std::ofstream(dir / "game.sfc", std::ios::binary) << std::string(1024, '\x42');
    // No desktop dialogs: the content request goes to the browser, which
    // starts at HOME (the run's folder) with an empty, focused name field.
    std::vector<std::string> command = {kDialogDriver, "--no-desktop", "--open-content", "--title", "Select ROM",
                                        "--filter", "*.sfc"};
    fs::path dump = dir / "items.txt";
    program_result r = launch(dir, command, {{"ZOV_SCRIPT", kSettled}, {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string items = slurp(dump);
    EXPECT_TRUE(find_in_dump(items, "text", "Built-in browser (no desktop file-picker service required)")) << items;
    EXPECT_TRUE(find_in_dump(items, "item", "game.sfc")) << items;
    // The first run serves only to find the button; the second types the path and clicks there.
    std::string use = click(items, "Use selected file");

    r = launch(dir, command,
               {{"ZOV_SCRIPT", kSettled + "text:" + (dir / "game.sfc").string() + ";wait:1;" + use +
                                   ";wait-gone:Use selected file"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The content request stores its result in the model and does not use the driver's completion.
    // So the count stays 0, and the path shows up as the content.
    EXPECT_NE(r.out.find("[driver] completions=0 browser_open=0 content=[" + (dir / "game.sfc").string() + "]"),
              std::string::npos)
        << r.out;
}

// Names are sorted without regard to case, which puts "alpha" before "Zeta", although a capital
// comes first in byte order. Patterns ignore case in both directions: "*.mcd" lets "a.MCD" through
// and "*.MCR" lets "b.mcr" through.
TEST_F(BrowserWindow, TheListingShowsFoldersFirstAndOnlyMatchingFiles)
{
    fs::path dir = fresh_dir("browser-list");
    for (const char *f : {"a.MCD", "b.mcr", "c.txt"})
        std::ofstream(dir / f) << "x";
    fs::create_directories(dir / "Zeta");
    fs::create_directories(dir / "alpha");
    std::string items = items_for(dir, {"--filter", "*.mcd", "--filter", "*.MCR", "--default", dir.string()});
    const std::string labels[] = {"[Folder] alpha", "[Folder] Zeta", "a.MCD", "b.mcr"};
    // Starts above the screen, so the first row passes; after that each row has to lie lower than
    // the one before it.
    float y = -1;
    for (const std::string &label : labels) {
        std::optional<dump_rect> row = find_in_dump(items, "item", label);
        ASSERT_TRUE(row) << label << "\n" << items;
        EXPECT_GT(row->y0, y) << label;
        y = row->y0;
    }
    EXPECT_EQ(items.find("c.txt"), std::string::npos) << items;

    // Clicking a folder lists it.
    std::ofstream(dir / "alpha" / "inside.mcd") << "x";
    const std::string inside = "inside.mcd";
    // This run has one filter fewer than the run that supplied the position. That only removes a
    // file, and files come after the folders, so the row of "alpha" stays where it was.
    items = items_for(dir, {"--filter", "*.mcd", "--default", dir.string()},
                      click(items, labels[0]) + ";wait-item:" + inside);
    EXPECT_TRUE(find_in_dump(items, "item", inside)) << items;
}

TEST_F(BrowserWindow, SavingOverAnExistingFileTakesASecondPress)
{
    fs::path dir = fresh_dir("browser-overwrite");
    std::ofstream(dir / "card.mcd") << "x";
    const std::vector<std::string> args = {"--kind", "save", "--default", (dir / "card.mcd").string()};
    std::string items = items_for(dir, args);
    // The existing file alone does not arm the button; that takes a first press.
    ASSERT_FALSE(find_in_dump(items, "item", "Overwrite")) << items;
    std::string save = click(items, "Save here");

    items = items_for(dir, args, save + ";wait-item:Overwrite");
    EXPECT_TRUE(find_in_dump(items, "text", "That file already exists. Press Overwrite to replace it.")) << items;
    EXPECT_FALSE(find_in_dump(items, "item", "Save here")) << items;
    // Taken from the dump of the armed state, in which the button carries its new label.
    std::string overwrite = click(items, "Overwrite");
    // The first press must neither answer the request nor close the browser.
    EXPECT_NE(last.out.find("[driver] completions=0 browser_open=1"), std::string::npos) << last.out;

    // A new process starts unarmed, so the first press has to be repeated before the second one
    // can overwrite.
    items_for(dir, args, save + ";wait-item:Overwrite;" + overwrite + ";" + kAnswered);
    EXPECT_NE(last.out.find("[driver] completion path=[" + (dir / "card.mcd").string() + "]\n"), std::string::npos)
        << last.out;

    // Editing the name disarms: the button reads "Save here" again.
    std::string field = click(items, "##builtin_picker_selected");
    items = items_for(dir, args, save + ";wait-item:Overwrite;" + field + ";wait:1;text:x;wait-item:Save here");
    EXPECT_TRUE(find_in_dump(items, "item", "Save here")) << items;
    EXPECT_FALSE(find_in_dump(items, "item", "Overwrite")) << items;
}

TEST_F(BrowserWindow, TypedNamesBelongToTheListedFolder)
{
    fs::path dir = fresh_dir("browser-names");
    fs::create_directories(dir / "listed");
    std::ofstream(dir / "listed" / "game.sfc") << "listed";
    // The driver runs in this folder. A typed "game.sfc" looked up from the working directory
    // would find this file; the expected path shows that the listed folder is used.
    std::ofstream(dir / "game.sfc") << "working directory's";
    // A folder deep enough that a file in it does not fit the name field.
    fs::path deep = dir / "listed";
    while (deep.string().size() < 1000)
        deep /= std::string(std::min<size_t>(200, 1000 - deep.string().size() + 1), 'd');
    fs::create_directories(deep);
    const std::string long_name(40, 'f');
    std::ofstream(deep / (long_name + ".sfc")) << "x";

    // Each row expects either a message or a completion, and the other one is left empty. A
    // message means that the browser stays open and the request is still unanswered.
    struct row {
        const char *name;
        std::vector<std::string> args;
        std::string typed;
        std::string message, completion;
    } rows[] = {
        {"save into a missing folder", {"--kind", "save", "--default", (dir / "listed").string()}, "sub/new.mcd",
         "That folder does not exist.", ""},
        {"save onto a folder", {"--kind", "save", "--default", dir.string()}, "listed", "That is a folder.", ""},
        {"bare name, open", {"--default", (dir / "listed").string()}, "game.sfc", "",
         "[driver] completion path=[" + (dir / "listed" / "game.sfc").string() + "]\n"},
        {"too long", {"--default", deep.string()}, long_name + ".sfc", "That path is too long.", ""},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.name);
        std::string items = items_for(dir, c.args);
        // The rows that begin with "--kind" are the save requests; the others open a file, and
        // their button has another label.
        std::string action = click(items, c.args[0] == "--kind" ? "Save here" : "Use selected file");
        items = items_for(dir, c.args,
                          "text:" + c.typed + ";wait:1;" + action + ";" +
                              (c.message.empty() ? kAnswered : "wait-text:" + c.message));
        if (!c.message.empty()) {
            EXPECT_TRUE(find_in_dump(items, "text", c.message)) << items;
            EXPECT_NE(last.out.find("[driver] completions=0 browser_open=1"), std::string::npos) << last.out;
        } else {
            EXPECT_NE(last.out.find(c.completion), std::string::npos) << last.out;
        }
    }
}

TEST_F(BrowserWindow, CancelAnswersOnceWithNothing)
{
    fs::path dir = fresh_dir("browser-cancel");
    std::string items = items_for(dir, {"--kind", "folder", "--title", "Pick a folder"});
    EXPECT_TRUE(find_in_dump(items, "text", "Pick a folder")) << items;
    EXPECT_TRUE(find_in_dump(items, "item", "Use this folder")) << items;
    // The first run supplies the position of the button, and this one presses it. Waiting for the
    // driver to show its answer keeps the window up until the completion has run, and the count of
    // 1 shows that closing the browser does not answer a second time.
    items_for(dir, {"--kind", "folder"}, click(items, "Cancel") + ";" + kAnswered);
    EXPECT_NE(last.out.find("[driver] completion null\n"), std::string::npos) << last.out;
    EXPECT_NE(last.out.find("[driver] completions=1 browser_open=0"), std::string::npos) << last.out;
}

// Within the wizard the browser is drawn in the wizard's own modal and opens none of its own. That
// modal is 720 wide while it holds the browser and 640 with its usual content, so the width tells
// which of the two it is showing.
TEST_F(BrowserWindow, InTheSetupWizardTheBrowserClosesWithoutItsHost)
{
    fs::path dir = fresh_dir("browser-wizard");
    const std::vector<std::string> args = {"--in-wizard", "--title", "Select ROM"};
    std::string items = items_for(dir, args);
    std::optional<dump_rect> host = find_in_dump(items, "item", "First-run setup");
    ASSERT_TRUE(host) << items;
    EXPECT_NEAR(host->x1 - host->x0, 720, 1) << items;
    EXPECT_TRUE(find_in_dump(items, "text", "Select ROM")) << items;
    // This is the browser's own modal, which would cover the wizard if it were opened here.
    EXPECT_FALSE(find_in_dump(items, "item", "##builtin_picker_modal")) << items;

    // Waits for the wizard's text as well as its modal, since the modal alone is there before the
    // click too.
    items = items_for(dir, args, click(items, "Cancel") + ";wait-text:Wizard content;wait-item:First-run setup");
    EXPECT_NE(last.out.find("[driver] completion null\n"), std::string::npos) << last.out;
    // The wizard's modal is still up, with its own content again.
    EXPECT_TRUE(find_in_dump(items, "text", "Wizard content")) << items;
    host = find_in_dump(items, "item", "First-run setup");
    ASSERT_TRUE(host) << items;
    EXPECT_NEAR(host->x1 - host->x0, 640, 1) << items;
}

} // namespace
