/*
 * The launcher's one background job: preparing content, the rebuild, the
 * toolchain install, the BIOS preparation, the FMV passes and the content
 * import. One process-wide record, one job at a time, on a detached thread;
 * the frame loop polls it every frame.
 */
#ifndef VENDREL_LAUNCHER_JOBS_JOBS_H
#define VENDREL_LAUNCHER_JOBS_JOBS_H

#include "launcher/model/model.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* launcher_job_kind */
enum {
    LAUNCHER_JOB_PREPARE = 0,
    LAUNCHER_JOB_REBUILD = 1,
    LAUNCHER_JOB_TOOLCHAIN = 2,
    LAUNCHER_JOB_FMV_OPTIMIZE = 3,
    LAUNCHER_JOB_FMV_TIMING = 4,
    LAUNCHER_JOB_BIOS_PREPARE = 5,
    LAUNCHER_JOB_CONTENT_IMPORT = 6,
};

typedef struct launcher_job {
    launcher_model *model; /* the owner; null once the result was taken */
    char content_path[512];
    char output_path[512];
    char message[256];
    char progress_text[256];
    char zip_path[512];
    char import_fields[3][96];
    char import_resource_path[1024];
    float progress;
    int32_t kind;
    int32_t toolchain_mode;
    int32_t result;
    int32_t deferred_start;
    int32_t done;
    int32_t progress_changed;
    /* The program is being stopped: the job's end starts no next step. Set
     * and read on the main thread only. */
    int32_t stopped;
    /* The host callbacks the thread calls, taken from the model by the starter
     * so the thread never reads the model. */
    launcher_job_fn job_callback;
    launcher_prepare_fn prepare_callback;
    launcher_ensure_toolchain_fn ensure_callback;
    launcher_bios_prepare_fn bios_callback;
    const mod_provider *provider;
} launcher_job;

/* The process-wide record (for the frame loop and tests). */
launcher_job *launcher_job_record(void);

int launcher_job_start(launcher_model *model);
void launcher_job_thread(launcher_job *job);
void launcher_job_progress(void *job, float fraction, const char *text);
void launcher_job_start_deferred(launcher_model *model);
void model_poll_job(launcher_model *model);
/* A stop of the program while the job runs (the caller ends the children
 * the job started): its end starts nothing more, neither the build after a
 * generate nor the restart after a build. */
void model_stop_job(launcher_model *model);

void model_start_prepare_job(launcher_model *model, const char *content_path);
void model_start_rebuild_job(launcher_model *model);
void model_start_toolchain_job(launcher_model *model);
void model_start_fmv_optimize_job(launcher_model *model);
void model_start_fmv_timing_job(launcher_model *model);
void model_start_bios_job(launcher_model *model);
void model_start_content_import_job(launcher_model *model, const char *text_a, const char *text_b,
                                    const char *text_c, const char *resource_path);

/* Tests: replaces the thread creation; the seam returns 1 when it started
 * body(job). Null restores the real thread. */
typedef int (*launcher_job_thread_seam)(void (*body)(launcher_job *), launcher_job *job);
void launcher_job_set_thread_seam(launcher_job_thread_seam seam);

#ifdef __cplusplus
}
#endif

#endif
