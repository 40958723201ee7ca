// The config.ini written where none exists.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/config/config_internal.h"
#include "host/config/default_keys.h"
#include "base/text/text.h"

namespace {

// Supplies the settings text for a new config.ini and writes it to a path. The text below is
// handed out as it stands unless the alternate key map flag in g_state is set; then a copy is made
// once with three of its [KeyMap] lines replaced. The flag is looked at on each call, so it has to
// be set before the file is created for the file to show the alternate keys.
const char kDefaultText[] = R"ini([General]
# Automatically save state on quit and reload on start
Autosave = 0

# Disable the SDL_Delay that happens each frame (slightly better
# perf if your display is set to exactly 60hz)
DisableFrameDelay = 0

[Graphics]
# Window size (Auto or WidthxHeight)
WindowSize = Auto

# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)
Fullscreen = 0

# Window scale (1=100%, 2=200%, 3=300%, etc.)
WindowScale = 3

# Use the optimized SNES PPU implementation
NewRenderer = 1

# Don't keep the aspect ratio
IgnoreAspectRatio = 0

# Remove the sprite limits per scan line
NoSpriteLimits = 1

[Sound]
EnableAudio = 1
# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.
Volume = 100
AudioFreq = 32000
AudioChannels = 2
AudioSamples = 512

[KeyMap]
# This section is for system-level shortcuts (save/load state,
# fullscreen, pause, etc.). The 12 SNES controller buttons live
# in keybinds.ini next to the executable.
Fullscreen = Alt+Return
Reset = Ctrl+r
Pause = Shift+p
PauseDimmed = p
Turbo = Tab
WindowBigger = Ctrl+Up
WindowSmaller = Ctrl+Down
VolumeUp = Keypad +
VolumeDown = Keypad -
DisplayPerf = f
ToggleRenderer = r
SaveStateMenu = F11
Rewind = F12
Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10
Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10

[GamepadMap]
# Enable each player's gamepad slot. SDL_GameController-compatible
# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect
# when plugged in. Set to false to force keyboard-only.
EnableGamepad1 = true
EnableGamepad2 = true

# Default Xbox-layout mapping. Order matches kKeys_Controls:
#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R
# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.
Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb
ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb
)ini";

// The alternate key map moves the state menu and rewind to F7 and F8 and
// gives load slots 7 and 8 the keys F11 and F12: its lines come from the
// built-in key table.
std::string alternate_lines() {
  // The two flags are the alternate map and the launcher key, fixed here instead of taken from
  // g_state as keymap.cpp does.
  std::string lines = std::string("SaveStateMenu = ") + default_keys::key_text("SaveStateMenu", 0, true, false) +
                      "\nRewind = " + default_keys::key_text("Rewind", 0, true, false) + "\nLoad = ";
  for (int slot = 0; slot < 10; ++slot) lines += std::string(slot ? "," : "") + default_keys::kLoadAlternate[slot];
  return lines + "\n";
}

std::string alternate_text() {
  std::string text = kDefaultText;
  // Relies on SaveStateMenu, Rewind and Load standing on successive lines of kDefaultText:
  // everything from here to the end of the Load line is replaced.
  size_t from = text.find("SaveStateMenu = F11\n");
  size_t load = text.find("\nLoad =", from);
  if (from == std::string::npos || load == std::string::npos) return text;
  // The match starts at the newline before "Load", so the search resumes one byte later to find
  // the end of that line.
  size_t to = text.find('\n', load + 1);
  return text.substr(0, from) + alternate_lines() + text.substr(to + 1);
}

}  // namespace

extern "C" {

const char *config_default_text(void) {
  if (!config_detail::g_state.alternate_key_map) return kDefaultText;
  // Built on the first call that needs it and kept until exit, so the returned pointer stays valid
  // and callers must not free it.
  static const std::string alternate = alternate_text();
  return alternate.c_str();
}

int config_create_default_file(const char *path) {
  const char *text = config_default_text();
  return file_write_exclusive(path, text, std::strlen(text));
}

}  // extern "C"
