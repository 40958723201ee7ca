// backend_run: the launcher's frame loop, with the Dear ImGui context, its
// SDL3 and OpenGL3 backends, the images and fonts around it.
#include "base/os/stop_signal.h"
#include "base/text/text.h"
#include "codegen/codegen.h"
#include "launcher/window/window.h"
#include "launcher/window/window_internal.h"

#include "launcher/cards/card_drafts.h"
#include "launcher/emoji/emoji.h"
#include "launcher/jobs/jobs.h"
#include "launcher/pages/cover_gallery.h"
#include "launcher/pages/pages.h"

// Draws launcher frames until an action or a close ends the loop, then returns the model's action.
// backend_run sets up ImGui, textures and fonts, calls frame_loop::frame repeatedly and takes
// everything down again. A frame handles events, refreshes fonts and pads, polls jobs, draws and
// swaps. Decisions travel through the model's action, the platform's quit_requested and the flags
// of the preparation job; while that job runs, a close is parked in its closing flag. This macro
// has to precede the GL header to expose the extension prototypes.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

launcher_textures g_launcher_textures;
gamepad_info g_launcher_pads[LAUNCHER_MAX_GAMEPADS];

// Returns the SDL id of the pad a player uses, or 0 for none. An instance already assigned wins;
// otherwise a player whose source is 2 is matched by GUID against the last poll. Two pads with the
// same GUID both resolve to the first one in the list.
uint32_t launcher_player_pad(const launcher_model *m, int player)
{
    if (!m || player < 0 || player > 7)
        return 0;
    if (m->pad_instance[player] > 0)
        return (uint32_t)m->pad_instance[player];
    const launcher_settings &s = m->working_settings;
    if (s.SourceP[player] == 2 && s.Guid[player][0])
        for (int i = 0; i < g_launcher_pad_count && i < LAUNCHER_MAX_GAMEPADS; ++i)
            if (std::strcmp(g_launcher_pads[i].guid, s.Guid[player]) == 0)
                return g_launcher_pads[i].id;
    return 0;
}
int g_launcher_pad_count;
// Set by the first pad button press and reset by backend_run. Until then frame keeps gamepad
// navigation off, so stick movement alone does not start it.
int gamepad_nav_seen;

void launcher_publish_theme(const launcher_theme *theme);

namespace {

std::string asset(const char *relative) { return launcher_asset_path(relative); }

std::string image_path(const char *name) { return asset((std::string("assets/img/") + name).c_str()); }

// Without its assets folder the launcher still runs, on Dear ImGui's own
// font and without pictures: said once, since what it then draws ("?" for
// the characters that font lacks, lines cut short) points nowhere else.
void note_missing_assets()
{
    static bool noted;
    if (noted)
        return;
    noted = true;
    const std::string folder = asset("assets");
    std::error_code ignored;
    if (!std::filesystem::is_directory(folder, ignored))
        std::fprintf(stderr,
                     "[lumo] no assets folder at %s: the launcher draws with Dear ImGui's built-in font (\"?\" "
                     "for the characters it lacks) and without its pictures\n",
                     folder.c_str());
}

launcher_texture load_image(const char *name) { return platform_texture_load(image_path(name).c_str()); }

// A 32-bit TGA carries its own alpha; anything else gets the colour key.
launcher_texture load_pad_image(const char *name)
{
    std::string path = image_path(name);
    unsigned char header[18];
    bool with_alpha = false;
    if (FILE *f = file_open_read(path.c_str(), nullptr)) {
        // Byte 16 of the 18-byte TGA header is the number of bits per pixel. A missing or shorter
        // file leaves with_alpha false and goes to the keyed loader.
        with_alpha = std::fread(header, 1, sizeof header, f) == sizeof header && header[16] == 32;
        std::fclose(f);
    }
    return with_alpha ? platform_texture_load(path.c_str()) : platform_texture_load_keyed(path.c_str(), 24);
}

} // namespace

