// The updater program's parts beside its steps (main.cpp).
#pragma once

#include <string>

// Shows text in an error box titled title and returns once the player has
// closed it; false, with the reason in why, when no box could be shown (no
// display, no SDL3 to show it with). SDL3 is loaded from the project
// folder, beside the setup program, when the folder and the library are
// closed to other users, else from the system: the updater runs as a copy
// in a temporary folder, where nothing would be found beside it.
bool updater_show_box(const std::string &project, const char *title, const std::string &text, std::string &why);
