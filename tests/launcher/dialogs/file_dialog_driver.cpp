// One file request in a launcher window, for the dialog tests:
//   file_dialog_driver [--no-desktop] [--run-window] [--builtin] [--in-wizard] [--open-content] [--content PATH]
//                      [--kind open|save|folder] [--title T] [--filter P]... [--description D]
//                      [--default P]
// The request goes to the file-dialog service (the desktop dialog through the
// desktop layer, unless --no-desktop), straight to the built-in browser with
// --builtin, or as the content request with --open-content; --run-window
// runs one plain launcher run instead. --in-wizard marks the request for the
// setup wizard, whose modal (a stand-in here) then hosts the browser. While the browser
// is open it is drawn in its own modal; ZOV_SCRIPT drives the window and the
// run ends when the script does, or without a script when the browser closes.
// Each frame's item dump holds the text "driver completions N", so that a
// script can wait for a desktop dialog's answer.
#include "host/desktop/desktop.h"
#include "launcher/dialogs/dialogs.h"
#include "launcher/window/window.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

void launcher_publish_theme(const launcher_theme *theme);

namespace {

struct options {
    bool desktop = true, builtin = false, open_content = false, run_window = false, in_wizard = false;
    std::string content, title, description, default_path;
    int kind = FILE_REQUEST_OPEN;
    std::vector<std::string> filters;
};

int completions;

void completed(const char *path)
{
    ++completions;
    if (path)
        std::printf("[driver] completion path=[%s]\n", path);
    else
        std::printf("[driver] completion null\n");
    std::fflush(stdout);
}

void draw_browser(launcher_model *model, const launcher_theme *theme)
{
    if (!g_file_browser.open || g_file_browser.in_setup_wizard)
        return;
    if (!ImGui::IsPopupOpen("##builtin_picker_modal"))
        ImGui::OpenPopup("##builtin_picker_modal");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(720, 0));
    if (ImGui::BeginPopupModal("##builtin_picker_modal", nullptr,
                               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
        file_browser_draw(model, theme, true);
        ImGui::EndPopup();
    }
}

// A stand-in for the setup wizard's modal, which hosts the browser in place
// of its own content and stays open when the browser closes.
void draw_wizard(launcher_model *model, const launcher_theme *theme)
{
    if (!ImGui::IsPopupOpen("First-run setup"))
        ImGui::OpenPopup("First-run setup");
    bool browsing = g_file_browser.open && g_file_browser.in_setup_wizard;
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(browsing ? 720.0f : 640.0f, 0));
    if (ImGui::BeginPopupModal("First-run setup", nullptr,
                               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
        if (browsing)
            file_browser_draw(model, theme, false);
        else
            launcher_text("Wizard content");
        ImGui::EndPopup();
    }
}

} // namespace

