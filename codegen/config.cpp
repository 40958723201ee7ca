// Configuration: the process-wide state, the descriptor defaults, the hooks
// handed to the launcher, the project-root search and the two path helpers
// every other file here uses.
#include "codegen/codegen.h"
#include "codegen/codegen_util.h"

#include "base/os/os.h"
#include "base/services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace codegen_util;

codegen_state g_state;
codegen_descriptor g_attach_descriptor;
char g_attach_name[128];
char g_attach_exe[256];

const char *const kRebuildHint =
    "Regenerates sources with the local vendrel SDK, then quits and rebuilds via a helper so the running .exe is "
    "not locked. You must legally own this ROM.";
const char *const kGenerateOnlyHint = "Regenerates sources with the local vendrel SDK. CMake/build dir not found — "
                                      "rebuild manually with cmake --build, then relaunch.";

const char *or_default(const char *text, const char *fallback) { return (text && *text) ? text : fallback; }

// The one guard against a generator planted by someone else: the root, the
// generator script, the marker and the folders between them belong to this
// user or to root. Group or world write bits are no reason to refuse, since
// an unpacked zip or a umask of 002 gives them to a player's own files. Empty
// when the folder may serve, else why not.
std::string refusal(const char *folder)
{
    const codegen_descriptor *d = g_state.descriptor;
    std::vector<std::string> paths = {folder};
    for (const char *name : {or_default(d ? d->cli_script : nullptr, "vendrel/vendrel_cli.py"),
                             or_default(d ? d->root_marker : nullptr, "dravik/bank00.cfg")}) {
        std::string rel = name;
        for (size_t at = rel.find('/'); at != std::string::npos; at = rel.find('/', at + 1)) {
            if (at > 0)
                paths.push_back(std::string(folder) + "/" + rel.substr(0, at));
        }
        paths.push_back(std::string(folder) + "/" + rel);
    }
    for (const std::string &p : paths) {
        struct stat st;
        if (stat(p.c_str(), &st) != 0)
            continue; // what is missing is no project root anyway
        if (st.st_uid != geteuid() && st.st_uid != 0)
            return p + " belongs to another user (uid " + std::to_string((unsigned long)st.st_uid) + ")";
    }
    return "";
}

// Each refused folder is named once per process, on standard error (the
// log, and the prepare's error output).
void report_refusal(const char *folder, const std::string &why)
{
    struct stat st;
    if (stat(folder, &st) != 0)
        return;
    static std::vector<std::pair<dev_t, ino_t>> reported; // however the folder is spelt
    for (const auto &r : reported)
        if (r.first == st.st_dev && r.second == st.st_ino)
            return;
    reported.emplace_back(st.st_dev, st.st_ino);
    std::fprintf(stderr, "vendrel-codegen: %s is not used as the setup pack: %s\n", folder, why.c_str());
}

bool usable_root(const char *folder)
{
    if (!codegen_is_project_root(folder))
        return false;
    std::string why = refusal(folder);
    if (why.empty())
        return true;
    report_refusal(folder, why);
    return false;
}

bool is_sep(char c) { return c == '/' || c == '\\'; }

std::string parent_of(const std::string &path)
{
    size_t end = path.size();
    while (end > 0 && is_sep(path[end - 1]))
        --end;
    while (end > 0 && !is_sep(path[end - 1]))
        --end;
    while (end > 0 && is_sep(path[end - 1]))
        --end;
    if (end == 0)
        return (!path.empty() && is_sep(path[0])) ? "/" : ".";
    return path.substr(0, end);
}

// Tests the start and up to seven ancestors.
bool walk_from(const char *start, char *out, size_t size)
{
    std::string current = start;
    for (int i = 0; i < 8; ++i) {
        if (usable_root(current.c_str()))
            return copy_fit(out, size, current.c_str());
        std::string parent = parent_of(current);
        if (parent == current || parent.size() >= 1024)
            return false;
        current = parent;
    }
    return false;
}

bool exe_base_name(char *out, size_t size)
{
    char path[4096];
    if (!os_exe_path(path, sizeof path))
        return false;
    const char *name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    return *name && copy_fit(out, size, name);
}

// The executable's folder followed by ".", or empty.
void fill_exe_folder()
{
    char exe[4096];
    g_state.exe_folder[0] = '\0';
    if (os_exe_path(exe, sizeof exe)) {
        char *slash = std::strrchr(exe, '/');
        if (slash) {
            slash[1] = '\0';
            std::string folder = exe;
            folder += '.';
            copy_fit(g_state.exe_folder, sizeof g_state.exe_folder, folder.c_str());
        }
    }
}

