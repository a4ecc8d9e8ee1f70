// The manifest reader over whole manifest texts: every required field
// missing in turn, every value kind wrong, sections, quoting, comments and
// the checks that run over the whole package.
#include <gtest/gtest.h>

#include <string>

#include "mods/manifest.h"
#include "tests/support/testdata.h"

namespace {

// 64 lowercase hex characters, the shape a rom_sha256 value takes.
const std::string kSha(64, 'a');

// A small valid manifest; cases append to it or leave a line out.
std::string base_manifest() {
  // Twelve lines, each ending in a newline, with one target and one feature; line_count gives 12,
  // which the cases add to for their expected line numbers.
  return "format_version = 1\n"
         "id = \"talvor.test.pkg\"\n"
         "version = \"1.0.0\"\n"
         "name = \"Test package\"\n"
         "\n"
         "[[target]]\n"
         "game_id = \"talvor-TEST\"\n"
         "rom_sha256 = \"" + kSha + "\"\n"
         "\n"
         "[[feature]]\n"
         "id = \"ui.hud\"\n"
         "name = \"HUD\"\n";
}

// The text without the first line that starts with start.
std::string without_line(const std::string& text, const std::string& start) {
  // Works one line at a time, keeping each line's newline, and drops only the first line that
  // starts with start. Later matches stay, so "id =" drops the top-level id and not the feature's.
  std::string out;
  size_t at = 0;
  bool removed = false;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at + 1);
    if (removed || line.rfind(start, 0) != 0) out += line;
    else removed = true;
    at = end + 1;
  }
  return out;
}

// Inserts \r before every \n, turning each line end into CRLF.
std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Counts newlines, plus one for an unterminated last line: "a\nb" gives 2, "a\n" gives 1 and ""
// gives 0.
int line_count(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n + (!text.empty() && text.back() != '\n');
}

// Returns "" when the text reads, otherwise the reader's error; when m is given it receives the
// parsed manifest.
std::string read_error(const std::string& text, PackageManifest* m = nullptr) {
  PackageManifest local;
  std::string error;
  if (read_manifest_text(text, m ? m : &local, &error)) return "";
  return error;
}

TEST(Manifest, BaseManifestReads) {
  PackageManifest m;
  ASSERT_EQ(read_error(base_manifest(), &m), "");
  EXPECT_EQ(m.id, "talvor.test.pkg");
  EXPECT_EQ(m.version, "1.0.0");
  ASSERT_EQ(m.targets.size(), 1u);
  EXPECT_EQ(m.targets[0].game_id, "talvor-TEST");
  ASSERT_EQ(m.features.size(), 1u);
  // A feature with no group gets General, and a feature starts disabled.
  EXPECT_EQ(m.features[0].group, "General");
  EXPECT_FALSE(m.features[0].default_enabled);
}

TEST(Manifest, EachRequiredPackageFieldMissing) {
  // "id =" with its space matches only the top-level id line. The first lines starting with
  // version and name are also top-level ones, so each removal hits a package field.
  const char* lines[] = {"format_version", "id =", "version", "name", "[[target]]", "[[feature]]"};
  for (const char* start : lines) {
    std::string text = without_line(base_manifest(), start);
    // Without its header the section's keys become top-level or the
    // previous section's; drop them too so only the field is missing.
    if (std::string(start) == "[[target]]")
      text = without_line(without_line(text, "game_id"), "rom_sha256");
    // For [[feature]] the text is cut off at that header, leaving a manifest with no feature at
    // all.
    if (std::string(start) == "[[feature]]") text = base_manifest().substr(0, base_manifest().find("[[feature]]"));
    EXPECT_EQ(read_error(text), "manifest is missing required package fields") << start;
  }
  // An id that is given but empty counts as missing.
  EXPECT_EQ(read_error("id = \"\"\n" + without_line(base_manifest(), "id =")),
            "manifest is missing required package fields");
}

// Each snippet is appended to the base manifest; its last line is the
// faulty one, so the expected line number is the text's last line.
struct FieldCase {
  const char* snippet;
  const char* key;
};

