// The launch gate and the preparation job without a window: a scripted
// provider, a model with a ROM selected, the job record driven the way the
// frame loop drives it (collection, idle-time preparation, worker start).
#include "launcher/pages/pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {

// What the fake provider does; one instance at a time.
struct script {
    // Returned by commit, and by commit_with_progress when it neither throws nor sees a cancel.
    // The tests use 1 for a commit that went through and 0 for a refusal.
    int commit_result = 1;
    // Steers what the gate does next: 1 means already prepared, so it plays without a worker; 0
    // means a job has to run; -1 is a refusal whose text comes from error.
    int step_result = 0;
    const char *error = nullptr;
    int context_throws = 0; // 1 a runtime_error with a text, 2 an int
    int worker_throws = 0;  // 1 with a text, 2 an empty text, 3 an int
    // Only a distinct address, with no object behind it. The background test changes it to 0x20,
    // 0x30 and 0x40 to look like new prepare contexts.
    void *context_token = reinterpret_cast<void *>(0x10);
    bool report_until_cancel = false;
    float report_fraction = 0.5f;
    std::string report_text = "Step 1 of 3";
    int commits = 0;
    int steps = 0;
    std::string last_path;
    // These three are atomic because the worker writes them while the test thread may be reading.
    // The plain fields have no such protection, so a test sets them before the worker starts and
    // changes them only after it has ended.
    std::atomic<int> progress_commits{0};
    std::atomic<int> reports_made{0}; // counted after each report returns
    std::atomic<bool> saw_cancel{false};
};
// The callbacks ignore their first argument and reach the script through this pointer instead. It
// is valid from SetUp until TearDown has shut the job down.
script *g_script;

int commit(void *, const char *path)
{
    ++g_script->commits;
    // A null path is recorded as empty, since assigning a null char pointer to a std::string is
    // undefined.
    g_script->last_path = path ? path : "";
    return g_script->commit_result;
}

const char *error(void *) { return g_script->error; }

int prepare_step(void *, const char *)
{
    // The count shows whether a preparation was attempted at all, which the tests use to prove
    // that a repeated press or an idle frame did nothing.
    ++g_script->steps;
    return g_script->step_result;
}

void *prepare_context(void *)
{
    // One throw derives from std::exception and carries a text, the other is a bare int, so both
    // kinds of handler in the caller are exercised.
    if (g_script->context_throws == 1)
        throw std::runtime_error("context lost");
    if (g_script->context_throws == 2)
        throw 7;
    return g_script->context_token;
}

// Runs on the worker: reports, then succeeds, fails or throws.
int commit_with_progress(void *, const char *, mod_provider_report_fn report, void *user)
{
    // Counted before any throw, so a call that fails by exception is still counted.
    g_script->progress_commits.fetch_add(1);
    if (g_script->worker_throws == 1)
        throw std::runtime_error("worker broke");
    if (g_script->worker_throws == 2)
        throw std::runtime_error("");
    if (g_script->worker_throws == 3)
        throw 3;
    // The return value is the go-on flag: 1 to continue, 0 once the job has been cancelled.
    int go_on = report(user, g_script->report_fraction, g_script->report_text.c_str());
    // Raised only after report has returned, so a test that sees a non-zero count knows the
    // fraction and text are already in the job record.
    g_script->reports_made.fetch_add(1);
    // With report_until_cancel unset this is skipped after the single report. With it set, only a
    // report that returns 0 ends the loop, so such a test must cancel or shut down the job.
    while (go_on && g_script->report_until_cancel) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        go_on = report(user, 0.25f, "waiting");
        g_script->reports_made.fetch_add(1);
    }
    // A cancel wins over commit_result: the worker returns 0 even when the script says the commit
    // would succeed.
    if (!go_on) {
        g_script->saw_cancel = true;
        return 0;
    }
    return g_script->commit_result;
}

