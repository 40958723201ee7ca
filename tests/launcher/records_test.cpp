// The records are shared with separately compiled hosts: their sizes and the
// positions the config.ini key table reads must not move.
#include "launcher/launcher_types.h"

#include <gtest/gtest.h>

#include <type_traits>

TEST(LauncherRecords, PlainFixedLayout)
{
    static_assert(std::is_trivially_copyable_v<launcher_host_config>);
    static_assert(std::is_trivially_copyable_v<launcher_settings>);
    static_assert(std::is_standard_layout_v<launcher_settings>);
    EXPECT_EQ(sizeof(launcher_host_config), 1280u);
    EXPECT_EQ(sizeof(launcher_settings), 11184u);
    EXPECT_EQ(offsetof(launcher_settings, Shader), 9276u);
    EXPECT_EQ(offsetof(launcher_settings, Renderer), 10892u);
}
