// The launcher job: starters on the main thread, the body on a detached
// thread, and the per-frame poll that turns a finished job into texts,
// selections and the next step.
#include "launcher/jobs/jobs.h"

#include "launcher/model/model_internal.h"
#include "mods/mod_provider.h"

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

using namespace launcher_detail;

namespace {

// Runs one long task at a time on a worker thread and brings its outcome back into the model. A
// model_start_* function checks the preconditions, begin fills the single g_job record and marks
// the model busy, and launcher_job_start passes the record to launcher_job_thread. The worker
// calls the host callback for the kind and sets done under g_job_lock. model_poll_job then picks
// the result up and may chain a rebuild. job_running keeps the record from being refilled while a
// worker uses it, so the model_start_* functions test it first.
launcher_job g_job;
// Guards progress, progress_text, progress_changed, done and the hand-over of
// the result to the poll. Constant-initialised, so no first-use race.
constinit std::mutex g_job_lock;
// When set, it replaces the creation of a std::thread; a non-zero return counts as started.
launcher_job_thread_seam g_seam = nullptr;

const char *or_default(const char *text, const char *fallback) { return empty(text) ? fallback : text; }

// The common start sequence; the caller then starts the thread (or defers it).
void begin(launcher_model *m, int32_t kind, const char *path, const char *title, const char *status)
{
    // Wipes done, stopped and the results of the last job. No lock is taken, so no worker may be
    // running, and path must not point into g_job itself.
    std::memset(&g_job, 0, sizeof g_job);
    g_job.model = m;
    g_job.kind = kind;
    // A negative value means that no fraction is known; the poll copies only values from 0 up.
    g_job.progress = -1.0f;
    copy_cut(g_job.content_path, path);
    const launcher_host_config &h = m->host;
    // The callbacks are copied into the record here, so the worker can do its job without reading
    // the model.
    g_job.job_callback = kind == LAUNCHER_JOB_PREPARE        ? h.generate
                         : kind == LAUNCHER_JOB_REBUILD      ? h.rebuild
                         : kind == LAUNCHER_JOB_FMV_OPTIMIZE ? h.fmv_optimize_callback
                         : kind == LAUNCHER_JOB_FMV_TIMING   ? h.fmv_timing_callback
                                                             : nullptr;
    g_job.prepare_callback = kind == LAUNCHER_JOB_PREPARE ? h.prepare_callback : nullptr;
    g_job.ensure_callback = h.ensure_toolchain;
    g_job.bios_callback = h.bios_prepare_callback;
    g_job.provider = h.mod_provider;
    m->job_running = 1;
    m->job_spinner = 0.0f;
    m->job_progress = -1.0f;
    m->job_message[0] = '\0';
    // Null keeps the title that is showing, as a rebuild does, while an empty string clears it.
    if (title)
        copy_cut(m->job_title, title);
    copy_cut(m->job_status, status);
}

// Expects the caller to have checked job_running and that a generate or prepare callback exists.
void start_prepare(launcher_model *m, const char *path)
{
    begin(m, LAUNCHER_JOB_PREPARE, path, "", or_default(m->host.generate_job_text, "Preparing disc image…"));
    launcher_job_start(m);
}

// Makes a new BIOS final: once the flag is cleared, restore_kept_bios does nothing.
void drop_previous_bios(launcher_model *m)
{
    m->bios_previous_kept = 0;
    m->bios_previous_path[0] = '\0';
}

// The flag test lets failure paths call this for jobs that involved no BIOS change.
void restore_kept_bios(launcher_model *m)
{
    if (m->bios_previous_kept)
        model_restore_previous_bios(m);
}

// Reopens setup, past its toolchain step, when a BIOS change was waiting or the host requires
// generated output. The waiting flag is cleared last because the condition reads it.
void setup_check(launcher_model *m)
{
    if (m->bios_change_waiting || m->host.generate_required) {
        m->setup_open = 1;
        m->toolchain_step_done = 1;
    }
    m->bios_change_waiting = 0;
}

// The host is asked only when the model does not already know of tools; with no host check the
// answer is then false.
bool toolchain_usable(launcher_model *m)
{
    return m->tools_present ||
           (m->host.toolchain_usable && m->host.toolchain_usable());
}

} // namespace

