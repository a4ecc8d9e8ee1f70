// state.toml: the lenient reader, the writer's layout and round trip, and
// the promise that a failed or interrupted write leaves the old file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "mods/mod_state.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace {

// Opens in binary mode so the text lands byte for byte with no newline translation; the
// write-failure test uses it to put a plain file where a folder is expected.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Reads the whole file in binary mode, so a comparison with format_mod_state_text output is exact
// to the byte.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Builds a state that covers the writer's hard cases: the tint value holds a quote, a newline, a
// tab and a trailing backslash that must be escaped and read back unchanged; the art path contains
// " # ", which must not be cut off as a comment; "unset" has an empty path; and "a.first" has no
// version and a feature that is neither enabled nor explicitly set.
ModState sample_state() {
  ModState s;
  s.shared_resources["shared.rom"] = "C:/roms/game.sfc";
  PackageState& p = s.packages["talvor.demo.sky"];
  p.version = "1.2.0";
  FeatureState& f = p.features["sky"];
  f.enabled = true;
  f.explicitly_set = true;
  f.option_values["tint"] = "say \"dusk\"\nthen\tnight\\";
  f.option_values["level"] = "5";
  f.resource_paths["art"] = "/home/player/art # folder/sky.bin";
  f.resource_paths["unset"] = "";
  FeatureState& g = s.packages["a.first"].features["quiet"];
  g.enabled = false;  // not explicitly set: written all the same
  return s;
}

// The state is seeded with package "x" first, so the checks prove that loading a missing file
// clears the state and still reports success rather than leaving the old contents.
TEST(ModState, MissingFileIsEmptyState) {
  std::string dir = testsupport::temp_dir("state-missing");
  ModState s;
  s.packages["x"];
  std::string error;
  EXPECT_TRUE(load_mod_state(dir, &s, &error));
  EXPECT_TRUE(s.packages.empty());
  EXPECT_TRUE(s.shared_resources.empty());
}

// Pins the exact text: format_version first, then each block separated by a blank line, with a
// [feature.values] table after its feature and resources in their own blocks keyed by package and
// feature id; a package with no version is still written with version = "".
TEST(ModState, WrittenLayout) {
  ModState s;
  s.shared_resources["k"] = "p";
  FeatureState& f = s.packages["pkg"].features["feat"];
  f.enabled = true;
  f.option_values["opt"] = "v";
  f.resource_paths["res"] = "r";
  EXPECT_EQ(format_mod_state_text(s),
            "format_version = 1\n"
            "\n[[shared_resource]]\nid = \"k\"\npath = \"p\"\n"
            "\n[[package]]\nid = \"pkg\"\nversion = \"\"\n"
            "\n[[feature]]\npackage_id = \"pkg\"\nid = \"feat\"\nenabled = true\n"
            "\n[feature.values]\nopt = \"v\"\n"
            "\n[[resource]]\npackage_id = \"pkg\"\nfeature_id = \"feat\"\nid = \"res\"\npath = \"r\"\n");
}

TEST(ModState, SaveAndLoadRoundTrip) {
  // The two trailing folders do not exist yet, so the save has to create its parent folders
  // itself.
  std::string dir = testsupport::temp_dir("state-roundtrip") + "/mods/preloaded";
  ModState saved = sample_state();
  std::string error;
  ASSERT_TRUE(save_mod_state(dir, saved, &error)) << error;
  // A successful save leaves no temporary file behind.
  EXPECT_FALSE(fs::exists(dir + "/state.toml.tmp"));
  ModState loaded;
  ASSERT_TRUE(load_mod_state(dir, &loaded, &error)) << error;

  EXPECT_EQ(loaded.shared_resources, saved.shared_resources);
  // Two packages: "talvor.demo.sky" and "a.first", the latter created only through its feature.
  ASSERT_EQ(loaded.packages.size(), 2u);
  const FeatureState& f = loaded.packages["talvor.demo.sky"].features["sky"];
  EXPECT_EQ(loaded.packages["talvor.demo.sky"].version, "1.2.0");
  EXPECT_TRUE(f.enabled);
  EXPECT_EQ(f.option_values, saved.packages["talvor.demo.sky"].features["sky"].option_values);
  // Empty paths are not written.
  EXPECT_EQ(f.resource_paths.size(), 1u);
  EXPECT_EQ(f.resource_paths.at("art"), "/home/player/art # folder/sky.bin");
  // Every written feature reads back as decided.
  const FeatureState& g = loaded.packages["a.first"].features["quiet"];
  EXPECT_TRUE(g.explicitly_set);
  EXPECT_FALSE(g.enabled);
}

