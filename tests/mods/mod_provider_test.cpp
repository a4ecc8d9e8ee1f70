// The launcher provider table: the lists a page shows, the changes it makes
// to the working selection, and the records it fills.
#include <gtest/gtest.h>

#include "tests/mods/mod_fixture.h"

namespace {

using namespace modfix;

// Returns the installed versions in the provider's order, adding "*" to the selected one. For
// example, {"1.0", "1.1*"} means 1.1 is selected.
std::vector<std::string> versions(const char* package) {
  std::vector<std::string> out;
  const ModLauncherProvider* p = provider();
  for (int i = 0; i < p->version_count(nullptr, package); i++) {
    ModProviderVersion v;
    if (p->version_get(nullptr, package, i, &v)) out.push_back(std::string(v.version) + (v.selected ? "*" : ""));
  }
  return out;
}

// Two versions are installed with no state file. The expectation at the next check shows 1.1 is
// the one selected after init.
TEST(ModProvider, RemovingNeedsTheSelectedVersionsFeaturesOff) {
  ModsFolder f("provider-remove");
  f.add("pkg.a", "1.0", feature("f"));
  f.add("pkg.a", "1.1", feature("f"));
  ASSERT_TRUE(f.init()) << f.error();
  const ModLauncherProvider* p = provider();
  EXPECT_EQ(versions("pkg.a"), (std::vector<std::string>{"1.0", "1.1*"}));
  ASSERT_EQ(p->feature_enable(nullptr, "pkg.a", "f", 1), 1);
  // Removing the selected version is refused while one of its features is enabled, and the folder
  // is left on disk.
  EXPECT_EQ(p->remove(nullptr, "pkg.a", "1.1"), 0);
  EXPECT_EQ(f.error(), "Disable this package's features before removing it.");
  EXPECT_TRUE(fs::exists(f.root / "packages/pkg.a/1.1/manifest.toml"));

  ASSERT_EQ(p->feature_enable(nullptr, "pkg.a", "f", 0), 1);
  // With the feature off, the folder is deleted and the remaining 1.0 becomes the selected
  // version.
  EXPECT_EQ(p->remove(nullptr, "pkg.a", "1.1"), 1) << f.error();
  EXPECT_EQ(f.error(), "");
  EXPECT_FALSE(fs::exists(f.root / "packages/pkg.a/1.1"));
  EXPECT_EQ(versions("pkg.a"), std::vector<std::string>{"1.0*"});

  // An unknown version, ".." and the engine package id are all refused. The last check shows ".."
  // did not remove the packages folder itself.
  EXPECT_EQ(p->remove(nullptr, "pkg.a", "9.9"), 0);
  EXPECT_EQ(f.error(), "Cannot remove package version.");
  EXPECT_EQ(p->remove(nullptr, "pkg.a", ".."), 0);
  EXPECT_EQ(p->remove(nullptr, kEnginePackageId, "1.0.0"), 0);
  EXPECT_TRUE(fs::exists(f.root / "packages"));
}

// A failed select keeps the earlier choice of 1.0, as the version list shows afterwards.
TEST(ModProvider, SelectingAVersionThatIsNotInstalledChangesNothing) {
  ModsFolder f("provider-select");
  f.add("pkg.a", "1.0", feature("f"));
  f.add("pkg.a", "2.0", feature("f"));
  ASSERT_TRUE(f.init()) << f.error();
  const ModLauncherProvider* p = provider();
  ASSERT_EQ(p->select(nullptr, "pkg.a", "1.0"), 1);
  EXPECT_EQ(p->select(nullptr, "pkg.a", "3.0"), 0);
  EXPECT_EQ(f.error(), "Unknown package version.");
  EXPECT_EQ(versions("pkg.a"), (std::vector<std::string>{"1.0*", "2.0"}));
}

// "speed" is an integer in 0..10 with step 5, so only 0, 5 and 10 fit. "fast" gives no type and
// accepts "true" but not "yes". "mode" is a choice of "a" or "b".
TEST(ModProvider, OptionValuesAreCheckedAgainstTheirType) {
  ModsFolder f("provider-options");
  f.add("pkg.a", "1.0",
        feature("f") + "[[option]]\nfeature = \"f\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\n"
                       "default = 5\nmin = 0\nmax = 10\nstep = 5\n"
                       "[[option]]\nfeature = \"f\"\nid = \"fast\"\nlabel = \"Fast\"\n"
                       "[[option]]\nfeature = \"f\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"a\"\n"
                       "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n[[option.choice]]\nvalue = \"b\"\nlabel = \"B\"\n");
  ASSERT_TRUE(f.init()) << f.error();
  const ModLauncherProvider* p = provider();
  struct Case {
    const char* option;
    const char* value;
    const char* error;  // null: accepted
  };
  // "3" lies inside 0..10 but not on a step of 5 from 0, yet it gets the same range message as
  // "15", which is above the maximum.
  const Case cases[] = {
      {"speed", "10", nullptr},        {"speed", "3", "Speed is outside its allowed range"},
      {"speed", "15", "Speed is outside its allowed range"},
      {"fast", "true", nullptr},       {"fast", "yes", "Fast must be true or false"},
      {"mode", "b", nullptr},          {"mode", "c", "Mode has an unknown choice"},
  };
  // Each call either returns 1 and clears the last error, or returns 0 and leaves the case's
  // message.
  for (const Case& c : cases) {
    EXPECT_EQ(p->feature_set_option(nullptr, "pkg.a", "f", c.option, c.value), c.error ? 0 : 1) << c.option << c.value;
    EXPECT_EQ(f.error(), c.error ? c.error : "") << c.option << c.value;
  }
  // The accepted values are what the page reads back; refused ones left no mark.
  const char* expected[] = {"10", "true", "b"};
  // Option indexes follow declaration order (speed, fast, mode). Each option reads back its last
  // accepted value, so the refused 3, 15, "yes" and "c" left nothing behind.
  for (int i = 0; i < 3; i++) {
    ModProviderOption o;
    ASSERT_EQ(p->feature_option_get(nullptr, "pkg.a", "f", i, &o), 1);
    EXPECT_STREQ(o.value, expected[i]) << o.id;
  }
  ModProviderOption mode;
  ASSERT_EQ(p->feature_option_get(nullptr, "pkg.a", "f", 2, &mode), 1);
  EXPECT_EQ(mode.type, kModOptionChoice);
  EXPECT_EQ(mode.choice_count, 2);
  ModProviderChoice choice;
  // Choice index 1 is the second declared choice, value "b", labelled "B".
  ASSERT_EQ(p->feature_choice_get(nullptr, "pkg.a", "f", "mode", 1, &choice), 1);
  EXPECT_STREQ(choice.label, "B");
  // The package-level set_option is refused outright; options are set per feature.
  EXPECT_EQ(p->set_option(nullptr), 0);
  EXPECT_EQ(f.error(), "Package-level options are not used; edit the feature.");
}

// The engine package is not counted among packages, yet its feature is listed.
TEST(ModProvider, TheEnginePackageStaysOffTheListButItsFeatureIsThereHidden) {
  ModsFolder f("provider-engine");
  f.add("pkg.a", "1.0", feature("f"));
  ASSERT_TRUE(f.init()) << f.error();
  const ModLauncherProvider* p = provider();
  // Only pkg.a is counted although the engine package exists.
  ASSERT_EQ(p->package_count(nullptr), 1);
  ModProviderPackage pkg;
  ASSERT_EQ(p->package_get(nullptr, 0, &pkg), 1);
  EXPECT_STREQ(pkg.id, "pkg.a");
  EXPECT_STREQ(pkg.status, "Installed");
  EXPECT_EQ(pkg.removable, 1);
  // Two features: pkg.a's "f" at index 0, and the engine's hidden feature after it.
  ASSERT_EQ(p->feature_count(nullptr), 2);
  ModProviderFeature engine;
  ASSERT_EQ(p->feature_get(nullptr, 1, &engine), 1);
  EXPECT_STREQ(engine.package_id, kEnginePackageId);
  EXPECT_STREQ(engine.feature_name, "Coverage Capture");
  EXPECT_EQ(engine.hidden, 1);
  EXPECT_STREQ(engine.status, "Disabled (config)");
}

// A failed select first leaves a known message. Every malformed call after it returns 0 without
// changing that message.
TEST(ModProvider, BadArgumentsAreRefusedWithoutTouchingTheLastError) {
  ModsFolder f("provider-args");
  f.add("pkg.a", "1.0", feature("f"));
  ASSERT_TRUE(f.init()) << f.error();
  const ModLauncherProvider* p = provider();
  ASSERT_EQ(p->select(nullptr, "pkg.a", "7"), 0);  // leaves a known error
  ModProviderPackage pkg;
  ModProviderFeature feat;
  ModProviderResource res;
  // Indexes -1 and 1 are both out of range for a list of one package.
  EXPECT_EQ(p->package_get(nullptr, -1, &pkg), 0);
  EXPECT_EQ(p->package_get(nullptr, 1, &pkg), 0);
  EXPECT_EQ(p->package_get(nullptr, 0, nullptr), 0);
  EXPECT_EQ(p->feature_get(nullptr, 99, &feat), 0);
  EXPECT_EQ(p->feature_enable(nullptr, nullptr, "f", 1), 0);
  EXPECT_EQ(p->feature_enable(nullptr, "pkg.a", nullptr, 1), 0);
  // Index 0 is refused because feature "f" declares no resources.
  EXPECT_EQ(p->feature_resource_get(nullptr, "pkg.a", "f", 0, &res), 0);
  EXPECT_EQ(p->install(nullptr, nullptr), 0);
  EXPECT_EQ(p->version_count(nullptr, nullptr), 0);
  EXPECT_EQ(f.error(), "Unknown package version.");
  // The archive extension and its label, and the table's null context and reserved fields, are
  // read without any package.
  EXPECT_STREQ(p->archive_extension(nullptr), ".snesmod");
  EXPECT_STREQ(p->archive_type_label(nullptr), "Talvor mod package (.snesmod)");
  EXPECT_EQ(p->context, nullptr);
  EXPECT_EQ(p->reserved, nullptr);
}

// The example packages come from a tool the cross build leaves to the
// native build.
#ifdef TALVOR_DEMO_MODS_DIR
TEST(ModProvider, InstallingAnArchiveSelectsItsVersion) {
  // The runtime starts with no packages at all, so the installed archive is the package's only
  // version.
  ModsFolder f("provider-install");
  ASSERT_TRUE(f.init()) << f.error();
  const ModLauncherProvider* p = provider();
  std::string archive = std::string(TALVOR_DEMO_MODS_DIR) + "/talvor.demo.night-sky.snesmod";
  ASSERT_EQ(p->install(nullptr, archive.c_str()), 1) << f.error();
  EXPECT_EQ(versions("talvor.demo.night-sky"), std::vector<std::string>{"1.0.0*"});
  // Installing the same archive again is refused, naming the id and version.
  EXPECT_EQ(p->install(nullptr, archive.c_str()), 0);
  EXPECT_EQ(f.error(), "talvor.demo.night-sky 1.0.0 is already installed");
  // The extension is checked, and a path with the wrong one is refused.
  EXPECT_EQ(p->install(nullptr, (f.root / "nothing.zip").string().c_str()), 0);
  EXPECT_EQ(f.error(), "SNES mod archives must use the .snesmod extension");
}
#endif

// Enabling and an option value are committed with the ROM path, then read back by a second init
// over the same folder.
TEST(ModProvider, CommittedChoicesSurviveARestart) {
  ModsFolder f("provider-restart");
  f.add("pkg.a", "1.0",
        feature("f") + "[[option]]\nfeature = \"f\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\n"
                       "default = 1\nmin = 0\nmax = 9\n");
  ASSERT_TRUE(f.init()) << f.error();
  const ModLauncherProvider* p = provider();
  ASSERT_EQ(p->feature_enable(nullptr, "pkg.a", "f", 1), 1);
  ASSERT_EQ(p->feature_set_option(nullptr, "pkg.a", "f", "level", "7"), 1);
  ASSERT_EQ(p->commit(nullptr, f.rom.string().c_str()), 1) << f.error();

  // A second init over the same folder takes the place of a new program start; the provider table
  // is fetched again afterwards.
  ASSERT_TRUE(f.init()) << f.error();  // a new start of the program
  p = provider();
  ModProviderFeature feat;
  ASSERT_EQ(p->feature_get(nullptr, 0, &feat), 1);
  EXPECT_STREQ(feat.feature_id, "f");
  EXPECT_EQ(feat.enabled, 1);
  EXPECT_STREQ(feat.status, "Enabled");
  ModProviderOption level;
  ASSERT_EQ(p->feature_option_get(nullptr, "pkg.a", "f", 0, &level), 1);
  // The committed value 7 is restored, while the default value stays as the manifest gives it.
  EXPECT_STREQ(level.value, "7");
  EXPECT_STREQ(level.default_value, "1");
}

}  // namespace
