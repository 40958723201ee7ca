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

