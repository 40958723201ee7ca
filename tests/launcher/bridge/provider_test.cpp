// The mod provider the launcher gets: the title's table, the mod runtime's,
// or none, always wrapped with the built-in HD Mode 7 package.
#include "tests/launcher/bridge/bridge_fixture.h"
#include "tests/mods/mod_runtime_fixture.h"

#include "mods/mod_provider.h"
#include "mods/mod_runtime_c.h"

#include <cstring>

using namespace bridge_test;

namespace {

// A refused lookup becomes the text "(none)", so one string comparison checks both that the index
// was accepted and what it named. The record is zeroed first, so fields the getter leaves alone
// are defined. The name is copied into the returned string before the local record goes away.
std::string package_id(const mod_provider *p, int index)
{
    mod_package_info info;
    std::memset(&info, 0, sizeof info);
    return p->provider_package_get(p->context, index, &info) ? info.id : "(none)";
}

std::string feature_id(const mod_provider *p, int index)
{
    mod_feature_info info;
    std::memset(&info, 0, sizeof info);
    return p->provider_feature_get(p->context, index, &info) ? info.feature_id : "(none)";
}

// A title's own table with two packages and five features.
int g_forwarded;
// This count and the bound in title_package_get must stay equal, since the wrapper's total of 3 is
// this 2 plus its own package.
int title_package_count(void *) { return 2; }
int title_package_get(void *, int index, mod_package_info *out)
{
    // Counted before the range check, so a refused index still shows that the call arrived here.
    ++g_forwarded;
    if (index < 0 || index >= 2)
        return 0;
    std::snprintf(out->id, sizeof out->id, "title-%d", index);
    return 1;
}
int title_feature_count(void *) { return 5; }
// Accepts indexes 0 to 4 and returns 0 for the rest, which feature_id turns into "(none)".
int title_feature_get(void *, int index, mod_feature_info *out)
{
    ++g_forwarded;
    if (index < 0 || index >= 5)
        return 0;
    std::snprintf(out->feature_id, sizeof out->feature_id, "feature-%d", index);
    return 1;
}
// The callbacks ignore its value; its address is a recognisable context pointer that the wrapper
// must hand on.
int title_context;
const mod_provider *title_provider()
{
    // Static, so the returned pointer outlives the call. Each call refills the same object with
    // the same values, which lets a test compare addresses.
    static mod_provider table;
    // Slots not assigned below stay null.
    std::memset(&table, 0, sizeof table);
    table.context = &title_context;
    table.provider_package_count = title_package_count;
    table.provider_package_get = title_package_get;
    table.provider_feature_count = title_feature_count;
    table.provider_feature_get = title_feature_get;
    table.package_extension = ".titlemod";
    return &table;
}

} // namespace

TEST_F(BridgeTest, WithoutModsTheHdPackageIsTheOnlyOne)
{
    // A bad identity leaves the mod runtime unavailable.
    snes_mod_runtime_initialize_c((folder.path() / "mods").c_str(), "probe", "");
    ASSERT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr);
    load(config_default_text());
    prepare();
    const mod_provider *p = host->mod_provider;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->context, nullptr);
    EXPECT_EQ(p->provider_package_count(p->context), 1);
    EXPECT_EQ(package_id(p, 0), "snes-hd-mode7");
    EXPECT_EQ(p->provider_feature_count(p->context), 1);
    EXPECT_EQ(feature_id(p, 0), "gpu-mode7");
    EXPECT_EQ(p->provider_commit(p->context, "rom.sfc"), 1);
    // With no table underneath, slots the HD package does not fill are null.
    EXPECT_EQ(p->provider_version_count, nullptr);
    EXPECT_EQ(p->provider_install, nullptr);

    // The wrapper edits the host's settings, which config.ini then keeps.
    g_config.Dirty = 0;
    EXPECT_EQ(p->provider_feature_enable(p->context, "snes-hd-mode7", "gpu-mode7", 0), 1);
    EXPECT_EQ(g_config.Mode7Enabled, 0);
    // The leading zero does not make the number octal: "064" gives 64, not 52.
    EXPECT_EQ(p->provider_set_option(p->context, "snes-hd-mode7", "scale", "064"), 1);
    EXPECT_EQ(g_config.Mode7Scale, 64u);
    // The flag was cleared before the two edits, so it was set by them.
    EXPECT_EQ(g_config.Dirty, 1);
}

