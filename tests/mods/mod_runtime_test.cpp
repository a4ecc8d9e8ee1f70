// The mod runtime through its flat interface: start-up checks, the plan and
// its diagnostics, resource checks, committing and the plugins a committed
// plan activates.
#include <gtest/gtest.h>

#include "runtime/variant.h"
#include "tests/mods/mod_fixture.h"

namespace {

using namespace modfix;

// The hooks of counter_plugin record their calls here. The activation test resets the counters
// before it activates.
int g_ticks = 0;
int g_resets = 0;
std::string g_seen_tint;

// Swallows a write only when its address is 0x2141, whatever the value.
int swallow_2141(uint16_t address, uint8_t) { return address == 0x2141; }
void count_tick() { g_ticks++; }
void count_reset() { g_resets++; }

// Runs when a committed plan activates test.counter. It adds a write filter, a frame tick and a
// reset hook, asks for 8192 bytes of synthetic SRAM, and records the committed "tint" option, or
// "(none)" if the option is absent.
void counter_plugin(const ModPluginApi* api) {
  api->add_apu_write_filter(swallow_2141);
  api->add_frame_tick(count_tick);
  api->add_reset(count_reset);
  api->set_synthetic_sram_size(8192);
  const char* tint = api->option_value(api, "tint");
  g_seen_tint = tint ? tint : "(none)";
}
void other_plugin(const ModPluginApi*) {}

// Both plugins are registered during static initialisation, before any test runs. Because of &&,
// test.other is registered only if test.counter was; the first test asserts the result.
const bool g_registered =
    mod_register_trusted_plugin("test.counter", counter_plugin) && mod_register_trusted_plugin("test.other", other_plugin);

// Only the exact lowercase digest of the fixture ROM with the fixture game id is accepted. An
// uppercased digest, an empty game id, or a digest missing its first character are each refused
// and leave no provider.
TEST(ModRuntime, TheTargetIdentityIsCheckedFirst) {
  ASSERT_TRUE(g_registered);
  ModsFolder f("mods-identity");
  struct Case {
    const char* game;
    std::string sha;
    bool ok;
  };
  std::string upper = f.rom_sha;
  for (char& c : upper) c = char(toupper(c));
  const Case cases[] = {
      {kGame, f.rom_sha, true},
      {kGame, upper, false},
      {"", f.rom_sha, false},
      {kGame, f.rom_sha.substr(1), false},
  };
  // Each init reuses the same folder. The last case fails, so the runtime ends this loop not
  // ready.
  for (const Case& c : cases) {
    int ok = snes_mod_runtime_initialize_c(f.root.string().c_str(), c.game, c.sha.c_str());
    EXPECT_EQ(ok, c.ok ? 1 : 0) << c.game << " " << c.sha;
    EXPECT_EQ(f.error(), c.ok ? "" : "invalid SNES mod target identity");
    EXPECT_EQ(snes_mod_runtime_launcher_provider_c() != nullptr, c.ok);
  }
  // Not ready: a commit does nothing and succeeds.
  EXPECT_EQ(snes_mod_runtime_commit_c(f.rom.string().c_str()), 1);
  // When the runtime is not ready, a commit reports success but writes no state file.
  EXPECT_FALSE(fs::exists(f.root / "state.toml"));
}

// Two bad folders: one named pkg.renamed holding a manifest whose id is pkg.real, and one that
// uses the engine package id. Either stops init and leaves no provider.
TEST(ModRuntime, ABadPackageFolderStopsTheScanAndLeavesModsUnavailable) {
  struct Case {
    const char* folder_id;
    const char* manifest_id;
    std::string message;
  };
  const Case cases[] = {
      {"pkg.renamed", "pkg.real", "package directory does not match manifest: "},
      {kEnginePackageId, kEnginePackageId,
       "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
  };
  for (const Case& c : cases) {
    ModsFolder f(std::string("mods-scan-") + c.folder_id);
    fs::path file = f.root / "packages" / c.folder_id / "1.0" / "manifest.toml";
    write(file, manifest(c.manifest_id, "1.0", kGame, f.rom_sha, feature("a")));
    EXPECT_FALSE(f.init());
    std::string expected = c.message;
    // A message ending in a space is followed by the manifest path, e.g. "package directory does
    // not match manifest: " plus .../packages/pkg.renamed/1.0/manifest.toml.
    if (expected.back() == ' ') expected += file.string();
    EXPECT_EQ(f.error(), expected);
    EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr);
  }
}

// The package targets "another-game", so enabling its feature adds a target diagnostic, blocks the
// commit and writes no state. Switching it off clears both the diagnostic and the plan failure.
TEST(ModRuntime, AFeatureForAnotherGameIsDiagnosedWhileEnabled) {
  ModsFolder f("mods-target");
  f.add("pkg.other", "1.0", feature("look"), "another-game");
  ASSERT_TRUE(f.init()) << f.error();
  const ModLauncherProvider* p = provider();
  ASSERT_EQ(p->feature_enable(nullptr, "pkg.other", "look", 1), 1);
  EXPECT_EQ(diagnostics("pkg.other", "look"),
            std::vector<std::string>{"target:talvor-test|This feature does not support the selected stock ROM.||"});
  EXPECT_FALSE(mod_runtime().plan.ok);
  EXPECT_EQ(snes_mod_runtime_commit_c(f.rom.string().c_str()), 0);
  EXPECT_EQ(f.error(), "Resolve the highlighted mod conflicts before Play.");
  EXPECT_FALSE(fs::exists(f.root / "state.toml"));  // nothing half-applied

  ASSERT_EQ(p->feature_enable(nullptr, "pkg.other", "look", 0), 1);
  EXPECT_TRUE(diagnostics("pkg.other", "look").empty());
  EXPECT_TRUE(mod_runtime().plan.ok);
}

// pkg.a and pkg.b are both enabled by default and claim test.counter, so each gets a diagnostic
// naming the other. pkg.c claims test.absent, which was never registered.
TEST(ModRuntime, PluginsMustExistAndBelongToOneEnabledFeature) {
  ModsFolder f("mods-plugins");
  const std::string uses_counter = "[[plugin]]\nfeature = \"f\"\nid = \"test.counter\"\n";
  f.add("pkg.a", "1.0", feature("f", "default_enabled = true") + uses_counter);
  f.add("pkg.b", "1.0", feature("f", "default_enabled = true") + uses_counter);
  f.add("pkg.c", "1.0", feature("f", "default_enabled = true") + "[[plugin]]\nfeature = \"f\"\nid = \"test.absent\"\n");
  ASSERT_TRUE(f.init()) << f.error();
  EXPECT_EQ(diagnostics("pkg.a", "f"),
            std::vector<std::string>{"plugin:test.counter|Two enabled features claim the same trusted plugin.|pkg.b|f"});
  EXPECT_EQ(diagnostics("pkg.b", "f"),
            std::vector<std::string>{"plugin:test.counter|Two enabled features claim the same trusted plugin.|pkg.a|f"});
  EXPECT_EQ(diagnostics("pkg.c", "f"),
            std::vector<std::string>{"plugin:test.absent|The executable does not provide this trusted plugin.||"});

  // Switching one on again takes the plugin from the other.
  const ModLauncherProvider* p = provider();
  ASSERT_EQ(p->feature_enable(nullptr, "pkg.c", "f", 0), 1);
  // Enabling pkg.b again switches off pkg.a's feature, the other claimant. The plan is then
  // playable with a single activation, from pkg.b.
  ASSERT_EQ(p->feature_enable(nullptr, "pkg.b", "f", 1), 1);
  ModProviderFeature a{};
  // Walks the feature rows and stops at pkg.a's, leaving that row in a.
  for (int i = 0; p->feature_get(nullptr, i, &a); i++)
    if (std::string(a.package_id) == "pkg.a") break;
  EXPECT_EQ(a.enabled, 0);
  EXPECT_TRUE(mod_runtime().plan.ok);
  ASSERT_EQ(mod_runtime().plan.activations.size(), 1u);
  EXPECT_EQ(mod_runtime().plan.activations[0].package_id, "pkg.b");
}

// A file is required by default and must match size exactly: 1048577 bytes fails and 1048576
// passes. "folder" and "directory" both select folder checks, and a folder given for a file is
// "File not found". normalized_sha256 is compared against the file, while normalized_sha1 is
// accepted and deferred to launch.
TEST(ModRuntime, ResourceChecksGiveTheirStatus) {
  ModsFolder f("mods-resources");
  fs::path dir = f.root.parent_path();
  write(dir / "mega.bin", std::string(1048577, 'x'));
  write(dir / "exact.bin", std::string(1048576, 'x'));
  write(dir / "wrong.sfc", std::string(0x8000, '\x11'));
  fs::create_directories(dir / "pack");
  struct Case {
    const char* fields;  // of the [[resource]]
    std::string path;
    bool ok;
    const char* status;
  };
  std::string rom_line = "normalized_sha256 = \"" + f.rom_sha + "\"\n";
  const Case cases[] = {
      {"size = 1048576\n", (dir / "mega.bin").string(), false, "File size does not match"},
      {"size = 1048576\n", (dir / "exact.bin").string(), true, "Selected"},
      {"", "", false, "Required: select a file"},
      {"required = false\n", "", true, "Not selected"},
      {"format = \"folder\"\n", "", false, "Required: select a folder"},
      {"format = \"folder\"\n", (dir / "exact.bin").string(), false, "Folder not found"},
      {"format = \"directory\"\n", (dir / "pack").string(), true, "Selected"},
#ifndef _WIN32
      // The root is a mount point: another file system's folder is refused
      // like a link to one.
      {"format = \"directory\"\n", "/", false, "Folder not found"},
#endif
      {"", (dir / "missing.bin").string(), false, "File not found"},
      {"", (dir / "pack").string(), false, "File not found"},
      {rom_line.c_str(), f.rom.string(), true, "ROM verified"},
      {rom_line.c_str(), (dir / "wrong.sfc").string(), false, "Wrong ROM: select the original supported version"},
      {"normalized_sha1 = \"0123456789abcdef0123456789abcdef01234567\"\n", f.rom.string(), true,
       "Selected; identity verified at launch"},
  };
  for (const Case& c : cases) {
    ManifestResource r;
    PackageManifest m;
    std::string error;
    // Each case's manifest is parsed from text with read_manifest_text and checked directly with
    // mod_check_resource, without going through a mods folder or the plan.
    std::string text = manifest("pkg.r", "1.0", kGame, f.rom_sha,
                                feature("f") + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n" + c.fields);
    ASSERT_TRUE(read_manifest_text(text, &m, &error)) << error;
    ResourceStatus st = mod_check_resource(mod_runtime(), m.resources[0], c.path);
    EXPECT_EQ(st.ok, c.ok) << c.fields << c.path;
    EXPECT_EQ(st.text, c.status) << c.fields << c.path;
  }
}

// Builds a 1048576-byte body of i*7 bytes. With a 512-byte prefix (file size 1049088) the digest
// equals the plain file's. With a 511-byte prefix it differs, and a missing file throws ModError.
TEST(ModRuntime, TheNormalizedDigestSkipsACopierHeader) {
  std::string dir = testsupport::temp_dir("mods-header");
  std::string body(1048576, '\0');
  for (size_t i = 0; i < body.size(); i++) body[i] = char(i * 7);
  write(dir + "/plain.sfc", body);
  write(dir + "/headered.smc", std::string(512, '\xEE') + body);
  write(dir + "/odd.sfc", std::string(511, '\xEE') + body);
  EXPECT_EQ(fs::file_size(dir + "/headered.smc"), 1049088u);
  EXPECT_EQ(mod_normalized_sha256(dir + "/headered.smc"), mod_normalized_sha256(dir + "/plain.sfc"));
  EXPECT_NE(mod_normalized_sha256(dir + "/odd.sfc"), mod_normalized_sha256(dir + "/plain.sfc"));
  EXPECT_THROW(mod_normalized_sha256(dir + "/none.sfc"), ModError);
}

// A ROM of other content fails the catalog check, and a missing path fails to open. Neither writes
// state.toml; only the fixture ROM commits and records pkg.a's feature as enabled.
TEST(ModRuntime, CommittingAWrongRomFailsBeforeTheStateFileIsWritten) {
  ModsFolder f("mods-wrong-rom");
  f.add("pkg.a", "1.0", feature("f", "default_enabled = true"));
  ASSERT_TRUE(f.init()) << f.error();
  write(f.root.parent_path() / "other.sfc", std::string(0x8000, '\x01'));
  EXPECT_EQ(snes_mod_runtime_commit_c((f.root.parent_path() / "other.sfc").string().c_str()), 0);
  EXPECT_EQ(f.error(), "The selected ROM does not match this mod catalog target.");
  EXPECT_EQ(snes_mod_runtime_commit_c((f.root.parent_path() / "gone.sfc").string().c_str()), 0);
  EXPECT_EQ(f.error(), "cannot open " + (f.root.parent_path() / "gone.sfc").string());
  EXPECT_FALSE(fs::exists(f.root / "state.toml"));

  EXPECT_EQ(snes_mod_runtime_commit_c(f.rom.string().c_str()), 1) << f.error();
  EXPECT_EQ(f.error(), "");
  std::string state = read(f.root / "state.toml");
  EXPECT_NE(state.find("package_id = \"pkg.a\"\nid = \"f\"\nenabled = true\n"), std::string::npos) << state;
}

// The option is set to "aurora" before the commit and to "dusk" after it. The plugin still reads
// "aurora", so activation uses the committed options, not the working selection.
TEST(ModRuntime, TheCommittedPlanActivatesItsPluginsAndTheirHooks) {
  ModsFolder f("mods-activate");
  f.add("pkg.a", "1.0",
        feature("f") + "[[plugin]]\nfeature = \"f\"\nid = \"test.counter\"\n" +
            "[[option]]\nfeature = \"f\"\nid = \"tint\"\nlabel = \"Tint\"\ntype = \"choice\"\ndefault = \"dusk\"\n"
            "[[option.choice]]\nvalue = \"dusk\"\nlabel = \"Dusk\"\n[[option.choice]]\nvalue = \"aurora\"\nlabel = \"A\"\n");
  ASSERT_TRUE(f.init()) << f.error();
  const ModLauncherProvider* p = provider();
  ASSERT_EQ(p->feature_enable(nullptr, "pkg.a", "f", 1), 1);
  ASSERT_EQ(p->feature_set_option(nullptr, "pkg.a", "f", "tint", "aurora"), 1);
  ASSERT_EQ(snes_mod_runtime_commit_c(f.rom.string().c_str()), 1) << f.error();
  // A selection changed after the commit does not reach the running plan.
  ASSERT_EQ(p->feature_set_option(nullptr, "pkg.a", "f", "tint", "dusk"), 1);

  g_ticks = g_resets = 0;
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(g_seen_tint, "aurora");
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 8192u);
  // Only 0x2141 is swallowed, matching swallow_2141.
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2141, 7), 1);
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 7), 0);
  // Two frame ticks give a count of exactly 2, so the tick hook was added once.
  snes_mod_runtime_frame_tick_c();
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(g_ticks, 2);

  // Switched off and committed again: the reset undoes the old activation and
  // the lists are empty.
  ASSERT_EQ(p->feature_enable(nullptr, "pkg.a", "f", 0), 1);
  // After the first commit, later commits in these tests pass a null ROM path.
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << f.error();
  snes_mod_runtime_activate_plugins_c();
  // The new activation calls the old reset hook once and drops the filter, the SRAM size and the
  // tick hook, so the count stays at 2.
  EXPECT_EQ(g_resets, 1);
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2141, 7), 0);
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 0u);
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(g_ticks, 2);
}