extern "C" {

launcher_job *launcher_job_record(void) { return &g_job; }

void launcher_job_set_thread_seam(launcher_job_thread_seam seam) { g_seam = seam; }

// Needs a record already filled by begin. Returns 1 once the worker is under way and 0 if it could
// not be started.
int launcher_job_start(launcher_model *model)
{
    if (!model)
        return 0;
    bool started = false;
    if (g_seam) {
        started = g_seam(launcher_job_thread, &g_job) != 0;
    } else {
        try {
            // The thread is never joined, which works because g_job is static and its address
            // stays valid. std::thread throws system_error when the system refuses a thread, and
            // that becomes a message for the user.
            std::thread(launcher_job_thread, &g_job).detach();
            started = true;
        } catch (const std::system_error &) {
            started = false;
        }
    }
    if (started)
        return 1;
    // Without this reset the poll would wait for a done that never comes, and the start functions
    // would keep refusing.
    model->job_running = 0;
    copy_cut(model->job_message, "Failed to start prepare thread.");
    model->job_status[0] = '\0';
    return 0;
}

void launcher_job_thread(launcher_job *job)
{
    if (!job)
        return;
    int32_t result = 0;
    // Emptied first, so that a callback which writes nothing still leaves valid strings for the
    // poll.
    job->output_path[0] = '\0';
    job->message[0] = '\0';
    auto missing = [&](const char *text) { copy_cut(job->message, text); };
    switch (job->kind) {
    case LAUNCHER_JOB_PREPARE:
        // The callback that can report progress wins; prepare_callback is the fallback and takes
        // no progress function.
        if (job->job_callback)
            result = job->job_callback(job->content_path, job->output_path, sizeof job->output_path, job->message,
                                       sizeof job->message, launcher_job_progress, job) != 0;
        else if (job->prepare_callback)
            result = job->prepare_callback(job->content_path, job->output_path, sizeof job->output_path,
                                           job->message, sizeof job->message) != 0;
        else
            missing("No prepare callback.");
        break;
    case LAUNCHER_JOB_REBUILD:
    case LAUNCHER_JOB_FMV_OPTIMIZE:
    case LAUNCHER_JOB_FMV_TIMING:
        if (job->job_callback)
            result = job->job_callback(job->content_path, job->output_path, sizeof job->output_path, job->message,
                                       sizeof job->message, launcher_job_progress, job) != 0;
        else
            missing(job->kind == LAUNCHER_JOB_REBUILD        ? "No rebuild callback."
                    : job->kind == LAUNCHER_JOB_FMV_OPTIMIZE ? "No PGO optimize callback."
                                                             : "No FMV timing optimize callback.");
        break;
    case LAUNCHER_JOB_TOOLCHAIN:
        if (job->ensure_callback) {
            // An empty zip path is passed as null, so the host can tell that no zip was chosen.
            result = job->ensure_callback(job->toolchain_mode, job->zip_path[0] ? job->zip_path : nullptr,
                                          job->message, sizeof job->message, launcher_job_progress, job) != 0;
        } else {
            missing("No toolchain ensure callback.");
        }
        break;
    case LAUNCHER_JOB_BIOS_PREPARE:
        if (job->bios_callback)
            result = job->bios_callback(job->content_path, job->message, sizeof job->message, launcher_job_progress,
                                        job) != 0;
        else
            missing("No BIOS prepare callback.");
        break;
    case LAUNCHER_JOB_CONTENT_IMPORT:
        if (job->provider && job->provider->provider_import_content)
            result = job->provider->provider_import_content(
                         job->provider->context, job->import_fields[0], job->import_fields[1],
                         job->import_fields[2], job->import_resource_path, job->content_path, launcher_job_progress,
                         job, job->message, static_cast<int>(sizeof job->message)) != 0;
        break;
    // An unknown kind ends with result 0 but still reaches done, so the model does not stay busy.
    default:
        break;
    }
    // The callbacks write into raw buffers, so the terminators are forced before anything reads
    // them as strings.
    job->output_path[sizeof job->output_path - 1] = '\0';
    job->message[sizeof job->message - 1] = '\0';
    // These two callbacks have no output path to fill, so success leaves a marker there instead.
    if (result && (job->kind == LAUNCHER_JOB_TOOLCHAIN || job->kind == LAUNCHER_JOB_BIOS_PREPARE))
        copy_cut(job->output_path, "ok");
    job->result = result;
    std::lock_guard<std::mutex> hold(g_job_lock);
    // Set last and under the lock: a poll that sees done also sees the finished result, output and
    // message.
    job->done = 1;
}

// Handed to the callbacks together with the job as their context pointer. Empty text keeps the
// previous status, and a negative fraction leaves the bar as it is.
void launcher_job_progress(void *job_pointer, float fraction, const char *text)
{
    launcher_job *job = static_cast<launcher_job *>(job_pointer);
    if (!job)
        return;
    std::lock_guard<std::mutex> hold(g_job_lock);
    job->progress = fraction;
    if (!empty(text))
        copy_cut(job->progress_text, text);
    job->progress_changed = 1;
}

// Second half of a content import, whose starter fills the record but creates no thread. The flag
// is cleared before the start, so a repeated call does nothing.
void launcher_job_start_deferred(launcher_model *model)
{
    if (!model || !model->job_running || g_job.model != model || !g_job.deferred_start)
        return;
    g_job.deferred_start = 0;
    if (!launcher_job_start(model)) {
        // The import was asked for on the mods page: its status line and the
        // import panel say why it did not start.
        copy_cut(model->mod_error_text, model->job_message);
        copy_cut(model->import_status, model->job_message);
    }
}

void model_poll_job(launcher_model *m)
{
    if (!m || !m->job_running)
        return;
    // Adds 0.02 per poll, so the spinner wraps after about fifty polls.
    m->job_spinner += 0.02f;
    if (m->job_spinner > 1.0f)
        m->job_spinner = 0.0f;
    int32_t result, kind;
    bool stopped;
    char output[512], message[256];
    {
        // The result is copied to locals and the lock released before anything acts on it. The
        // prepare case may start a rebuild, which wipes g_job and launches a worker that needs
        // this same lock.
        std::lock_guard<std::mutex> hold(g_job_lock);
        if (g_job.model == m && g_job.progress_changed) {
            if (g_job.progress >= 0.0f)
                m->job_progress = g_job.progress;
            if (g_job.progress_text[0])
                copy_cut(m->job_status, g_job.progress_text);
            g_job.progress_changed = 0;
        }
        if (!g_job.done || g_job.model != m)
            return;
        result = g_job.result;
        kind = g_job.kind;
        stopped = g_job.stopped != 0;
        copy_cut(output, g_job.output_path);
        copy_cut(message, g_job.message);
        // Disowning the record makes sure that one result is handled only once.
        g_job.model = nullptr;
    }
    // Must be cleared before the switch, because model_start_rebuild_job refuses to run while a
    // job is marked as running.
    m->job_running = 0;
    m->job_progress = -1.0f;
    const launcher_host_config &h = m->host;
    switch (kind) {
    case LAUNCHER_JOB_CONTENT_IMPORT:
        m->job_title[0] = '\0';
        m->job_status[0] = '\0';
        copy_cut(m->import_status, result ? "Content imported. Changes apply on PLAY."
                                          : or_default(message, "Content import failed; previous selection retained."));
        return;
    case LAUNCHER_JOB_TOOLCHAIN:
        m->job_title[0] = '\0';
        if (result) {
            m->tools_present = 1;
            m->toolchain_update_available = 0;
            m->toolchain_update_skipped = 0;
            m->toolchain_step_done = 1;
            m->job_message[0] = '\0';
            copy_cut(m->job_status, "Build tools ready — continue with BIOS and disc.");
        } else {
            m->job_status[0] = '\0';
            copy_cut(m->job_message, or_default(message, "Toolchain install failed."));
        }
        return;
    case LAUNCHER_JOB_BIOS_PREPARE:
        m->job_title[0] = '\0';
        if (result) {
            // Success commits to the new BIOS before the selections are saved; failure below
            // brings back the kept one.
            drop_previous_bios(m);
            remembered_selections_save(m);
            model_verify_bios(m);
            m->job_message[0] = '\0';
            copy_cut(m->job_status, or_default(h.bios_ready_text, "BIOS ready."));
        } else {
            restore_kept_bios(m);
            m->job_status[0] = '\0';
            copy_cut(m->job_message, or_default(message, "BIOS prepare failed."));
        }
        // Runs after success as well as failure, so a host that requires generated output gets the
        // setup page either way.
        setup_check(m);
        return;
    case LAUNCHER_JOB_PREPARE:
        // A success without an output path is treated as a failure, since there would be nothing
        // to select.
        if (result && output[0]) {
            model_select_content(m, output);
            m->job_message[0] = '\0';
            // A stop request takes effect here: the generated result stays selected, but the
            // chained build is skipped.
            if (h.build_after_generate && h.rebuild && stopped) {
                // Stopped: the sources stay, no build starts.
                m->job_status[0] = '\0';
            } else if (h.build_after_generate && h.rebuild) {
                copy_cut(m->job_status, or_default(h.generate_done_text, "Sources ready — starting build…"));
                // The kept BIOS is not dropped yet. The rebuild's own outcome decides that, so a
                // failed build can still restore the old one.
                model_start_rebuild_job(m);
            } else {
                drop_previous_bios(m);
                remembered_selections_save(m);
                m->bios_change_waiting = 0;
                m->output_ready = 1;
                copy_cut(m->job_status, or_default(h.generate_done_text, "Disc ready."));
            }
            return;
        }
        restore_kept_bios(m);
        m->job_status[0] = '\0';
        copy_cut(m->job_message, or_default(message, "Disc prepare failed."));
        setup_check(m);
        return;
    default: // rebuild and the FMV passes
        if (result && output[0]) {
            copy_cut(m->output_path, output);
            drop_previous_bios(m);
            m->bios_change_waiting = 0;
            remembered_selections_save(m);
            m->output_ready = 1;
            if (kind == LAUNCHER_JOB_FMV_OPTIMIZE)
                copy_cut(m->job_status, or_default(h.fmv_optimize_done_text, "FMV optimize complete."));
            else if (kind == LAUNCHER_JOB_FMV_TIMING)
                copy_cut(m->job_status, or_default(h.fmv_timing_done_text, "FMV timing applied."));
            else
                copy_cut(m->job_status, or_default(h.rebuild_done_text, "Build complete."));
            m->job_message[0] = '\0';
            // A stopped job keeps its finished build but does not trigger the restart.
            if (h.restart_after_build && !stopped) {
                copy_cut(m->job_status, kind == LAUNCHER_JOB_FMV_OPTIMIZE ? "FMV optimize complete — restarting…"
                                        : kind == LAUNCHER_JOB_FMV_TIMING ? "FMV timing applied — restarting…"
                                                                          : "Build complete — restarting…");
                m->action = MODEL_ACTION_RESTART;
            }
            return;
        }
        restore_kept_bios(m);
        m->job_status[0] = '\0';
        copy_cut(m->job_message, or_default(message, kind == LAUNCHER_JOB_FMV_OPTIMIZE ? "FMV optimize failed."
                                                     : kind == LAUNCHER_JOB_FMV_TIMING ? "FMV timing apply failed."
                                                                                       : "Rebuild failed."));
        setup_check(m);
        return;
    }
}

void model_stop_job(launcher_model *m)
{
    // Only sets a flag and does not interrupt the worker. The poll reads the flag once the
    // callback has returned, then leaves out the follow-up build or the restart.
    if (m && m->job_running && g_job.model == m)
        g_job.stopped = 1;
}

void model_start_prepare_job(launcher_model *m, const char *path)
{
    if (!m || m->job_running || (!m->host.generate && !m->host.prepare_callback) || empty(path))
        return;
    // path may point into the model, which model_select_content changes, so a private copy is used
    // from here on.
    char chosen[LAUNCHER_PATH_SIZE];
    copy_cut(chosen, path);
    if (std::strcmp(chosen, m->content_path) != 0)
        model_select_content(m, chosen);
    remembered_selections_save(m);
    start_prepare(m, chosen);
}

// A missing rebuild callback is not tested here; the job then runs and fails with the worker's "No
// rebuild callback." message.
void model_start_rebuild_job(launcher_model *m)
{
    if (!m || m->job_running)
        return;
    char path[LAUNCHER_PATH_SIZE];
    copy_cut(path, m->content_path);
    begin(m, LAUNCHER_JOB_REBUILD, path, nullptr, or_default(m->host.rebuild_job_text, "Building game…"));
    launcher_job_start(m);
}

void model_start_toolchain_job(launcher_model *m)
{
    if (!m || m->job_running)
        return;
    const launcher_host_config &h = m->host;
    // When the host does not manage a toolchain there is nothing to install, so the step counts as
    // done at once.
    if (!h.toolchain_managed) {
        m->tools_present = 1;
        m->toolchain_step_done = 1;
        return;
    }
    bool update = m->toolchain_update_available && !m->toolchain_update_skipped;
    int32_t mode = update ? 2 : 1;
    const char *title = update ? "Updating build tools…" : "Installing build tools…";
    const char *download = update ? "Downloading toolchain update…" : "Downloading portable cmake/clang…";
    // A pending update skips this shortcut, because usable tools are exactly what it is meant to
    // replace.
    if (!update && toolchain_usable(m)) {
        m->tools_present = 1;
        m->toolchain_step_done = 1;
        m->job_message[0] = '\0';
        copy_cut(m->job_status, "Using existing portable toolchain.");
        return;
    }
    if (!h.ensure_toolchain) {
        copy_cut(m->job_message, "Toolchain install is not available in this build.");
        return;
    }
    // With downloads switched off, a local zip is the only source left.
    if (!m->auto_download_toolchain && !m->toolchain_zip_path[0]) {
        copy_cut(m->job_message, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    char zip[LAUNCHER_PATH_SIZE];
    copy_cut(zip, m->toolchain_zip_path);
    begin(m, LAUNCHER_JOB_TOOLCHAIN, "", title,
          m->auto_download_toolchain ? download : "Installing toolchain from zip…");
    // Set after begin, which would have wiped it. The mode is 1 for an install and 2 for an
    // update, both by download, and 0 for a local zip even when an update is pending.
    g_job.toolchain_mode = m->auto_download_toolchain ? mode : 0;
    if (!m->auto_download_toolchain)
        copy_cut(g_job.zip_path, zip);
    launcher_job_start(m);
}

void model_start_fmv_optimize_job(launcher_model *m)
{
    if (!m || m->job_running || !m->host.fmv_optimize_callback)
        return;
    // The prompt closes even when no disc image is selected, leaving the message below to explain
    // why nothing started.
    m->fmv_optimize_prompt = 0;
    if (!m->content_path[0]) {
        copy_cut(m->job_message, "Select a disc image before optimizing FMV.");
        return;
    }
    char path[LAUNCHER_PATH_SIZE];
    copy_cut(path, m->content_path);
    begin(m, LAUNCHER_JOB_FMV_OPTIMIZE, path, "Optimize FMV Playback",
          or_default(m->host.fmv_optimize_status_text, "Optimizing FMV (instrument → train → rebuild)…"));
    launcher_job_start(m);
}

void model_start_fmv_timing_job(launcher_model *m)
{
    if (!m || m->job_running || !m->host.fmv_timing_callback)
        return;
    m->fmv_timing_prompt = 0;
    if (!m->content_path[0]) {
        copy_cut(m->job_message, "Select a disc image before applying FMV timing.");
        return;
    }
    char path[LAUNCHER_PATH_SIZE];
    copy_cut(path, m->content_path);
    begin(m, LAUNCHER_JOB_FMV_TIMING, path, "Apply FMV Timing Opt",
          or_default(m->host.fmv_timing_status_text, "Regenerating sources and rebuilding…"));
    launcher_job_start(m);
}

// Tries the routes in order: the host's own BIOS callback, then a full disc prepare. When neither
// can run, it restores the previous BIOS or opens setup at the step that is missing.
void model_start_bios_job(launcher_model *m)
{
    if (!m || m->job_running)
        return;
    const launcher_host_config &h = m->host;
    // With no code generation a changed BIOS cannot be built in, so the previous one returns.
    if (!h.codegen_available) {
        model_restore_previous_bios(m);
        return;
    }
    m->setup_open = 0;
    m->bios_pending = 0;
    m->bios_prompt_shown = 0;
    const char *bios = m->working_settings.bios_path;
    if (h.bios_prepare_callback && bios[0]) {
        char path[LAUNCHER_PATH_SIZE];
        copy_cut(path, bios);
        begin(m, LAUNCHER_JOB_BIOS_PREPARE, path, or_default(h.bios_button_label, "Prepare this BIOS"),
              or_default(h.bios_status_text, "Compiling your BIOS for this build…"));
        launcher_job_start(m);
        return;
    }
    // The disc prepare route needs build tools. Setup opens at the toolchain step if a BIOS change
    // is waiting or generation is required; otherwise the change is undone.
    if (h.toolchain_managed && !toolchain_usable(m)) {
        if (m->bios_change_waiting || h.generate_required) {
            m->setup_open = 1;
            m->toolchain_step_done = 0;
        } else {
            model_restore_previous_bios(m);
        }
        return;
    }
    // The tools are not the obstacle at this point, so setup opens past that step.
    if (!m->content_selected || (!h.generate && !h.prepare_callback)) {
        model_restore_previous_bios(m);
        m->setup_open = 1;
        m->toolchain_step_done = 1;
        return;
    }
    remembered_selections_save(m);
    char path[LAUNCHER_PATH_SIZE];
    copy_cut(path, m->content_path);
    start_prepare(m, path);
}

// Prepares an import but starts no thread; launcher_job_start_deferred does that later.
void model_start_content_import_job(launcher_model *m, const char *a, const char *b, const char *c,
                                    const char *resource_path)
{
    if (!m || m->job_running || !m->host.mod_provider || !m->host.mod_provider->provider_import_content)
        return;
    // The launch path takes precedence, and the selected content is used only when it is empty.
    const char *content = m->launch_path[0] ? m->launch_path : m->content_path;
    if (!content[0]) {
        copy_cut(m->import_status, "Select your game image before importing content.");
        return;
    }
    // The limit includes the terminator, so with 96 the longest accepted text has 95 characters.
    // Overlong values are refused rather than cut, since a shortened path would name another file.
    auto fits = [](const char *text, size_t limit) { return text && text[0] && std::strlen(text) < limit; };
    if (!fits(a, 96) || !fits(b, 96) || !fits(c, 96) || !fits(resource_path, 1024) ||
        std::strlen(content) >= 512) {
        copy_cut(m->import_status, "The selected resource path is too long or invalid.");
        return;
    }
    char path[LAUNCHER_PATH_SIZE];
    copy_cut(path, content);
    begin(m, LAUNCHER_JOB_CONTENT_IMPORT, path, "Importing game content",
          "Checking your files and preparing content...");
    // These fields have to be filled after begin, which zeroes the whole record.
    copy_cut(g_job.import_fields[0], a);
    copy_cut(g_job.import_fields[1], b);
    copy_cut(g_job.import_fields[2], c);
    copy_cut(g_job.import_resource_path, resource_path);
    g_job.deferred_start = 1;
}

void model_start_bios_prepare_checked(launcher_model *m)
{
    if (!m || m->job_running)
        return;
    // The rebuild blocker matters only without a direct BIOS callback, since that callback needs
    // no full prepare.
    if (!m->host.bios_prepare_callback && model_bios_rebuild_blocker(m))
        return;
    m->launch_after_prepare = 1;
    model_start_bios_job(m);
}

} // extern "C"