TEST(Manifest, ValueKindErrorsNameKeyAndLine) {
  // Worked bounds: 9223372036854775808 is one past the largest int64, and 0x1000000 is one past
  // 0xFFFFFF. 09 fails because a leading zero reads as octal (010 reads in the variant test).
  // 0x20000 is one past 0x1FFFF and 256 one past 255, both limits that read in the variant test.
  // Nine poke pairs are one more than the eight that read.
  const FieldCase cases[] = {
      {"[[feature]]\nid = \"a\"\nname = Plain text", "name"},
      {"[[feature]]\nid = \"a\"\nname = \"x\"\ndefault_enabled = yes", "default_enabled"},
      {"[[feature]]\npresentation_only = 1", "presentation_only"},
      {"[[option]]\nmin = 1.5", "min"},
      {"[[option]]\nmax = 9223372036854775808", "max"},
      {"[[option]]\nstep = \"1\"", "step"},
      {"[[option]]\ntype = \"float\"", "type"},
      {"[[option]]\ndefault = maybe", "default"},
      {"[[resource]]\nsize = 0", "size"},
      {"[[resource]]\nsize = -4", "size"},
      {"[[resource]]\nrequired = \"true\"", "required"},
      {"[[variant]]\nselector_order = 1x", "selector_order"},
      {"[[variant]]\nboot_entry = 0x1000000", "boot_entry"},
      {"[[variant]]\nboot_entry = 09", "boot_entry"},
      {"[[variant]]\nselector_wram = \"0x20000=1\"", "selector_wram"},
      {"[[variant]]\nselector_wram = \"0x1FFFF=256\"", "selector_wram"},
      {"[[variant]]\nselector_wram = \"0x100\"", "selector_wram"},
      {"[[variant]]\nboot_pokes = \"0x1000000=1\"", "boot_pokes"},
      {"[[variant]]\nboot_pokes = \"1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8,9=9\"", "boot_pokes"},
      {"[[target]]\nunknown_key = \"x\"", "unknown_key"},
      {"[[target]]\nname = \"top-level keys end at the first section\"", "name"},
      {"[[plugin]]\nname = \"x\"", "name"},
      {"[[option.choice]]\nid = \"x\"", "id"},
      {"[[patch]]\nfile = \"a\\q\"", "file"},
      {"[[patch]]\nfile = \"ends in a backslash\\\"", "file"},
      {"[[patch]]\nfile = \"", "file"},
  };
  for (const FieldCase& c : cases) {
    std::string text = base_manifest() + c.snippet + "\n";
    // option.choice must follow an [[option]], so that case gets one inserted, and line_count
    // still finds the last line.
    if (std::string(c.snippet).find("option.choice") != std::string::npos)
      text = base_manifest() + "[[option]]\n" + c.snippet + "\n";
    std::string expected = "invalid or unsupported manifest field '" + std::string(c.key) + "' on line " +
                           std::to_string(line_count(text));
    EXPECT_EQ(read_error(text), expected) << c.snippet;
  }
}

TEST(Manifest, TopLevelFieldRules) {
  const FieldCase cases[] = {
      {"format_version = 2", "format_version"},
      {"format_version = \"1\"", "format_version"},
      {"resolver = \"imperative\"", "resolver"},
      {"license = MIT", "license"},
      {"bogus = \"x\"", "bogus"},
  };
  for (const FieldCase& c : cases) {
    std::string text = std::string(c.snippet) + "\n" + base_manifest();
    EXPECT_EQ(read_error(text), "invalid or unsupported manifest field '" + std::string(c.key) + "' on line 1")
        << c.snippet;
  }
  // declarative is an accepted resolver, and save_compatibility is a known top-level key.
  EXPECT_EQ(read_error("resolver = \"declarative\"\nsave_compatibility = \"any\"\n" + base_manifest()), "");
}

struct TextCase {
  const char* name;
  std::string text;
  std::string error;  // empty: reads
};

