/* Command line, configuration anchoring, the executable's own paths,
 * rom.cfg and the ROM choice without the launcher. */
#ifndef VENDREL_HOST_CLI_CLI_H
#define VENDREL_HOST_CLI_CLI_H

#include "host/rom/rom.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CLI_PATH_MAX 1024

typedef struct cli_options {
    const char *rom_path;
    const char *config_path;
    const char *script_path;
    const char *framedump_dir;
    const char *resume_state_path;
    int32_t paused;
    int32_t launcher;
    int32_t no_launcher;
    int32_t expose_coverage_mod;
    int32_t coverage_capture; /* -1 not given, 0 off, 1 on */
    int32_t help;
    int32_t prepare;
    char rom_buf[CLI_PATH_MAX];
    char config_buf[CLI_PATH_MAX];
    char script_buf[CLI_PATH_MAX];
    char framedump_buf[CLI_PATH_MAX];
    char resume_buf[CLI_PATH_MAX];
} cli_options;

int cli_parse(int *argc, char **argv, cli_options *out);
void cli_usage(const char *program, const char *extra);
int cli_reject_unknown(int argc, char **argv, const char *program, const char *extra);

int config_anchor(void);
int exe_base_name(char *out, size_t size);
int exe_dir_path(const char *name, char *out, size_t size);
int exe_module_path(char *out, size_t size);
/* A remembered path that does not fit size is no ROM (it is never cut). */
int rom_cfg_read(char *out, size_t size);
/* Refuses a path holding CR or LF; writes through a safe temporary. */
int rom_cfg_write(const char *path);
int file_readable(const char *path);
int text_appendf(char *text, size_t size, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

typedef struct rom_verify_context {
    const char *expected_sha256;
    const rom_catalog_entry *catalog;
    int32_t catalog_count;
    const char *display_name;
    const char *rom_note;
} rom_verify_context;

typedef int (*rom_verify_fn)(const char *path, int from_command_line, const rom_verify_context *context);

/* A ROM from rom.cfg or the dialog is remembered in rom.cfg once the callback
 * accepted it; one from the command line is not (it is accepted unverified),
 * the caller remembers it once it passed verification. A command-line path
 * that does not fit the output is refused, never cut. */
int rom_choose(int count, char **values, char *out, size_t size, rom_verify_fn verify,
               const rom_verify_context *context);
int rom_select(int count, char **values, char *out, size_t size, const rom_verify_context *context);
int rom_verify_prompt(const char *path, int from_command_line, const rom_verify_context *context);
int rom_open_dialog(char *out, size_t size);
const char *rom_status_label(int32_t status);

#ifdef __cplusplus
}
#endif

#endif
