/* The game host's settings record, config.ini reading and rewriting, and the
 * key and pad binding stores filled from [KeyMap] and [GamepadMap]. */
#ifndef VENDREL_HOST_CONFIG_H
#define VENDREL_HOST_CONFIG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct config_settings {
  int32_t WindowWidth, WindowHeight; /* 0 by 0: automatic size */
  uint8_t NewRenderer;
  uint8_t IgnoreAspectRatio;
  uint8_t DisplayAspect; /* 0 "4:3", 1 "8:7", 2 "1:1" */
  uint8_t Fullscreen;    /* 0 windowed, 1 desktop, 2 with a mode change */
  uint8_t WindowScale;   /* 1 = 100% */
  uint8_t EnableAudio;
  uint8_t LinearFiltering;
  uint8_t Mode7Enabled;
  uint32_t Mode7Scale;       /* 1..64 */
  uint32_t Mode7Supersample; /* 1..4 */
  uint8_t OutputMethod;      /* 0 SDL, 1 SDL-Software, 2 OpenGL */
  uint16_t AudioFreq;
  uint8_t AudioChannels;
  uint16_t AudioSamples;
  uint8_t Autosave;
  uint8_t NoSpriteLimits;
  uint8_t Widescreen;
  uint8_t DisplayPerfInTitle;
  uint8_t DisableFrameDelay;
  uint8_t SkipLauncher;
  uint8_t BackgroundInput;
  uint8_t ExposeCoverageMod;
  int32_t CoverageCapture; /* -1 not given, else 0 or 1 */
  char PlayerName[64];
  char RewindGesture[64];
  char LauncherGesture[64];
  uint8_t FrameBlend;
  uint8_t VSync; /* 0 off, 1 on, 2 adaptive */
  uint8_t RewindEnabled;
  int32_t RewindDepth;
  int32_t RewindInterval;
  int32_t RunAhead;
  char Renderer[32]; /* empty means "auto" */
  int32_t Volume;    /* 0..100 */
  uint8_t EnableSnes9xOracle;
  const char *Shader; /* null when none; the reader keeps its own copy */
  uint8_t EnableGamepad[8];
  int32_t Source[8]; /* 0 none, 1 keyboard, 2 gamepad */
  int32_t GamepadDeadzone;
  uint8_t Dirty; /* run-time changes that config.ini should keep */
} config_settings;

extern config_settings g_config;

/* Action numbers shared by [KeyMap], [GamepadMap] and the hotkey dispatcher. */
enum {
  kAction_None = 0,
  kAction_Controls = 1,   /* 1..12 player 1, 13..24 player 2 */
  kAction_Load0 = 25,     /* 25..44: load state slots 0..19 */
  kAction_Save0 = 45,     /* 45..64: save state slots 0..19 */
  kAction_Fullscreen = 65,
  kAction_Reset = 66,
  kAction_Pause = 67,
  kAction_PauseDimmed = 68,
  kAction_Turbo = 69,
  kAction_WindowBigger = 70,
  kAction_WindowSmaller = 71,
  kAction_DisplayPerf = 72,
  kAction_ToggleRenderer = 73,
  kAction_ToggleWidescreen = 74,
  kAction_VolumeUp = 75,
  kAction_VolumeDown = 76,
  kAction_SaveStateMenu = 77,
  kAction_Rewind = 78,
  kAction_Screenshot = 79,
  kAction_OpenLauncher = 80,
  kAction_ControlsP3 = 81, /* 81..152 players 3..8 */
  kAction_ToggleVSync = 153,
  kAction_ToggleFrameBlend = 154,
  kAction_ToggleRunAhead = 155,
};

/* Key code modifier bits (the low ten bits come from the SDL keycode). */
#define CONFIG_KEY_ALT 0x400u
#define CONFIG_KEY_SHIFT 0x800u
#define CONFIG_KEY_CTRL 0x1000u

/* Pad buttons: 0..14 are SDL's gamepad buttons, 15 and 16 the triggers. */
enum {
  kPad_A, kPad_B, kPad_X, kPad_Y, kPad_Back, kPad_Guide, kPad_Start, kPad_L3, kPad_R3,
  kPad_L1, kPad_R1, kPad_DpadUp, kPad_DpadDown, kPad_DpadLeft, kPad_DpadRight, kPad_L2, kPad_R2,
  kPad_Count
};

/* Section numbers of config_handle_key. */
enum {
  kSection_KeyMap, kSection_Graphics, kSection_Sound, kSection_General, kSection_Features,
  kSection_GamepadMap, kSection_Netplay, kSection_Controller, kSection_ControllerProfile,
  kSection_Video, kSection_Rewind, kSection_Diagnostics
};

/* Title switches, set before config_load. */
void config_set_player_count(int count);
void config_use_alternate_key_map(void);
void config_enable_launcher_key(void);
void config_set_rewind_support(void);

void config_load(const char *path);
int config_parse_file(const char *path, int depth);
int config_handle_key(int section, const char *key, char *value);
void config_parse_key_list(char *value, int first_action, int count);
int config_key_bind(uint16_t key_code, uint16_t action);
void config_pad_bind(int chain, uint32_t modifier_mask, uint16_t action);
void config_pad_defaults(void);
int config_parse_vsync(const char *value, uint8_t *out);

int config_volume_keys_migrated(void);
int config_deadzone_migrated(void);
int config_player_mode_explicit(int player_index);
int config_player_count(void);
int config_rewind_supported(void);

/* The built-in default config.ini text (the alternate key map variant when
 * that was asked for). A title's own default text replaces it at the caller. */
const char *config_default_text(void);
/* Creates config.ini at path from the default text only where nothing exists
 * (an unreadable file is never replaced): 1 created, 0 something is there,
 * -1 it could not be created. */
int config_create_default_file(const char *path);

/* Values of the game run derived from the record: the window scale to open
 * with (2 for 0, at most 10), and the audio fields brought into range in the
 * record (rate 11025..48000 else 44100, 1 or 2 channels else 2, a power of
 * two buffer else 2048). */
int config_window_scale_for_run(void);
void config_clamp_audio(void);

/* Full screen for this run alone: the run opens full screen while every
 * rewrite of config.ini keeps the player's own Fullscreen. */
void config_fullscreen_for_run(void);
/* The player's own choice of Fullscreen (the hotkey, a launcher): the run's
 * own full screen ends and config.ini keeps this value. */
void config_set_fullscreen(uint8_t value);
/* The player's own Fullscreen, which config.ini keeps: the record's value,
 * or the one it had before the run went full screen for itself. */
uint8_t config_own_fullscreen(void);

/* Rewrites config.ini (null: "config.ini") from the record, in place. */
void WriteConfigFile(const char *path);

/* Lookups in the binding stores. */
int config_key_to_action(uint32_t keycode, uint32_t modifiers);
int config_binding_lookup(int chain, uint32_t held_mask);
void config_reload_key_map(const char *path);
void config_reload_gamepad_map(const char *path);

/* Returns the whole module to its process-start state (tests, and a process
 * that loads a second configuration). */
void config_reset(void);

#ifdef __cplusplus
}
#endif

#endif
