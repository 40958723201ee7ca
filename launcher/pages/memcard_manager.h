/*
 * The Memory Card Manager window: two card panes side by side over the card
 * drafts, the "Save details" modal and the drafts' prompts; and the two small
 * layout routines it lays its rows out with.
 */
#ifndef VENDREL_LAUNCHER_PAGES_MEMCARD_MANAGER_H
#define VENDREL_LAUNCHER_PAGES_MEMCARD_MANAGER_H

#include "launcher/pages/pages.h"

#include <imgui.h>

#include <cstdint>
#include <string>

/* The drag payload between the panes. */
struct card_drag_payload {
    int32_t source_slot;
    int32_t reserved;
    int64_t save_index;
    uint64_t revision;
};
static_assert(sizeof(card_drag_payload) == 24, "card drag payload");
#define CARD_DRAG_PAYLOAD "PS1_CARD_SAVE"

extern "C" void memcard_manager_draw(launcher_model *model, const launcher_theme *theme);
void memcard_editor_draw(launcher_model *model, int slot, ImVec2 size);
void memcard_card_toolbar_draw(launcher_model *model, int slot);
void memcard_details_draw();
void memcard_save_prompt_draw(launcher_model *model);

/* A button in a flowing row: on the same line unless first in the row or it
 * no longer fits; clears first_in_row. True when clicked while enabled. */
bool flow_button(const char *label, bool enabled, bool *first_in_row, float row_width);
/* The text, or its start followed by "..." when it is wider than width. */
std::string text_elide_end(const std::string &text, float width);
/* The icon frame shown at the UI time t of a save with that many frames. */
int memcard_icon_frame(double t, int frame_count);
/* Applies the drop of a payload of that size on the slot's pane: false when it
 * is refused (size, slot or a card that cannot take it). */
bool memcard_drop(const void *data, int size, int target_slot);

#endif