// Each test gets a fresh fixture, so counters and script values start from their defaults. The
// provider begins with the synchronous commit only; tests opt in to the worker through async.
class LaunchGate : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_script = &s;
        dir = test_folders::temp_for_run("gate");
        fs::create_directories(dir);
        rom = (dir / "game.sfc").string();
        // The temporary stream closes at the end of this statement, so the ROM is complete on disk
        // before init selects it.
        std::ofstream(rom, std::ios::binary) << std::string(2048, 'x');
        provider = {};
        provider.provider_commit = commit;
        provider.provider_error = error;
        host = {};
        host.console_label = "SUPER NINTENDO";
        host.mod_provider = &provider;
        model = std::make_unique<launcher_model>();
        init();
        job = std::make_unique<launch_preparation_job>();
        // launch_gate is given only the model, so it finds the job through this published pointer.
        // Publishing null sends it down the road without a job record.
        prep_job_publish(job.get());
    }
    void TearDown() override
    {
        // Must come first: a worker may still be inside commit_with_progress, reading g_script.
        // Shutdown cancels and joins it, and only then may the pointers be cleared and the folder
        // removed.
        prep_job_shutdown(job.get());
        prep_job_publish(nullptr);
        g_script = nullptr;
        fs::remove_all(dir);
    }
    // Also called in the middle of tests, after host or provider has been changed, to start again
    // from a freshly initialised model with the ROM selected.
    void init()
    {
        launcher_settings settings{};
        launcher_model_init(model.get(), &settings, &host, rom.c_str());
        ASSERT_TRUE(model->content_selected);
    }
    // Without prepare_ops the step and context callbacks stay null and the gate goes straight to a
    // job. With them, step_result decides whether a job is needed.
    void async(bool prepare_ops)
    {
        provider.async_prepare = 1;
        provider.provider_commit_with_progress = commit_with_progress;
        if (prepare_ops) {
            provider.provider_prepare_step = prepare_step;
            provider.provider_prepare_context = prepare_context;
        }
    }
    // What the frame loop does after the frame: the worker starts, then
    // collection once it has ended. true when the collection ended the loop.
    bool run_worker(bool *quit = nullptr)
    {
        // A launch_gate or background call must have left the job marked running before this
        // point.
        prep_job_spawn_worker(job.get());
        EXPECT_TRUE(job->running);
        // Bounded at 5000 sleeps of at least 1 ms, roughly five seconds, so a worker that never
        // finishes does not keep this loop waiting forever.
        for (int i = 0; i < 5000 && !job->finished.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bool q = false;
        bool ended = prep_job_collect(job.get(), model.get(), false, &q);
        if (quit)
            *quit = q;
        EXPECT_FALSE(job->running);
        return ended;
    }
    void background(bool busy = false) { prep_job_background(job.get(), model.get(), false, busy); }

    script s;
    fs::path dir;
    std::string rom;
    mod_provider provider;
    launcher_host_config host;
    std::unique_ptr<launcher_model> model;
    std::unique_ptr<launch_preparation_job> job;
};

TEST_F(LaunchGate, SynchronousCommitsPlayOrShowTheFailureOnTheModsPage)
{
    struct row {
        const char *name;
        bool with_commit;
        int result;
        const char *error;
        bool in_game;
        int action;
        const char *status;
    } rows[] = {
        {"no commit", false, 0, nullptr, false, MODEL_ACTION_PLAY, ""},
        {"commits", true, 1, nullptr, false, MODEL_ACTION_PLAY, ""},
        {"refused with a text", true, 0, "Mod plan conflicts.", false, MODEL_ACTION_NONE, "Mod plan conflicts."},
        {"refused without a text", true, 0, "", false, MODEL_ACTION_NONE, "The mod operation failed."},
        // In a running game the commit is synchronous whatever the provider asks.
        {"in game, asynchronous provider", true, 1, nullptr, true, MODEL_ACTION_PLAY, ""},
    };
    for (const row &r : rows) {
        provider.provider_commit = r.with_commit ? commit : nullptr;
        provider.async_prepare = r.in_game ? 1 : 0;
        host.in_game = r.in_game ? 1 : 0;
        init();
        // Leftover text from an earlier failure. The rows that play expect an empty status, which
        // proves that the gate clears it.
        std::snprintf(model->mod_error_text, sizeof model->mod_error_text, "%s", "old status");
        s.commit_result = r.result;
        s.error = r.error;
        s.commits = 0;
        launch_gate(model.get());
        EXPECT_EQ(model->action, r.action) << r.name;
        EXPECT_STREQ(model->mod_error_text, r.status) << r.name;
        // Relies on MODEL_ACTION_NONE being zero: a row that plays stays on the dashboard, a
        // refused one is moved to the mods page.
        EXPECT_EQ(model->page, r.action ? LAUNCHER_PAGE_DASHBOARD : LAUNCHER_PAGE_MODS) << r.name;
        EXPECT_FALSE(job->running) << r.name;
        if (r.with_commit) {
            EXPECT_EQ(s.commits, 1) << r.name;
            EXPECT_EQ(s.last_path, rom) << r.name;
        }
    }
}

