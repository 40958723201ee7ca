/*
 * The script runner behind --script: a text file of commands that press
 * buttons for numbers of frames, wait for values in work RAM, poke it, save,
 * load and reset, switch turbo and the renderer, write state dumps and end
 * the run. Loaded once before the game loop; stepped once per frame on the
 * game thread.
 */
#ifndef VENDREL_HOST_SCRIPT_SCRIPT_H
#define VENDREL_HOST_SCRIPT_SCRIPT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One block of bytes written into work RAM by offset. */
typedef struct host_wram_poke {
    uint32_t offset;
    const uint8_t *data;
    uint32_t length;
} host_wram_poke;

/* What the runner needs of the running game; any member may be null (the
 * action is then skipped). The desktop layer installs its own. */
typedef struct script_host {
    void (*state_command)(int op, int slot); /* op 1 saves, 2 loads */
    void (*after_state_load)(void);
    void (*console_reset)(void);
    void (*run_action)(int action, int pressed);
    void (*set_turbo)(int on);
    /* 1 when the layer-at-a-time renderer is the one in use. */
    int (*renderer_is_new)(void);
    /* The current picture: its pixels, row bytes, widescreen margin and
     * height; 0 when there is none. */
    int (*picture)(const uint32_t **pixels, int *row_bytes, int *margin, int *height);
} script_host;

void script_set_host(const script_host *host);

/* Parses the file into the entry list (replacing any earlier one); 1 when
 * the file could be read. */
int script_load(const char *path);

/* Once per frame, with the host's frame counter: the pad bits to press this
 * frame and the controller ports the script drives (bit 0 port 1, bit 1
 * port 2). Returns 0 while the run goes on, 1 once the script asked to quit,
 * 2 when a wait ran out or a line stopped the run. */
int script_step(uint32_t frame, uint32_t *pad_bits, uint32_t *port_bits);

/* "b", "p2:start", "a+b", "l|r" ... -> pad 1 in bits 0-11, pad 2 in 12-23. */
uint32_t script_parse_buttons(const char *text);

/* The forced pokes in force; count may be null. */
const host_wram_poke *script_pokes(size_t *count);

/* Writes every forced poke into work RAM (those that do not fit whole are
 * skipped). */
void host_apply_wram_pokes(void);

/* Forgets the script, its forced pokes and its flags. */
void script_reset(void);

#ifdef __cplusplus
}
#endif

#endif