// The resource's identity marks it as the MSU-1 pack. While the feature is off, the commit passes
// and the pack is empty. Once enabled without a folder, the commit fails and the previous empty
// pack remains. With an existing folder set, that path becomes the committed pack.
TEST(ModRuntime, TheEnabledMsu1PackIsChosenAtCommitAndMustBePresent) {
  ModsFolder f("mods-msu");
  f.add("pkg.music", "1.0",
        feature("music") + "[[resource]]\nfeature = \"music\"\nid = \"pack\"\nlabel = \"Pack\"\n"
                           "identity = \"snes.msu1.pack\"\nformat = \"folder\"\n");
  ASSERT_TRUE(f.init()) << f.error();
  const ModLauncherProvider* p = provider();
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << f.error();
  EXPECT_STREQ(snes_mod_runtime_msu1_pack_c(), "");

  ASSERT_EQ(p->feature_enable(nullptr, "pkg.music", "music", 1), 1);
  EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 0);
  EXPECT_EQ(diagnostics("pkg.music", "music"), std::vector<std::string>{"resource:pack|Required: select a folder||"});
  EXPECT_STREQ(snes_mod_runtime_msu1_pack_c(), "");  // the last committed plan stands

  fs::path pack = f.root.parent_path() / "tracks";
  fs::create_directories(pack);
  ASSERT_EQ(p->feature_resource_set_path(nullptr, "pkg.music", "music", "pack", pack.string().c_str()), 1);
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << f.error();
  EXPECT_EQ(snes_mod_runtime_msu1_pack_c(), pack.string());
}

