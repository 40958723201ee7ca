// Shader presets and the HD Mode 7 renderer are not built yet: loading a
// preset and creating the renderer fail, and the presenter keeps its plain
// blit and frame texture.
#include "video/video.h"

extern "C" {

shader_preset *shader_preset_load(const char *) { return nullptr; }
void shader_preset_free(shader_preset *) {}
hd_gpu *hd_gpu_create(void) { return nullptr; }
void hd_gpu_destroy(hd_gpu *) {}

} // extern "C"

// The HD Mode 7 plan of the renderer: never created yet.
extern "C" {

hdm7_plan *hdm7_plan_create(void) { return nullptr; }
void hdm7_plan_destroy(hdm7_plan *) {}
void hdm7_plan_clear(hdm7_plan *) {}
int hdm7_attach(hdm7_plan *, void *, int) { return 0; }
int hdm7_set_supersample(hdm7_plan *, int) { return 0; }
const hdm7_capture *hdm7_completed_capture(hdm7_plan *) { return nullptr; }

} // extern "C"