TEST_F(LaunchGate, WithoutAJobRecordTheCommitAndTheBiosCheckDecide)
{
    prep_job_publish(nullptr);
    s.commit_result = 0;
    s.error = "Plan rejected.";
    launch_gate(model.get());
    EXPECT_EQ(model->action, MODEL_ACTION_NONE);
    EXPECT_STREQ(model->mod_error_text, "Plan rejected.");
    EXPECT_EQ(model->page, LAUNCHER_PAGE_DASHBOARD) << "no page switch on this road";

    // A BIOS console whose BIOS does not verify: the BIOS message, false.
    s.commit_result = 1;
    host.uses_bios = 1;
    // Both verify callbacks return 1 and differ in out->verified, so that field decides the
    // outcome. The status written here is what ends up as the message.
    host.bios_verify_callback = [](const char *, launcher_bios_result *out) -> int32_t {
        std::snprintf(out->status, sizeof out->status, "%s", "BIOS file not found.");
        out->verified = 0;
        return 1;
    };
    init();
    EXPECT_FALSE(launch_gate_commit(model.get()));
    EXPECT_STREQ(model->mod_error_text, "BIOS file not found.");
    host.bios_verify_callback = [](const char *, launcher_bios_result *out) -> int32_t {
        out->verified = 1;
        return 1;
    };
    init();
    EXPECT_TRUE(launch_gate_commit(model.get()));
    launch_gate(model.get());
    EXPECT_EQ(model->action, MODEL_ACTION_PLAY);
    EXPECT_TRUE(launch_gate_commit(nullptr));

    s.error = "";
    mods_set_error_status(model.get());
    EXPECT_STREQ(model->mod_error_text, "The mod operation failed.") << "the provider's text is empty";
    // s.error keeps only the pointer, and the fixture outlives this test body; being static, the
    // text does too.
    static const std::string long_text(400, 'e');
    s.error = long_text.c_str();
    mods_set_error_status(model.get());
    // The 400 characters are cut to 255 plus the terminating zero.
    EXPECT_EQ(std::strlen(model->mod_error_text), 255u);
}

TEST_F(LaunchGate, AsynchronousPreparationRunsOnTheWorkerAndPlaysWhenItSucceeds)
{
    async(true);
    // A step that is already done launches at once, with no worker.
    s.step_result = 1;
    launch_gate(model.get());
    EXPECT_EQ(model->action, MODEL_ACTION_PLAY);
    EXPECT_FALSE(job->running);
    EXPECT_EQ(s.progress_commits.load(), 0);

    // Clears the PLAY left by the first launch, so the MODEL_ACTION_NONE check below speaks for
    // the second one.
    model->action = 0;
    s.step_result = 0;
    launch_gate(model.get());
    EXPECT_EQ(model->action, MODEL_ACTION_NONE);
    ASSERT_TRUE(job->running);
    EXPECT_TRUE(job->start_requested);
    EXPECT_TRUE(job->launch_after);
    launch_gate(model.get()); // pressed again while it runs: nothing
    // One step for the launch that played at once and one for the launch that started the job; the
    // press during the job added none.
    EXPECT_EQ(s.steps, 2);
    EXPECT_TRUE(run_worker());
    EXPECT_EQ(model->action, MODEL_ACTION_PLAY);
    EXPECT_EQ(s.progress_commits.load(), 1);
    EXPECT_STREQ(job->progress_text, "Step 1 of 3");
    EXPECT_FLOAT_EQ(job->progress, 0.5f);

    // A refused step shows the provider's text.
    model->action = 0;
    s.step_result = -1;
    s.error = "Cannot prepare this ROM.";
    launch_gate(model.get());
    EXPECT_EQ(model->action, MODEL_ACTION_NONE);
    EXPECT_STREQ(model->mod_error_text, "Cannot prepare this ROM.");
    EXPECT_EQ(model->page, LAUNCHER_PAGE_MODS);
    EXPECT_FALSE(job->running);
}

