// The minidump a crash leaves, read back with a small reader of the file
// format of its own (header, stream directory, exception, thread and module
// streams), so the writer is checked against the format and not against itself.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash_hooks.h"
#include "platform/le_bytes.h"
#include "tests/host/host_test_util.h"
#include "tests/support/testdata.h"

namespace {

constexpr uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr uint32_t kFormatVersion = 0xA793;
constexpr uint32_t kThreadListStream = 3;
constexpr uint32_t kModuleListStream = 4;
constexpr uint32_t kExceptionStream = 6;
constexpr uint32_t kFatalAppExit = 0x40000015;
constexpr size_t kThreadEntrySize = 48;
constexpr size_t kModuleEntrySize = 108;
constexpr size_t kContextRipOffset = 0xF8;  // x64 CONTEXT

struct Location {
  uint32_t size = 0;
  uint32_t rva = 0;
};

struct Dump {
  std::vector<uint8_t> bytes;
  bool fits(Location at) const { return uint64_t(at.rva) + at.size <= bytes.size(); }
  const uint8_t* at(uint32_t rva) const { return bytes.data() + rva; }
  // The directory entry of a stream type; size 0 when absent.
  Location stream(uint32_t type) const {
    uint32_t count = get32(at(8)), directory = get32(at(12));
    for (uint32_t i = 0; i < count; i++) {
      const uint8_t* entry = at(directory + i * 12);
      if (uint64_t(directory) + (i + 1) * 12 > bytes.size()) break;
      if (get32(entry) == type) return Location{get32(entry + 4), get32(entry + 8)};
    }
    return {};
  }
};

uint64_t image_size(const void* base) {
  const auto* image = static_cast<const uint8_t*>(base);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew)->OptionalHeader.SizeOfImage;
}

TEST(PlatformMinidump, HoldsEveryThreadAndTheWritersState) {
  hosttest::ScratchDir dir("minidump");
  std::atomic<DWORD> other_id{0};
  std::atomic<bool> stop{false};
  std::thread other([&] {
    other_id = GetCurrentThreadId();
    while (!stop) Sleep(1);
  });
  while (!other_id) Sleep(1);
  bool written = platform_write_minidump("crash.dmp", nullptr);
  stop = true;
  other.join();
  ASSERT_TRUE(written);

  Dump dump{testsupport::read_file("crash.dmp")};
  ASSERT_GE(dump.bytes.size(), 32u);
  EXPECT_EQ(get32(dump.at(0)), kSignature);
  EXPECT_EQ(get32(dump.at(4)) & 0xFFFF, kFormatVersion);

  // Without a fault of its own the dump names the writing thread, with its
  // registers at the moment of writing: the instruction pointer lies in this
  // program's image.
  Location exception = dump.stream(kExceptionStream);
  ASSERT_GE(exception.size, 168u);
  ASSERT_TRUE(dump.fits(exception));
  const uint8_t* e = dump.at(exception.rva);
  EXPECT_EQ(get32(e), GetCurrentThreadId());
  EXPECT_EQ(get32(e + 8), kFatalAppExit);
  Location context{get32(e + 160), get32(e + 164)};
  ASSERT_GE(context.size, kContextRipOffset + 8);
  ASSERT_TRUE(dump.fits(context));
  uint64_t rip = get64(dump.at(context.rva) + kContextRipOffset);
  const auto base = uint64_t(reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)));
  EXPECT_GE(rip, base);
  EXPECT_LT(rip, base + image_size(GetModuleHandleW(nullptr)));

  // Both threads, each with its registers and its stack memory.
  Location threads = dump.stream(kThreadListStream);
  ASSERT_TRUE(dump.fits(threads));
  ASSERT_GE(threads.size, 4u);
  uint32_t count = get32(dump.at(threads.rva));
  ASSERT_GE(threads.size, 4 + count * kThreadEntrySize);
  bool saw_self = false, saw_other = false;
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* t = dump.at(threads.rva + 4 + i * uint32_t(kThreadEntrySize));
    uint32_t id = get32(t);
    if (id != GetCurrentThreadId() && id != other_id) continue;
    (id == other_id ? saw_other : saw_self) = true;
    EXPECT_GT(get32(t + 32), 0u) << "stack bytes of thread " << id;
    EXPECT_GE(get32(t + 40), kContextRipOffset + 8) << "context of thread " << id;
  }
  EXPECT_TRUE(saw_self);
  EXPECT_TRUE(saw_other);

  // The module list starts where a reader resolves addresses: this program.
  Location modules = dump.stream(kModuleListStream);
  ASSERT_TRUE(dump.fits(modules));
  ASSERT_GE(modules.size, 4u);
  uint32_t module_count = get32(dump.at(modules.rva));
  ASSERT_GE(modules.size, 4 + module_count * kModuleEntrySize);
  bool saw_program = false;
  for (uint32_t i = 0; i < module_count; i++)
    saw_program |= get64(dump.at(modules.rva + 4 + i * uint32_t(kModuleEntrySize))) == base;
  EXPECT_TRUE(saw_program);
}

TEST(PlatformMinidump, AFolderThatIsNotThereFailsWithoutAFile) {
  hosttest::ScratchDir dir("minidump-missing");
  EXPECT_FALSE(platform_write_minidump("missing/crash.dmp", nullptr));
  EXPECT_FALSE(hosttest::exists("missing"));
}

}  // namespace
#endif
