// The overlay freezes: the save-state browser, the rewind filmstrip and the
// in-game launcher, each with fake services, on the headless loop.
#include <string>
#include <vector>

#include "tests/host/host_test_util.h"
#include "tests/host/loop/loop_fixture.h"

namespace {

using looptest::Fake;
using looptest::LoopFixture;

// Fake overlay, audio and launcher services as plain functions for the loop's hook tables; they
// share open and open_pumps, and log records calls in order.
struct Services {
  static inline std::vector<std::string> log;
  // Counts the pumps left before the browser or filmstrip reports itself closed.
  static inline int open_pumps = 0;  // pumps before the browser or filmstrip closes
  static inline bool open = false;
  static inline int snapshots = 0;
  static inline int launcher_action = 2;
  static inline std::string launcher_rom;
  static inline bool save_ok = true;
  static inline std::string saved_to;

  static void audio_pause(bool paused) { log.push_back(paused ? "pause" : "resume"); }
  static void audio_resync() { log.push_back("resync"); }
  static bool audio_open() { return true; }

  // The browser opens from the pad only when every bit of 0x804 is held, and the result tells the
  // loop whether it is open.
  static bool menu_offer(uint16_t word) {
    if (!open && (word & 0x804) == 0x804) open = true;
    return open;
  }
  static void menu_open_by_key() {
    log.push_back("browser by key");
    open = true;
  }
  static bool menu_is_open() { return open; }
  // Each pump counts down and closes the browser once the count reaches 0, so a count of 3 closes
  // it on the third pump.
  static void menu_pad(uint16_t, uint32_t) {
    if (--open_pumps <= 0) open = false;
  }
  static void menu_close() { open = false; }
  // A fixed 512 by 448 page held in static storage, so the pointer stays valid after the call.
  static bool menu_image(const uint32_t** px, int* w, int* h) {
    static uint32_t page[512 * 448];
    *px = page;
    *w = 512;
    *h = 448;
    return true;
  }

  static int rewind_count() { return snapshots; }
  // Queues Right and then Escape as SDL key events, so the loop handles both while the filmstrip
  // is up.
  static bool rewind_open() {
    log.push_back("rewind open");
    open = true;
    // Keys pressed while the filmstrip is up.
    LoopFixture::push_key(SDLK_RIGHT, true);
    LoopFixture::push_key(SDLK_ESCAPE, true);
    return true;
  }
  // Counts down only while open and closes once the count goes below 0; a count of 0 closes it on
  // the first check.
  static bool rewind_browsing() {
    if (open && --open_pumps < 0) open = false;
    return open;
  }
  static void rewind_cancel() {
    log.push_back("rewind cancel");
    open = false;
  }
  static void rewind_step(int direction) { log.push_back(direction > 0 ? "step +1" : "step -1"); }

