// Runs of the sibling-console driver (a disc host with covers and memory
// cards, or a cartridge host with Transfer Paks) for the panel tests: on
// SDL's offscreen driver, or on an X server with a fake zenity on PATH that
// records each call's argument vector and answers file selections by their
// title from a table; the item dump and a screenshot come back with it.
#pragma once

#include "tests/launcher/window/launcher_harness.h"
#include "tests/support/test_pictures.h"
#include "tests/support/x_server.h"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace sibling {

namespace fs = std::filesystem;
using namespace launcher_harness;

inline const std::string kSiblingDriver = std::string(VENDREL_BINARY_DIR) + "/sibling_driver";

// Logs "call", then every argument after a 0x1F, ended by a 0x1E. --version
// answers SDL's probe; a file selection makes the file
// "$FAKE_ZENITY_LOG.asked.<title>" (for a script to wait on) and answers the
// line of FAKE_ZENITY_ANSWERS whose first tab-separated field is its title
// (the second field is the chosen path); no line means Cancel.
inline const char kFakeZenity[] = R"(#!/bin/sh
{ printf 'call'; for a in "$@"; do printf '\037%s' "$a"; done; printf '\036'; } >> "$FAKE_ZENITY_LOG"
case "$1" in --version) echo 3.44.0; exit 0;; esac
title=""; next=0
for a in "$@"; do
  if [ "$next" = 1 ]; then title="$a"; next=0; fi
  case "$a" in --title=*) title="${a#--title=}";; --title) next=1;; esac
done
case " $* " in *" --file-selection "*) : > "$FAKE_ZENITY_LOG.asked.$title";; esac
answer=$(awk -F '\t' -v t="$title" '$1 == t { print $2; exit }' "$FAKE_ZENITY_ANSWERS")
[ -n "$answer" ] || exit 1
printf '%s\n' "$answer"
)";

struct run_result {
    program_result r;
    std::string items;
};

inline bool has(const std::string &dump, const std::string &kind, const std::string &label)
{
    return find_in_dump(dump, kind, label).has_value();
}

// The labels of the dump's lines of one kind, in order.
inline std::vector<std::string> labels_of(const std::string &dump, const std::string &kind)
{
    std::vector<std::string> out;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(kind + "\t", 0) == 0)
            out.push_back(line.substr(kind.size() + 1, line.find('\t', kind.size() + 1) - kind.size() - 1));
    return out;
}

inline int count_of(const std::string &dump, const std::string &kind, const std::string &label)
{
    std::vector<std::string> all = labels_of(dump, kind);
    return (int)std::count(all.begin(), all.end(), label);
}

// One file selection the fake zenity was asked for.
struct zenity_call {
    std::vector<std::string> args;
    bool holds(const std::string &value) const { return std::find(args.begin(), args.end(), value) != args.end(); }
    std::string title() const
    {
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i].rfind("--title=", 0) == 0)
                return args[i].substr(8);
            if (args[i] == "--title" && i + 1 < args.size())
                return args[i + 1];
        }
        return "(none)";
    }
    // Every argument joined, for looking for a pattern whichever way the
    // driver spells its filter.
    std::string joined() const
    {
        std::string all;
        for (const std::string &a : args)
            all += a + "\n";
        return all;
    }
};

inline std::vector<zenity_call> zenity_selections(const fs::path &log)
{
    std::vector<zenity_call> calls;
    std::istringstream in(slurp(log));
    for (std::string line; std::getline(in, line, '\x1e');) {
        zenity_call c;
        size_t at = line.find('\x1f');
        while (at != std::string::npos) {
            size_t next = line.find('\x1f', at + 1);
            c.args.push_back(line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
            at = next;
        }
        if (c.holds("--file-selection"))
            calls.push_back(c);
    }
    return calls;
}

// A test's folder with a config.ini; runs of the driver in it.
class SiblingRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kSiblingDriver))
            GTEST_SKIP() << "the sibling driver is not built";
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fresh_dir(std::string("sibling-") + info->test_suite_name() + "-" + info->name());
        config = dir / "config.ini";
        std::ofstream(config) << "";
    }

    // One offscreen run: driver options, then the config and the content
    // (when not empty). program overrides the driver (a link elsewhere).
    run_result drive(const std::string &script, std::vector<std::string> options, const std::string &content = "",
                     const std::string &program = "")
    {
        return run({program.empty() ? kSiblingDriver : program}, script, options, content, {});
    }

    // The same on a display of its own with the fake zenity answering by
    // title.
    run_result drive_with_zenity(const std::string &script, std::vector<std::string> options,
                                 const std::map<std::string, std::string> &answers, const std::string &content = "")
    {
        fs::create_directories(dir / "bin");
        std::ofstream(dir / "bin" / "zenity") << kFakeZenity;
        fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
        std::ofstream table(dir / "answers.tsv");
        for (const auto &kv : answers)
            table << kv.first << "\t" << kv.second << "\n";
        table.close();
        return run(with_x_server(0, "1280x1024x24", {kSiblingDriver}), script, options, content,
                   {{"SDL_VIDEO_DRIVER", "x11"},
                    {"SDL_FILE_DIALOG_DRIVER", "zenity"},
                    {"DBUS_SESSION_BUS_ADDRESS", ""},
                    {"PATH", (dir / "bin").string() + ":/usr/bin:/bin"},
                    {"FAKE_ZENITY_LOG", zenity_log().string()},
                    {"FAKE_ZENITY_ANSWERS", (dir / "answers.tsv").string()}});
    }

    fs::path zenity_log() const { return dir / "zenity.log"; }
    // The script command that waits until the fake zenity was asked for a
    // file selection with that title.
    std::string asked(const std::string &title) const
    {
        return "wait-file:" + zenity_log().string() + ".asked." + title;
    }

    // An item of the dump, or a failure that names what was there.
    dump_rect item(const std::string &dump, const std::string &label, const std::string &kind = "item")
    {
        std::optional<dump_rect> r = find_in_dump(dump, kind, label);
        EXPECT_TRUE(r.has_value()) << "no " << kind << " " << label << " in\n" << dump;
        return r.value_or(dump_rect{});
    }

    fs::path dir, config;

private:
    run_result run(std::vector<std::string> command, const std::string &script, const std::vector<std::string> &options,
                   const std::string &content, std::vector<std::pair<std::string, std::string>> env)
    {
        command.insert(command.end(), options.begin(), options.end());
        command.push_back(config.string());
        if (!content.empty())
            command.push_back(content);
        fs::path dump = dir / "items.txt";
        fs::remove(dump);
        env.push_back({"ZOV_SCRIPT", script});
        env.push_back({"VENDREL_TEST_ITEM_RECTS", dump.string()});
        run_result out;
        out.r = launch(dir, command, env);
        out.items = slurp(dump);
        return out;
    }
};

using test_pictures::solid_pixels;

// An image of one colour as TGA (run-length coded, so large ones stay small)
// or as PNG.
inline void solid_tga(const fs::path &path, int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    ASSERT_NE(stbi_write_tga(path.string().c_str(), w, h, 3, solid_pixels(w, h, r, g, b).data()), 0) << path;
}

inline void solid_png(const fs::path &path, int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    ASSERT_NE(stbi_write_png(path.string().c_str(), w, h, 3, solid_pixels(w, h, r, g, b).data(), w * 3), 0) << path;
}

} // namespace sibling
