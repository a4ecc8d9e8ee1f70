// The write logs over a test program whose routines store known values at
// known addresses (tests/roms/wlog_writes.s).
#include "diag/wlog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "snes/cpu_bus.h"
#include "tests/runtime/runtime_test_util.h"
#include "tests/support/env_switches.h"
#include "tests/support/testdata.h"

namespace {

std::vector<std::string> lines_of(const std::string& path) {
  std::vector<uint8_t> bytes = testsupport::read_file(path);
  // The whole file is split on '\n'; a last line without a newline is still returned.
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    // The log is a text file: Windows ends its lines with "\r\n".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// The slice name the interpreter gives the NMI handler.
std::string nmi_routine_name() {
  std::vector<uint8_t> rom = testsupport::read_file(testsupport::rom_path("wlog_writes.sfc"));
  char name[32];
  // Builds "interp@$00HHLL", taking HH from byte 0x7FEB and LL from byte 0x7FEA of the image,
  // which is the handler's bank-0 address.
  snprintf(name, sizeof name, "interp@$00%02X%02X", rom[0x7FEB], rom[0x7FEA]);
  return name;
}

class WriteLog : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::temp_dir("wlog");
    // Every log switch is cleared, so nothing set in the environment or by an earlier test can
    // turn a log on.
    for (const char* v : kVars) env_unset(v);
    ASSERT_TRUE(runtime_test::load_rom("wlog_writes.sfc"));
  }
  void TearDown() override {
    // Runs even when an assertion ended the test early, so no log stays installed into the next
    // test.
    wlog_shutdown();
    for (const char* v : kVars) env_unset(v);
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }

  // These are the seven switches the tests set; SetUp and TearDown unset each of them.
  static constexpr const char* kVars[] = {"TALVOR_WLOG", "TALVOR_WLOG_MAXCALLS", "TALVOR_WLOG_FUNC_PREFIX",
                                          "TALVOR_WLOG_ADDR", "TALVOR_WLOG_ADDR_CAP", "TALVOR_WLOG_ADDR_HALT",
                                          "TALVOR_WLOG_STATE"};
  std::string dir_;
};

struct AddrLine {
  int frame;
  std::string store;  // "BB:AAAA=VV w1"
  std::string func;
};

// A line looks like "f12 00:0300=A5 w1 interp@$..."; when fewer than four fields parse, store
// stays empty, and callers treat that as a bad line.
AddrLine parse_addr_line(const std::string& line) {
  AddrLine r{};
  char store[32], width[8], func[64];
  // The widths %31s, %7s and %63s keep each field inside its buffer.
  if (sscanf(line.c_str(), "f%d %31s %7s %63s", &r.frame, store, width, func) == 4) {
    r.store = std::string(store) + " " + width;
    r.func = func;
  }
  return r;
}

TEST_F(WriteLog, AddressLogHoldsTheRangeStoresOfEveryBankWithTheirRoutines) {
  std::string out = path("addr.txt");
  // The value is first:last:path, here the range $0300 to $03FF written to out.
  env_set("TALVOR_WLOG_ADDR", ("0300:03FF:" + out).c_str());
  wlog_install();
  ASSERT_TRUE(wlog_addr_on());
  runtime_test::run_frames(4);
  wlog_shutdown();

  const std::string nmi = nmi_routine_name();
  std::vector<std::string> main_stores, nmi_stores;
  for (const std::string& line : lines_of(out)) {
    AddrLine a = parse_addr_line(line);
    ASSERT_FALSE(a.store.empty()) << line;
    // Lines are sorted by routine. Other routines' names are cut to their first eight characters,
    // "interp@$", because their addresses are not checked.
    if (a.func == nmi)
      nmi_stores.push_back(a.store);
    else
      main_stores.push_back(a.store + " " + a.func.substr(0, 8));
  }
  // Three frames' main-loop passes and four NMIs (the first NMI comes
  // before the first pass); $0400 and $0500 lie outside the range.
  const std::vector<std::string> one_pass = {"00:0300=A5 w1 interp@$", "7E:0310=5A w1 interp@$"};
  // Main-loop stores come in pairs, bank 00 at $0300 and then bank 7E at $0310, so both banks must
  // show up; at least two passes are required.
  ASSERT_EQ(main_stores.size() % 2, 0u);
  ASSERT_GE(main_stores.size(), 4u);
  for (size_t i = 0; i < main_stores.size(); i++) EXPECT_EQ(main_stores[i], one_pass[i % 2]) << i;
  std::vector<std::string> expected_nmi;
  // Each handler call stores its count n at $0320 and $0340 and the word $1234 as two bytes at
  // $0330 and $0331. That is four lines per call, so twelve stores rebuild the list for n = 1 to
  // 3.
  for (int n = 1; n <= int(nmi_stores.size() / 4); n++) {
    char count[16];
    snprintf(count, sizeof count, "%02X", n);
    for (std::string s : {std::string("00:0320=") + count + " w1", std::string("00:0330=34 w1"),
                          std::string("00:0331=12 w1"), std::string("00:0340=") + count + " w1"})
      expected_nmi.push_back(s);
  }
  EXPECT_GE(nmi_stores.size(), 12u);
  EXPECT_EQ(nmi_stores, expected_nmi);
}