// Feeds input that breaks the rules line by line and checks what survives. Keys that come before a
// block's id are dropped, unknown keys and non-key lines are skipped, and a value that is not a
// quoted string or a boolean is ignored. An unknown block ends the block before it, so its id and
// path reach nothing.
TEST(ModState, LenientReading) {
  PackageManifest two_features;
  two_features.features.resize(2);
  two_features.features[0].id = "first";
  two_features.features[1].id = "second";
  two_features.resources.resize(1);
  two_features.resources[0].feature = "second";
  two_features.resources[0].id = "music";
  ModCatalog catalog;
  // "0.9" sorts before "1.0", so the manifest of "1.0", with its two features, is the one used to
  // place a resource that names no feature.
  catalog["pkg"]["0.9"] = {};
  catalog["pkg"]["1.0"].manifest = two_features;

  ModState s;
  parse_mod_state_text(
      "format_version = 7\n"
      "stray = \"top-level keys are ignored\"\n"
      "[[package]]\n"
      "version = \"before any id\"\n"
      "id = \"pkg\"\n"
      "unknown = \"skipped\"\n"
      "not a key line\n"
      "[[feature]]\n"
      "package_id = \"pkg\"\n"
      "id = \"first\"\n"
      "enabled = yes\n"
      "[feature.values]\n"
      "speed = \"3\"\n"
      "broken = \"unterminated\n"
      "number = 4\n"
      "[[resource]]\n"
      "package_id = \"pkg\"\n"
      "path = \"ignored: before any id\"\n"
      "id = \"music\"\n"
      "path = \"/music/dir\"\n"
      "[[from_a_newer_writer]]\n"
      "id = \"must not rename the resource block's package\"\n"
      "path = \"nor its path\"\n"
      "[[shared_resource]]\n"
      "path = \"no key yet\"\n"
      "id = \"k\"\n"
      "path = \"kept\"\n",
      &s, &catalog);

  ASSERT_EQ(s.packages.size(), 1u);
  const PackageState& p = s.packages["pkg"];
  // The version came before the package id, so it was dropped.
  EXPECT_EQ(p.version, "");
  const FeatureState& first = p.features.at("first");
  // "enabled = yes" is not a boolean, so the feature exists but stays undecided and disabled.
  EXPECT_FALSE(first.explicitly_set);
  EXPECT_FALSE(first.enabled);
  // The unterminated "broken" value and the unquoted number 4 are both dropped; only "speed"
  // remains.
  EXPECT_EQ(first.option_values, (std::map<std::string, std::string>{{"speed", "3"}}));
  // The resource block named no feature: the manifest's second feature
  // declares that resource (the version that sorts last is the default).
  ASSERT_TRUE(p.features.count("second"));
  EXPECT_EQ(p.features.at("second").resource_paths,
            (std::map<std::string, std::string>{{"music", "/music/dir"}}));
  // The shared path written before its id is dropped; only the path that follows the id is kept.
  EXPECT_EQ(s.shared_resources, (std::map<std::string, std::string>{{"k", "kept"}}));
}

