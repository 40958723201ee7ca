/*
 * This title's own hooks into the host besides the MSU-1 extras
 * (host/title/extras.h): the post-config hook and the launcher profile.
 */
#ifndef VENDREL_HOST_TITLE_TITLE_H
#define VENDREL_HOST_TITLE_TITLE_H

#include "launcher/launcher_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* OpenGL as the default renderer, then the release check (which may end
 * the process). */
void title_post_config(void);
/* The shader note, the EXTRAS tab and the update toggle. */
void title_fill_launcher_profile(launcher_host_config *config);

#ifdef __cplusplus
}
#endif

#endif
