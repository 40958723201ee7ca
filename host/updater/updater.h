// The updater program's parts beside its steps (main.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Shows text in an error box titled title and returns once the player has
// closed it; false, with the reason in why, when no box could be shown (no
// display, no SDL3 to show it with). SDL3 is loaded from the project
// folder, beside the setup program, when the folder and the library are
// closed to other users, else from the system: the updater runs as a copy
// in a temporary folder, where nothing would be found beside it.
bool updater_show_box(const std::string &project, const char *title, const std::string &text, std::string &why);

// The SHA-256 of bytes, 64 hex digits in lower case.
std::string updater_hex_digest(const std::vector<uint8_t> &bytes);

// The player's saves, build/saves in the project: whether the folder is
// there, and every file's digest by its path inside it.
struct updater_saves {
    bool present = false;
    std::map<std::string, std::string> digests;
};

// The saves read from the project, each folder and file reached without
// following a link; false, with why, when a link or an unreadable entry is
// on the way.
bool updater_read_saves(const std::string &project, updater_saves &saves, std::string &why);

// Copies the saves into save-backups/<name> in the project, a folder the
// updater makes itself ("<name>-2" and on when the name is taken: it never
// writes into a folder it did not make), with every file created new,
// nothing reached or written through a link. made is told the folder's path
// once it is made, before anything is copied, and backup gets it. false,
// with why, otherwise.
bool updater_back_up_saves(const std::string &project, const std::string &name,
                           const std::function<void(const std::string &)> &made, std::string &backup,
                           std::string &why);

// Puts the backup's files back over the saves, each written beside its
// save and moved over it, never through a link.
bool updater_restore_saves(const std::string &project, const std::string &backup, std::string &why);