TEST_F(BridgeTest, TheTitlesProviderIsWrappedAndForwardedTo)
{
    load(config_default_text());
    // Has to be in place before prepare(), which builds the provider the host receives.
    descriptor.mods_provider_factory = title_provider;
    prepare();
    const mod_provider *p = host->mod_provider;
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, title_provider()) << "the launcher sees the wrapper";
    // The wrapper passes on the title's own context, so forwarded callbacks receive the pointer
    // they expect.
    EXPECT_EQ(p->context, &title_context);
    EXPECT_STREQ(p->package_extension, ".titlemod");
    EXPECT_EQ(p->provider_package_count(p->context), 3);
    EXPECT_EQ(package_id(p, 0), "title-0");
    EXPECT_EQ(package_id(p, 1), "title-1");
    EXPECT_EQ(package_id(p, 2), "snes-hd-mode7");
    EXPECT_EQ(p->provider_feature_count(p->context), 6);
    EXPECT_EQ(feature_id(p, 4), "feature-4");
    // The title's five features keep indexes 0 to 4, and the added one takes the next, 5.
    EXPECT_EQ(feature_id(p, 5), "gpu-mode7");
    // Earlier lookups have already raised the counter, so it restarts here to measure the single
    // call below.
    g_forwarded = 0;
    EXPECT_EQ(feature_id(p, 6), "(none)");
    EXPECT_EQ(g_forwarded, 1) << "index 6 goes to the title's table";
}

// Combines the mod runtime fixture with a bridge descriptor, so the wrapper can be compared with
// the runtime's own provider.
class BridgeWithModsTest : public mods_test::ModRuntimeTest {
protected:
    void SetUp() override
    {
        mods_test::ModRuntimeTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so it has to be
        // checked for here before going on.
        if (HasFatalFailure())
            return;
        config_reset();
        descriptor = title_descriptor();
        host_set_descriptor(&descriptor);
    }
    void TearDown() override
    {
        // The host holds a pointer to a member of this fixture, so it is withdrawn before the
        // fixture is destroyed.
        host_set_descriptor(nullptr);
        config_reset();
        mods_test::ModRuntimeTest::TearDown();
    }
    vendrel_desktop_descriptor descriptor;
    launcher_settings settings;
    launcher_host_config host;
};

TEST_F(BridgeWithModsTest, TheRuntimesPackagesComeFirst)
{
    ASSERT_TRUE(install_manifest("alpha", "1.0", "Alpha", mods_test::feature_block("main", "Main")));
    launcher_bridge_prepare(&settings, &host, nullptr, 0);
    const mod_provider *p = host.mod_provider;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->context, provider->context);
    EXPECT_EQ(p->provider_package_count(p->context), 2);
    EXPECT_EQ(package_id(p, 0), "alpha");
    EXPECT_EQ(package_id(p, 1), "snes-hd-mode7");
    // The runtime's own features (its built-in ones among them) come first.
    const int features = provider->provider_feature_count(provider->context);
    // The count is read from the runtime instead of being fixed, because its built-in features are
    // included.
    ASSERT_GE(features, 1);
    EXPECT_EQ(p->provider_feature_count(p->context), features + 1);
    EXPECT_EQ(feature_id(p, 0), "main");
    EXPECT_EQ(feature_id(p, features), "gpu-mode7");
    EXPECT_EQ(p->provider_install, provider->provider_install) << "slots the package does not own are the runtime's";

    // Choices made through the wrapper reach the runtime.
    EXPECT_EQ(p->provider_feature_enable(p->context, "alpha", "main", 1), 1);
    mod_feature_info info;
    // Read through the runtime's provider and not the wrapper, so the flag shows the runtime's own
    // state. Index 0 was checked above to be "main".
    ASSERT_EQ(provider->provider_feature_get(provider->context, 0, &info), 1);
    EXPECT_EQ(info.enabled, 1);
}