TEST_F(LaunchGate, WorkerFailuresReachTheStatusLine)
{
    async(false);
    struct row {
        const char *name;
        int throws;
        int result;
        const char *error;
        const char *status;
    } rows[] = {
        {"refused", 0, 0, "Out of space.", "Out of space."},
        {"refused without a text", 0, 0, nullptr, "The mod operation failed."},
        {"exception with a text", 1, 1, nullptr, "worker broke"},
        {"exception with an empty text", 2, 1, nullptr, "The mod operation failed."},
        {"other exception", 3, 1, nullptr, "The mod operation raised an exception."},
    };
    // The throwing rows set the result to 1, so their failure can come only from the exception.
    for (const row &r : rows) {
        // The row before ended on the mods page; resetting it makes the page check below depend on
        // this row's own switch.
        model->page = 0;
        s.worker_throws = r.throws;
        s.commit_result = r.result;
        s.error = r.error;
        launch_gate(model.get());
        ASSERT_TRUE(job->running) << r.name;
        EXPECT_FALSE(run_worker()) << r.name;
        EXPECT_EQ(model->action, MODEL_ACTION_NONE) << r.name;
        EXPECT_STREQ(model->mod_error_text, r.status) << r.name;
        EXPECT_EQ(model->page, LAUNCHER_PAGE_MODS) << r.name;
    }
}

TEST_F(LaunchGate, PrepareCallsThatThrowAreReportedAndMarkTheJobFailed)
{
    async(true);
    s.context_throws = 1;
    launch_gate(model.get());
    EXPECT_STREQ(model->mod_error_text, "context lost");
    EXPECT_TRUE(job->failed);
    // The job is already marked failed, yet the new message shows that an explicit launch tries
    // again. Only the idle-time preparation holds back after a failure.
    s.context_throws = 2;
    launch_gate(model.get());
    EXPECT_STREQ(model->mod_error_text, "The mod preparation callback raised an exception.");
    EXPECT_EQ(model->page, LAUNCHER_PAGE_MODS);
    EXPECT_FALSE(job->running);
}

