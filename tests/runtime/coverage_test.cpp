// Coverage capture: the on/off decision and its sources, discovery sites and
// their journal rows, work-RAM routines, instruction costs, the checkpoint's
// text, the archive of a previous checkpoint and an interrupted checkpoint;
// and a capture of the runtime test title run by the bridge.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "runtime/coverage.h"
#include "tests/runtime/generated_title.h"
#include "tests/runtime/runtime_test_util.h"
#include "tests/support/env_switches.h"
#include "tests/support/testdata.h"

namespace {

using nlohmann::json;

// Every switch the tests touch; SetUp and TearDown unset them all so no test inherits another's
// environment.
const char* const kSwitches[] = {"TALVOR_TIER2_CAPTURE", "TALVOR_TIER2",          "TALVOR_TIER2_JOURNAL",
                                 "TALVOR_TIER2_MANIFEST", "TALVOR_TIER2_VERBOSE", "TALVOR_COVERAGE_DIR"};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One JSON object per line; json::parse throws on a malformed line, which fails the test.
std::vector<json> journal_rows(const std::string& path) {
  std::vector<json> rows;
  std::istringstream in(slurp(path));
  for (std::string line; std::getline(in, line);) rows.push_back(json::parse(line));
  return rows;
}

// A short name with a space and "!" exercises the reduction to "Cov_Test_" that names the capture
// folder.
const TitleHooks kHooks = {.short_name = "Cov Test!", .run_frame = run_frame};

class Coverage : public ::testing::Test {
 protected:
  std::string dir;
  // Each test gets a fresh temporary folder as TALVOR_COVERAGE_DIR and starts at frame 7, which
  // becomes first_frame of any site recorded before the counter changes.
  void SetUp() override {
    for (const char* s : kSwitches) unsetenv(s);
    dir = testsupport::temp_dir("coverage");
    env_set("TALVOR_COVERAGE_DIR", dir.c_str());
    coverage_reset_for_test();
    g_title_hooks = &kHooks;
    g_frame.frame_counter = 7;
  }
  void TearDown() override {
    // The switches are reloaded after unsetting so cached values cannot reach the next test.
    coverage_reset_for_test();
    for (const char* s : kSwitches) unsetenv(s);
    switches_reload();
    g_title_hooks = nullptr;
  }
  void start(const char* rom = "ab12") {
    // The program digest carries a double quote, which the checkpoint must write as "prog_digest".
    coverage_set_identity(rom, "module-x", "prog\"digest", "LoROM");
    coverage_set_generation_digest("gen-1");
  }
  json checkpoint() {
    // Writes a checkpoint and parses the file it names.
    coverage_checkpoint();
    return json::parse(slurp(coverage_checkpoint_path()));
  }
};

// Each case sets three environment switches, a title default, a config value and a launch value
// (-1 for none) and checks on/off and the deciding source. As the cases show, launch comes first,
// then TALVOR_TIER2_CAPTURE, then TALVOR_TIER2 (an empty capture falls through), then the journal
// path ("0" counts as none), then config, then the title default. An unknown word prints one line
// and leaves the decision to lower sources; "definitely" is passed over without a line.
TEST_F(Coverage, SourcesDecideInOrderAndLabelTheDecision) {
  struct Case {
    const char* name;
    bool title_default;
    int config, launch;
    const char* capture;  // TALVOR_TIER2_CAPTURE
    const char* tier2;    // TALVOR_TIER2
    const char* journal;  // TALVOR_TIER2_JOURNAL
    bool on;
    const char* label;
    bool invalid_line;
  };
  const Case cases[] = {
      {"nothing", false, -1, -1, nullptr, nullptr, nullptr, false, "default", false},
      {"title default", true, -1, -1, nullptr, nullptr, nullptr, true, "default", false},
      {"config off", true, 0, -1, nullptr, nullptr, nullptr, false, "config", false},
      {"capital YES", false, 0, -1, nullptr, "YES", nullptr, true, "environment", false},
      {"capture before tier2", false, -1, -1, "off", "on", nullptr, false, "environment", false},
      {"empty capture falls to tier2", false, -1, -1, "", "True", nullptr, true, "environment", false},
      {"invalid word keeps config", false, 1, -1, nullptr, "maybe", nullptr, true, "config", true},
      {"long word ignored silently", false, -1, -1, nullptr, "definitely", nullptr, false, "default", false},
      {"journal switch", false, 0, -1, nullptr, nullptr, "/tmp/j.jsonl", true, "journal environment", false},
      {"journal \"0\" is off", false, -1, -1, nullptr, nullptr, "0", false, "default", false},
      {"environment skips journal", false, -1, -1, "no", nullptr, "/tmp/j.jsonl", false, "environment", false},
      {"invalid word, journal applies", false, -1, -1, "nah", nullptr, "/tmp/j.jsonl", true, "journal environment",
       true},
      {"launch off wins", true, 1, 0, "on", nullptr, "/tmp/j.jsonl", false, "launch", false},
      {"launch on wins", false, 0, 1, "0", nullptr, nullptr, true, "launch", false},
  };
  for (const Case& c : cases) {
    coverage_reset_for_test();
    // Sets a variable, or removes it when the case gives null, so unset and empty stay distinct
    // cases.
    auto set = [](const char* name, const char* v) {
      if (v) setenv(name, v, 1);
      else unsetenv(name);
    };
    set("TALVOR_TIER2_CAPTURE", c.capture);
    set("TALVOR_TIER2", c.tier2);
    set("TALVOR_TIER2_JOURNAL", c.journal);
    // Reloads the switches after the environment changes and before coverage_configure runs.
    switches_reload();
    testing::internal::CaptureStderr();
    coverage_set_title_default(c.title_default);
    coverage_configure(false, c.config, c.launch);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(coverage_enabled(), c.on) << c.name;
    EXPECT_STREQ(coverage_source_label(), c.label) << c.name;
    bool invalid = err.find("[coverage] invalid boolean '") != std::string::npos;
    EXPECT_EQ(invalid, c.invalid_line) << c.name << ": " << err;
  }
  // Mixed case: the word is lowercased in the message ("MayBe" prints as 'maybe'), and stderr
  // holds exactly that one line.
  testing::internal::CaptureStderr();
  setenv("TALVOR_TIER2", "MayBe", 1);
  unsetenv("TALVOR_TIER2_CAPTURE");
  unsetenv("TALVOR_TIER2_JOURNAL");
  switches_reload();
  coverage_configure(false, -1, -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[coverage] invalid boolean 'maybe'; override ignored\n");
}

// Sites with the same caller and target stay distinct by width and by kind; each new site writes
// one journal row, while repeated hits only raise observed_hits.
TEST_F(Coverage, SitesAreDistinctPerWidthAndJournaledOnce) {
  coverage_configure(false, -1, 1);
  ASSERT_TRUE(g_coverage_hooks.on);
  start();
  // The reason callback receives target and width; only $8100 with M1X1 (3) gives "no_body".
  coverage_install_reason([](uint32_t pc, uint32_t mx) { return pc == 0x8100 && mx == 3 ? "no_body" : "guard"; });
  // The same call with M1X1 three times, then with M0X0 once; a jump to the
  // same target is a site of its own.
  for (int i = 0; i < 3; i++) g_coverage_hooks.record_site(0x808000, 0x008100, 3, kCoverageSiteCallGap);
  // Frame 9 from here on, so the second site's first_frame is 9 while the first keeps 7.
  g_frame.frame_counter = 9;
  g_coverage_hooks.record_site(0x808000, 0x008100, 0, kCoverageSiteCallGap);
  g_coverage_hooks.record_site(0x808000, 0x008100, 0, kCoverageSiteGotoGap);
  ASSERT_EQ(coverage_site_count(), 3u);
  EXPECT_EQ(coverage_site(0)->observed_hits, 3u);

  json cp = checkpoint();
  auto rows = journal_rows(coverage_journal_path());
  ASSERT_EQ(rows.size(), 3u) << "one row per new site";
  EXPECT_EQ(rows[0]["schema"], "talvor tier2 discovery v2");
  EXPECT_EQ(rows[0]["row"]["entry_mx"], "M1X1");
  EXPECT_EQ(rows[1]["row"]["entry_mx"], "M0X0");
  EXPECT_EQ(rows[2]["row"]["site_kind"], "goto_gap");

  EXPECT_EQ(cp["schema"], "talvor tier2 coverage v2");
  EXPECT_EQ(cp["identity"]["program_digest"], "prog_digest") << "quote replaced";
  EXPECT_EQ(cp["identity"]["mapper"], "LoROM");
  EXPECT_EQ(cp["identity"]["generation_digest"], "gen-1");
  EXPECT_EQ(cp["rom_title"], "Cov Test!");
  EXPECT_EQ(cp["distinct_sites"], 3);
  EXPECT_EQ(cp["checkpoint_complete"], true);
  const json& s0 = cp["discoveries"][0];
  EXPECT_EQ(s0["site_pc24"], "0x808000");
  EXPECT_EQ(s0["target_pc24"], "0x008100");
  EXPECT_EQ(s0["site_kind"], "call_gap");
  EXPECT_EQ(s0["fallback_reason"], "no_body");
  EXPECT_EQ(s0["observed_hits"], 3);
  EXPECT_EQ(s0["first_frame"], 7);
  EXPECT_EQ(s0["sequence"], 3);
  EXPECT_EQ(cp["discoveries"][1]["fallback_reason"], "guard");
  EXPECT_EQ(cp["discoveries"][1]["first_frame"], 9);
  EXPECT_GT(cp["sequence"].get<int>(), 5) << "the checkpoint takes the next number";
  // The files sit under the reduced short name, named by the capture id.
  std::string id = coverage_capture_id();
  EXPECT_EQ(id.rfind("Cov_Test__", 0), 0u) << id;
  EXPECT_EQ(std::string(coverage_checkpoint_path()), dir + "/Cov_Test_/" + id + ".json");
  EXPECT_EQ(std::string(coverage_journal_path()), dir + "/Cov_Test_/" + id + ".jsonl");
}

// A work-RAM call registers a routine, but its bytes are compared only on some calls: a change
// made after call 64 goes unseen on calls 65 to 256 and is caught on call 257.
TEST_F(Coverage, WorkRamRoutineChangesAreSeenOnlyOnTheCheckedCalls) {
  coverage_configure(false, -1, 1);
  start();
  g_ram[0x3000] = 0xA9;
  g_coverage_hooks.ram_routine(0x008000, 0x808000, 3);  // not work RAM
  for (int call = 1; call <= 64; call++) g_coverage_hooks.ram_routine(0x7E3000, 0x808010, 3);
  g_ram[0x3001] = 0x42;  // changed after the 64th call
  for (int call = 65; call <= 256; call++) g_coverage_hooks.ram_routine(0x7E3000, 0x808010, 3);
  ASSERT_EQ(coverage_routine_count(), 1u);
  EXPECT_FALSE(coverage_routine(0)->nondeterministic) << "calls 65-256 are not checked";
  g_coverage_hooks.ram_routine(0x7E3000, 0x808010, 3);
  EXPECT_TRUE(coverage_routine(0)->nondeterministic) << "the 257th call is";

  json r = checkpoint()["ram_routines"][0];
  EXPECT_EQ(r["entry_pc24"], "0x7E3000");
  EXPECT_EQ(r["hits"], 257);
  // likely_len 512 and 1024 hex characters: a 512-byte snapshot at two digits per byte.
  EXPECT_EQ(r["likely_len"], 512);
  EXPECT_EQ(r["terminated"], false);
  EXPECT_EQ(r["nondeterministic"], true);
  EXPECT_EQ(r["first_caller"], "0x808010");
  std::string bytes = r["bytes"];
  EXPECT_EQ(bytes.size(), 1024u);
  EXPECT_EQ(bytes.substr(0, 4), "A900") << "the snapshot of the first call";

  // One routine already recorded plus kCoverageRoutinesMax more is one past the limit, counted as
  // one overflow.
  for (uint32_t i = 1; i <= kCoverageRoutinesMax; i++) g_coverage_hooks.ram_routine(0x7F0000 + i, 0, 0);
  EXPECT_EQ(checkpoint()["ram_routines_overflow"], 1);
}

TEST_F(Coverage, CodeRunThroughTheLowRamMirrorIsCapturedAtItsOwnAddress) {
  coverage_configure(false, -1, 1);
  start();
  g_ram[0x0300] = 0xA9;
  g_ram[0x0301] = 0x11;
  // Not work RAM: ROM, the I/O area of bank $00, and $0300 of a bank
  // without the mirror.
  for (uint32_t target : {0x008000u, 0x002100u, 0x400300u, 0xC00300u}) g_coverage_hooks.ram_routine(target, 0x008000, 2);
  EXPECT_EQ(coverage_routine_count(), 0u);
  // $000300 and $800300 both reach low RAM yet make separate rows; $001FFF is the last byte of the
  // low-RAM mirror.
  g_coverage_hooks.ram_routine(0x000300, 0x008010, 2);
  g_coverage_hooks.ram_routine(0x800300, 0x808010, 2);
  g_coverage_hooks.ram_routine(0x001FFF, 0x008020, 2);
  ASSERT_EQ(coverage_routine_count(), 3u);
  json routines = checkpoint()["ram_routines"];
  EXPECT_EQ(routines[0]["entry_pc24"], "0x000300");
  EXPECT_EQ(routines[1]["entry_pc24"], "0x800300") << "another address the CPU runs at: a row of its own";
  EXPECT_EQ(routines[2]["entry_pc24"], "0x001FFF");
  // Both mirror rows snapshot the same work-RAM bytes, $A9 $11 from $0300.
  for (int i = 0; i < 2; i++) EXPECT_EQ(std::string(routines[i]["bytes"]).substr(0, 4), "A911") << i;
}

// Five M1X1 samples of 2 cycles each sum to 10; the M1X0 sample and the SA-1 sample each get a row
// of their own, three rows in all.
TEST_F(Coverage, InstructionCostsAddUpPerAddressAndWidth) {
  coverage_configure(false, -1, 1);
  start();
  for (int i = 0; i < 5; i++) g_coverage_hooks.instruction(0x80C000, 3, 0, 2);
  g_coverage_hooks.instruction(0x80C000, 1, 0, 3);
  coverage_instruction_sa1(0x80C000, 3, 0, 4);
  json cp = checkpoint();
  ASSERT_EQ(cp["costs"].size(), 3u);
  bool seen = false;
  for (const json& k : cp["costs"]) {
    if (k["processor"] == "snes_cpu" && k["entry_mx"] == "M1X1") {
      seen = true;
      EXPECT_EQ(k["target_pc24"], "0x80C000");
      EXPECT_EQ(k["interpreted_instructions"], 5);
      EXPECT_EQ(k["guest_cycles"], 10);
      EXPECT_EQ(k["record_kind"], "instruction");
    }
  }
  EXPECT_TRUE(seen);
  // The SA-1 row, looked up directly, holds only its single 4-cycle sample.
  EXPECT_EQ(coverage_cost_find(0x80C000, 3, 0, 1)->guest_cycles, 4u);
  EXPECT_EQ(cp["dropped_cost_samples"], 0);
}

// The manifest path is fixed, so a capture with a new identity first moves the old manifest aside
// as manifest.<old id>.previous.json; the new manifest appears only at the next checkpoint.
TEST_F(Coverage, NewIdentityArchivesTheManifestFile) {
  std::string manifest = dir + "/manifest.json";
  env_set("TALVOR_TIER2_MANIFEST", manifest.c_str());
  coverage_configure(false, -1, 1);
  start("rom-one");
  g_coverage_hooks.record_site(0x8000, 0x9000, 3, kCoverageSiteCallGap);
  coverage_checkpoint();
  std::string old_id = coverage_capture_id();
  ASSERT_TRUE(platform_path_exists(manifest.c_str()));

  start("rom-two");
  std::string archived = manifest + "." + old_id + ".previous.json";
  ASSERT_TRUE(platform_path_exists(archived.c_str())) << archived;
  EXPECT_FALSE(platform_path_exists(manifest.c_str()));
  EXPECT_EQ(json::parse(slurp(archived))["identity"]["rom_sha256"], "rom-one");
  coverage_checkpoint();
  EXPECT_EQ(json::parse(slurp(manifest))["identity"]["rom_sha256"], "rom-two") << "never mixed with rom-one";
}

TEST_F(Coverage, InterruptedCheckpointKeepsThePreviousOne) {
  coverage_configure(false, -1, 1);
  start();
  g_coverage_hooks.record_site(0x8000, 0x9000, 3, kCoverageSiteCallGap);
  coverage_checkpoint();
  std::string path = coverage_checkpoint_path();
  std::string before = slurp(path);
  g_coverage_hooks.record_site(0x8000, 0xA000, 3, kCoverageSiteCallGap);
  // With every replace failing, the checkpoint stays in path + ".tmp" and never replaces the
  // previous file.
  platform_set_replace_hook([](const char*, const char*) { return false; });
  testing::internal::CaptureStderr();
  coverage_checkpoint();
  std::string err = testing::internal::GetCapturedStderr();
  // Removed so later tests replace files normally.
  platform_set_replace_hook(nullptr);
  EXPECT_EQ(slurp(path), before);
  EXPECT_TRUE(platform_path_exists((path + ".tmp").c_str())) << "stale .tmp beside it";
  EXPECT_EQ(err, "[coverage] checkpoint failed; previous export retained: " + path + "\n");
}

// A plain file where the capture folder's parent should be makes the folder impossible to create;
// coverage says so in one line, marks itself failed and leaves the checkpoint path empty.
TEST_F(Coverage, UncreatableFolderFailsQuietlyAfterOneLine) {
  std::string blocker = dir + "/file";
  FILE* f = fopen(blocker.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  env_set("TALVOR_COVERAGE_DIR", (blocker + "/sub").c_str());
  coverage_configure(false, -1, 1);
  start();
  testing::internal::CaptureStderr();
  g_coverage_hooks.record_site(0x8000, 0x9000, 3, kCoverageSiteCallGap);
  coverage_checkpoint();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[coverage] cannot create capture directory/path\n");
  EXPECT_TRUE(coverage_failed());
  EXPECT_STREQ(coverage_checkpoint_path(), "");
}

// The bridge reports the calls the runtime test title has no body for, and
// none of those it has.
TEST_F(Coverage, BridgeRecordsCallsWithoutBodies) {
  coverage_configure(false, -1, 1);
  ASSERT_TRUE(runtime_test::load_rom("frame_bridge.sfc"));
  coverage_console_start("feed");
  testing::internal::CaptureStderr();
  runtime_test::run_frames(4);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(g_ram[0x01F0], 0xA5) << "flow did not finish";
  std::vector<std::string> found;
  for (uint32_t i = 0; i < coverage_site_count(); i++) {
    const CoverageSite* s = coverage_site(i);
    char text[64];
    // Formats each site as target, M and X from width bits 1 and 0, and kind, so whole sites can
    // be matched as strings.
    snprintf(text, sizeof text, "%06X M%uX%u %u", s->target_pc24, s->width >> 1 & 1, s->width & 1, s->site_kind);
    found.push_back(text);
  }
  EXPECT_NE(std::find(found.begin(), found.end(), "00E040 M0X0 3"), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), "00E040 M1X0 3"), found.end());
  EXPECT_EQ(std::find(found.begin(), found.end(), "00E040 M1X1 3"), found.end()) << "it has a body";
  for (const std::string& s : found) EXPECT_NE(s.substr(0, 6), "00E060") << "generated in every form";
  // The reset handler's first instruction at $008000 was interpreted exactly once.
  const CoverageCost* first = coverage_cost_find(0x008000, 3, 1, 0);
  ASSERT_NE(first, nullptr) << "the reset handler's first instruction";
  EXPECT_EQ(first->interpreted_instructions, 1u);
}

// The SA-1's own program is counted as the SA-1's, apart from the console
// CPU's, while capture listens.
TEST_F(Coverage, Sa1InstructionsAreCountedAsTheSa1s) {
  coverage_configure(false, -1, 1);
  ASSERT_TRUE(runtime_test::load_rom("sa1_suite.sfc"));
  coverage_console_start("feed");
  // The SA-1 suite prints to stdout, captured to keep the test output quiet; instruction counts
  // are then summed by each cost row's processor.
  testing::internal::CaptureStdout();
  runtime_test::run_frames(30);
  testing::internal::GetCapturedStdout();
  json cp = checkpoint();
  uint64_t sa1 = 0, cpu = 0;
  for (const json& k : cp["costs"]) {
    uint64_t n = k["interpreted_instructions"];
    (k["processor"] == "sa1" ? sa1 : cpu) += n;
  }
  EXPECT_GT(sa1, 0u);
  EXPECT_GT(cpu, 0u);
}

}  // namespace