TEST_F(WriteLog, AddressLogStopsWritingAtTheCap) {
  std::string out = path("capped.txt");
  env_set("TALVOR_WLOG_ADDR", ("0300:03FF:" + out).c_str());
  // The cap accepts a 0x-prefixed value; after three lines nothing more is written.
  env_set("TALVOR_WLOG_ADDR_CAP", "0x3");
  wlog_install();
  runtime_test::run_frames(4);
  wlog_shutdown();
  EXPECT_EQ(lines_of(out).size(), 3u);
}

// The NMI handler is the selected routine: without a maximum only its first
// three calls are logged, each with exactly the handler's five stores.
TEST_F(WriteLog, PerCallLogHoldsTheFirstThreeSelectedCalls) {
  std::string out = path("calls.txt");
  const std::string nmi = nmi_routine_name();
  env_set("TALVOR_WLOG", out.c_str());
  env_set("TALVOR_WLOG_FUNC_PREFIX", nmi.c_str());
  wlog_install();
  ASSERT_TRUE(wlog_calls_on());
  // Six frames give more calls than three, so the default limit decides the line count, not the
  // run's length.
  runtime_test::run_frames(6);
  wlog_shutdown();

  std::vector<std::string> lines = lines_of(out);
  // Each call gives seven lines: a CALL header, five stores and an EXIT line.
  ASSERT_EQ(lines.size(), 3u * 7u);
  for (int call = 0; call < 3; call++) {
    SCOPED_TRACE(call);
    const std::string* l = &lines[size_t(call) * 7];
    // Only the start is checked: the call number, the routine and "A="; the register values are
    // not fixed.
    EXPECT_EQ(l[0].rfind("# CALL " + std::to_string(call) + " " + nmi + " A=", 0), 0u) << l[0];
    char count[8];
    snprintf(count, sizeof count, "%02X", call + 1);
    // $0500 lies outside the range the address tests watch, yet it appears here, because this log
    // takes each store a selected call makes.
    EXPECT_EQ(l[1], std::string("00:0500=") + count + " w1");
    EXPECT_EQ(l[2], std::string("00:0320=") + count + " w1");
    EXPECT_EQ(l[3], "00:0330=34 w1");
    EXPECT_EQ(l[4], "00:0331=12 w1");
    EXPECT_EQ(l[5], std::string("00:0340=") + count + " w1");
    EXPECT_EQ(l[6].rfind("# EXIT " + std::to_string(call) + " A=", 0), 0u) << l[6];
  }
}

TEST_F(WriteLog, PerCallLogHonoursTheMaximum) {
  std::string out = path("one_call.txt");
  env_set("TALVOR_WLOG", out.c_str());
  env_set("TALVOR_WLOG_FUNC_PREFIX", nmi_routine_name().c_str());
  env_set("TALVOR_WLOG_MAXCALLS", "1");
  wlog_install();
  runtime_test::run_frames(4);
  wlog_shutdown();
  // With a maximum of one call, exactly one call's seven lines are written.
  EXPECT_EQ(lines_of(out).size(), 7u);
}

// The watch ends the run in the frame whose NMI stores the third count.
TEST_F(WriteLog, HaltWatchEndsTheRunAtTheWatchedStore) {
  std::string out = path("watch.txt");
  env_set("TALVOR_WLOG_ADDR", ("0300:03FF:" + out).c_str());
  wlog_install();
  // A first run without the halt finds the frame in which $0340 receives 03.
  runtime_test::run_frames(5);
  wlog_shutdown();
  int expected_frame = -1;
  for (const std::string& line : lines_of(out)) {
    AddrLine a = parse_addr_line(line);
    if (a.store == "00:0340=03 w1") expected_frame = a.frame;
  }
  ASSERT_GE(expected_frame, 0);

  // The program is reloaded so the second run repeats the first from its start.
  ASSERT_TRUE(runtime_test::load_rom("wlog_writes.sfc"));
  // The halt switch is address:value, so the run stops when 03 is written to $0340.
  env_set("TALVOR_WLOG_ADDR_HALT", "0340:03");
  // The message is a regular expression, so the brackets are escaped; only the routine name's
  // first seven characters, "interp@", are matched.
  const std::string message = "HALT: write of 03 to g_ram\\[0340\\] at frame=" + std::to_string(expected_frame) +
                              " func=" + nmi_routine_name().substr(0, 7);
  // The block runs in a child process that must exit with kWlogHaltExitCode; wlog_install is
  // inside it, so this process never installs the halt.
  EXPECT_EXIT(
      {
        wlog_install();
        runtime_test::run_frames(10);
      },
      testing::ExitedWithCode(kWlogHaltExitCode), message);
}