TEST_F(LaunchGate, ProgressReportsKeepFractionsInRangeAndCutTheirText)
{
    launch_preparation_job &j = *job;
    struct row {
        float fraction;
        float shown;
    } rows[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.3f, 0.3f}, {1.5f, -1.0f}, {-0.2f, -1.0f}, {NAN, -1.0f}};
    // No worker is needed here, as the report function is called directly. A fraction outside 0 to
    // 1 is not clamped but stored as -1, meaning unknown: 1.5 gives -1, not 1, and so does NAN.
    for (const row &r : rows) {
        EXPECT_EQ(prep_job_report(&j, r.fraction, "x"), 1);
        EXPECT_FLOAT_EQ(j.progress, r.shown) << r.fraction;
    }
    std::string long_text(2000, 'p');
    prep_job_report(&j, 0.5f, long_text.c_str());
    // 2000 characters are cut to 1023 plus the terminating zero.
    EXPECT_EQ(std::strlen(j.progress_text), 1023u);
    prep_job_report(&j, 0.5f, nullptr);
    EXPECT_STREQ(j.progress_text, "");
    j.cancel_requested = true;
    EXPECT_EQ(prep_job_report(&j, 0.9f, "late"), 0);
    EXPECT_FLOAT_EQ(j.progress, 0.5f) << "a cancelled job takes no more reports";

    EXPECT_FALSE(prep_job_start(&j, nullptr, nullptr, nullptr, "a", nullptr)) << "no operation";
    // A start clears the cancel flag left by the lines above and turns a null path into an empty
    // one.
    EXPECT_TRUE(prep_job_start(&j, commit, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(j.cancel_requested.load());
    EXPECT_EQ(j.path, "");
    // No worker was ever spawned, so it is the start itself, not a running thread, that claims the
    // record.
    EXPECT_FALSE(prep_job_start(&j, commit, nullptr, nullptr, "b", nullptr)) << "one job at a time";
}

TEST_F(LaunchGate, CancelAndCloseEndTheJobWithoutPlay)
{
    async(false);
    s.report_until_cancel = true;
    launch_gate(model.get());
    ASSERT_TRUE(job->running);
    prep_job_spawn_worker(job.get());
    // The commit starts before its first report; until that report the
    // fraction is still "unknown".
    while (s.reports_made.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        // The modal's read while the worker reports.
        std::lock_guard<std::mutex> hold(job->lock);
        // The worker may have stored 0.5 from its first report or 0.25 from a later one, so the
        // check only rules out the unknown value of -1.
        EXPECT_GE(job->progress, 0.0f);
    }
    job->cancel_requested = true;
    while (!job->finished.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A null quit pointer is accepted. Collection returns false because a cancelled job leaves the
    // loop running.
    EXPECT_FALSE(prep_job_collect(job.get(), model.get(), false, nullptr));
    EXPECT_TRUE(s.saw_cancel.load());
    EXPECT_STREQ(model->mod_error_text, "Preparation canceled.");
    EXPECT_STREQ(job->error, "Preparation canceled.");
    EXPECT_EQ(model->page, LAUNCHER_PAGE_MODS);
    EXPECT_EQ(model->action, MODEL_ACTION_NONE);

    // A close while it runs: the loop quits once the worker has ended.
    s.report_until_cancel = false;
    s.commit_result = 1;
    launch_gate(model.get());
    ASSERT_TRUE(job->running);
    // The commit will succeed and the launch would normally play; the closing flag turns that into
    // a quit instead.
    job->closing = true;
    bool quit = false;
    EXPECT_TRUE(run_worker(&quit));
    EXPECT_TRUE(quit);
    EXPECT_EQ(model->action, MODEL_ACTION_NONE) << "no PLAY after a close";

    // Teardown with a worker still running cancels and joins it.
    s.report_until_cancel = true;
    // Still true from the first cancel; without the reset the check after the shutdown would pass
    // on the old value.
    s.saw_cancel = false;
    job->closing = false;
    launch_gate(model.get());
    prep_job_spawn_worker(job.get());
    // The worker reports until it is cancelled, so a shutdown that only joined would never return.
    // A cancel that lands before the first report works too, since that report then returns 0.
    prep_job_shutdown(job.get());
    EXPECT_TRUE(s.saw_cancel.load());
    EXPECT_FALSE(job->worker.joinable());
}

TEST_F(LaunchGate, BackgroundPreparationRunsOnceAndAFailureIsNotRetriedForTheSamePath)
{
    async(true);
    // Conditions that keep it idle.
    model->page = LAUNCHER_PAGE_NETPLAY;
    background();
    model->page = LAUNCHER_PAGE_LOBBY;
    background();
    model->page = LAUNCHER_PAGE_DASHBOARD;
    background(true);
    model->action = MODEL_ACTION_QUIT;
    background();
    model->action = 0;
    EXPECT_EQ(s.steps, 0);

    // Prepared: the same provider, path and context never prepare again.
    s.step_result = 1;
    background();
    background();
    EXPECT_EQ(s.steps, 1);
    // The provider and path are unchanged, so the new token alone causes the second step.
    s.context_token = reinterpret_cast<void *>(0x20);
    background();
    EXPECT_EQ(s.steps, 2) << "a new prepare context prepares again";

    // A failing worker: shown once, then left alone for this path.
    s.step_result = 0;
    s.commit_result = 0;
    s.error = "Texture pack missing.";
    // Token 0x20 has already been prepared, so a new one is needed to make the idle call start a
    // job at all.
    s.context_token = reinterpret_cast<void *>(0x30);
    background();
    ASSERT_TRUE(job->running);
    // An idle-time job must not start the game by itself, so the launch-after flag stays off.
    EXPECT_FALSE(job->launch_after);
    EXPECT_FALSE(run_worker());
    EXPECT_STREQ(model->mod_error_text, "Texture pack missing.");
    EXPECT_EQ(model->page, LAUNCHER_PAGE_MODS);
    EXPECT_EQ(model->action, MODEL_ACTION_NONE);
    for (int i = 0; i < 5; ++i)
        background();
    // Still the one commit from the failed run: five more idle calls started no further worker.
    EXPECT_EQ(s.progress_commits.load(), 1);
    EXPECT_FALSE(job->running);

    // A prepare context that throws marks the path failed: no retry either.
    s.context_throws = 1;
    s.context_token = reinterpret_cast<void *>(0x40);
    background();
    EXPECT_TRUE(job->failed);
    // Taken after the throw and compared relatively. With the throw switched off below, a retry
    // would reach prepare_step and raise this count.
    int steps = s.steps;
    s.context_throws = 0;
    background();
    background();
    EXPECT_EQ(s.steps, steps);

    // Another path tries again.
    std::string other = (dir / "other.sfc").string();
    std::ofstream(other, std::ios::binary) << std::string(2048, 'y');
    model_select_content(model.get(), other.c_str());
    s.step_result = 1;
    background();
    // Exactly one more step: the failure was remembered for the old path only, and selecting the
    // new one also leaves the status line empty.
    EXPECT_EQ(s.steps, steps + 1);
    EXPECT_EQ(job->target, other);
    EXPECT_STREQ(model->mod_error_text, "");
}

} // namespace
