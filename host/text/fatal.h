// The host's fatal-error routine, for the text, config and keybinds code.
#pragma once

#if __has_include("host/services.h")
#include "host/services.h"
#else
extern "C" [[noreturn]] void host_fatal(const char *message);
#endif
