// Shell steps for the tests of the program's message boxes on a real X
// display (tests/support/x_server.h): a display that refuses its first
// connections, and a player who waits for the box and answers it.
#pragma once

#include <string>

// The relay program; the scripts below find it through DISPLAY_RELAY in
// their environment.
inline const std::string kDisplayRelay = std::string(VENDREL_BINARY_DIR) + "/tests/host/display_relay";

// Starts the relay (refusing `refuse` connections, or "all") in the
// background as $relay and sets $shown to the display it serves, which
// passes everything else on to $DISPLAY and takes its cookie.
inline std::string relay_display_script(const std::string &refuse)
{
    return "\"$DISPLAY_RELAY\" " + refuse +
           " \"$DISPLAY\" >relay.txt & relay=$!; "
           "for i in $(seq 1200); do [ -s relay.txt ] && break; sleep 0.05; done; "
           "shown=$(head -n 1 relay.txt); "
           "[ -z \"$DISPLAY\" ] || xauth add \"$shown\" MIT-MAGIC-COOKIE-1 "
           "\"$(xauth list \"$DISPLAY\" | awk '{ print $3; exit }')\"; ";
}

// Waits while the program ($pid) runs for a box whose title begins with
// `title` on $DISPLAY, answers it with Return as a player would, and waits
// for the program to end: prints "box" (or "no box") and "exit <code>".
inline std::string answer_box_script(const std::string &title)
{
    return "box=; for i in $(seq 1200); do kill -0 $pid 2>/dev/null || break; "
           "box=$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\\(0x[0-9a-f]*\\) \"" +
           title +
           ".*/\\1/p' | head -n 1); "
           "[ -n \"$box\" ] && break; sleep 0.05; done; "
           "if [ -n \"$box\" ]; then echo box; else echo no box; fi; "
           "for i in $(seq 600); do kill -0 $pid 2>/dev/null || break; "
           "xdotool key --window \"$box\" Return 2>/dev/null; sleep 0.1; done; "
           "wait $pid; echo \"exit $?\"; ";
}
