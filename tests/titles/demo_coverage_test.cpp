// Coverage capture of the demo program run as a person runs it: 3600 frames
// on the interpreter write a journal and a checkpoint whose discoveries are
// exactly the calls without generated bodies, and the translator fed that
// journal gives every discovery a body; a process killed mid-run leaves a
// checkpoint that reads whole. The capture runs the partial program (bodies
// for the handlers and resume points only): the full one has a body for
// every routine, so it has nothing to discover.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/hash.h"
#include "runtime/program_module.h"
#include "snes/cpu_bus.h"
#include "tests/titles/demo_harness.h"

#ifndef _WIN32  // the program runs through a POSIX shell
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string sha256_hex(const std::vector<uint8_t>& bytes) {
  uint8_t d[32];
  platform_sha256(bytes.data(), bytes.size(), d);
  char hex[65];
  for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

std::string command_line(const std::string& dir, const std::string& env, const std::string& args,
                         const std::string& exe = TALVOR_DEMO_EXE) {
  return "cd '" + dir + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TALVOR_COVERAGE_DIR=cov " + env + " exec '" +
         exe + "' --config config.ini " + args + " > run.log 2>&1";
}

// The bodies a generated dispatch table lists: entry address to the four
// width forms (M*2+X) that have one.
using BodyTable = std::map<uint32_t, std::array<bool, 4>>;
BodyTable dispatch_bodies(const std::string& path) {
  BodyTable table;
  std::istringstream lines(slurp(path));
  for (std::string line; std::getline(lines, line);) {
    unsigned pc = 0;
    char slots[4][64];
    if (sscanf(line.c_str(), " {0x%x, {%63[^,], %63[^,], %63[^,], %63[^}]}", &pc, slots[0], slots[1], slots[2],
               slots[3]) != 5 || pc == 0xFFFFFFFFu)
      continue;
    for (int i = 0; i < 4; i++) table[pc][i] = std::string(slots[i]) != "nullptr";
  }
  return table;
}
bool has_body(const BodyTable& table, uint32_t pc, int mx) {
  auto it = table.find(pc);
  return it != table.end() && it->second[mx];
}

void write_config(const std::string& dir) {
  std::ofstream(dir + "/config.ini") << "[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n";
}

// The one file of the capture folder with this ending.
std::string find_capture_file(const std::string& dir, const std::string& ending) {
  std::string found;
  if (!fs::exists(dir + "/cov")) return found;
  for (const auto& e : fs::recursive_directory_iterator(dir + "/cov")) {
    std::string p = e.path().string();
    if (p.size() > ending.size() && p.compare(p.size() - ending.size(), ending.size(), ending) == 0) found = p;
  }
  return found;
}

using SiteKey = std::tuple<uint32_t, uint32_t, int, std::string>;  // site, target, M*2+X, kind

uint32_t hex24(const json& v) { return uint32_t(std::stoul(v.get<std::string>(), nullptr, 16)); }
int mx_of(const json& v) {
  std::string s = v;
  return (s[1] - '0') * 2 + (s[3] - '0');
}

TEST(DemoCoverage, ThreeThousandSixHundredFramesCaptureExactlyTheCallsWithoutBodies) {
  std::string dir = testsupport::temp_dir("demo-coverage");
  write_config(dir);
  const BodyTable partial = dispatch_bodies(TALVOR_DEMO_PARTIAL_DISPATCH);
  ASSERT_FALSE(partial.empty()) << "the partial program has the handlers' bodies";
  int status = std::system(command_line(dir, "TALVOR_RUN_FRAMES=3600 TALVOR_TIER2=1",
                                        "--script '" + demo_test::script_path() + "'", TALVOR_DEMO_PARTIAL_EXE)
                               .c_str());
  std::string log = slurp(dir + "/run.log");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  EXPECT_NE(log.find("[coverage] enabled (environment); export: cov/starcatch/"), std::string::npos) << log;
  std::string checkpoint = find_capture_file(dir, ".json");
  std::string journal = find_capture_file(dir, ".jsonl");
  ASSERT_FALSE(checkpoint.empty()) << log;
  ASSERT_FALSE(journal.empty());
  json cp = json::parse(slurp(checkpoint));
  ASSERT_EQ(cp["checkpoint_complete"], true);

  std::vector<uint8_t> image = demo_test::rom_image();
  const json& id = cp["identity"];
  EXPECT_EQ(id["rom_sha256"], sha256_hex(image));
  EXPECT_EQ(id["build_digest"], sha256_hex(testsupport::read_file(TALVOR_DEMO_PARTIAL_EXE)));
  EXPECT_EQ(id["module_id"], recomp_module_primary()->id);

  // The journal holds one row per discovery, with the same identity.
  std::set<SiteKey> journaled;
  std::istringstream rows(slurp(journal));
  for (std::string line; std::getline(rows, line);) {
    json r = json::parse(line);
    EXPECT_EQ(r["capture_id"], cp["capture_id"]);
    const json& s = r["row"];
    journaled.insert({hex24(s["site_pc24"]), hex24(s["target_pc24"]), mx_of(s["entry_mx"]), s["site_kind"]});
  }
  std::set<SiteKey> discovered;
  for (const json& s : cp["discoveries"])
    discovered.insert({hex24(s["site_pc24"]), hex24(s["target_pc24"]), mx_of(s["entry_mx"]), s["site_kind"]});
  EXPECT_EQ(journaled, discovered);
  ASSERT_FALSE(discovered.empty());

  // What the calls should have found, worked out from the instruction
  // costs: every JSR and JSL the interpreter executed, at its width, whose
  // target has no generated body in that width.
  ASSERT_TRUE(demo_test::boot(image));
  std::set<SiteKey> expected;
  std::set<uint32_t> dynamic_sites;
  for (const json& k : cp["costs"]) {
    uint32_t pc = hex24(k["target_pc24"]);
    int mx = mx_of(k["entry_mx"]);
    auto byte = [&](uint32_t off) { return cpu_read8(&g_cpu, uint8_t(pc >> 16), uint16_t(pc + off)); };
    uint8_t op = byte(0);
    uint32_t target;
    if (op == 0x20) target = (pc & 0xFF0000) | byte(1) | byte(2) << 8;
    else if (op == 0x22) target = byte(1) | byte(2) << 8 | uint32_t(byte(3)) << 16;
    else {
      if (op == 0xFC || op == 0x6C || op == 0x7C || op == 0xDC) dynamic_sites.insert(pc);
      continue;
    }
    if (!has_body(partial, target, mx)) expected.insert({pc, target, mx, "call_gap"});
  }
  std::set<SiteKey> static_found;
  for (const SiteKey& k : discovered) {
    if (!dynamic_sites.count(std::get<0>(k))) static_found.insert(k);
    EXPECT_FALSE(has_body(partial, std::get<1>(k), std::get<2>(k)))
        << "a discovery whose target has a body: " << std::hex << std::get<1>(k);
  }
  EXPECT_EQ(static_found, expected);
  EXPECT_GT(expected.size(), 10u) << "the demo calls many routines";

  // The round trip: the translator fed the journal, with the same roots,
  // writes a program whose dispatch has a body for every discovery, and
  // keeps the bodies it had.
  std::string cmd = std::string("'") + TALVOR_PYTHON + "' '" + TALVOR_REGEN_CLI + "' generate --project-root '" + dir +
                    "' --rom '" + TALVOR_DEMO_ROM + "' --cfg-dir '' --no-table-targets --coverage '" + journal +
                    "' --out-dir regenerated > '" + dir + "/regen.log' 2>&1";
  status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(dir + "/regen.log");
  const BodyTable regenerated = dispatch_bodies(dir + "/regenerated/dispatch_v2.c");
  for (const SiteKey& k : discovered)
    EXPECT_TRUE(has_body(regenerated, std::get<1>(k), std::get<2>(k)))
        << "a discovery still without a body: " << std::hex << std::get<1>(k) << " width form " << std::get<2>(k);
  for (const auto& [pc, forms] : partial) {
    for (int mx = 0; mx < 4; mx++) {
      if (!forms[mx]) continue;
      EXPECT_TRUE(has_body(regenerated, pc, mx)) << "a body lost: " << std::hex << pc;
    }
  }
  fs::remove_all(dir);
}

TEST(DemoCoverage, KilledMidRunLeavesAReadableCheckpoint) {
  std::string dir = testsupport::temp_dir("demo-coverage-kill");
  write_config(dir);
  std::string cmd = command_line(dir, "TALVOR_RUN_FRAMES=2000000 TALVOR_TIER2=1", "");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait for the first periodic checkpoint and for the one that replaces it,
  // then kill the program without warning.
  std::string checkpoint;
  std::string first;
  bool replaced = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!replaced && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (checkpoint.empty()) checkpoint = find_capture_file(dir, ".json");
    if (checkpoint.empty()) continue;
    std::string now = slurp(checkpoint);
    if (first.empty()) first = now;
    else replaced = !now.empty() && now != first;
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << slurp(dir + "/run.log");
  ASSERT_TRUE(replaced) << "no second checkpoint within a minute\n" << slurp(dir + "/run.log");

  json cp = json::parse(slurp(checkpoint));
  EXPECT_EQ(cp["checkpoint_complete"], true);
  EXPECT_GT(cp["sequence"].get<uint64_t>(), json::parse(first)["sequence"].get<uint64_t>());
  // Journal rows reach the file whole.
  std::istringstream rows(slurp(find_capture_file(dir, ".jsonl")));
  for (std::string line; std::getline(rows, line);) EXPECT_NO_THROW(json::parse(line)) << line;
  fs::remove_all(dir);
}

}  // namespace
#endif
