// The update tests run under both umasks players have: 022, and 002, the
// default with user private groups, where every folder of an unpacked game
// is 0775 and every file 0664, and only the group being the player's own
// keeps them closed to other users. A fixture derives from
// update_umask_test (calling its SetUp and TearDown), its tests are TEST_P,
// and one line runs them under both:
//   INSTANTIATE_TEST_SUITE_P(Umasks, TheFixture, UPDATE_UMASKS);
#pragma once

#include "tests/support/groups.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

class update_umask_test : public ::testing::TestWithParam<mode_t> {
protected:
    void SetUp() override
    {
        before_ = ::umask(GetParam());
        if (GetParam() & 020)
            return;
        const std::string why = test_groups::why_no_private_group();
        if (!why.empty())
            GTEST_SKIP() << "under umask 002 the game's folders are group-writable, and " << why
                         << ": the update takes such folders for other users'";
    }
    void TearDown() override { ::umask(before_); }

private:
    mode_t before_ = 022;
};

inline std::string update_umask_name(const ::testing::TestParamInfo<mode_t> &info)
{
    return info.param == 002 ? "umask002" : info.param == 022 ? "umask022" : "umask" + std::to_string(info.param);
}

#define UPDATE_UMASKS ::testing::Values(mode_t(022), mode_t(002)), update_umask_name