int main(int argc, char **argv)
{
    options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char *next = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--no-desktop") {
            o.desktop = false;
        } else if (a == "--run-window") {
            o.run_window = true;
        } else if (a == "--in-wizard") {
            o.in_wizard = true;
        } else if (a == "--builtin") {
            o.builtin = true;
        } else if (a == "--open-content") {
            o.open_content = true;
        } else if (a == "--content") {
            o.content = next, ++i;
        } else if (a == "--kind") {
            o.kind = !std::strcmp(next, "save") ? FILE_REQUEST_SAVE
                     : !std::strcmp(next, "folder") ? FILE_REQUEST_FOLDER
                                                    : FILE_REQUEST_OPEN;
            ++i;
        } else if (a == "--title") {
            o.title = next, ++i;
        } else if (a == "--filter") {
            o.filters.push_back(next), ++i;
        } else if (a == "--description") {
            o.description = next, ++i;
        } else if (a == "--default") {
            o.default_path = next, ++i;
        } else {
            std::fprintf(stderr, "file_dialog_driver: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (o.desktop)
        desktop_install_sdl_ui();
    if (o.run_window) {
        static launcher_host_config host;
        host.display_name = "Driver Game";
        host.console_family = "snes";
        static launcher_settings settings;
        char rom[1024] = "";
        int action = run_window(nullptr, &settings, &host, nullptr, rom, sizeof rom);
        std::printf("[driver] action=%d\n", action);
        return 0;
    }

    launcher_platform p{};
    if (!platform_open(&p, "Dialogs", 900, 700))
        return 1;
    static launcher_host_config host;
    host.display_name = "Driver Game";
    host.console_family = "snes";
    static launcher_settings settings;
    static launcher_model model;
    launcher_model_init(&model, &settings, &host, o.content.empty() ? nullptr : o.content.c_str());
    if (o.content.empty()) {
        // Not the selection another run remembered beside the program.
        model.content_selected = 0;
        model.content_path[0] = '\0';
    }
    launcher_theme theme = launcher_theme_for_family("snes");

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    launcher_publish_theme(&theme);
    ImGui_ImplSDL3_InitForOpenGL(p.window, p.gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    std::string fonts[4];
    const char *const names[] = {"assets/fonts/LatoLatin-Regular.ttf", "assets/fonts/NotoSansJP-Subset.ttf",
                                 "assets/fonts/NotoSansSymbols2-Regular.ttf", "assets/fonts/OpenMoji-black-glyf.ttf"};
    for (int i = 0; i < 4; ++i)
        fonts[i] = launcher_asset_path(names[i]);
    launcher_fonts_build(&theme, p.ui_scale, fonts[0].c_str(), fonts[1].c_str(), fonts[2].c_str(), fonts[3].c_str());
    zov_script_load();
    bool scripted = zov_script_command_count() > 0;
    item_dump_begin(&p);

    std::vector<const char *> patterns;
    for (const std::string &f : o.filters)
        patterns.push_back(f.c_str());
    if (o.open_content) {
        file_dialog_open_content(&model, o.title.c_str(), patterns.data(), (int)patterns.size(),
                                 o.description.c_str(), false);
    } else {
        file_request r;
        r.kind = o.kind;
        r.title = o.title;
        r.filters = o.filters;
        r.description = o.description;
        r.default_path = o.default_path;
        r.in_setup_wizard = o.in_wizard;
        r.completion = completed;
        if (o.builtin)
            file_browser_open(&model, std::move(r));
        else
            file_dialog_dispatch(&model, std::move(r));
    }
    std::printf("[driver] native_picker_failed=%d browser_open=%d\n", native_picker_failed ? 1 : 0,
                g_file_browser.open ? 1 : 0);
    std::fflush(stdout);

    const char *smoke = SDL_getenv("ZOV_SMOKE_FRAMES");
    long limit = smoke ? SDL_atoi(smoke) : 600;
    for (long frame = 0; frame < limit; ++frame) {
        if (!scripted && !g_file_browser.open)
            break;
        SDL_Event e;
        bool quit = false;
        while (SDL_PollEvent(&e)) {
            launcher_event_to_logical(&e, p.window_units_per_logical);
            quit = quit || e.type == SDL_EVENT_QUIT;
            ImGui_ImplSDL3_ProcessEvent(&e);
        }
        if (quit)
            break;
        SDL_Delay(5);
        platform_refresh_metrics(&p);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        launcher_mouse_scale_fixup(&p);
        ImGui::NewFrame();
        if (o.in_wizard)
            draw_wizard(&model, &theme);
        else
            draw_browser(&model, &theme);
        ImGui::Render();
        std::string answered = "driver completions " + std::to_string(completions);
        item_dump_text(answered.c_str(), 0, 0, 0, 0);
        item_dump_end_frame();
        glViewport(0, 0, p.pixel_width, p.pixel_height);
        glClearColor(theme.background.r, theme.background.g, theme.background.b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        bool done = scripted && zov_script_step_bare(&p);
        platform_swap(&p);
        file_dialog_deliver();
        if (done)
            break;
    }

    std::printf("[driver] completions=%d browser_open=%d content=[%s] job_message=[%s]\n", completions,
                g_file_browser.open ? 1 : 0, model_content_path(&model), model.job_message);
    item_dump_end();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    launcher_publish_theme(nullptr);
    platform_close(&p);
    return 0;
}
