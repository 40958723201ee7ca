// The rebuild pipeline's hooks, one to one onto the host configuration's
// pipeline fields. The pipeline keeps its own record of them, in the order
// the launcher keeps them; its texts and callbacks live for the process.
#include "launcher/bridge/bridge_internal.h"

#include "codegen/codegen.h"

void bridge_attach_pipeline(launcher_host_config *h, const char *display_name)
{
    codegen_hooks hooks = {};
    codegen_attach_host(&hooks, display_name);
    h->setup_required = hooks.setup_required;
    h->generate_label = hooks.generate_label;
    h->generate_hint = hooks.generate_hint;
    h->generate_uses_selection = hooks.generate_uses_selection;
    h->generate_title = hooks.generate_title;
    h->generate_job_text = hooks.generate_job_text;
    h->generate_done_text = hooks.generate_done_text;
    h->generate = hooks.generate;
    h->rebuild = hooks.rebuild;
    h->build_after_generate = hooks.build_after_generate;
    h->restart_after_build = hooks.restart_after_build;
    h->rebuild_job_text = hooks.rebuild_job_text;
    h->rebuild_done_text = hooks.rebuild_done_text;
    h->generate_required = hooks.generate_required;
    h->toolchain_managed = hooks.toolchain_managed;
    h->toolchain_usable = hooks.toolchain_usable;
    h->ensure_toolchain = hooks.ensure_toolchain;
    h->codegen_available = hooks.codegen_available;
    h->toolchain_update_check = hooks.toolchain_update_check;
}
