// The rebuild pipeline's hooks, one to one onto the host configuration's
// pipeline fields. The pipeline keeps its own record of them, in the order
// the launcher keeps them; its texts and callbacks live for the process.
#include "launcher/bridge/bridge_internal.h"

#include "codegen/codegen.h"

void bridge_attach_pipeline(launcher_host_config *h, const char *display_name)
{
    codegen_hooks hooks = {};
    codegen_attach_host(&hooks, display_name);
    h->setup_required_flag = hooks.setup_required;
    h->setup_button_label = hooks.generate_label;
    h->setup_hint = hooks.generate_hint;
    h->pipeline_page_flag = hooks.generate_uses_selection;
    h->generate_label = hooks.generate_title;
    h->generating_text = hooks.generate_job_text;
    h->sources_ready_text = hooks.generate_done_text;
    h->generate_callback = hooks.generate;
    h->rebuild_callback = hooks.rebuild;
    h->rebuild_after_generate = hooks.build_after_generate;
    h->restart_after_build = hooks.restart_after_build;
    h->rebuild_status_text = hooks.rebuild_job_text;
    h->build_complete_text = hooks.rebuild_done_text;
    h->setup_flag = hooks.generate_required;
    h->toolchain_needed = hooks.toolchain_managed;
    h->toolchain_usable_callback = hooks.toolchain_usable;
    h->ensure_toolchain_callback = hooks.ensure_toolchain;
    h->codegen_available = hooks.codegen_available;
    h->toolchain_update_callback = hooks.toolchain_update_check;
}
