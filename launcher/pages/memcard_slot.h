// The memory-card slot panels of the save section (disc consoles): the card
// picture, the "Enabled" switch, the card's name and used blocks, and the
// pickers for an existing or a new blank card.
#ifndef VENDREL_LAUNCHER_PAGES_MEMCARD_SLOT_H
#define VENDREL_LAUNCHER_PAGES_MEMCARD_SLOT_H

#include "launcher/window/window.h"

#ifdef __cplusplus
extern "C" {
#endif

void memcard_slot_draw(launcher_model *model, const launcher_theme *theme, int slot);
/* The save section's tall look (the dashboard's controller column with room
 * to spare): on while it draws the panels, off afterwards. */
void memcard_slot_set_tall(int tall);
/* The pickers' completions: a null path (cancelled) changes nothing. */
void memcard_slot_file_picked(launcher_model *model, int slot, const char *path);
void memcard_slot_new_card_picked(launcher_model *model, int slot, const char *path);
/* The name a slot's card goes by: the file name, or "Memory Card N" for an
 * empty path or one that ends in a separator; at most 39 characters. */
void memcard_slot_name(const char *path, int slot, char *out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