// A folder from a setting, made absolute against the working folder: the
// build scripts compare the build folder with the absolute one CMake keeps
// in its cache, and the children run in other folders.
std::string absolute_folder(const char *path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? std::string(path) : p.string();
}

} // namespace

extern "C" codegen_state *codegen_state_get(void) { return &g_state; }

extern "C" int codegen_setup_pack_found(void)
{
    if (g_state.configured)
        return 1;
    if (!g_state.exe_folder[0])
        fill_exe_folder();
    char root[1024];
    return codegen_find_project_root(root, sizeof root);
}

extern "C" int codegen_path_join(char *out, size_t size, const char *folder, const char *name)
{
    if (!out || !size)
        return 0;
    std::string joined = folder ? folder : "";
    if (!joined.empty() && !is_sep(joined.back()))
        joined += '/';
    joined += name ? name : "";
    if (joined.empty() || joined.size() >= size) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, joined.c_str(), joined.size() + 1);
    return 1;
}

extern "C" void codegen_mkdir_p(const char *path)
{
    if (!path)
        return;
    size_t n = std::strlen(path);
    if (n == 0 || n >= 1400)
        return;
    std::string copy = path;
    for (size_t i = 1; i < n; ++i) {
        if (is_sep(copy[i])) {
            std::string part = copy.substr(0, i);
            mkdir(part.c_str(), 0755);
        }
    }
    mkdir(copy.c_str(), 0755);
}

extern "C" int codegen_is_project_root(const char *folder)
{
    if (!folder || !*folder)
        return 0;
    const codegen_descriptor *d = g_state.descriptor;
    char script[1100], marker[1100];
    if (!codegen_path_join(script, sizeof script, folder,
                           or_default(d ? d->cli_script : nullptr, "vendrel/vendrel_cli.py")) ||
        !codegen_path_join(marker, sizeof marker, folder,
                           or_default(d ? d->root_marker : nullptr, "dravik/bank00.cfg")))
        return 0;
    return is_file(script) && is_file(marker);
}

extern "C" int codegen_find_project_root(char *out, size_t size)
{
    if (!out || !size)
        return 0;
    const codegen_descriptor *d = g_state.descriptor;
    const char *env = std::getenv(or_default(d ? d->project_root_env : nullptr, "VENDREL_PROJECT_ROOT"));
    if (env && *env && codegen_is_project_root(env) && copy_fit(out, size, absolute_folder(env).c_str()))
        return 1;
    char cwd[1024];
    if (getcwd(cwd, sizeof cwd) && cwd[0] && walk_from(cwd, out, size))
        return 1;
    if (g_state.exe_folder[0] && walk_from(g_state.exe_folder, out, size))
        return 1;
    return 0;
}