  // Hands back the chosen ROM path, possibly empty, and returns the action number: the cases use 2
  // to cancel, 0 to launch and 1 to quit.
  static int launcher_open(const char* running, char* out, size_t cap) {
    log.push_back(std::string("launcher from ") + running);
    snprintf(out, cap, "%s", launcher_rom.c_str());
    return launcher_action;
  }
  static void launcher_write_back() { log.push_back("write back"); }
  static bool save_to(const char* path) {
    saved_to = path;
    return save_ok;
  }
};

// Puts the logging audio hooks in place on every test and turns off the frame delay so each
// loop_pass gets a frame.
class OverlayFixture : public LoopFixture {
 protected:
  void SetUp() override {
    LoopFixture::SetUp();
    Services::log.clear();
    Services::open = false;
    Services::open_pumps = 3;
    Services::snapshots = 0;
    Services::saved_to.clear();
    g_loop_audio.pause = Services::audio_pause;
    g_loop_audio.resync = Services::audio_resync;
    g_loop_audio.is_open = Services::audio_open;
    g_config.s.disable_frame_delay = true;  // every pass is a frame's turn
  }
};

TEST_F(OverlayFixture, SaveStateBrowserFreezesTheGuest) {
  g_loop_menu.offer_pad = Services::menu_offer;
  g_loop_menu.open_by_key = Services::menu_open_by_key;
  g_loop_menu.is_open = Services::menu_is_open;
  g_loop_menu.pad = Services::menu_pad;
  g_loop_menu.close = Services::menu_close;
  g_loop_menu.image = Services::menu_image;
  start();
  // The first pass resumes audio and runs the one frame the later counts are measured from.
  loop_pass();  // resumes the stream, runs a frame
  ASSERT_EQ(Fake::inputs.size(), 1u);
  Services::log.clear();
  loop_hotkey(kCmdSaveStateMenu, true);
  // Sleeps are cleared so only the browser's pumps are counted.
  Fake::sleeps.clear();
  loop_pass();
  EXPECT_EQ(Fake::inputs.size(), 1u);  // no frame while it was open
  std::vector<std::string> want = {"browser by key", "pause", "resync", "resume"};
  EXPECT_EQ(Services::log, want);
  EXPECT_EQ(Fake::sleeps, std::vector<uint32_t>({8, 8, 8}));  // three pumps of 8 ms; the third closed it
  // Closing the browser runs the post-load actions, which include the descriptor's reset hook.
  EXPECT_EQ(Fake::resets, 1);  // the post-load actions
  EXPECT_TRUE(g_loop.resync);
  EXPECT_FALSE(g_loop.frozen);
  EXPECT_FALSE(g_gamepads.guest_frozen);
}

// With a single snapshot the rewind hotkey does nothing and the frame runs; with two the filmstrip
// opens and freezes the guest.
TEST_F(OverlayFixture, RewindNeedsTwoSnapshots) {
  g_loop_rewind.snapshot_count = Services::rewind_count;
  g_loop_rewind.open_browser = Services::rewind_open;
  g_loop_rewind.browsing = Services::rewind_browsing;
  g_loop_rewind.cancel = Services::rewind_cancel;
  g_loop_rewind.step = Services::rewind_step;
  start();
  Services::snapshots = 1;
  loop_hotkey(kCmdRewind, true);
  loop_pass();
  EXPECT_EQ(Fake::inputs.size(), 1u);  // one snapshot: the filmstrip does not open, the frame runs
  EXPECT_TRUE(std::find(Services::log.begin(), Services::log.end(), "rewind open") == Services::log.end());
  Services::snapshots = 2;
  // With this count browsing never closes on its own, so the queued Escape has to end it.
  Services::open_pumps = 1000;  // only Escape closes it
  loop_hotkey(kCmdRewind, true);
  loop_pass();
  EXPECT_EQ(Fake::inputs.size(), 1u);
  // The last six entries: Right steps forward once, Escape cancels, then audio resyncs and
  // resumes.
  std::vector<std::string> tail(Services::log.end() - 6, Services::log.end());
  std::vector<std::string> want = {"rewind open", "pause", "step +1", "rewind cancel", "resync", "resume"};
  EXPECT_EQ(tail, want);
  EXPECT_EQ(Fake::resets, 1);
}

// A real arrow key reaches the filmstrip twice: as its key event and as the
// keyboard's bound Right in the pad word. Either way it is one press, and
// holding it repeats after 350 ms and then every 90 ms.
TEST_F(OverlayFixture, FilmstripArrowKeyStepsOncePerPress) {
  struct Case {
    uint32_t held_ms;  // the filmstrip closes this long after it opened
    long steps;
  };
  // 80 ms is under the 350 ms first repeat, so one step; at 480 ms the press, the repeat at 350
  // and another at 440 give 3, with the next at 530 out of reach.
  const Case cases[] = {{80, 1}, {480, 3}};
  // Static, because the lambdas below must be captureless to become plain function pointers in the
  // hook table.
  static uint32_t opened_at, held_ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held_ms);
    Services::log.clear();
    held_ms = c.held_ms;
    g_loop_rewind.snapshot_count = Services::rewind_count;
    g_loop_rewind.open_browser = [] {
      Services::open = true;
      opened_at = Fake::ticks();
      LoopFixture::push_key(SDLK_RIGHT, true);
      input_key_control(kCmdControls + 3, true);  // the key as the keyboard word sees it
      return true;
    };
    g_loop_rewind.browsing = [] {
      if (Services::open && Fake::ticks() - opened_at >= held_ms) Services::open = false;
      return Services::open;
    };
    g_loop_rewind.cancel = Services::rewind_cancel;
    g_loop_rewind.step = Services::rewind_step;
    Services::snapshots = 5;
    // The window and presenter are brought up once; the second case reuses them.
    if (&c == &cases[0]) start();
    loop_hotkey(kCmdRewind, true);
    loop_pass();
    // Releasing the control and flushing queued events keeps one case's Right from reaching the
    // next.
    input_key_control(kCmdControls + 3, false);
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    EXPECT_EQ(std::count(Services::log.begin(), Services::log.end(), "step +1"), c.steps);
    EXPECT_EQ(std::count(Services::log.begin(), Services::log.end(), "step -1"), 0);
  }
}