TEST(Manifest, LinesSectionsAndComments) {
  const std::string b = base_manifest();
  const TextCase cases[] = {
      {"single brackets", b + "[feature]\n", "invalid manifest line " + std::to_string(line_count(b) + 1)},
      {"line without equals", "format_version = 1\njust words\n", "invalid manifest line 2"},
      {"unknown section", b + "[[extras]]\n", "unsupported manifest section [[extras]]"},
      {"empty section name", b + "[[ ]]\n", "unsupported manifest section [[]]"},
      {"choice before option", b + "[[option.choice]]\n", "option.choice appears before option"},
      {"spaced header", b + "[[ feature ]]\nid = \"b\"\nname = \"B\"\n", ""},
      {"crlf line ends", with_crlf(b), ""},
      {"comment lines and trailing comments", "# heading\n" + b + "  # indented comment\nlicense = \"d\" # not top\n",
       "invalid or unsupported manifest field 'license' on line " + std::to_string(line_count(b) + 3)},
  };
  for (const TextCase& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.name;
}

TEST(Manifest, StringQuotingAndEscapes) {
  struct Case {
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      {"\"a # b\"", "a # b"},
      {"\"x\" # comment after the string", "x"},
      {"  \"spaced\"  ", "spaced"},
      {"\"tab\\there\"", "tab\there"},
      {"\"line\\nfeed\\r\"", "line\nfeed\r"},
      {"\"quote \\\" and backslash \\\\\"", "quote \" and backslash \\"},
      {"\"bare \" quote\"", "bare \" quote"},
      {"\"\\\"#\\\" stays\"", "\"#\" stays"},
  };
  for (const Case& c : cases) {
    std::string text = without_line(base_manifest(), "name =") + "";
    // The name line moves to the top with no space after =, so the value text is exactly c.value,
    // surrounding spaces included.
    text = "name =" + std::string(c.value) + "\n" + text;
    PackageManifest m;
    ASSERT_EQ(read_error(text, &m), "") << c.value;
    EXPECT_EQ(m.name, c.expected) << c.value;
  }
}

TEST(Manifest, KeyGivenTwiceKeepsLast) {
  PackageManifest m;
  // The first name comes before the base's name = "Test package", which wins.
  ASSERT_EQ(read_error("name = \"first\"\n" + base_manifest(), &m), "");
  EXPECT_EQ(m.name, "Test package");
}

TEST(Manifest, IdentifierRule) {
  struct Case {
    std::string id;
    bool valid;
  };
  // Lowercase letters, digits, _, - and . are accepted, up to 96 characters, but not a leading or
  // trailing dot. A bad id gets the same message as a duplicate.
  const Case cases[] = {
      {"ui.map", true},       {"a_b-c.9", true},      {std::string(96, 'x'), true}, {"UI", false},
      {"hud.", false},         {".hud", false},        {std::string(97, 'x'), false}, {"a b", false},
      {"a/b", false},          {"", false},
  };
  for (const Case& c : cases) {
    // Each id goes into a second feature, so the base's ui.hud never clashes with it.
    std::string text = base_manifest() + "[[feature]]\nid = \"" + c.id + "\"\nname = \"F\"\n";
    EXPECT_EQ(read_error(text), c.valid ? "" : "manifest has an invalid or duplicate feature") << c.id;
  }
}

TEST(Manifest, WholeManifestChecks) {
  const std::string b = base_manifest();
  // Shared option head for ui.hud, labelled Level, which is how range errors name it. With no type
  // line the option is a boolean, as the default cases show.
  const std::string option = "[[option]]\nfeature = \"ui.hud\"\nid = \"level\"\nlabel = \"Level\"\n";
  // Shared resource head. [[external_rom]] ids share one namespace with [[resource]] ids, as the
  // duplicate case shows.
  const std::string resource = "[[resource]]\nfeature = \"ui.hud\"\nid = \"rom\"\nlabel = \"ROM\"\n";
  // Shared patch head. file must be a relative path that does not climb, and a target_sha256 of
  // "x" is refused.
  const std::string patch = "[[patch]]\nfeature = \"ui.hud\"\nid = \"p\"\n";
  // An integer default must sit at min plus a whole number of steps: with min 0 and step 5, 5
  // reads and 3 does not, and step 0 refuses any default. normalized_sha256 fails at 63 characters
  // and normalized_sha1 at 41, one off the 64 and 40 hex digits, and g is not a hex digit.
  const TextCase cases[] = {
      {"target without game id", b + "[[target]]\nrom_sha256 = \"" + kSha + "\"\n", "manifest has an invalid target"},
      {"target sha upper case", b + "[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" + std::string(64, 'A') + "\"\n",
       "manifest has an invalid target"},
      {"target sha short", b + "[[target]]\ngame_id = \"g\"\nrom_sha256 = \"abc\"\n", "manifest has an invalid target"},
      {"duplicate feature", b + "[[feature]]\nid = \"ui.hud\"\nname = \"again\"\n",
       "manifest has an invalid or duplicate feature"},
      {"feature without name", b + "[[feature]]\nid = \"x\"\n", "manifest has an invalid or duplicate feature"},
      // Options.
      {"integer on the grid", b + option + "type = \"integer\"\nmin = 0\nmax = 10\nstep = 5\ndefault = 5\n", ""},
      {"integer off the grid", b + option + "type = \"integer\"\nmin = 0\nmax = 10\nstep = 5\ndefault = 3\n",
       "Level is outside its allowed range"},
      {"integer step zero", b + option + "type = \"integer\"\nmin = 0\nmax = 10\nstep = 0\ndefault = 0\n",
       "Level is outside its allowed range"},
      {"integer above max", b + option + "type = \"integer\"\nmin = 0\nmax = 10\ndefault = 11\n",
       "Level is outside its allowed range"},
      // default - min passes the signed range: 2^64 - 1 is a multiple of 3, not of 7.
      {"integer full range on grid", b + option + "type = \"integer\"\nmin = -9223372036854775808\nmax = 9223372036854775807\n"
       "step = 3\ndefault = 9223372036854775807\n", ""},
      {"integer full range off grid", b + option + "type = \"integer\"\nmin = -9223372036854775808\nmax = 9223372036854775807\n"
       "step = 7\ndefault = 9223372036854775807\n", "Level is outside its allowed range"},
      {"integer default as text", b + option + "type = \"integer\"\nmax = 4\ndefault = \"4\"\n", ""},
      {"boolean default", b + option + "default = true\n", ""},
      {"boolean bad default", b + option + "default = \"yes\"\n", "Level must be true or false"},
      {"boolean integer default", b + option + "default = 1\n", "Level must be true or false"},
      {"choice known", b + option + "type = \"choice\"\ndefault = \"b\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"
       "[[option.choice]]\nvalue = \"b\"\nlabel = \"B\"\n", ""},
      {"choice unknown", b + option + "type = \"choice\"\ndefault = \"c\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n",
       "Level has an unknown choice"},
      {"choice none", b + option + "type = \"choice\"\ndefault = \"a\"\n", "choice option has no valid choices"},
      {"choice without label", b + option + "type = \"choice\"\ndefault = \"a\"\n[[option.choice]]\nvalue = \"a\"\n",
       "choice option has no valid choices"},
      {"option of unknown feature", b + "[[option]]\nfeature = \"nope\"\nid = \"o\"\nlabel = \"O\"\n",
       "manifest has an invalid option"},
      {"option without label", b + "[[option]]\nfeature = \"ui.hud\"\nid = \"o\"\n", "manifest has an invalid option"},
      {"duplicate option", b + option + option, "manifest has an invalid option"},
      // Resources.
      {"resource", b + resource, ""},
      {"bad shared key", b + resource + "shared_key = \"Shared\"\n", "manifest has an invalid shared resource key or sha256"},
      {"bad normalized sha", b + resource + "normalized_sha256 = \"" + std::string(63, 'a') + "\"\n",
       "manifest has an invalid shared resource key or sha256"},
      {"resource of unknown feature", b + "[[resource]]\nfeature = \"x\"\nid = \"r\"\nlabel = \"R\"\n",
       "manifest has an invalid resource"},
      {"duplicate resource across both headers", b + resource + "[[external_rom]]\nfeature = \"ui.hud\"\nid = \"rom\"\nlabel = \"L\"\n",
       "manifest has an invalid resource"},
      {"bad sha1", b + resource + "normalized_sha1 = \"" + std::string(41, 'a') + "\"\n", "manifest has an invalid resource sha1"},
      {"bad sha256", b + resource + "sha256 = \"" + std::string(64, 'g') + "\"\n", "manifest has an invalid resource sha256"},
      // Patches.
      {"patch", b + patch + "file = \"patches/p.ips\"\n", ""},
      {"patch climbing", b + patch + "file = \"a/../b.ips\"\n", "manifest has an invalid patch"},
      {"patch absolute", b + patch + "file = \"/p.ips\"\n", "manifest has an invalid patch"},
      {"patch backslash root", b + patch + "file = \"\\\\p.ips\"\n", "manifest has an invalid patch"},
      {"patch drive", b + patch + "file = \"C:p.ips\"\n", "manifest has an invalid patch"},
      {"patch without file", b + patch, "manifest has an invalid patch"},
      {"patch bad target", b + patch + "file = \"p\"\ntarget_sha256 = \"x\"\n", "manifest has an invalid patch target_sha256"},
  };
  for (const TextCase& c : cases) {
    // Stderr is captured and discarded, so notices such as the one [[patch]] prints do not clutter
    // the test output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_error(c.text), c.error) << c.name;
    testing::internal::GetCapturedStderr();
  }
}

TEST(Manifest, PluginsJoinEarlierFeatures) {
  const std::string b = base_manifest();
  // The plugin names the feature late before [[feature]] late is declared, so the reference fails:
  // a plugin joins only a feature already read.
  const std::string later = "[[plugin]]\nfeature = \"late\"\nid = \"p\"\n[[feature]]\nid = \"late\"\nname = \"L\"\n";
  EXPECT_EQ(read_error(b + later), "plugin has an invalid feature or id");
  EXPECT_EQ(read_error(b + "[[plugin]]\nfeature = \"ui.hud\"\nid = \"Bad\"\n"), "plugin has an invalid feature or id");
  // An empty [[plugin]] section still reads.
  EXPECT_EQ(read_error(b + "[[plugin]]\n"), "");

  PackageManifest m;
  // The last line has no trailing newline and still reads; both plugins join ui.hud, in order.
  ASSERT_EQ(read_error(b + "[[plugin]]\nfeature = \"ui.hud\"\nid = \"p.one\"\n[[plugin]]\nid = \"p.two\"\n"
                           "feature = \"ui.hud\"",
                       &m),
            "");
  ASSERT_EQ(m.features[0].plugins.size(), 2u);
  EXPECT_EQ(m.features[0].plugins[1], "p.two");
}

TEST(Manifest, VariantsAndTheirReferences) {
  // Adds a second feature, an external ROM src owned by ui.hud and a patch owned by other, so that
  // variants can point at entries of the wrong feature.
  const std::string b = base_manifest() + "[[feature]]\nid = \"other\"\nname = \"Other\"\n" +
                        "[[external_rom]]\nfeature = \"ui.hud\"\nid = \"src\"\nlabel = \"Source\"\n" +
                        "[[patch]]\nfeature = \"other\"\nid = \"fix\"\nfile = \"fix.ips\"\n";
  const std::string v = "[[variant]]\nfeature = \"ui.hud\"\nid = \"v1\"\nmodule = \"m\"\n";
  // Stderr is captured here so the deprecation notice the [[patch]] entry prints can be checked.
  testing::internal::CaptureStderr();
  PackageManifest m;
  // Spaces around = and a trailing comma in boot_pokes are allowed, giving two pokes; boot_entry
  // may be a quoted hex string, and selector_order may be negative.
  EXPECT_EQ(read_error(b + v + "source_rom = \"src\"\nboot_pokes = \"0x7E0010=1, 0x7E0011 = 0x02 ,\"\n"
                               "selector_wram = \"0x1FFFF=255\"\nboot_entry = \"0x8000\"\nselector_order = -3\n",
                       &m),
            "");
  std::string notice = testing::internal::GetCapturedStderr();
  EXPECT_NE(notice.find("talvor: package 'talvor.test.pkg': [[patch]] patched-ROM recompilation is deprecated"),
            std::string::npos);
  ASSERT_EQ(m.variants.size(), 1u);
  const ManifestVariant& got = m.variants[0];
  // display_name and save_namespace take the id when they are not given.
  EXPECT_EQ(got.display_name, "v1");
  EXPECT_EQ(got.save_namespace, "v1");
  ASSERT_EQ(got.boot_poke_count, 2);
  EXPECT_EQ(got.boot_pokes[1].address, 0x7E0011u);
  EXPECT_EQ(got.boot_pokes[1].value, 2);
  EXPECT_TRUE(got.selector_wram_present);
  EXPECT_EQ(got.selector_wram_offset, 0x1FFFFu);
  EXPECT_EQ(got.selector_wram_value, 255);
  EXPECT_EQ(got.boot_entry, 0x8000u);
  EXPECT_EQ(got.selector_order, -3);

  // 010 reads as a valid octal entry. Variant ids must be unique across all features, and a
  // variant needs a module. source_rom and patch must belong to the variant's own feature. Eight
  // pokes is the most that reads.
  const TextCase cases[] = {
      {"octal entry", b + v + "boot_entry = 010\n", ""},
      {"duplicate id across features", b + v + "[[variant]]\nfeature = \"other\"\nid = \"v1\"\nmodule = \"m\"\n",
       "manifest has an invalid or duplicate variant"},
      {"no module", b + "[[variant]]\nfeature = \"ui.hud\"\nid = \"v2\"\n", "manifest has an invalid or duplicate variant"},
      {"source rom of another feature", b + "[[variant]]\nfeature = \"other\"\nid = \"v3\"\nmodule = \"m\"\nsource_rom = \"src\"\n",
       "variant 'v3' names a source_rom that is not an external_rom of its feature"},
      {"patch of another feature", b + v + "patch = \"fix\"\n", "variant 'v1' names a patch that is not declared by its feature"},
      {"eight pokes", b + v + "boot_pokes = \"1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8\"\n", ""},
  };
  for (const TextCase& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_error(c.text), c.error) << c.name;
    testing::internal::GetCapturedStderr();
  }
}

