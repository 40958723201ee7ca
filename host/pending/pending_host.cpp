#include "host/pending/pending_host.h"

#include "codegen/codegen.h"

#include <cstdio>
#include <cstdlib>

extern "C" {

// The bridge configures the rebuild pipeline for the title; that is also
// where a setup build hands over to a rebuilt game.
launcher_session *launcher_bridge_prepare(const char *, int)
{
    static codegen_hooks hooks;
    hooks = codegen_hooks{};
    codegen_attach_host(&hooks, nullptr);
    return nullptr;
}

void launcher_bridge_apply(launcher_session *, const char *) {}
int launcher_session_netplay_match(const launcher_session *) { return 0; }

} // extern "C"