// A 16-bit store whose high byte lands on the watched byte.
TEST_F(WriteLog, SixteenBitStoreReachesTheWatchWithItsHighByte) {
  struct Case {
    const char* halt;
    bool exits;
  };
  // The word $1234 at $00FF puts $34 at $00FF and $12 at $0100, so each watch halts only when its
  // own address receives its own byte.
  const Case cases[] = {{"0100:10", true}, {"0100:13", false}, {"00FF:35", false}, {"00FF:34", true}};
#ifdef _WIN32
  // GoogleTest's own simple expressions there have no alternatives.
  const char* kHaltEither = "HALT: write of \\d\\d to g_ram";
#else
  const char* kHaltEither = "HALT: write of (12|34) to g_ram";
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.halt);
    std::string out = path("w16.txt");
    // The range covers only $00FF, yet the word store shows up as one line with its full value and
    // width 2.
    env_set("TALVOR_WLOG_ADDR", ("00FF:00FF:" + out).c_str());
    env_set("TALVOR_WLOG_ADDR_HALT", c.halt);
    if (c.exits) {
      EXPECT_EXIT(
          {
            wlog_install();
            cpu_write16(&g_cpu, 0x7E, 0x00FF, 0x1234);
          },
          testing::ExitedWithCode(kWlogHaltExitCode), kHaltEither);
    } else {
      wlog_install();
      cpu_write16(&g_cpu, 0x7E, 0x00FF, 0x1234);
      wlog_shutdown();
      // The store happens outside any frame or interpreted routine, hence f0 and (none).
      EXPECT_EQ(lines_of(out), std::vector<std::string>{"f0      7E:00FF=1234 w2 (none)"});
      // A watch that does not match must not block the store, so both bytes reach g_ram.
      EXPECT_EQ(g_ram[0x00FF], 0x34);
      EXPECT_EQ(g_ram[0x0100], 0x12);
    }
  }
}

// With the state flag each line carries the registers, the interpreted
// instruction's address and the direct-page values read through the bus.
TEST_F(WriteLog, StateFlagAppendsRegistersAndDirectPageValues) {
  std::string out = path("state.txt");
  env_set("TALVOR_WLOG_ADDR", ("0300:0300:" + out).c_str());
  env_set("TALVOR_WLOG_STATE", "1");
  wlog_install();
  // The registers are set after install, and the line shows their values at the moment of the
  // store.
  g_cpu.A = 0x1234, g_cpu.X = 0x0005, g_cpu.Y = 0x0006, g_cpu.S = 0x1FF0, g_cpu.D = 0x0100, g_cpu.DB = 0x7E;
  g_cpu.m = 1, g_cpu.x = 0;
  // Fills $0134 to $0157 with each address's low byte, so with D=$0100 the value logged as pNN
  // reads back NN; for example p34 comes from $0134.
  for (uint32_t i = 0x34; i <= 0x57; i++) g_ram[0x100 + i] = uint8_t(i);
  // Bank $80 appears in the line as written, 80:0300.
  cpu_write8(&g_cpu, 0x80, 0x0300, 0x77);
  wlog_shutdown();
  std::vector<std::string> lines = lines_of(out);
  ASSERT_EQ(lines.size(), 1u);
  const std::string expected_tail = " A=1234 X=0005 Y=0006 S=1FF0 D=0100 DB=7E M=1 Xf=0 IPC=";
  size_t at = lines[0].find(expected_tail);
  ASSERT_NE(at, std::string::npos) << lines[0];
  // The line begins like the other address lines: frame, store, width and routine.
  EXPECT_EQ(lines[0].substr(0, at), "f0      80:0300=77 w1 (none)");
  // Six digits of IPC, then the direct-page values.
  EXPECT_EQ(lines[0].substr(at + expected_tail.size() + 6),
            " p34=363534 p38=3938 p3C=3D3C p3E=3F3E p42=42 p46=46 p4A=4A p4E=4E p52=52 p53=53 p54=5554 p56=56 p57=57");
}

}  // namespace
