// state.toml in the mods root: the user's package versions, feature switches,
// option values and resource paths. Read once at initialisation (tolerantly:
// whatever cannot be used is skipped) and written through state.toml.tmp and
// a rename, so the file is never left half-written.
#ifndef VENDREL_MODS_MOD_STATE_H
#define VENDREL_MODS_MOD_STATE_H

#include <string>

#include "mods/mod_records.h"

bool mod_read_state(mod_runtime &runtime, std::string *error);
bool mod_write_state(mod_runtime &runtime, std::string *error);

// The state file's text for the runtime's package states and shared paths.
std::string mod_format_state(const mod_runtime &runtime);

#endif
