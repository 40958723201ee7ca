// Helpers the save-state files share.
#ifndef VENDREL_HOST_SAVESTATE_SAVESTATE_INTERNAL_H
#define VENDREL_HOST_SAVESTATE_SAVESTATE_INTERNAL_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/snes.h"
#include "host/savestate/savestate.h"

namespace vendrel::savestate {

const game_info *title();
// The title's veto: true when a save or load may happen now.
bool allowed();
const char *guard_id();
// "SLP1" with a DSP-1 on the cartridge, else "SLTR".
const char *machine_magic();

// Raised by snapshot_load around its image load.
void set_restoring(bool on);
// The reason savestate_last_error gives for a load refused before the file
// is read.
void set_load_error(const char *why);

// The Cx4's and DSP-1's master-clock anchors that travel behind the runtime
// block of a save state, as a load has read them.
struct chip_anchors {
    uint8_t cx4_bytes[8], dsp1_bytes[8];
    uint64_t cx4, dsp1;
    bool has_cx4, has_dsp1;
};

// The clocks a runtime block puts back: null when they agree with each
// other, else the reason. machine_clock_refusal adds the coprocessors' clocks
// of the machine as the state leaves it (the anchors that came with the
// block, the cycles the chips owe).
uint64_t block_master_clock(const rbrs_block &b);
const char *clock_refusal(const rbrs_block &b);
const char *machine_clock_refusal(const rbrs_block &b, const snes_machine *loaded, const chip_anchors &anchors);

// The runtime block(s) a load in progress will put back (the state's when
// its extra state brought one, else the live one; a snapshot's trailer
// too), checked against the machine as the state leaves it.
const char *runtime_refusal(const snes_machine *loaded, bool block_read);
// Why the last rbrs_read refused its block (null when it did not).
const char *runtime_read_refusal();

void put32(uint8_t *p, uint32_t v);
void put64(uint8_t *p, uint64_t v);
uint32_t get32(const uint8_t *p);
uint64_t get64(const uint8_t *p);

// Moves from to the first name of "<path><suffix>", "<path><suffix>-2", ...
// up to -999 that nothing holds, never over another file. True with the
// name in out; false with the reason in out (from stays where it is).
bool rename_to_free_name(const char *from, const char *path, const char *suffix, char *out, size_t size);

// "<path>.tmp" filled, flushed, synced, closed and renamed over path; on any
// failure the temporary is removed and path keeps its old contents.
bool write_replacing(const char *path, bool (*fill)(FILE *f, const char *path, void *user), void *user,
                     bool report_open);

} // namespace vendrel::savestate

#endif
