// The runner's entry list and state, shared by the parser and the stepper.
#pragma once

#include "host/script/script.h"

#include <cstdint>
#include <string>
#include <vector>

namespace script_detail {

// Kind bits; a value with none of them is a press and holds the pad bits.
constexpr uint32_t kState = 1u << 31; // slot in bits 0-3
constexpr uint32_t kPoke = 1u << 30;
constexpr uint32_t kForcePoke = 1u << 29;
constexpr uint32_t kReset = 1u << 28;
constexpr uint32_t kUntil = 1u << 27;
constexpr uint32_t kDump = 1u << 26;
constexpr uint32_t kQuit = 1u << 25;
constexpr uint32_t kSwitch = 1u << 24; // turbo (bit 0 on) or the renderer action
constexpr uint32_t kTimedKinds = kState | kPoke | kForcePoke | kReset;
constexpr uint32_t kImmediateKinds = kUntil | kDump | kQuit | kSwitch;
constexpr int kRendererToggle = 73;
constexpr int32_t kDefaultTimeout = 36000;

struct entry {
    uint32_t kind = 0;
    int32_t count = 1;
    uint32_t delay = 0;
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    uint8_t width = 1;
    uint8_t not_equal = 0;
    uint16_t value = 0;
    int32_t timeout = kDefaultTimeout;
    int32_t waited = 0;
    int action = 0;
    std::string name;
    uint8_t is_save = 0;
};

struct forced_poke {
    uint32_t offset;
    std::vector<uint8_t> bytes;
};

struct runner {
    std::vector<entry> entries;
    size_t index = 0;
    bool acting = false;
    int64_t counter = 0;
    bool quit_requested = false;
    bool timed_out = false;
    uint32_t ports = 0;
    std::vector<forced_poke> forced;
    std::vector<host_wram_poke> forced_view;
    script_host host = {};
};

runner &state();

} // namespace script_detail
