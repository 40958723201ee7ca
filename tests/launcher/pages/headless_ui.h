// A Dear ImGui context without a window for the settings pages' tests: each
// frame runs a body inside one full-size window, the item dump records what
// was drawn (the same format the launcher's page-test harness reads), and
// clicks go in as mouse events over the frames that follow.
#pragma once

#include "launcher/model/model.h"
#include "launcher/pages/pages.h"
#include "launcher/settings/settings.h"
#include "launcher/window/window.h"
#include "tests/launcher/window/launcher_harness.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace headless {

namespace fs = std::filesystem;

class ui {
public:
    explicit ui(const std::string &name, float width = 1100.0f, float height = 880.0f)
        : dump_(launcher_harness::fresh_dir("pages-" + test_name() + "-" + name) / "items.txt"), width_(width),
          height_(height)
    {
        ctx_ = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60.0f;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.Fonts->AddFontDefault();
        ImGui::GetPlatformIO().Platform_OpenInShellFn = [](ImGuiContext *, const char *url) {
            opened().push_back(url);
            return true;
        };
        theme_ = launcher_theme_for_family("snes");
        setenv("VENDREL_TEST_ITEM_RECTS", dump_.string().c_str(), 1);
        item_dump_begin(nullptr);
    }
    ~ui()
    {
        item_dump_end();
        unsetenv("VENDREL_TEST_ITEM_RECTS");
        ImGui::DestroyContext(ctx_);
    }
    ui(const ui &) = delete;
    ui &operator=(const ui &) = delete;

    const launcher_theme *theme() const { return &theme_; }

    // Tests run in parallel processes: each gets folders of its own.
    static std::string test_name()
    {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        return info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
    }

    // One frame with body drawn in the page window; returns the item dump.
    const std::string &frame(const std::function<void()> &body)
    {
        ImGui::GetIO().DisplaySize = ImVec2(width_, height_);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width_, height_));
        ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        body();
        ImGui::End();
        ImGui::Render();
        item_dump_end_frame();
        last_ = launcher_harness::slurp(dump_);
        return last_;
    }

    // Runs a few frames (layouts settle in the second).
    const std::string &frames(int n, const std::function<void()> &body)
    {
        for (int i = 0; i < n; ++i)
            frame(body);
        return last_;
    }

    // Moves the mouse there, presses and releases over the next frames.
    const std::string &click(float x, float y, const std::function<void()> &body)
    {
        ImGuiIO &io = ImGui::GetIO();
        io.AddMousePosEvent(x, y);
        frame(body);
        io.AddMouseButtonEvent(0, true);
        frame(body);
        io.AddMouseButtonEvent(0, false);
        frame(body);
        return frame(body);
    }

    // Clicks the first item with that label; false when there is none.
    bool click_item(const std::string &label, const std::function<void()> &body)
    {
        auto r = launcher_harness::find_in_dump(last_, "item", label);
        if (!r)
            return false;
        click(r->cx(), r->cy(), body);
        return true;
    }

    void hover(float x, float y, const std::function<void()> &body, int frames_to_run = 3)
    {
        ImGui::GetIO().AddMousePosEvent(x, y);
        for (int i = 0; i < frames_to_run; ++i)
            frame(body);
    }

    void type(const std::string &text, const std::function<void()> &body)
    {
        ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
        frame(body);
        frame(body);
    }

    void key(ImGuiKey k, const std::function<void()> &body)
    {
        ImGuiIO &io = ImGui::GetIO();
        io.AddKeyEvent(k, true);
        frame(body);
        io.AddKeyEvent(k, false);
        frame(body);
        frame(body);
    }

    const std::string &dump() const { return last_; }

    static std::vector<std::string> &opened()
    {
        static std::vector<std::string> urls;
        return urls;
    }

private:
    fs::path dump_;
    float width_, height_;
    ImGuiContext *ctx_ = nullptr;
    launcher_theme theme_{};
    std::string last_;
};

// The labels of the dump's lines of a kind, in order.
inline std::vector<std::string> labels(const std::string &dump, const std::string &kind)
{
    std::vector<std::string> out;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(kind + "\t", 0) != 0)
            continue;
        size_t a = kind.size() + 1, b = line.find('\t', a);
        std::string label = line.substr(a, b - a);
        // Windows report themselves too; the tests look at what is in them.
        if (label == "Debug##Default" || label == "##page" || label.rfind("##page/", 0) == 0)
            continue;
        out.push_back(label);
    }
    return out;
}

// A window of the current frame whose name contains part (child windows
// are named "parent/child_id").
inline const ImGuiWindow *child_window(const char *part)
{
    ImGuiContext &g = *ImGui::GetCurrentContext();
    for (ImGuiWindow *w : g.Windows)
        if (w->WasActive && std::strstr(w->Name, part))
            return w;
    return nullptr;
}

// Every rectangle of the dump's lines of that kind and label, in order.
inline std::vector<launcher_harness::dump_rect> rects(const std::string &dump, const std::string &kind,
                                                      const std::string &label)
{
    std::vector<launcher_harness::dump_rect> out;
    std::istringstream in(dump);
    const std::string head = kind + "\t" + label + "\t";
    for (std::string line; std::getline(in, line);) {
        launcher_harness::dump_rect r;
        if (line.rfind(head, 0) == 0 &&
            std::sscanf(line.c_str() + head.size(), "%f\t%f\t%f\t%f", &r.x0, &r.y0, &r.x1, &r.y1) == 4)
            out.push_back(r);
    }
    return out;
}

inline bool has(const std::string &dump, const std::string &kind, const std::string &label)
{
    return launcher_harness::find_in_dump(dump, kind, label).has_value();
}

// Glyphs drawn in the text colour inside the rect (one quad, four vertices,
// each): how much of a row's text a person sees.
inline int glyphs_drawn(const launcher_harness::dump_rect &r)
{
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    int vertices = 0;
    for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows) {
        if (!w->WasActive || !w->DrawList)
            continue;
        for (const ImDrawVert &v : w->DrawList->VtxBuffer)
            vertices += v.col == text && v.pos.x >= r.x0 - 1 && v.pos.x <= r.x1 + 1 && v.pos.y >= r.y0 - 1 &&
                        v.pos.y <= r.y1 + 1;
    }
    return vertices / 4;
}

inline int visible_characters(const std::string &text)
{
    return (int)std::count_if(text.begin(), text.end(), [](char c) { return c != ' ' && c != '\n'; });
}

// A model on a host record the test fills; the host's lists must outlive it.
inline std::unique_ptr<launcher_model> model_for(const launcher_host_config &host,
                                                 const launcher_settings *settings = nullptr)
{
    auto m = std::make_unique<launcher_model>();
    static launcher_settings blank;
    launcher_model_init(m.get(), settings ? settings : &blank, &host, nullptr);
    m->host_is_snes = (uint8_t)launcher_host_is_snes(&host); // as the launcher run sets it
    return m;
}

} // namespace headless