// The optional pack points at a folder that does not exist. The plan stays playable, but the
// commit fails with "Folder not found" and writes no state file.
TEST(ModRuntime, AnOptionalMsu1PackThatIsGoneFailsTheCommitBeforeAnythingIsWritten) {
  ModsFolder f("mods-msu-optional");
  f.add("pkg.music", "1.0",
        feature("music", "default_enabled = true") +
            "[[resource]]\nfeature = \"music\"\nid = \"pack\"\nlabel = \"Pack\"\n"
            "identity = \"snes.msu1.pack\"\nformat = \"folder\"\nrequired = false\n");
  ASSERT_TRUE(f.init()) << f.error();
  ASSERT_EQ(provider()->feature_resource_set_path(nullptr, "pkg.music", "music", "pack",
                                                  (f.root.parent_path() / "moved").string().c_str()),
            1);
  // The plan only checks required resources, so it is playable; the pack is
  // checked at the commit, before state.toml is written.
  EXPECT_TRUE(mod_runtime().plan.ok);
  EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 0);
  EXPECT_EQ(f.error(), "Folder not found");
  EXPECT_FALSE(fs::exists(f.root / "state.toml"));
}

// The state file written before init selects 1.0 even though 2.0 is installed, so the variant
// comes from the 1.0 manifest.
TEST(ModRuntime, PackageVariantsAreRegisteredFromTheEffectiveManifest) {
  ModsFolder f("mods-variants");
  std::string v1 = feature("f") + "[[variant]]\nfeature = \"f\"\nid = \"hard\"\nmodule = \"mod.hard\"\n"
                                  "selector_wram = \"0x1F00=3\"\nboot_pokes = \"0x7E0010=1, 0x7E0011=2\"\n";
  f.add("pkg.v", "1.0", v1);
  f.add("pkg.v", "2.0", feature("f"));
  write(f.root / "state.toml", "[[package]]\nid = \"pkg.v\"\nversion = \"1.0\"\n");
  ASSERT_TRUE(f.init()) << f.error();
  const TitleVariant* row = nullptr;
  for (uint32_t i = 0; i < g_variants.count; i++)
    if (std::string(g_variants.rows[i].id) == "hard") row = &g_variants.rows[i];
  ASSERT_NE(row, nullptr);
  // With no label or title given, both take the variant id.
  EXPECT_STREQ(row->label, "hard");
  EXPECT_STREQ(row->title, "hard");
  EXPECT_STREQ(row->module_id, "mod.hard");
  EXPECT_STREQ(row->package_id, "pkg.v");
  // "0x1F00=3" splits into the selector address 0x1F00 and the value 3. The two boot_pokes entries
  // give item_count 2, the second at 0x7E0011.
  EXPECT_EQ(row->wram_selector, 0x1F00u);
  EXPECT_EQ(row->wram_selector_value, 3);
  ASSERT_EQ(row->item_count, 2u);
  EXPECT_EQ(row->pokes[1].addr24, 0x7E0011u);

  // Selecting the version without variants takes the row away at the next commit.
  ASSERT_EQ(provider()->select(nullptr, "pkg.v", "2.0"), 1);
  // After 2.0 is selected and committed, no "hard" row is left.
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << f.error();
  for (uint32_t i = 0; i < g_variants.count; i++) EXPECT_STRNE(g_variants.rows[i].id, "hard");
}

