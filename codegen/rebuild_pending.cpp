// The build scripts and the hand-over to a rebuilt executable are not part
// of this build yet. Until they are, the rebuild hook says so and the
// hand-over leaves the setup build running.
#include "codegen/codegen.h"

#include <cstdio>

extern "C" int32_t codegen_schedule_rebuild(const char *, char *out, size_t out_size, char *message,
                                            size_t message_size, codegen_progress_callback, void *)
{
    if (out && out_size)
        out[0] = '\0';
    if (message && message_size)
        std::snprintf(message, message_size, "%s", "Rebuilding is not part of this build yet.");
    return 0;
}

extern "C" void codegen_handoff_if_rebuilt(void) {}