void launcher_textures_load(const launcher_model *m)
{
    launcher_textures &t = g_launcher_textures;
    // Clears the handles without releasing the textures, so a second load has to follow
    // launcher_textures_free.
    t = launcher_textures{};
    const console_descriptor *console = m ? m->console : nullptr;
    if (m && m->cover_image_path[0])
        t.cover = platform_texture_load(m->cover_image_path);
    // An id of 0 means nothing was loaded, so a missing or unreadable cover falls back to the
    // stock picture.
    if (!t.cover.id)
        t.cover = load_image("boxart.tga");
    const char *pad = console && console->controller_images[0] ? console->controller_images[0] : "pad.tga";
    t.pad = load_pad_image(pad);
    if (console && console->controller_images[1])
        t.pad_analog = load_pad_image(console->controller_images[1]);
    if (console && console->controller_images[2])
        t.pad_digital = load_pad_image(console->controller_images[2]);
    t.brand = load_image("brand_game.tga");
    if (!t.brand.id)
        t.brand = load_image(console && console->brand_image ? console->brand_image : "brand_mark.tga");
    if (console && console->wordmark_image)
        t.wordmark = load_image(console->wordmark_image);
    // The cartridge pictures are loaded only for a model with pak slots; otherwise their handles
    // stay zero.
    if (model_pak_slot_count(m) > 0) {
        static const char *const kCarts[] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                             "cart_green.tga"};
        for (int i = 0; i < 5; ++i)
            t.carts[i] = load_image(kCarts[i]);
        t.tpak_empty = load_image("tpak_empty.tga");
    }
    static const char *const kVerdicts[] = {"verdict_ok.tga", "verdict_warn.tga", "verdict_bad.tga",
                                            "verdict_none.tga"};
    for (int i = 0; i < 4; ++i)
        t.verdicts[i] = load_image(kVerdicts[i]);
    t.memcard = load_image("memcard.tga");
}

void launcher_textures_free(void)
{
    launcher_textures &t = g_launcher_textures;
    // Must list every texture that launcher_textures_load can fill; a field added there and not
    // here would never be released. Entries that were not loaded are passed on with their zero
    // handle.
    launcher_texture *all[] = {&t.cover, &t.pad, &t.pad_analog, &t.pad_digital, &t.brand, &t.wordmark,
                               &t.carts[0], &t.carts[1], &t.carts[2], &t.carts[3], &t.carts[4], &t.tpak_empty,
                               &t.verdicts[0], &t.verdicts[1], &t.verdicts[2], &t.verdicts[3], &t.memcard};
    for (launcher_texture *x : all)
        platform_texture_free(x);
}

namespace {

// State of the loop for one backend_run call. The pointers are borrowed, and the object is
// initialised by position, so a field added or moved here must be matched in that initialiser.
struct frame_loop {
    launcher_platform *p;
    launcher_model *m;
    const launcher_theme *theme;
    launch_preparation_job *prep;
    std::string fonts[4];
    // Starts at 0, which differs from any positive UI scale, so the first frame builds the fonts.
    float font_scale = 0.0f;
    bool first_swap = false;
    long frames = 0;
    long frame_limit = 0;

    bool job_running() const { return m && m->job_running; }
    bool preparing() const { return prep->running; }

    void handle_event(SDL_Event &e)
    {
        // Converted first, so that the capture code and ImGui both see logical coordinates.
        launcher_event_to_logical(&e, p->window_units_per_logical);
        if (e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) {
            // A close during the preparation waits for the worker.
            if (preparing())
                prep->closing = true;
            else
                p->quit_requested = 1;
        }
        // During a preparation, events reach ImGui only; binding capture, which would write to the
        // model, is bypassed.
        if (preparing()) {
            ImGui_ImplSDL3_ProcessEvent(&e);
            return;
        }
        // Capture comes before ImGui: a key or button consumed as a new binding must not also
        // operate the interface.
        if (binding_capture_event(m, &e) || binding_capture_key_hook(m, &e))
            return;
        if (e.type == SDL_EVENT_JOYSTICK_BUTTON_DOWN || e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN)
            gamepad_nav_seen = 1;
        ImGui_ImplSDL3_ProcessEvent(&e);
    }

