// Battery saves on disk: loading into SRAM, publishing through ".tmp" and
// ".bak", the failures on the way, and the legacy-name migration.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "persist/battery.h"
#include "snes/cart/cart.h"
#include "snes/title_hooks.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The size of the SRAM buffer each test gives the cart, in bytes.
constexpr uint32_t kSramSize = 2048;

// Byte i is seed + 7*i, wrapping at 256, so pattern(3) starts 3, 10, 17. Different seeds give
// different contents, and n makes short or oversize files.
Bytes pattern(uint8_t seed, size_t n = kSramSize) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t(seed + i * 7);
  return b;
}

void write_bytes(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes read_bytes(const std::string& path) { return testsupport::read_file(path); }

// Each test runs in a fresh working directory with the console's SRAM
// pointing at a buffer of its own.
class Battery : public testing::Test {
 protected:
  // Save paths are relative ("saves/save.srm"), so each test changes into its own temporary
  // folder. SRAM starts as 0xEE, so bytes a load did not fill stay recognisable. The global cart
  // and title hooks are saved here and restored in TearDown.
  void SetUp() override {
    saved_cwd_ = fs::current_path();
    dir_ = testsupport::temp_dir("battery");
    fs::current_path(dir_);
    sram_ = Bytes(kSramSize, 0xEE);
    saved_cart_ = g_cart;
    g_cart.sram = sram_.data();
    g_cart.sram_size = kSramSize;
    saved_hooks_ = g_title_hooks;
    g_title_hooks = &hooks_;
  }
  // Clears the injectable publish and rename hooks first, restores the globals, and leaves the
  // folder before removing it.
  void TearDown() override {
    battery_set_publish_hook(nullptr);
    battery_set_rename(nullptr);
    g_cart = saved_cart_;
    g_title_hooks = saved_hooks_;
    fs::current_path(saved_cwd_);
    fs::remove_all(dir_);
  }
  // The console keeps a pointer to the buffer, so it is refilled in place.
  void fill(const Bytes& b) { std::copy(b.begin(), b.end(), sram_.begin()); }
  // Returns whatever load_battery_ram printed to stderr, which is where its messages go.
  std::string load_capturing() {
    testing::internal::CaptureStderr();
    load_battery_ram();
    return testing::internal::GetCapturedStderr();
  }
  bool save_capturing(std::string* err) {
    testing::internal::CaptureStderr();
    bool ok = save_battery_ram();
    *err = testing::internal::GetCapturedStderr();
    return ok;
  }

  // The short name "demo" gives the legacy file name saves/demo.srm used in the migration test.
  TitleHooks hooks_{.short_name = "demo"};
  Bytes sram_;
  Cart saved_cart_{};
  const TitleHooks* saved_hooks_ = nullptr;
  fs::path saved_cwd_;
  std::string dir_;
};

TEST_F(Battery, LoadingWhatIsOnDisk) {
  struct Case {
    const char* name;
    size_t file_size;  // 0: no file at all
    bool message;
    size_t bytes_taken;
  };
  // Each case gives a file size and says how many of its bytes reach SRAM and whether an error
  // line is printed. A short file loads partially and complains; an oversize file fills all of
  // SRAM silently.
  const Case cases[] = {
      {"no file keeps the power-on contents", 0, false, 0},
      {"exact size", kSramSize, false, kSramSize},
      {"short file: partial contents and a message", 100, true, 100},
      {"one byte short", kSramSize - 1, true, kSramSize - 1},
      {"oversize file: the extra bytes are ignored", kSramSize + 5000, false, kSramSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is wiped and SRAM refilled with 0xEE, so no case sees the previous case's file or
    // contents.
    fs::remove_all("saves");
    fill(Bytes(kSramSize, 0xEE));
    Bytes file = pattern(3, c.file_size);
    if (c.file_size) {
      fs::create_directory("saves");
      write_bytes("saves/save.srm", file);
    }
    std::string err = load_capturing();
    EXPECT_EQ(err, c.message ? "Error reading saves/save.srm\n" : "");
    for (size_t i = 0; i < kSramSize; i++) {
      // In the 100-byte case, bytes 0 to 99 come from the file and bytes 100 to 2047 keep 0xEE.
      uint8_t want = i < c.bytes_taken ? file[i] : 0xEE;
      ASSERT_EQ(sram_[i], want) << "byte " << i;
    }
  }
}

TEST_F(Battery, SavingRotatesGenerations) {
  struct Case {
    const char* name;
    void (*before)();  // what lies on disk before the exit
    bool bak_is_previous;
  };
  // Each case sets up the disk before a save and says whether the backup must then hold the
  // previous save, pattern(50).
  const Case cases[] = {
      {"missing folder is created", [] {}, false},
      {"first save next to nothing", [] { fs::create_directory("saves"); }, false},
      {"existing save becomes the backup",
       [] {
         fs::create_directory("saves");
         write_bytes("saves/save.srm", pattern(50));
       },
       true},
      {"stale backup and leftover temporary file are replaced",
       [] {
         fs::create_directory("saves");
         write_bytes("saves/save.srm", pattern(50));
         // A stale 10-byte backup and a 7-byte leftover temporary file: afterwards the backup is
         // the full previous save and the temporary file is gone.
         write_bytes("saves/save.srm.bak", pattern(90, 10));
         write_bytes("saves/save.srm.tmp", pattern(91, 7));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("saves");
    c.before();
    fill(pattern(1));
    std::string err;
    EXPECT_TRUE(save_capturing(&err));
    EXPECT_EQ(err, "");
    EXPECT_EQ(read_bytes("saves/save.srm"), pattern(1));
    EXPECT_FALSE(fs::exists("saves/save.srm.tmp"));
    if (c.bak_is_previous)
      EXPECT_EQ(read_bytes("saves/save.srm.bak"), pattern(50));
    else
      EXPECT_FALSE(fs::exists("saves/save.srm.bak"));
  }
}

TEST_F(Battery, TwoExitsAndALoadRoundTrip) {
  // The second save rotates the first one into .bak, and a later load reads the newest generation.
  fill(pattern(10));
  std::string err;
  ASSERT_TRUE(save_capturing(&err));
  fill(pattern(20));
  ASSERT_TRUE(save_capturing(&err));
  EXPECT_EQ(read_bytes("saves/save.srm"), pattern(20));
  EXPECT_EQ(read_bytes("saves/save.srm.bak"), pattern(10));
  EXPECT_FALSE(fs::exists("saves/save.srm.tmp"));
  fill(Bytes(kSramSize, 0));
  EXPECT_EQ(load_capturing(), "");
  EXPECT_EQ(sram_, pattern(20));
}

TEST_F(Battery, NoSramTouchesNoFile) {
  // With no SRAM, saving reports success but changes nothing on disk, not even creating the saves
  // folder, and loading prints nothing.
  g_cart.sram = nullptr;
  g_cart.sram_size = 0;
  fs::create_directory("saves");
  write_bytes("saves/save.srm", pattern(4));
  std::string err;
  EXPECT_TRUE(save_capturing(&err));
  EXPECT_EQ(load_capturing(), "");
  EXPECT_EQ(read_bytes("saves/save.srm"), pattern(4));
  EXPECT_FALSE(fs::exists("saves/save.srm.bak"));
  fs::remove_all("saves");
  EXPECT_TRUE(save_capturing(&err));
  EXPECT_FALSE(fs::exists("saves"));
}

// A process killed after the temporary file was written but before it took
// the final name: the published save is still the previous one, and the next
// start reads that.
TEST_F(Battery, InterruptedBeforeTheRenameLosesNothing) {
  fill(pattern(10));
  std::string err;
  ASSERT_TRUE(save_capturing(&err));
  // The hook receives the temporary and final paths. Returning false stops the save just before
  // the rename, and the check inside proves the temporary file already holds the complete new
  // contents.
  battery_set_publish_hook([](const char* tmp, const char*) {
    EXPECT_EQ(testsupport::read_file(tmp), pattern(77));
    return false;
  });
  fill(pattern(77));
  EXPECT_FALSE(save_capturing(&err));
  battery_set_publish_hook(nullptr);
  EXPECT_EQ(read_bytes("saves/save.srm"), pattern(10));
  // The temporary file stays behind, as it would after a kill.
  EXPECT_TRUE(fs::exists("saves/save.srm.tmp"));
  fill(Bytes(kSramSize, 0));
  EXPECT_EQ(load_capturing(), "");
  EXPECT_EQ(sram_, pattern(10));
  // The next orderly exit publishes over the leftover.
  fill(pattern(30));
  ASSERT_TRUE(save_capturing(&err));
  EXPECT_EQ(read_bytes("saves/save.srm"), pattern(30));
  EXPECT_EQ(read_bytes("saves/save.srm.bak"), pattern(10));
  EXPECT_FALSE(fs::exists("saves/save.srm.tmp"));
}

// Stands in for rename and fails only the move out of the .tmp file, which is the publishing step;
// rotating save.srm to .bak still goes through std::rename.
int fail_rename_to_final(const char* from, const char* to) {
  if (std::string(from).ends_with(".tmp")) return -1;
  return std::rename(from, to);
}

TEST_F(Battery, PublishFailuresKeepThePreviousFile) {
  struct Case {
    const char* name;
    void (*arrange)();
    const char* message;
  };
  const Case cases[] = {
      {"temporary file cannot be created (saves is a file)",
       [] {
         fs::remove_all("saves");
         // "saves" is made a regular file, so no temporary file can be created in it.
         write_bytes("saves", pattern(1, 3));
       },
       "Unable to write saves/save.srm.tmp\n"},
      {"old file cannot take the backup name",
       [] {
         // A non-empty folder at the backup name makes rotating the old save fail.
         fs::create_directories("saves/save.srm.bak/blocker");
       },
       "Unable to rotate saves/save.srm to saves/save.srm.bak\n"},
      {"new file cannot take the final name", [] { battery_set_rename(fail_rename_to_final); },
       "Unable to publish saves/save.srm\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("saves");
    fs::create_directory("saves");
    write_bytes("saves/save.srm", pattern(50));
    c.arrange();
    fill(pattern(60));
    std::string err;
    EXPECT_FALSE(save_capturing(&err));
    // Reset right after the save, so the checks and later cases use the real rename.
    battery_set_rename(nullptr);
    EXPECT_EQ(err, c.message);
    // In the first case "saves" is a file, so the content checks are skipped there.
    if (fs::is_directory("saves")) {
      EXPECT_EQ(read_bytes("saves/save.srm"), pattern(50));
      // After any of these failures, unlike the stopped publish hook, no temporary file is left.
      EXPECT_FALSE(fs::exists("saves/save.srm.tmp"));
    }
    fs::remove_all("saves");
  }
}

TEST_F(Battery, WriteFileAtomicallyRefusesBadArguments) {
  // A null path, an empty path, or null data with a nonzero length is refused without creating a
  // file; null data with length 0 succeeds and writes an empty file.
  EXPECT_FALSE(write_file_atomically(nullptr, "x", 1));
  EXPECT_FALSE(write_file_atomically("", "x", 1));
  EXPECT_FALSE(write_file_atomically("f.bin", nullptr, 1));
  EXPECT_FALSE(fs::exists("f.bin"));
  EXPECT_TRUE(write_file_atomically("f.bin", nullptr, 0));
  EXPECT_EQ(fs::file_size("f.bin"), 0u);
}

TEST_F(Battery, LegacyFileIsMigratedOnce) {
  fs::create_directory("saves");
  write_bytes("saves/demo.srm", pattern(5));
  std::string err = load_capturing();
  // The legacy file, named after the short name, is copied to save.srm and reported once; the
  // legacy file itself is kept.
  EXPECT_EQ(err, "[saves] migrated legacy saves/demo.srm -> saves/save.srm\n");
  EXPECT_EQ(sram_, pattern(5));
  EXPECT_EQ(read_bytes("saves/save.srm"), pattern(5));
  EXPECT_TRUE(fs::exists("saves/demo.srm"));
  // Later starts find the new file; a changed legacy file is ignored.
  write_bytes("saves/demo.srm", pattern(6));
  fill(Bytes(kSramSize, 0));
  EXPECT_EQ(load_capturing(), "");
  EXPECT_EQ(sram_, pattern(5));
  // No short name: nothing to migrate from.
  fs::remove("saves/save.srm");
  // With an empty short name there is no legacy name to look for, so nothing loads and no file is
  // created.
  hooks_.short_name = "";
  fill(Bytes(kSramSize, 0xEE));
  EXPECT_EQ(load_capturing(), "");
  EXPECT_FALSE(fs::exists("saves/save.srm"));
  EXPECT_EQ(sram_, Bytes(kSramSize, 0xEE));
}

}  // namespace