// Both packages declare a resource with the shared_key "base-rom" and are enabled by default, so
// the plan fails until a file is chosen. Setting it once through pkg.a makes the plan playable,
// and pkg.b reports the same path as valid.
TEST(ModRuntime, ASharedResourceChosenOnceServesEveryPackage) {
  ModsFolder f("mods-shared");
  std::string res = "[[resource]]\nfeature = \"f\"\nid = \"base\"\nlabel = \"Base ROM\"\nshared_key = \"base-rom\"\n";
  f.add("pkg.a", "1.0", feature("f", "default_enabled = true") + res);
  f.add("pkg.b", "1.0", feature("f", "default_enabled = true") + res);
  ASSERT_TRUE(f.init()) << f.error();
  EXPECT_FALSE(mod_runtime().plan.ok);
  ASSERT_EQ(provider()->feature_resource_set_path(nullptr, "pkg.a", "f", "base", f.rom.string().c_str()), 1);
  EXPECT_TRUE(mod_runtime().plan.ok);
  ModProviderResource r;
  ASSERT_EQ(provider()->feature_resource_get(nullptr, "pkg.b", "f", 0, &r), 1);
  EXPECT_EQ(std::string(r.path), f.rom.string());
  EXPECT_EQ(r.ok, 1);
}

}  // namespace
