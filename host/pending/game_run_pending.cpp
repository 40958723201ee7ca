#include "host/pending/game_run_pending.h"

extern "C" {

void host_ingame_launcher(int *) {}

} // extern "C"