    void events()
    {
        SDL_Event e;
        // A stop signal closes the launcher as its window's close does, and
        // ends a running job instead of waiting for it: the pipeline ends the
        // generator or download it runs, with everything that started, and
        // the job's end starts no build and no restart.
        if (stop_signal_take()) {
            if (job_running()) {
                codegen_cancel_request();
                model_stop_job(m);
            }
            SDL_Event quit = {};
            quit.type = SDL_EVENT_QUIT;
            handle_event(quit);
        }
        // Waits at most 16 ms for the first event, then drains the queue. An idle launcher
        // therefore does not spin, yet still draws, polls its jobs and notices a stop signal about
        // 60 times a second.
        if (!SDL_WaitEventTimeout(&e, 16))
            return;
        handle_event(e);
        while (SDL_PollEvent(&e))
            handle_event(e);
    }

    void fonts_if_needed()
    {
        if (p->ui_scale == font_scale && !fonts_rebuild_requested)
            return;
        launcher_fonts_build(theme, p->ui_scale, fonts[0].c_str(), fonts[1].c_str(), fonts[2].c_str(),
                             fonts[3].c_str());
        font_scale = p->ui_scale;
        if (!first_swap)
            boot_timing_mark("lumo:fonts_built");
    }

    bool capture_active() const
    {
        return m && (m->capturing || m->pad_button_capturing || m->hotkey_capturing || m->map_all_active);
    }