TEST(ModState, UnreadableFileFails) {
  std::string dir = testsupport::temp_dir("state-unreadable");
  // A folder sits at the state file's name. It exists but cannot be read, so loading fails with a
  // fixed message instead of treating the file as missing.
  fs::create_directories(dir + "/state.toml");
  ModState s;
  std::string error;
  EXPECT_FALSE(load_mod_state(dir, &s, &error));
  EXPECT_EQ(error, "cannot read mod state");
}

TEST(ModState, WriteFailuresKeepThePreviousFile) {
  std::string dir = testsupport::temp_dir("state-writefail");
  ModState old_state;
  old_state.packages["old"].version = "1";
  std::string error;
  ASSERT_TRUE(save_mod_state(dir, old_state, &error));
  const std::string old_text = read_text(dir + "/state.toml");

  // The temporary name is taken by a folder: the file cannot be opened.
  fs::create_directory(dir + "/state.toml.tmp");
  EXPECT_FALSE(save_mod_state(dir, sample_state(), &error));
  EXPECT_EQ(error, "cannot write mod state");
  EXPECT_EQ(read_text(dir + "/state.toml"), old_text);
  fs::remove(dir + "/state.toml.tmp");

  // A mods folder that is a file.
  write_text(dir + "/plain-file", "x");
  // The mods path is a regular file, so no temporary file can be created inside it.
  EXPECT_FALSE(save_mod_state(dir + "/plain-file", sample_state(), &error));
  EXPECT_EQ(error, "cannot write mod state");

  // The final name is a folder that cannot be removed.
  std::string blocked = testsupport::temp_dir("state-blocked");
  fs::create_directories(blocked + "/state.toml/keep");
  EXPECT_FALSE(save_mod_state(blocked, sample_state(), &error));
  // Only the prefix is fixed; the text after it is not checked.
  EXPECT_EQ(error.rfind("cannot publish mod state: ", 0), 0u) << error;
}

// The hook receives a written byte count and lets the write go on only while that count is below
// g_stop_at. For example, with g_stop_at = 19 the write is allowed up to 18 bytes and stopped at
// 19.
size_t g_stop_at = 0;
bool stop_after(size_t written) { return written < g_stop_at; }

TEST(ModState, InterruptedWriteAtEveryPointLeavesPreviousStateReadable) {
  std::string dir = testsupport::temp_dir("state-interrupt");
  ModState old_state;
  old_state.packages["old"].version = "1";
  old_state.packages["old"].features["f"].enabled = true;
  std::string error;
  ASSERT_TRUE(save_mod_state(dir, old_state, &error));

  const std::string new_text = format_mod_state_text(sample_state());
  // Every piece boundary, and the moment between the complete file and the
  // rename (SIZE_MAX).
  std::vector<size_t> stops;
  // Every stop is the byte count just after a '\n' in the new text. The first line,
  // "format_version = 1\n", is 19 bytes long, so the first stop is 19.
  for (size_t n = 1; n <= new_text.size(); n++)
    if (new_text[n - 1] == '\n') stops.push_back(n);
  stops.push_back(SIZE_MAX);
  for (size_t stop : stops) {
    g_stop_at = stop;
    mod_state_set_write_hook(stop_after);
    // Each interrupted save reports failure; the next lines check that the old single-package
    // state still loads.
    EXPECT_FALSE(save_mod_state(dir, sample_state(), &error));
    // The hook is cleared before loading, so the load and any later save run unhooked.
    mod_state_set_write_hook(nullptr);
    ModState loaded;
    ASSERT_TRUE(load_mod_state(dir, &loaded, &error));
    ASSERT_EQ(loaded.packages.size(), 1u) << "stopped after " << stop;
    EXPECT_TRUE(loaded.packages["old"].features["f"].enabled);
  }
  // The next save overwrites the left-over temporary file.
  ASSERT_TRUE(save_mod_state(dir, sample_state(), &error)) << error;
  // The result equals the formatted text exactly, leftover temporary file or not.
  EXPECT_EQ(read_text(dir + "/state.toml"), new_text);
}

}  // namespace
