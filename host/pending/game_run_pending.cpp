#include "host/pending/game_run_pending.h"