    // One frame; false when the loop is to end.
    bool frame()
    {
        // A pending action or close does not end the loop while a worker or a job is running; the
        // frames go on until it has finished.
        if ((m->action != 0 || p->quit_requested) && !preparing() && !job_running())
            return false;
        bool quit = false;
        // A true result means the preparation has settled the run. The close it may report is
        // copied to the platform, because backend_run picks the final action from that flag.
        if (prep_job_collect(prep, m, p->quit_requested != 0, &quit)) {
            if (quit)
                p->quit_requested = 1;
            return false;
        }
        // With a limit of 3, three frames are drawn and the fourth call gets here with frames at
        // 4. The calls may continue while a job or a preparation winds down, so the message is
        // tied to the first call past the limit.
        if (frame_limit > 0 && ++frames > frame_limit) {
            const char *held = zov_script_waiting_on();
            if (frames == frame_limit + 1 && held)
                std::fprintf(stderr, "[dbg] wait cut by the frame limit: %s\n", held);
            if (preparing()) {
                prep->closing = true;
            } else {
                p->quit_requested = 1;
                if (!job_running())
                    return false;
            }
        }
        events();
        // A close with an unsaved card draft asks in the card manager first.
        if (!preparing() && p->quit_requested && memcard_withhold_quit())
            p->quit_requested = 0;
        // Comes before the font check, which compares the ui_scale found in the platform at that
        // moment, and before ImGui::NewFrame, so a rebuild does not happen in the middle of a
        // frame.
        platform_refresh_metrics(p);
        fonts_if_needed();
        if (!preparing()) {
            // Pads are left alone during a preparation. Both binding stores then assign from the
            // same fresh list, which launcher_player_pad also searches.
            g_launcher_pad_count = platform_gamepads_poll(g_launcher_pads, LAUNCHER_MAX_GAMEPADS,
                                                           model_uses_motion_sensors(m));
            binds_psx_assign_pads(m, g_launcher_pads, g_launcher_pad_count);
            binds_snes_assign_pads(m, g_launcher_pads, g_launcher_pad_count);
        }
        model_poll_job(m);

        ImGuiIO &io = ImGui::GetIO();
        ImGui_ImplOpenGL3_NewFrame();
        // Decided anew in each frame and before NewFrame reads the flags. It is off during a
        // capture, so the button being bound does not also move the focus.
        if (!preparing() && !capture_active() && gamepad_nav_seen)
            io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else
            io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        ImGui_ImplSDL3_NewFrame();
        // Has to sit between the two NewFrame calls: a mouse position fed in by the SDL backend
        // itself bypasses handle_event, and ImGui has not consumed it yet.
        launcher_mouse_scale_fixup(p);
        ImGui::NewFrame();

        if (preparing()) {
            // Only a job that reports progress can be asked to stop.
            if ((prep->closing || p->quit_requested) && prep->progress_operation)
                prep->cancel_requested.store(true);
            preparing_modal_draw(theme);
        } else {
            if (m->job_running)
                setup_wizard_draw(m, theme, p->logical_width, p->logical_height);
            else
                launcher_window_draw(m, theme, p->logical_width, p->logical_height);
            memcard_manager_draw(m, theme);
        }
        binding_capture_end_frame(ImGui::GetFrameCount());
        ImGui::Render();
        item_dump_end_frame();

        if (!preparing()) {
            // An active widget or an open popup at any level counts as busy, and
            // prep_job_background is told so.
            bool busy = ImGui::IsAnyItemActive() ||
                        ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
            prep_job_background(prep, m, p->quit_requested != 0, busy);
        }
        // The worker is spawned after ImGui::Render, when this frame's interface code is done with
        // the model. If a close arrived in the same frame, closing is set before the worker
        // starts.
        if (prep->start_requested) {
            if (p->quit_requested)
                prep->closing = true;
            prep_job_spawn_worker(prep);
        }

        glViewport(0, 0, p->pixel_width, p->pixel_height);
        glClearColor(theme->background.r, theme->background.g, theme->background.b, theme->background.a);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

        // A close asked for by a script step takes the same route as one from the window: to
        // closing during a preparation, to quit_requested during a job.
        if (preparing()) {
            if (zov_script_step_bare(p))
                prep->closing = true;
        } else if (m->job_running) {
            if (zov_script_step_bare(p))
                p->quit_requested = 1;
        } else {
            zov_script_step_model(p, m);
        }
        // A job deferred by the interface starts here, after the drawing calls, so the page that
        // asked for it is complete before the model changes to its running state.
        launcher_job_start_deferred(m);
        platform_swap(p);
        // Dialog results are delivered outside the ImGui frame. During a preparation they are held
        // back until a later frame.
        if (!preparing())
            file_dialog_deliver();
        // Lets the card manager request the close. The next frame tests quit_requested before it
        // asks memcard_withhold_quit again, so without a job or preparation the loop ends there.
        if (memcard_take_quit_request())
            p->quit_requested = 1;
        if (!first_swap) {
            first_swap = true;
            boot_timing_mark("lumo:first_swap");
        }
        return true;
    }
};

} // namespace

// Pointer coordinates in window units become logical units.
extern "C" void launcher_event_to_logical(SDL_Event *event, float ratio)
{
    // Written as a negated comparison so that a NaN ratio is refused along with zero and negative
    // ones. With a ratio of 1.5, a pointer at x = 300 becomes 200.
    if (!event || !(ratio > 0.0f) || ratio == 1.0f)
        return;
    SDL_Event &e = *event;
    switch (e.type) {
    case SDL_EVENT_MOUSE_MOTION:
        e.motion.x /= ratio;
        e.motion.y /= ratio;
        e.motion.xrel /= ratio;
        e.motion.yrel /= ratio;
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        e.button.x /= ratio;
        e.button.y /= ratio;
        break;
    case SDL_EVENT_MOUSE_WHEEL:
        // Only the pointer position is scaled; the scroll amounts are not coordinates and stay as
        // they are.
        e.wheel.mouse_x /= ratio;
        e.wheel.mouse_y /= ratio;
        break;
    default:
        break;
    }
}

