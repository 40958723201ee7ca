// Helpers the save-state files share.
#ifndef VENDREL_HOST_SAVESTATE_SAVESTATE_INTERNAL_H
#define VENDREL_HOST_SAVESTATE_SAVESTATE_INTERNAL_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/snes.h"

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

void put32(uint8_t *p, uint32_t v);
void put64(uint8_t *p, uint64_t v);
uint32_t get32(const uint8_t *p);
uint64_t get64(const uint8_t *p);

// "<path>.tmp" filled, flushed, synced, closed and renamed over path; on any
// failure the temporary is removed and path keeps its old contents.
bool write_replacing(const char *path, bool (*fill)(FILE *f, const char *path, void *user), void *user,
                     bool report_open);

} // namespace vendrel::savestate

#endif
