// Text case lists of a 65C816 test ROM ("Test NNNN: <instruction>" with
// Input and Expected output lines) run on the core without the ROM: each
// instruction is assembled, run on the flat bus from the listed state, and
// compared on the registers and bytes the list names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cpu_vectors/vector_runner.h"

namespace vendrel::cpu_vectors {

class FlatBus;

// Assembles one instruction in the list's syntax ("lda ($12),y",
// "mvn #$7e, #$7f" with the source bank first, "asl a"); immediates take the
// register width (m8 for the accumulator group, x8 for LDX/LDY/CPX/CPY).
// False for syntax it does not know.
bool assemble_instruction(const std::string &text, bool m8, bool x8, std::vector<uint8_t> &out);

// Cases that need set-up beyond their listed state (branches, jumps,
// interrupts: "Additional initialization") are counted as skipped. Bytes the
// list does not give (pointer tables in the ROM) come from the ROM image
// beside the list ("tests-X.txt" -> "cputest-X.sfc", mapped as LoROM) when
// it is there.
FileReport run_case_list(const std::string &path, FlatBus &bus);

}  // namespace vendrel::cpu_vectors
