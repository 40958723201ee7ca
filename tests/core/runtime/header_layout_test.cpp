#include "core/snes.h"
#include "tests/core/runtime/header_layout.h"

#include <gtest/gtest.h>
#include <vector>

TEST(ChiefHeader, CAndCxxAgreeOnLayout)
{
    std::vector<size_t> cxx;
#define EMIT(v) cxx.push_back(v);
    HEADER_LAYOUT_FIELDS(EMIT)
#undef EMIT
    std::vector<size_t> c(cxx.size() + 4);
    size_t n = header_layout_c(c.data(), c.size());
    ASSERT_EQ(n, cxx.size());
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(c[i], cxx[i]) << "layout fact " << i;
}

TEST(ChiefHeader, RegisterRecordIs56Bytes)
{
    // The runtime snapshot copies the record whole; its size is a stored format.
    EXPECT_EQ(sizeof(snes_cpu_regs), 56u);
    EXPECT_EQ(offsetof(snes_cpu_regs, ram), 24u);
}
