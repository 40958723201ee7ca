// The mods page's Features tab.
#include "launcher/pages/mods.h"

void mods_features_tab_draw(launcher_model *, const launcher_theme *) {}
