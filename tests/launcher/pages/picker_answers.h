// A desktop dialog stand-in for the pages' tests: every dialog the launcher
// shows is recorded (kind, title, the filter and the start path it was
// given) and answered from a queue of paths, a missing answer being a
// cancel.
#pragma once

#include "base/os/dialogs.h"

#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace picker_answers {

struct shown {
    int kind = 0;
    std::string title, filter_label, filter_pattern;
    std::string start; // empty when the dialog was given none
};

inline std::vector<shown> &calls()
{
    static std::vector<shown> list;
    return list;
}

inline std::deque<std::optional<std::string>> &answers()
{
    static std::deque<std::optional<std::string>> queue;
    return queue;
}

inline int available() { return 1; }

inline int show(int kind, const char *title, const dialog_filter *filters, int count, const char *start, char *out,
                size_t size)
{
    shown s;
    s.kind = kind;
    s.title = title ? title : "";
    s.start = start ? start : "";
    if (filters && count > 0) {
        s.filter_label = filters[0].label ? filters[0].label : "";
        s.filter_pattern = filters[0].pattern ? filters[0].pattern : "";
    }
    calls().push_back(s);
    if (answers().empty())
        return DIALOG_CANCELLED;
    std::optional<std::string> answer = answers().front();
    answers().pop_front();
    if (!answer)
        return DIALOG_CANCELLED;
    std::snprintf(out, size, "%s", answer->c_str());
    return DIALOG_CHOSEN;
}

inline int warn(const char *, const char *) { return 1; }

// Installs the stand-in for the life of the object.
struct scope {
    scope()
    {
        calls().clear();
        answers().clear();
        static const dialog_backend backend = {available, show, warn};
        dialog_set_backend(&backend);
    }
    ~scope() { dialog_set_backend(nullptr); }
    scope(const scope &) = delete;
    scope &operator=(const scope &) = delete;
};

} // namespace picker_answers
