// Trusted plugins shipped as shared libraries: loaded from the package's
// plugins folder only when the committed plan enables them, and never from
// outside the packages folder.
#include <gtest/gtest.h>

#include "platform/library.h"
#include "tests/mods/mod_fixture.h"

#ifdef TALVOR_TEST_PLUGIN

namespace {

using namespace modfix;

// One feature, "echo", claims the library plugin test.echo and has an integer option "value" in
// 0..255 with default 66. After "value" is set to 9, the test expects a write of 9 to be swallowed
// and a write of 66 not, so the probes follow the option value.
const char* kEchoPackage =
    "[[feature]]\nid = \"echo\"\nname = \"Echo\"\n\n[[plugin]]\nfeature = \"echo\"\nid = \"test.echo\"\n\n"
    "[[option]]\nfeature = \"echo\"\nid = \"value\"\nlabel = \"Value\"\ntype = \"integer\"\ndefault = 66\n"
    "min = 0\nmax = 255\n";

// The library sits in the package version's plugins folder and is named after the plugin id plus
// platform_library_suffix(), so one name serves every platform.
fs::path plugin_file(const fs::path& package_folder) {
  return package_folder / "plugins" / (std::string("test.echo") + platform_library_suffix());
}

// The built library is copied into place before init(), so the package scan already sees it when
// the plan is first built.
TEST(ModPluginLibrary, APackagesLibraryRunsOnceItsFeatureIsCommitted) {
  ModsFolder f("plugin-library");
  f.add("pkg.echo", "1.0", kEchoPackage);
  fs::path lib = plugin_file(f.root / "packages/pkg.echo/1.0");
  fs::create_directories(lib.parent_path());
  // TALVOR_TEST_PLUGIN is the path of a built library; this whole file compiles only when it is
  // defined.
  fs::copy_file(TALVOR_TEST_PLUGIN, lib);
  ASSERT_TRUE(f.init()) << f.error();
  // Not enabled: the plan activates nothing, so nothing is loaded.
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << f.error();
  snes_mod_runtime_activate_plugins_c();
  // 66 is the option's default, so 0 here shows no library ran even with its default value.
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2142, 66), 0);

  const ModLauncherProvider* p = provider();
  // Enabling and setting the option change only the working selection; nothing runs until the next
  // commit and activation.
  ASSERT_EQ(p->feature_enable(nullptr, "pkg.echo", "echo", 1), 1);
  ASSERT_EQ(p->feature_set_option(nullptr, "pkg.echo", "echo", "value", "9"), 1);
  EXPECT_TRUE(diagnostics("pkg.echo", "echo").empty());
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << f.error();
  snes_mod_runtime_activate_plugins_c();
  // After the commit, the activation leaves the last error empty, so the library was loaded from
  // the package folder.
  EXPECT_EQ(f.error(), "");
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2142, 9), 1);
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2142, 66), 0);
  // A write of 0 to 0x2143 is refused before a frame tick and swallowed after one. This shows the
  // library's frame tick hook is reached through snes_mod_runtime_frame_tick_c.
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2143, 0), 0);
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2143, 0), 1);
}

// The plugin path inside the package is a symbolic link to a copy outside the mods root. The
// library's real location, not the link's, decides whether it is refused.
TEST(ModPluginLibrary, ALibraryThatLeadsOutOfThePackagesFolderIsRefused) {
  ModsFolder f("plugin-escape");
  f.add("pkg.echo", "1.0", kEchoPackage);
  fs::path outside = f.root.parent_path() / "elsewhere" / "test.echo.lib";
  fs::create_directories(outside.parent_path());
  fs::copy_file(TALVOR_TEST_PLUGIN, outside);
  fs::path lib = plugin_file(f.root / "packages/pkg.echo/1.0");
  fs::create_directories(lib.parent_path());
  fs::create_symlink(outside, lib);
  ASSERT_TRUE(f.init()) << f.error();
  ASSERT_EQ(provider()->feature_enable(nullptr, "pkg.echo", "echo", 1), 1);
  // The refusal is a plan diagnostic with empty other-package and other-feature fields, shown as
  // soon as the feature is enabled.
  EXPECT_EQ(diagnostics("pkg.echo", "echo"),
            std::vector<std::string>{"plugin:test.echo|The plugin library lies outside the packages folder.||"});
  // The diagnostic blocks the commit, so the activation after it has no enabled plugin to load and
  // 66 passes through.
  EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 0);
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2142, 66), 0);
}

}  // namespace

#endif
