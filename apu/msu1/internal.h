// The MSU-1 state shared by its register and mixing halves.
#ifndef VENDREL_APU_MSU1_INTERNAL_H
#define VENDREL_APU_MSU1_INTERNAL_H

#include "apu/msu1/msu1.h"

namespace msu1_detail {
extern msu1_state g;
}

#endif
