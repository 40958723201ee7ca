// State and snapshot loads on hostile bytes, against a machine running a
// small ROM assembled here. The input either is the state itself or edits
// one the target saves; a refused load must leave the machine's image
// unchanged, and after a successful one a frame must end within its budget
// before the saved state is loaded back.
//
// Input: byte 0 picks the form (0 raw state, 1 raw snapshot, 2 edited state,
// 3 edited snapshot); for the edited forms bytes 1-3 give a cut length (0:
// none) and every following 4 bytes one edit (24-bit offset, value).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/savestate_fuzz.h"

namespace {

using savestate_fuzz::image_now;

struct fuzz_machine {
    std::vector<uint8_t> state;
    std::vector<uint8_t> snap;
};

fuzz_machine &machine()
{
    static fuzz_machine *m = [] {
        auto *f = new fuzz_machine();
        savestate_fuzz::start_demo_machine();
        f->state = image_now();
        f->snap.resize(snapshot_size());
        f->snap.resize(snapshot_save(f->snap.data(), f->snap.size()));
        if (f->snap.empty())
            std::abort();
        return f;
    }();
    return *m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_machine &m = machine();
    if (size == 0)
        return 0;
    const int form = data[0] & 3;
    std::vector<uint8_t> bytes;
    if (form < 2) {
        bytes.assign(data + 1, data + size);
    } else {
        bytes = form == 2 ? m.state : m.snap;
        if (size >= 4) {
            const size_t cut = (size_t)data[1] | (size_t)data[2] << 8 | (size_t)data[3] << 16;
            if (cut)
                bytes.resize(cut % bytes.size());
        }
        for (size_t i = 4; i + 4 <= size && !bytes.empty(); i += 4) {
            // Offsets reach the whole image: the low 24 bits scaled up.
            const size_t at = ((size_t)data[i] | (size_t)data[i + 1] << 8 | (size_t)data[i + 2] << 16) * 37 %
                              bytes.size();
            bytes[at] = data[i + 3];
        }
    }

    const std::vector<uint8_t> before = image_now();
    const bool snapshot = form == 1 || form == 3;
    const uint8_t *p = bytes.empty() ? nullptr : bytes.data();
    const int ok = snapshot ? snapshot_load(p, bytes.size()) : savestate_load_buffer(p, bytes.size());
    if (!ok) {
        if (image_now() != before)
            std::abort(); // a refused load changed the machine
        return 0;
    }
    // Accepted: a frame runs within its budget; then back to the start for
    // the next input.
    savestate_fuzz::run_frame_within_budget();
    if (!savestate_load_buffer(m.state.data(), m.state.size()))
        std::abort();
    return 0;
}
