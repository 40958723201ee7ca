// The launcher job on real threads with fake host callbacks: progress, the
// generate-then-rebuild chain, failures, refusals, the deferred import and a
// thread that cannot start.
#include "launcher/hash/launcher_hash.h"
#include "launcher/jobs/jobs.h"
#include "mods/mod_provider.h"

#include "isolated.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using isolated::write_file;

namespace {

// Raised by a fake callback on the job's thread to tell the test how far it has got; ensure_ok
// stores its arguments here instead. Each isolated test runs in its own process, so these counters
// start at zero in every test.
std::atomic<int> g_stage{0};
// Raised by the test to let a waiting callback go on. Together with g_stage it fixes the order of
// the two threads without relying on timing.
std::atomic<int> g_release{0};
std::atomic<int> g_calls{0};

// Returns once the value is at least want, or quietly after ten seconds. A timeout is not reported
// here, so it shows up only in the expectations that follow.
void wait_for(std::atomic<int> &value, int want)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (value.load() < want && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Polls like the frame loop until the job is taken.
void finish(launcher_model &m)
{
    // The deadline keeps a stuck job from hanging the run. Polling has to go on because the model
    // takes a job's end inside model_poll_job, and a chained second job keeps job_running set, so
    // one call covers both.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m.job_running && std::chrono::steady_clock::now() < until) {
        model_poll_job(&m);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A fatal assertion leaves only this helper; the calling test still runs its remaining lines.
    ASSERT_EQ(m.job_running, 0);
}

// Stops at two gates, one after each progress report, so the test can poll and look at the model
// while the job is known to be standing still.
int32_t stepping_generate(const char *, char *out, size_t size, char *, size_t, launcher_progress_fn progress,
                          void *job)
{
    progress(job, 0.5f, "Half way");
    g_stage = 1;
    wait_for(g_release, 1);
    progress(job, -1.0f, "Still going");
    g_stage = 2;
    wait_for(g_release, 2);
    std::snprintf(out, size, "prepared.sfc");
    return 1;
}

// Writes the input's bytes unchanged to prepared.sfc, so the output has the same SHA-256 as the
// input and still matches the accepted list in job_host.
int32_t copying_generate(const char *content, char *out, size_t size, char *, size_t, launcher_progress_fn progress,
                         void *job)
{
    ++g_calls;
    progress(job, 1.0f, "Generated");
    std::snprintf(out, size, "prepared.sfc");
    std::string bytes = isolated::read_file(content);
    write_file("prepared.sfc", bytes);
    return 1;
}

// Succeeds by naming a script as its output; no such file is created, since the tests only compare
// the path.
int32_t scheduling_rebuild(const char *, char *out, size_t size, char *, size_t, launcher_progress_fn, void *)
{
    ++g_calls;
    std::snprintf(out, size, "%s", "build/rebuild.sh");
    return 1;
}

// Holds until released, then succeeds as its kind does.
int32_t held_generate(const char *content, char *out, size_t size, char *message, size_t message_size,
                      launcher_progress_fn progress, void *job)
{
    // The stage is raised before the wait, so a test that sees it knows the callback has been
    // entered and cannot end until released.
    g_stage = 1;
    wait_for(g_release, 1);
    return copying_generate(content, out, size, message, message_size, progress, job);
}

int32_t held_rebuild(const char *content, char *out, size_t size, char *message, size_t message_size,
                     launcher_progress_fn progress, void *job)
{
    g_stage = 1;
    wait_for(g_release, 1);
    return scheduling_rebuild(content, out, size, message, message_size, progress, job);
}

// Claims success but leaves the output path unwritten, which the prepare job is expected to treat
// as a failure.
int32_t empty_success(const char *, char *, size_t, char *, size_t, launcher_progress_fn, void *) { return 1; }

int32_t failing(const char *, char *, size_t, char *message, size_t size, launcher_progress_fn, void *)
{
    std::snprintf(message, size, "generator exited with 3");
    return 0;
}

// Packs both arguments into one number: mode 2 without a zip gives 20, mode 0 with a zip gives 1.
int32_t ensure_ok(int32_t mode, const char *zip, char *, size_t, launcher_progress_fn, void *)
{
    g_stage = mode * 10 + (zip ? 1 : 0);
    return 1;
}

int32_t tools_missing() { return 0; }

// A host configuration and one model to run against it. Each init call sets up the same model
// again, so the references m, n and o in a test name one object, and a run's results must be
// checked before the next init. The host points at this object's own sha array, so a copy would
// still refer to the original's.
struct job_host {
    launcher_host_config host = {};
    uint8_t sha[1][32] = {};
    launcher_model model;
    job_host(const std::string &rom)
    {
        // The hash of the given bytes is the single accepted one, so a test's game.sfc must hold
        // the same bytes to be verified.
        launcher_sha256(rom.data(), rom.size(), sha[0]);
        host.accepted_sha256_list = sha;
        host.accepted_sha256_count = 1;
        host.codegen_available = 1;
        host.generate = copying_generate;
        host.rebuild = scheduling_rebuild;
        host.generate_job_text = "Generating sources…";
    }
    launcher_model &init(const char *content)
    {
        launcher_model_init(&model, nullptr, &host, content);
        return model;
    }
};

} // namespace

ISOLATED_TEST(LauncherJob, ProgressKeepsTheBarOnANegativeFraction)
{
    job_host h("rom");
    h.host.generate = stepping_generate;
    write_file("game.sfc", "rom");
    launcher_model &m = h.init("game.sfc");
    model_start_prepare_job(&m, "game.sfc");
    ASSERT_EQ(m.job_running, 1);
    // No poll has happened yet, so the status is still the host's starting text, whatever the
    // worker has reported by now.
    EXPECT_STREQ(m.job_status, "Generating sources…");
    wait_for(g_stage, 1);
    model_poll_job(&m);
    EXPECT_FLOAT_EQ(m.job_progress, 0.5f);
    EXPECT_STREQ(m.job_status, "Half way");

    // A second start while one runs changes nothing.
    model_start_rebuild_job(&m);
    model_start_prepare_job(&m, "other.sfc");
    EXPECT_STREQ(m.job_status, "Half way");
    EXPECT_STREQ(m.content_path, "game.sfc");

    g_release = 1;
    wait_for(g_stage, 2);
    model_poll_job(&m);
    // The report of -1 changed the text but left the bar at 0.5. The -1 expected after the end
    // below is the model's own idle value.
    EXPECT_FLOAT_EQ(m.job_progress, 0.5f);
    EXPECT_STREQ(m.job_status, "Still going");
    g_release = 2;
    finish(m);
    EXPECT_FLOAT_EQ(m.job_progress, -1.0f);
    EXPECT_STREQ(m.content_path, "prepared.sfc");
    EXPECT_EQ(m.output_ready, 1);
    EXPECT_STREQ(m.job_status, "Disc ready.");
    // The prepared path is also saved, with a newline, to a file in the working folder, which is
    // one reason these tests run isolated.
    EXPECT_EQ(isolated::read_file("rom.cfg"), "prepared.sfc\n");
}

ISOLATED_TEST(LauncherJob, GenerateThenRebuildRestartsWithTheVerifiedRom)
{
    std::string rom(4096, 'r');
    write_file("game.sfc", rom);
    job_host h(rom);
    h.host.build_after_generate = 1;
    h.host.restart_after_build = 1;
    launcher_model &m = h.init("game.sfc");
    ASSERT_EQ(m.content_verdict, CONTENT_VERDICT_VERIFIED);
    model_start_prepare_job(&m, "game.sfc");
    finish(m); // the prepare job, then the rebuild it starts at once
    // One call from the generate and one from the rebuild.
    EXPECT_EQ(g_calls.load(), 2);
    EXPECT_EQ(m.action, MODEL_ACTION_RESTART);
    EXPECT_STREQ(m.job_status, "Build complete — restarting…");
    EXPECT_STREQ(m.output_path, "build/rebuild.sh");
    // Still verified after the path moved to prepared.sfc, because copying_generate kept the bytes
    // identical.
    EXPECT_EQ(m.content_verdict, CONTENT_VERDICT_VERIFIED);
    EXPECT_STREQ(model_launch_path(&m), "prepared.sfc");

    // Without the restart the launcher stays open with the host's text.
    h.host.restart_after_build = 0;
    h.host.rebuild_done_text = "Exiting for Windows rebuild — a console will finish the build…";
    launcher_model &n = h.init("game.sfc");
    model_start_rebuild_job(&n);
    finish(n);
    EXPECT_EQ(n.action, MODEL_ACTION_NONE);
    EXPECT_EQ(n.output_ready, 1);
    EXPECT_STREQ(n.job_status, "Exiting for Windows rebuild — a console will finish the build…");
}

// A stop of the program while the generate or the build runs: the job still
// ends as it ends, but its end starts no build and no restart.
ISOLATED_TEST(LauncherJob, AStoppedJobStartsNothingAfterIt)
{
    std::string rom(4096, 'r');
    write_file("game.sfc", rom);
    job_host h(rom);
    h.host.generate = held_generate;
    h.host.build_after_generate = 1;
    h.host.restart_after_build = 1;
    launcher_model &m = h.init("game.sfc");
    model_start_prepare_job(&m, "game.sfc");
    wait_for(g_stage, 1);
    // The generate is held at its gate here, so the stop is sure to arrive before the job ends.
    model_stop_job(&m);
    g_release = 1;
    finish(m);
    EXPECT_EQ(g_calls.load(), 1) << "no build after the generate";
    EXPECT_EQ(m.action, MODEL_ACTION_NONE);
    EXPECT_STREQ(model_launch_path(&m), "prepared.sfc") << "what the generate made is kept";

    // Both gates must be reset before the second round. With the old values, the wait for stage 1
    // would return at once and held_rebuild would not hold, so the stop could come too late.
    g_stage = 0;
    g_release = 0;
    h.host.rebuild = held_rebuild;
    launcher_model &n = h.init("game.sfc");
    model_start_rebuild_job(&n);
    wait_for(g_stage, 1);
    model_stop_job(&n);
    g_release = 1;
    finish(n);
    // g_calls is not reset between the rounds: one generate from the first plus this rebuild.
    EXPECT_EQ(g_calls.load(), 2);
    EXPECT_EQ(n.action, MODEL_ACTION_NONE) << "no restart after the build";
    EXPECT_STREQ(n.output_path, "build/rebuild.sh");

    // A stop that came before a job leaves the next one alone.
    model_stop_job(&n);
    // The rebuild that does not wait is put back, and the restart expected below shows that the
    // earlier stop did not carry over.
    h.host.rebuild = scheduling_rebuild;
    launcher_model &o = h.init("game.sfc");
    model_start_rebuild_job(&o);
    finish(o);
    EXPECT_EQ(o.action, MODEL_ACTION_RESTART);
}

ISOLATED_TEST(LauncherJob, FailuresAndMissingCallbacks)
{
    write_file("game.sfc", "rom");
    job_host h("rom");
    h.host.generate = empty_success;
    h.host.generate_required = 1;
    launcher_model &m = h.init("game.sfc");
    model_start_prepare_job(&m, "game.sfc");
    finish(m);
    // The callback wrote no message, so a general text appears. The failing rebuild below supplies
    // its own, which is shown as it is.
    EXPECT_STREQ(m.job_message, "Disc prepare failed.");
    EXPECT_STREQ(m.job_status, "");
    EXPECT_EQ(m.setup_open, 1);
    EXPECT_EQ(m.output_ready, 0);

    h.host.rebuild = failing;
    launcher_model &n = h.init("game.sfc");
    model_start_rebuild_job(&n);
    finish(n);
    EXPECT_STREQ(n.job_message, "generator exited with 3");

    h.host.rebuild = nullptr;
    launcher_model &o = h.init("game.sfc");
    model_start_rebuild_job(&o);
    // Returns at once if no job is running, so this holds whether the missing callback is noticed
    // before or after a job starts.
    finish(o);
    EXPECT_STREQ(o.job_message, "No rebuild callback.");
}

ISOLATED_TEST(LauncherJob, ToolchainBranches)
{
    job_host h("rom");
    h.host.toolchain_managed = 1;
    h.host.toolchain_usable = tools_missing;
    launcher_model &m = h.init(nullptr);
    model_start_toolchain_job(&m);
    // ensure_toolchain is still null at this point, so the start is refused with a message and no
    // job runs.
    EXPECT_STREQ(m.job_message, "Toolchain install is not available in this build.");
    EXPECT_EQ(m.job_running, 0);

    h.host.ensure_toolchain = ensure_ok;
    launcher_model &n = h.init(nullptr);
    // With automatic download off and no zip chosen there is no source to install from, so the
    // user is asked for one.
    n.auto_download_toolchain = 0;
    model_start_toolchain_job(&n);
    EXPECT_STREQ(n.job_message, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");

    // The zip need not exist, as ensure_ok only checks whether it was given a path.
    std::strcpy(n.toolchain_zip_path, "tools.zip");
    model_start_toolchain_job(&n);
    EXPECT_STREQ(n.job_status, "Installing toolchain from zip…");
    EXPECT_STREQ(n.job_title, "Installing build tools…");
    finish(n);
    EXPECT_EQ(g_stage.load(), 1); // mode 0 with the zip
    EXPECT_EQ(n.tools_present, 1);
    EXPECT_STREQ(n.job_status, "Build tools ready — continue with BIOS and disc.");

    launcher_model &o = h.init(nullptr);
    o.tools_present = 1;
    o.toolchain_update_available = 1;
    model_start_toolchain_job(&o);
    EXPECT_STREQ(o.job_status, "Downloading toolchain update…");
    finish(o);
    // Mode 2 with a null zip: 2 * 10 + 0.
    EXPECT_EQ(g_stage.load(), 20);
    EXPECT_EQ(o.toolchain_update_available, 0);

    // Tools present and no update waiting: nothing needs doing, so only the status changes and no
    // job starts.
    launcher_model &p = h.init(nullptr);
    p.tools_present = 1;
    model_start_toolchain_job(&p);
    EXPECT_EQ(p.job_running, 0);
    EXPECT_STREQ(p.job_status, "Using existing portable toolchain.");
}

namespace {
std::atomic<int> g_imports{0};
// Joins its arguments into the message, reports one progress step and succeeds. The count is what
// shows whether the import has run yet.
int import_content(void *, const char *a, const char *b, const char *c, const char *resource, const char *content,
                   mod_provider_job_progress_fn progress, void *job, char *message, int size)
{
    ++g_imports;
    progress(job, 0.25f, "Reading");
    std::snprintf(message, static_cast<size_t>(size), "%s/%s/%s %s %s", a, b, c, resource, content);
    return 1;
}
} // namespace

ISOLATED_TEST(LauncherJob, ImportStartsOneFrameLate)
{
    mod_provider provider = {};
    provider.provider_import_content = import_content;
    write_file("game.sfc", "rom");
    job_host h("rom");
    h.host.mod_provider = &provider;
    launcher_model &m = h.init("game.sfc");
    // At 96 characters the second name is refused up front, before any job is set up, and the
    // reason goes to import_status.
    std::string long_text(96, 'x');
    model_start_content_import_job(&m, "pkg", long_text.c_str(), "c", "res");
    EXPECT_STREQ(m.import_status, "The selected resource path is too long or invalid.");
    EXPECT_EQ(m.job_running, 0);

    model_start_content_import_job(&m, "pkg", "feature", "resource", "pack.zip");
    EXPECT_EQ(m.job_running, 1);
    EXPECT_STREQ(m.job_title, "Importing game content");
    // Gives a thread started too early time to reach import_content, so the zero count below means
    // that neither the start call nor a poll ran the import. job_running is already set while it
    // waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    model_poll_job(&m);
    EXPECT_EQ(g_imports.load(), 0);
    EXPECT_EQ(m.job_running, 1);
    // This call, separate from polling, is what sets the waiting import going.
    launcher_job_start_deferred(&m);
    finish(m);
    EXPECT_EQ(g_imports.load(), 1);
    EXPECT_STREQ(m.import_status, "Content imported. Changes apply on PLAY.");
    EXPECT_STREQ(m.job_title, "");
}

namespace {
// Returns 0, for a thread that could not be started, and never runs the function it was given.
int refuse_thread(void (*)(launcher_job *), launcher_job *) { return 0; }
} // namespace

ISOLATED_TEST(LauncherJob, ThreadThatCannotStart)
{
    write_file("game.sfc", "rom");
    job_host h("rom");
    launcher_model &m = h.init("game.sfc");
    // The seam is set just around the call under test and cleared straight after it, as it is not
    // tied to one model.
    launcher_job_set_thread_seam(refuse_thread);
    model_start_prepare_job(&m, "game.sfc");
    launcher_job_set_thread_seam(nullptr);
    // Checked without a poll: a refused thread must undo the running state within the start call
    // itself, or the model would wait for a job that never ends.
    EXPECT_EQ(m.job_running, 0);
    EXPECT_STREQ(m.job_message, "Failed to start prepare thread.");
    EXPECT_STREQ(m.job_status, "");

    // A deferred import that cannot start reports in the import status.
    mod_provider provider = {};
    provider.provider_import_content = import_content;
    h.host.mod_provider = &provider;
    launcher_model &n = h.init("game.sfc");
    // This only queues the import, so it comes before the seam is set; the refusal has to hit the
    // deferred start.
    model_start_content_import_job(&n, "a", "b", "c", "r");
    launcher_job_set_thread_seam(refuse_thread);
    launcher_job_start_deferred(&n);
    launcher_job_set_thread_seam(nullptr);
    EXPECT_STREQ(n.import_status, "Failed to start prepare thread.");
    EXPECT_EQ(n.job_running, 0);
}