extern "C" void codegen_configure(codegen_hooks *hooks, const codegen_descriptor *d)
{
    if (!hooks || !d || !d->build_target || !*d->build_target || !d->exe_name || !*d->exe_name)
        return;
    codegen_state &s = g_state;
    s.root[0] = s.script_path[0] = s.interpreter_path[0] = s.cmake_path[0] = '\0';
    s.build_dir[0] = s.rebuilt_exe_path[0] = s.deferred_script_path[0] = '\0';
    s.descriptor = d;
    s.configured = 0;
    s.rebuild_scheduled = 0;

    // Texts that do not fit their field fall back to the default rather
    // than being cut into a different value.
    if (!copy_fit(s.display_name, sizeof s.display_name, or_default(d->display_name, "Game")))
        copy_fit(s.display_name, sizeof s.display_name, "Game");
    if (!copy_fit(s.cfg_dir, sizeof s.cfg_dir, or_default(d->cfg_dir, "dravik")))
        copy_fit(s.cfg_dir, sizeof s.cfg_dir, "dravik");
    if (!copy_fit(s.out_dir, sizeof s.out_dir, or_default(d->out_dir, "src/gen")))
        copy_fit(s.out_dir, sizeof s.out_dir, "src/gen");
    if (!d->funcs_h) {
        copy_fit(s.funcs_h, sizeof s.funcs_h, "dravik/funcs.h");
        s.funcs_h_wanted = 1;
    } else if (*d->funcs_h && copy_fit(s.funcs_h, sizeof s.funcs_h, d->funcs_h)) {
        s.funcs_h_wanted = 1;
    } else {
        s.funcs_h[0] = '\0';
        s.funcs_h_wanted = 0;
    }
    if (!copy_fit(s.build_target, sizeof s.build_target, d->build_target))
        return;
    s.cfg_roots = d->cfg_roots != 0;

    fill_exe_folder();
    if (!codegen_find_project_root(s.root, sizeof s.root))
        return;
    if (!codegen_path_join(s.script_path, sizeof s.script_path, s.root,
                           or_default(d->cli_script, "vendrel/vendrel_cli.py")) ||
        !is_file(s.script_path)) {
        s.script_path[0] = '\0';
        return;
    }

    char probe_message[256];
    codegen_probe_tools(probe_message, sizeof probe_message);

    hooks->codegen_available = 1;
    hooks->toolchain_usable = codegen_toolchain_usable;
    hooks->ensure_toolchain = codegen_ensure_toolchain;
    hooks->toolchain_update_check = codegen_toolchain_update_available;
    hooks->generate = codegen_generate;
    hooks->generate_title = "Generate C sources & rebuild";
    hooks->generate_job_text = "Generating sources…";
    hooks->generate_done_text = "Sources ready — building…";
    hooks->toolchain_managed = 1;
    hooks->generate_uses_selection = 1;
    s.configured = 1;

    bool rebuild = false;
    const char *env_build = std::getenv(or_default(d->build_dir_env, "VENDREL_BUILD_DIR"));
    bool build_ok = (env_build && *env_build)
                        ? copy_fit(s.build_dir, sizeof s.build_dir, absolute_folder(env_build).c_str())
                        : codegen_path_join(s.build_dir, sizeof s.build_dir, s.root, or_default(d->build_dir_name, "build"));
    if (build_ok) {
        char file_name[300];
        if (copy_fit(file_name, sizeof file_name, d->exe_name) &&
            codegen_path_join(s.rebuilt_exe_path, sizeof s.rebuilt_exe_path, s.build_dir, file_name))
            rebuild = true;
    } else {
        s.build_dir[0] = '\0';
    }
    if (rebuild) {
        hooks->generate_label = "Generate & rebuild…";
        hooks->build_after_generate = 1;
        hooks->restart_after_build = 1;
        hooks->rebuild_job_text = "Scheduling rebuild…";
        hooks->rebuild_done_text = "Exiting for rebuild — a console will finish the build…";
        hooks->rebuild = codegen_schedule_rebuild;
        hooks->generate_hint = d->rebuild_hint ? d->rebuild_hint : kRebuildHint;
    } else {
        s.rebuilt_exe_path[0] = '\0';
        hooks->generate_label = "Generate sources…";
        hooks->generate_done_text = "Sources generated. Rebuild manually, then relaunch.";
        hooks->generate_hint = d->generate_only_hint ? d->generate_only_hint : kGenerateOnlyHint;
    }

    // The setup build (no game code linked) always opens with the first-run
    // setup and needs one successful generate run, generated sources on disk
    // or not. A program with game code opens ready to play, unless the tree
    // lost its generated sources or the setup is forced.
    char marker[1100];
    const bool generated =
        codegen_path_join(marker, sizeof marker, s.root, or_default(d->generated_marker, "src/gen/dispatch_v2.c")) &&
        is_file(marker);
    if (!host_game_code_linked() || !generated ||
        setting_on(or_default(d->force_setup_env, "VENDREL_FORCE_SETUP"))) {
        hooks->setup_required = 1;
        hooks->generate_required = 1;
    }

    if (rebuild)
        codegen_handoff_if_rebuilt();
}

extern "C" void codegen_attach_host(codegen_hooks *hooks, const char *display_name)
{
    if (!hooks || !exe_base_name(g_attach_exe, sizeof g_attach_exe))
        return;
    g_attach_descriptor = codegen_descriptor{};
    if (display_name && !copy_fit(g_attach_name, sizeof g_attach_name, display_name))
        g_attach_name[0] = '\0';
    g_attach_descriptor.display_name = display_name ? g_attach_name : nullptr;
    g_attach_descriptor.build_target = g_attach_exe;
    g_attach_descriptor.exe_name = g_attach_exe;
    g_attach_descriptor.cfg_roots = 1;
    codegen_configure(hooks, &g_attach_descriptor);
}
