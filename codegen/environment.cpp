// The children's environment: this process's environment with the
// pipeline's exports laid over it. Exports never touch this process's own
// environment, which other threads may be reading.
#include "codegen/codegen.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Keeps a locked map of exports and merges it with the inherited environment when a child's
// environment is needed. Lookups try the exports first, then this process's own variables; the
// block for children is rebuilt from both on each request. A separate atomic flag carries cancel
// requests, which run_child polls while a child runs.
extern char **environ;

namespace {

std::mutex g_env_lock;
std::map<std::string, std::string> g_exports;
std::vector<std::string> g_block_text;
std::vector<char *> g_block;
std::atomic<int> g_cancel{0};

} // namespace

extern "C" void codegen_env_set(const char *name, const char *value)
{
    // An '=' in the name would shift the split between name and value in the child's entry.
    if (!name || !*name || std::strchr(name, '='))
        return;
    std::lock_guard<std::mutex> hold(g_env_lock);
    // A null value is stored as empty, which still hides the inherited variable.
    g_exports[name] = value ? value : "";
}

extern "C" const char *codegen_env_get(const char *name, char *out, size_t size)
{
    if (!name || !out || !size)
        return nullptr;
    std::string value;
    {
        std::lock_guard<std::mutex> hold(g_env_lock);
        auto it = g_exports.find(name);
        if (it != g_exports.end()) {
            value = it->second;
        } else {
            const char *v = std::getenv(name);
            if (!v)
                return nullptr;
            value = v;
        }
    }
    // The terminating zero counts: "abc" needs a size of 4.
    if (value.size() + 1 > size)
        return nullptr; // never a cut value
    std::memcpy(out, value.c_str(), value.size() + 1);
    return out;
}

// The returned array points into shared storage and holds only until the next call, which refills
// it.
extern "C" char *const *codegen_env_block(void)
{
    std::lock_guard<std::mutex> hold(g_env_lock);
    g_block_text.clear();
    for (char **e = environ; e && *e; ++e) {
        const char *eq = std::strchr(*e, '=');
        std::string name = eq ? std::string(*e, size_t(eq - *e)) : std::string(*e);
        if (!g_exports.count(name))
            g_block_text.emplace_back(*e);
    }
    for (const auto &[name, value] : g_exports) {
        std::string entry = name;
        entry += '=';
        entry += value;
        g_block_text.push_back(std::move(entry));
    }
    g_block.clear();
    // Pointers are taken once the text vector is complete, since growth could move the strings.
    for (std::string &s : g_block_text)
        g_block.push_back(s.data());
    g_block.push_back(nullptr);
    return g_block.data();
}

extern "C" void codegen_env_reset(void)
{
    std::lock_guard<std::mutex> hold(g_env_lock);
    g_exports.clear();
}

extern "C" void codegen_path_prepend(const char *folder)
{
    if (!folder || !*folder)
        return;
    std::vector<char> current(65536);
    const char *path = codegen_env_get("PATH", current.data(), current.size());
    std::string old = path ? path : "";
    // Whole entries only: "/p/bin2" on PATH does not stand for "/p/bin".
    size_t start = 0;
    // With PATH "/a:/b" and folder "/b", start goes from 0 to 3, where the entry matches and PATH
    // stays unchanged.
    while (start <= old.size() && !old.empty()) {
        size_t end = old.find(':', start);
        if (end == std::string::npos)
            end = old.size();
        if (old.compare(start, end - start, folder) == 0 && std::strlen(folder) == end - start)
            return;
        start = end + 1;
    }
    std::string updated = folder;
    if (!old.empty()) {
        updated += ':';
        updated += old;
    }
    codegen_env_set("PATH", updated.c_str());
}

extern "C" void codegen_cancel_request(void) { g_cancel.store(1); }
// A request stays set until cleared here; until then run_child starts no child.
extern "C" void codegen_cancel_reset(void) { g_cancel.store(0); }
extern "C" int codegen_cancelled(void) { return g_cancel.load(); }
