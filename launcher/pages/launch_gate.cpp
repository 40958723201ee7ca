// The launch gate: PLAY commits the mod selection for the ROM about to be
// launched, synchronously or through the preparation job's worker thread,
// and the frame loop's share of that job (collection and idle-time
// preparation).
#include "launcher/pages/pages.h"

#include "base/text/text.h"
#include "launcher/model/model_internal.h"

#include <cstring>
#include <exception>

using launcher_detail::copy_cut;

namespace {

constexpr const char *kFailed = "The mod operation failed.";
constexpr const char *kPrepareRaised = "The mod preparation callback raised an exception.";

// Not owned here. While it is null, launch_gate commits on the calling thread and no job takes
// part.
launch_preparation_job *g_published;

const char *or_failed(const char *text) { return text && *text ? text : kFailed; }

// The mods status line, cut at a character boundary.
void set_status(launcher_model *m, const char *text) { text_copy_utf8(m->mod_error_text, sizeof m->mod_error_text, text); }

// The failure tail of the gate and of the idle-time preparation.
void show_failure(launch_preparation_job *job, launcher_model *m)
{
    // The worker and a failed start leave their reason in message, the other steps in error. A
    // non-empty error wins, so it has to be cleared before each new attempt.
    set_status(m, job->error[0] ? job->error : job->message);
    model_set_page(m, LAUNCHER_PAGE_MODS);
}

bool netplay_page(int page)
{
    return page == LAUNCHER_PAGE_NETPLAY || page == LAUNCHER_PAGE_LOBBY || page == LAUNCHER_PAGE_NETPLAY_MODE ||
           page == LAUNCHER_PAGE_NETPLAY_SIGN_IN;
}

bool has_prepare_operations(const mod_provider *p)
{
    // Idle-time preparation needs all four. PLAY needs less: with async_prepare and a commit
    // alone, launch_gate goes straight to the worker.
    return p && p->async_prepare && p->provider_commit && p->provider_prepare_step && p->provider_prepare_context;
}

} // namespace

launch_preparation_job *prep_job_published() { return g_published; }

void prep_job_publish(launch_preparation_job *job) { g_published = job; }

// Commits the mods first, then checks the BIOS, and returns false with the reason in the mods
// status line. A null model, or a provider without a commit function, does not block the launch.
bool launch_gate_commit(launcher_model *model)
{
    if (!model)
        return true;
    const mod_provider *p = model->host.mod_provider;
    if (p && p->provider_commit && !p->provider_commit(p->context, model_launch_path(model))) {
        mods_set_error_status(model);
        return false;
    }
    const launcher_host_config &h = model->host;
    if (h.uses_bios && (h.bios_verify_callback || h.bios_check_callback)) {
        // Refreshes bios_verified and bios_status, which the next lines read.
        model_verify_bios(model);
        if (!model->bios_verified) {
            set_status(model, model->bios_status);
            return false;
        }
    }
    return true;
}

// Sets MODEL_ACTION_PLAY at once when the commit is done or not needed. With a worker it returns
// without an action, and prep_job_collect sets PLAY after the worker succeeds.
void launch_gate(launcher_model *model)
{
    if (!model)
        return;
    launch_preparation_job *job = prep_job_published();
    if (!job) {
        if (launch_gate_commit(model))
            model->action = MODEL_ACTION_PLAY;
        return;
    }
    const char *path = model_launch_path(model);
    // A second PLAY during a running job is ignored; the fields below belong to that job until it
    // is collected.
    if (job->running)
        return;
    // Pressing PLAY is the retry after a failed preparation, so the old failure and its text go
    // first.
    job->failed = false;
    job->error[0] = '\0';
    const mod_provider *p = model->host.mod_provider;
    if (!p || !p->provider_commit) {
        model->mod_error_text[0] = '\0';
        model->action = MODEL_ACTION_PLAY;
        return;
    }
    // Inside a running game the commit is always synchronous: the game
    // waits for it anyway.
    if (model->host.in_game || !p->async_prepare) {
        if (p->provider_commit(p->context, path)) {
            model->mod_error_text[0] = '\0';
            model->action = MODEL_ACTION_PLAY;
            return;
        }
        copy_cut(job->error, model_mod_error_text(p));
        show_failure(job, model);
        return;
    }
    if (p->provider_prepare_step && p->provider_prepare_context) {
        void *context = nullptr;
        // The context is fetched first because the target stores it. Either call can fail with its
        // reason in job->error, and both failures reach show_failure below.
        if (prep_job_get_context(job, p, &context) && prep_job_set_target(job, p, path, context)) {
            int r = prep_job_run_step(job, p, path, true);
            if (r == PREP_STEP_READY) {
                model->mod_error_text[0] = '\0';
                model->action = MODEL_ACTION_PLAY;
                return;
            }
            if (r == PREP_STEP_WORKER)
                return; // the frame loop starts the worker; its success sets PLAY
        }
        show_failure(job, model);
        return;
    }
    // Set here because prep_job_start leaves launch_after alone; a value left by an idle-time
    // preparation would otherwise suppress the launch.
    job->launch_after = true;
    if (prep_job_start(job, p->provider_commit, p->provider_error, p->context, path, p->provider_commit_with_progress))
        return;
    show_failure(job, model);
}

