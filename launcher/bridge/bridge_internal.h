// What the bridge's files share.
#ifndef VENDREL_LAUNCHER_BRIDGE_BRIDGE_INTERNAL_H
#define VENDREL_LAUNCHER_BRIDGE_BRIDGE_INTERNAL_H

#include "launcher/launcher_types.h"

// Configures the rebuild pipeline for the title and lands its hooks in the
// host configuration's pipeline fields; without a project root they stay
// zero. May hand over to a rebuilt executable and end the process with 0.
void bridge_attach_pipeline(launcher_host_config *host_config, const char *display_name);

#endif