extern "C" int backend_run(launcher_platform *platform, launcher_model *model, const launcher_theme *theme)
{
    static const launcher_theme fallback = launcher_theme_for_family(nullptr);
    if (!theme)
        theme = &fallback;
    if (!platform || !model)
        return 0;
    launch_preparation_job prep;
    // Publishes the address of a local object, so it must be withdrawn before this function
    // returns.
    prep_job_publish(&prep);
    boot_timing_mark("lumo:backend_run:begin");

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    binding_capture_reset_text();
    gamepad_nav_seen = 0;

    ImGuiIO &io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // A null name stops ImGui from reading or writing its own layout file.
    io.IniFilename = nullptr;
    const char *nav_always = std::getenv("ZOV_NAV_ALWAYS");
    if (nav_always && nav_always[0] == '1')
        io.ConfigNavCursorVisibleAlways = true;

    launcher_publish_theme(theme);
    ImGui_ImplSDL3_InitForOpenGL(platform->window, platform->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    boot_timing_mark("lumo:imgui_gl_ready");

    note_missing_assets();
    launcher_textures_load(model);
    if (!flag_sheet_load(asset("assets/img/flags.png").c_str()))
        std::fprintf(stderr, "[lumo] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
    boot_timing_mark("lumo:textures_loaded");

    frame_loop loop{platform, model, theme, &prep, {}, 0.0f, false, 0, 0};
    // The order has to match the font parameters of launcher_fonts_build: main, Japanese, symbols,
    // emoji.
    static const char *const kFonts[] = {"assets/fonts/LatoLatin-Regular.ttf", "assets/fonts/NotoSansJP-Subset.ttf",
                                         "assets/fonts/NotoSansSymbols2-Regular.ttf",
                                         "assets/fonts/OpenMoji-black-glyf.ttf"};
    for (int i = 0; i < 4; ++i)
        loop.fonts[i] = asset(kFonts[i]);
    zov_script_load();
    moderation_load(SDL_GetBasePath());
    const char *smoke = SDL_getenv("ZOV_SMOKE_FRAMES");
    // Text that is not a number gives 0, and 0 or less means no limit.
    loop.frame_limit = smoke ? SDL_atoi(smoke) : 0;
    item_dump_begin(platform);

    while (loop.frame()) {
    }

    boot_timing_mark("lumo:action_requested");
    memcard_reset_slots();
    platform_gamepads_close_all();
    boot_timing_mark("lumo:input_closed");
    cover_gallery_reset();
    launcher_textures_free();
    flag_sheet_free();
    item_dump_end();
    // The backends keep their state in the ImGui context, so they are shut down before it is
    // destroyed; the launcher's own textures have been released by then.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    launcher_publish_theme(nullptr);
    boot_timing_mark("lumo:backend_closed");

    if (platform->quit_requested && model->action == 0 && model->host.in_game) {
        // Closing the in-game launcher resumes the game with the current mod
        // choice, whatever the commit said.
        launch_gate_commit(model);
        model->action = MODEL_ACTION_PLAY;
    }
    // The in-game case above has already set an action, so it is not overwritten here. An action
    // left at 0 still ends as a quit in run_window.
    if (platform->quit_requested && !model->job_running && model->action == 0)
        model->action = MODEL_ACTION_QUIT;
    // Bindings are saved only when a game is to start or restart. The pads have been closed by
    // now, but the list from the last poll is still filled in.
    if (model->action == MODEL_ACTION_PLAY || model->action == MODEL_ACTION_RESTART)
        binds_save(model, g_launcher_pads, g_launcher_pad_count);
    // Withdrawn before the shutdown, so nobody can look up the job while it is being taken down.
    prep_job_publish(nullptr);
    prep_job_shutdown(&prep);
    return model->action;
}