bool prep_job_set_target(launch_preparation_job *job, const mod_provider *provider, const char *target,
                         void *prepare_context)
{
    if (!job)
        return false;
    try {
        // The copy can throw when memory runs out. It comes before the other fields, so a failure
        // leaves the previous target in place.
        job->target = target ? target : "";
    } catch (const std::exception &e) {
        copy_cut(job->error, or_failed(e.what()));
        return false;
    }
    job->provider = provider;
    job->prepare_context = prepare_context;
    job->armed = true;
    job->failed = false;
    return true;
}

// A null context with a true result is valid: the provider has no context function, or it returned
// null. False means that the callback threw.
bool prep_job_get_context(launch_preparation_job *job, const mod_provider *provider, void **prepare_context)
{
    if (!job || !prepare_context)
        return false;
    try {
        *prepare_context = provider && provider->provider_prepare_context
                               ? provider->provider_prepare_context(provider->context)
                               : nullptr;
        return true;
    } catch (const std::exception &e) {
        copy_cut(job->error, or_failed(e.what()));
    } catch (...) {
        copy_cut(job->error, kPrepareRaised);
    }
    job->failed = true;
    return false;
}

// Asks the provider's step what is left to do: 1 means ready, 0 means that the commit must run on
// the worker, and other values are failures described by the provider's own error text.
int prep_job_run_step(launch_preparation_job *job, const mod_provider *provider, const char *path, bool launch_after)
{
    if (!job || !provider || !provider->provider_prepare_step)
        return PREP_STEP_FAILED;
    job->error[0] = '\0';
    int r = 0;
    try {
        r = provider->provider_prepare_step(provider->context, path);
    } catch (const std::exception &e) {
        copy_cut(job->error, or_failed(e.what()));
        job->failed = true;
        return PREP_STEP_FAILED;
    } catch (...) {
        copy_cut(job->error, kPrepareRaised);
        job->failed = true;
        return PREP_STEP_FAILED;
    }
    if (r == 1)
        return PREP_STEP_READY;
    if (r == 0) {
        job->launch_after = launch_after;
        return prep_job_start(job, provider->provider_commit, provider->provider_error, provider->context, path,
                              provider->provider_commit_with_progress)
                   ? PREP_STEP_WORKER
                   : PREP_STEP_FAILED;
    }
    copy_cut(job->error, model_mod_error_text(provider));
    return PREP_STEP_FAILED;
}

// Only fills in the job and raises start_requested; prep_job_spawn_worker creates the thread
// later. Returns false while another run is in progress.
bool prep_job_start(launch_preparation_job *job, int (*operation)(void *, const char *),
                    const char *(*error_text)(void *), void *provider_context, const char *path,
                    int (*progress_operation)(void *, const char *, mod_provider_report_fn, void *))
{
    if (!job || job->running || !operation)
        return false;
    try {
        // The worker reads this copy, so the caller's path need not outlive the call. Being the
        // one step that can throw, it precedes the changes to the run's state.
        job->path = path ? path : "";
    } catch (const std::exception &e) {
        copy_cut(job->message, or_failed(e.what()));
        return false;
    }
    job->operation = operation;
    job->error_text = error_text;
    job->provider_context = provider_context;
    job->progress_operation = progress_operation;
    job->cancel_requested.store(false);
    {
        std::lock_guard<std::mutex> hold(job->lock);
        // A progress of -1 means unknown, the same value prep_job_report stores for a fraction
        // outside 0 to 1.
        job->progress = -1.0f;
        job->progress_text[0] = '\0';
    }
    job->message[0] = '\0';
    job->succeeded = false;
    // Must be cleared for each run: a true left from the last one would let prep_job_collect take
    // the new run as done.
    job->finished.store(false);
    job->running = true;
    job->start_requested = true;
    return true;
}

void prep_job_spawn_worker(launch_preparation_job *job)
{
    if (!job || !job->start_requested)
        return;
    job->start_requested = false;
    // Assigning to a std::thread that is still joinable ends the process, hence the join first.
    if (job->worker.joinable())
        job->worker.join(); // never the case: a finished worker is collected first
    try {
        job->worker = std::thread(prep_job_worker, job);
    } catch (const std::exception &e) {
        copy_cut(job->message, or_failed(e.what()));
        // No thread exists to set this, so it is set here. succeeded is still false from
        // prep_job_start, and prep_job_collect then reports the message as an ordinary failure.
        job->finished.store(true, std::memory_order_release);
    }
}