// With open_pumps at 0 the filmstrip closes on its first check; holding Select and R3 through two
// passes must still open it only once.
TEST_F(OverlayFixture, RewindGestureOpensOncePerPress) {
  g_loop_rewind.snapshot_count = Services::rewind_count;
  g_loop_rewind.open_browser = Services::rewind_open;
  g_loop_rewind.browsing = Services::rewind_browsing;
  g_loop_rewind.cancel = Services::rewind_cancel;
  Services::snapshots = 5;
  Services::open_pumps = 0;
  testing::internal::CaptureStdout();
  // Gestures are set up from the descriptor before start; their startup output is discarded.
  input_startup_gestures(&d);
  testing::internal::GetCapturedStdout();
  start();
  gamepad_button(0, 4, true);  // Back: Select
  gamepad_button(0, 8, true);  // right stick button
  loop_pass();
  loop_pass();
  int opened = int(std::count(Services::log.begin(), Services::log.end(), "rewind open"));
  EXPECT_EQ(opened, 1);
  gamepad_button(0, 8, false);
  gamepad_button(0, 4, false);
}

// copy.sfc has the same contents as game.sfc, so choosing it counts as no change; other.sfc has
// different contents.
TEST_F(OverlayFixture, InGameLauncher) {
  hosttest::ScratchDir dir("loop_launcher");
  hosttest::write_file(dir / "config.ini", "[Graphics]\nOutputMethod = SDL\n");
  hosttest::write_file(dir / "game.sfc", "running rom");
  hosttest::write_file(dir / "other.sfc", "another rom");
  hosttest::write_file(dir / "copy.sfc", "running rom");
  snprintf(g_config.path, sizeof g_config.path, "%s", (dir / "config.ini").c_str());
  d.ingame_launcher = 1;
  g_loop_launcher.open_ingame = Services::launcher_open;
  g_loop_launcher.write_back = Services::launcher_write_back;
  g_loop_states.save_to_path = Services::save_to;
  start();
  snprintf(g_host.rom_path, sizeof g_host.rom_path, "%s", (dir / "game.sfc").c_str());

  struct Case {
    const char* name;
    int action;
    std::string rom;
    // The cases use kOutputOpenGL as the setting that needs a restart.
    int output_method;  // what the launcher "chose"
    bool save_ok;
    const char* reason;  // null: the game goes on
    bool resume;
  };
  const Case cases[] = {
      {"cancel", 2, "", kOutputSdl, true, nullptr, false},
      {"launch, nothing a game cannot take", 0, "", kOutputSdl, true, nullptr, false},
      {"launch, same contents under another name", 0, dir / "copy.sfc", kOutputSdl, true, nullptr, false},
      {"launch, another renderer: restart from this moment", 0, "", kOutputOpenGL, true,
       "in-game launcher: restarting to apply a setting", true},
      {"launch, another renderer but no save", 0, "", kOutputOpenGL, false, nullptr, false},
      {"launch, another ROM: restart without a state", 0, dir / "other.sfc", kOutputSdl, true,
       "in-game launcher: restarting to apply a setting", false},
      {"quit", 1, "", kOutputSdl, true, "player quit from the in-game launcher", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop state is prepared again per case, so an exit or restart result from one case does
    // not carry into the next.
    loop_prepare();
    g_config.s.output_method = kOutputSdl;
    Services::launcher_action = c.action;
    Services::launcher_rom = c.rom;
    Services::save_ok = c.save_ok;
    Services::log.clear();
    // The fake launcher "changes" the output method by the time it returns.
    g_loop_launcher.write_back = c.output_method == kOutputOpenGL
                                     ? +[] { g_config.s.output_method = kOutputOpenGL; }
                                     : Services::launcher_write_back;
    loop_hotkey(kCmdOpenLauncher, true);
    testing::internal::CaptureStdout();
    bool going = loop_pass();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(std::find(Services::log.begin(), Services::log.end(), "launcher from " + (dir / "game.sfc")),
              Services::log.end());
    EXPECT_EQ(going, c.reason == nullptr);
    if (c.reason) {
      EXPECT_STREQ(g_loop.exit_reason, c.reason);
    }
    // A restart is asked for only when the game stops after a launch; quitting stops without one.
    EXPECT_EQ(g_loop.result.restart, c.reason && c.action == 0);
    // A resume state is set only for a restart on the same ROM whose save succeeded; when the save
    // fails the game goes on instead.
    EXPECT_EQ(g_loop.result.resume_state[0] != 0, c.resume);
    if (c.resume) {
      EXPECT_EQ(std::string(g_loop.result.resume_state), hosttest::native(dir / "saves/resume.sav"));
    }
    if (c.reason && c.action == 0) {
      // An empty choice from the launcher restarts with the ROM that was running.
      EXPECT_EQ(std::string(g_loop.result.restart_rom), c.rom.empty() ? dir / "game.sfc" : c.rom);
    }
    EXPECT_FALSE(g_loop.frozen);
  }
}

}  // namespace