TEST(Manifest, ResourceDefaults) {
  PackageManifest m;
  ASSERT_EQ(read_error(base_manifest() + "[[resource]]\nfeature = \"ui.hud\"\nid = \"file\"\nlabel = \"F\"\nsize = 1024\n"
                                         "[[resource]]\nfeature = \"ui.hud\"\nid = \"dir\"\nlabel = \"D\"\nformat = \"folder\"\n"
                                         "required = false\n",
                       &m),
            "");
  // An unset pattern becomes *, the description becomes Owner resource and required becomes true.
  // A folder resource keeps empty patterns, and required = false holds.
  ASSERT_EQ(m.resources.size(), 2u);
  EXPECT_EQ(m.resources[0].file_patterns, "*");
  EXPECT_EQ(m.resources[0].file_description, "Owner resource");
  EXPECT_EQ(m.resources[0].size, 1024);
  EXPECT_TRUE(m.resources[0].required);
  EXPECT_TRUE(manifest_resource_is_folder(m.resources[1]));
  EXPECT_EQ(m.resources[1].file_patterns, "");
  EXPECT_FALSE(m.resources[1].required);
}

TEST(Manifest, ReadsFromFileOrNamesThePath) {
  std::string dir = testsupport::temp_dir("manifest");
  std::string path = dir + "/manifest.toml";
  PackageManifest m;
  std::string error;
  // A file that does not exist fails with an error naming its path.
  EXPECT_FALSE(read_manifest(path, &m, &error));
  EXPECT_EQ(error, "cannot open manifest: " + path);
  // Writes the base manifest to that same path with plain stdio; the next read then succeeds.
  FILE* f = fopen(path.c_str(), "wb");
  std::string text = base_manifest();
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  EXPECT_TRUE(read_manifest(path, &m, &error)) << error;
  EXPECT_EQ(m.name, "Test package");
}

}  // namespace