void prep_job_worker(launch_preparation_job *job)
{
    bool ok = false;
    // An exception leaving a thread's function ends the process, so each one is turned into a
    // message.
    try {
        int r = job->progress_operation
                    ? job->progress_operation(job->provider_context, job->path.c_str(), prep_job_report, job)
                    : job->operation(job->provider_context, job->path.c_str());
        ok = r != 0;
        if (!ok) {
            const char *text = job->error_text ? job->error_text(job->provider_context) : nullptr;
            copy_cut(job->message, or_failed(text));
        }
    } catch (const std::exception &e) {
        ok = false;
        copy_cut(job->message, or_failed(e.what()));
    } catch (...) {
        ok = false;
        copy_cut(job->message, "The mod operation raised an exception.");
    }
    job->succeeded = ok;
    // Last: whoever sees finished sees everything written above.
    job->finished.store(true, std::memory_order_release);
}

// Called by the provider's operation with the job as user. Returning 0 asks the operation to stop,
// 1 to go on.
int prep_job_report(void *user, float fraction, const char *text)
{
    auto *job = static_cast<launch_preparation_job *>(user);
    if (!job || job->cancel_requested.load())
        return 0;
    {
        std::lock_guard<std::mutex> hold(job->lock);
        // A NaN fails both comparisons and counts as unknown.
        job->progress = fraction >= 0.0f && fraction <= 1.0f ? fraction : -1.0f;
        copy_cut(job->progress_text, text);
    }
    // Asked again because a cancel may have arrived while the lock was awaited or the text copied.
    return job->cancel_requested.load() ? 0 : 1;
}

void prep_job_shutdown(launch_preparation_job *job)
{
    if (!job)
        return;
    // Only an operation that reports progress can learn of a cancel. A plain one runs to its end,
    // and the join below waits for it.
    if (job->progress_operation)
        job->cancel_requested.store(true);
    if (job->worker.joinable())
        job->worker.join();
    std::string().swap(job->path);
}

bool prep_job_collect(launch_preparation_job *job, launcher_model *model, bool quit_requested, bool *request_quit)
{
    // The acquire pairs with the worker's release store, which makes succeeded and message
    // readable from here on.
    if (!job || !model || !job->running || !job->finished.load(std::memory_order_acquire))
        return false;
    if (job->worker.joinable())
        job->worker.join();
    job->running = false;
    // When the launcher is closing, the result is dropped: no page change, no status and no PLAY.
    if (job->closing || quit_requested) {
        if (request_quit)
            *request_quit = true;
        return true;
    }
    // Tested before succeeded, so an operation that finished in spite of the cancel does not
    // launch the game.
    if (job->cancel_requested.load()) {
        copy_cut(job->error, "Preparation canceled.");
        set_status(model, job->error);
        model_set_page(model, LAUNCHER_PAGE_MODS);
    } else if (!job->succeeded) {
        show_failure(job, model);
    } else {
        model->mod_error_text[0] = '\0';
        if (job->launch_after)
            model->action = MODEL_ACTION_PLAY;
    }
    return model->action != 0;
}

// Prepares the current selection while nothing else is going on, so that a later PLAY finds less
// to do. Calling it repeatedly is cheap once the provider, path and context match the armed
// target.
void prep_job_background(launch_preparation_job *job, launcher_model *model, bool quit_requested, bool ui_busy)
{
    if (!job || !model || job->running || model->action != 0 || quit_requested || !model->content_selected ||
        model->job_running || netplay_page(model->page) || ui_busy || model->host.in_game)
        return;
    const mod_provider *p = model->host.mod_provider;
    if (!has_prepare_operations(p))
        return;
    const char *path = model_launch_path(model);
    if (!path || !*path)
        return;
    bool same_target = job->armed && job->provider == p && job->target == path;
    // A failed preparation waits for another provider or path, or for PLAY.
    if (job->failed && same_target)
        return;
    void *context = nullptr;
    if (!prep_job_get_context(job, p, &context)) {
        prep_job_set_target(job, p, path, nullptr);
        // Must follow prep_job_set_target, which clears failed. The recorded target together with
        // this flag stops the callback from being tried again for the same provider and path.
        job->failed = true;
        show_failure(job, model);
        return;
    }
    // A changed context pointer means a new preparation for the same path. An unchanged one also
    // keeps a step that failed from running again on each call.
    if (same_target && job->prepare_context == context)
        return; // already prepared or preparing
    if (!prep_job_set_target(job, p, path, context)) {
        show_failure(job, model);
        return;
    }
    // launch_after is false here: success clears the status line and the launcher stays where it
    // is.
    int r = prep_job_run_step(job, p, path, false);
    if (r == PREP_STEP_READY)
        model->mod_error_text[0] = '\0';
    else if (r == PREP_STEP_FAILED)
        show_failure(job, model);
}
