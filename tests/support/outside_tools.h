// The outside programs tests start, each named with the Debian package that
// holds it. scripts/setup.sh installs them all, so a missing one is a broken
// set-up: the test fails at once with one line saying what to install,
// instead of running into the missing program over and over.
#ifndef VENDREL_TESTS_SUPPORT_OUTSIDE_TOOLS_H
#define VENDREL_TESTS_SUPPORT_OUTSIDE_TOOLS_H

#include <unistd.h>

#include <initializer_list>
#include <string>

struct outside_tool {
    const char *path;
    const char *package;
};

inline constexpr outside_tool kXvfb{"/usr/bin/Xvfb", "xvfb"};
inline constexpr outside_tool kXdotool{"/usr/bin/xdotool", "xdotool"};
inline constexpr outside_tool kSetxkbmap{"/usr/bin/setxkbmap", "x11-xkb-utils"};
inline constexpr outside_tool kXwininfo{"/usr/bin/xwininfo", "x11-utils"};
inline constexpr outside_tool kXprop{"/usr/bin/xprop", "x11-utils"};
inline constexpr outside_tool kOpenbox{"/usr/bin/openbox", "openbox"};
inline constexpr outside_tool kXwd{"/usr/bin/xwd", "x11-apps"};
inline constexpr outside_tool kConvert{"/usr/bin/convert", "imagemagick"};
inline constexpr outside_tool kZip{"/usr/bin/zip", "zip"};
inline constexpr outside_tool kTaskset{"/usr/bin/taskset", "util-linux"};
inline constexpr outside_tool kXauth{"/usr/bin/xauth", "xauth"};
inline constexpr outside_tool kReadelf{"/usr/bin/readelf", "binutils"};

// "" when every tool is there, else the line for the first one missing.
inline std::string missing_tool(std::initializer_list<outside_tool> tools)
{
    for (const outside_tool &t : tools) {
        if (access(t.path, X_OK) != 0)
            return std::string(t.path) + " missing: install Debian's " + t.package +
                   " package (scripts/setup.sh does)";
    }
    return "";
}

#endif
