/*
 * Checks the file helpers against real files in a scratch folder: bounded reads that report why a
 * path cannot be read, attributes seen through links, atomic writes that go through a ".tmp" file
 * and a rename (optionally keeping one ".bak" generation), and a probe for whether a folder is
 * writable. The replace hook and the rename function are process-wide settings, so each test that
 * sets one sets it back to nullptr before it checks anything else. Relative names resolve inside
 * the scratch folder, as the probe test shows by comparing dir.path() with bare names.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/host/host_test_util.h"

namespace {

using hosttest::exists;
using hosttest::read_file;
using hosttest::write_file;

#ifndef _WIN32  // named pipes, links and permission bits are POSIX file kinds
// The limit is inclusive: big.bin holds 5000 bytes, so a limit of 5000 reads it whole and a limit
// of 4999 gives too_large. On every status but ok, the vector must come back empty.
TEST(PlatformFiles, ReadFileReportsWhatIsInTheWay) {
  hosttest::ScratchDir dir("read");
  write_file("small.bin", std::string("abc\0def", 7));
  write_file("big.bin", std::string(5000, 'x'));
  mkdir("folder", 0755);
  // A FIFO with no writer would block an open for reading, so this case shows the file kind is
  // checked before any read is tried.
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  struct Case {
    const char* path;
    size_t limit;
    ReadStatus status;
    size_t size;
  };
  const Case cases[] = {
      {"small.bin", 100, ReadStatus::ok, 7},
      {"big.bin", 5000, ReadStatus::ok, 5000},
      {"big.bin", 4999, ReadStatus::too_large, 0},
      {"missing.bin", 100, ReadStatus::missing, 0},
      {"missing/inner.bin", 100, ReadStatus::missing, 0},
      {"folder", 100, ReadStatus::not_regular, 0},
      {"pipe", 100, ReadStatus::not_regular, 0},  // must not block waiting for a writer
      {"", 100, ReadStatus::missing, 0},
  };
  for (const Case& c : cases) {
    // The vector starts non-empty, so a size of 0 proves that a refusal clears it rather than
    // leaving old contents.
    std::vector<uint8_t> bytes{1, 2, 3};
    EXPECT_EQ(platform_read_file(c.path, c.limit, &bytes), c.status) << c.path;
    EXPECT_EQ(bytes.size(), c.size) << c.path;
  }
  // Only a regular file that exists counts as readable; folders and pipes do not.
  EXPECT_TRUE(platform_is_readable_file("small.bin"));
  EXPECT_FALSE(platform_is_readable_file("folder"));
  EXPECT_FALSE(platform_is_readable_file("pipe"));
  EXPECT_FALSE(platform_is_readable_file("missing.bin"));
}
#endif

#ifndef _WIN32  // named pipes, links and permission bits are POSIX file kinds
// A link reports its own link bit and its target's kind. A link whose target is missing fails and
// leaves exists false.
TEST(PlatformFiles, AttributesDescribeTheTargetOfALink) {
  hosttest::ScratchDir dir("attrs");
  write_file("f", "12345");
  mkdir("d", 0755);
  ASSERT_EQ(symlink("f", "link"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  FileAttributes a;
  ASSERT_TRUE(platform_file_attributes("f", &a));
  EXPECT_TRUE(a.is_regular);
  EXPECT_EQ(a.size, 5u);
  ASSERT_TRUE(platform_file_attributes("d", &a));
  EXPECT_TRUE(a.is_directory);
  ASSERT_TRUE(platform_file_attributes("link", &a));
  EXPECT_TRUE(a.is_symlink && a.is_regular);
  EXPECT_FALSE(platform_file_attributes("dangling", &a));
  EXPECT_FALSE(a.exists);
  EXPECT_FALSE(platform_path_exists("missing"));
}
#endif

#ifndef _WIN32  // named pipes, links and permission bits are POSIX file kinds
// The replacement keeps the old file's 0600 mode, and a successful write leaves no ".tmp" behind.
TEST(PlatformFiles, AtomicWriteReplacesKeepingModeAndLinks) {
  hosttest::ScratchDir dir("atomic");
  write_file("private.ini", "old");
  chmod("private.ini", 0600);
  ASSERT_TRUE(platform_write_file_atomic("private.ini", "new text", 8));
  EXPECT_EQ(read_file("private.ini"), "new text");
  struct stat st;
  stat("private.ini", &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(exists("private.ini.tmp"));

  // A configuration kept elsewhere and linked in stays linked.
  mkdir("dotfiles", 0755);
  write_file("dotfiles/config.ini", "old");
  ASSERT_EQ(symlink("dotfiles/config.ini", "config.ini"), 0);
  // The write lands in the link's target, and config.ini stays a link rather than becoming a
  // regular file.
  ASSERT_TRUE(platform_write_file_atomic("config.ini", "linked", 6));
  struct stat ls;
  lstat("config.ini", &ls);
  EXPECT_TRUE(S_ISLNK(ls.st_mode));
  EXPECT_EQ(read_file("dotfiles/config.ini"), "linked");

  // A zero-length write still creates the file.
  ASSERT_TRUE(platform_write_file_atomic("fresh.txt", "", 0));
  EXPECT_EQ(read_file("fresh.txt"), "");
  // Missing parent folders are not created; the write fails and "no" stays absent.
  EXPECT_FALSE(platform_write_file_atomic("no/such/folder/x.txt", "x", 1));
  EXPECT_FALSE(exists("no"));
}
#endif

TEST(PlatformFiles, AtomicWriteThatCannotCreateItsTempFileLeavesTheOldFile) {
  hosttest::ScratchDir dir("atomic-fail");
  write_file("keep.ini", "precious");
  // The temp name is the path plus ".tmp". A folder there makes the write fail before the original
  // file changes.
  mkdir("keep.ini.tmp", 0755);  // something in the way of the temp file
  EXPECT_FALSE(platform_write_file_atomic("keep.ini", "new", 3));
  EXPECT_EQ(read_file("keep.ini"), "precious");
}

// Returning false from the replace hook abandons the write just before the rename.
bool abandon_replace(const char*, const char*) { return false; }

TEST(PlatformFiles, ReplaceAbandonedBeforeTheRenameLeavesTheOldFile) {
  hosttest::ScratchDir dir("atomic-abandon");
  write_file("state.ini", "old contents");
  platform_set_replace_hook(abandon_replace);
  EXPECT_FALSE(platform_write_file_atomic("state.ini", "new contents", 12));
  platform_set_replace_hook(nullptr);
  EXPECT_EQ(read_file("state.ini"), "old contents");
  // An abandoned replace leaves the finished temp file in place while the target keeps its old
  // contents.
  EXPECT_EQ(read_file("state.ini.tmp"), "new contents");
}

// _exit ends the process at once, without unwinding or atexit handlers, much as a kill would.
bool die_before_rename(const char*, const char*) { _exit(7); }

TEST(PlatformFiles, ProcessKilledBeforeTheRenameLeavesTheOldFile) {
  hosttest::ScratchDir dir("atomic-kill");
  write_file("state.ini", "old contents");
  // The death test runs the block in a child process, so the hook set inside it never reaches this
  // process; only the file on disk is checked afterwards.
  EXPECT_EXIT(
      {
        platform_set_replace_hook(die_before_rename);
        platform_write_file_atomic("state.ini", "new contents", 12);
      },
      testing::ExitedWithCode(7), "");
  EXPECT_EQ(read_file("state.ini"), "old contents");
}

TEST(PlatformFiles, WriteProbeNeverTouchesAnExistingFile) {
  hosttest::ScratchDir dir("probe");
  std::string folder = dir.path() + "/";
  bool too_long = true;
  // With the name free, the probe reports the folder writable, sets too_long to false and leaves
  // nothing at that name.
  EXPECT_TRUE(platform_probe_writable(folder.c_str(), ".probe", 1024, &too_long));
  EXPECT_FALSE(too_long);
  EXPECT_FALSE(exists(".probe"));

  write_file(".probe", "user data");
  // A file already at the probe name does not make the probe fail, and its contents stay as they
  // were.
  EXPECT_TRUE(platform_probe_writable(folder.c_str(), ".probe", 1024, nullptr));
  EXPECT_EQ(read_file(".probe"), "user data");

#ifndef _WIN32  // a planted link
  write_file("victim", "must survive");
  remove(".probe");
  // A link at the probe name must not lead the probe to write through it into the link's target.
  ASSERT_EQ(symlink("victim", ".probe"), 0);
  EXPECT_TRUE(platform_probe_writable(folder.c_str(), ".probe", 1024, nullptr));
  EXPECT_EQ(read_file("victim"), "must survive");
#endif

  EXPECT_FALSE(platform_probe_writable((folder + "missing/").c_str(), ".probe", 1024, nullptr));
  // The folder plus the name cannot fit in 8 bytes, so the probe fails and sets too_long.
  EXPECT_FALSE(platform_probe_writable(folder.c_str(), ".probe", 8, &too_long));
  EXPECT_TRUE(too_long);
  // Nothing of the probes stays behind.
  int leftovers = 0;
  // rfind(prefix, 0) == 0 is a starts-with test; any ".probe." name left behind would count.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind(".probe.", 0) == 0) leftovers++;
  EXPECT_EQ(leftovers, 0);
}

}  // namespace

// With keep_backup, each write moves the previous contents to ".bak" and keeps only one
// generation: after "three", the ".bak" holds "two" and no longer "one".
TEST(PlatformFiles, BackupKeepsThePreviousGeneration) {
  hosttest::ScratchDir dir("atomic-bak");
  const AtomicWriteOptions keep{.keep_backup = true};
  // No old file: nothing to keep.
  ASSERT_TRUE(platform_write_file_atomic("save.srm", "one", 3, keep));
  EXPECT_FALSE(exists("save.srm.bak"));
  ASSERT_TRUE(platform_write_file_atomic("save.srm", "two", 3, keep));
  EXPECT_EQ(read_file("save.srm"), "two");
  EXPECT_EQ(read_file("save.srm.bak"), "one");
  ASSERT_TRUE(platform_write_file_atomic("save.srm", "three", 5, keep));
  EXPECT_EQ(read_file("save.srm.bak"), "two");
  EXPECT_FALSE(exists("save.srm.tmp"));

  // Without the option an existing ".bak" is left alone.
  ASSERT_TRUE(platform_write_file_atomic("save.srm", "four", 4));
  EXPECT_EQ(read_file("save.srm.bak"), "two");

#ifndef _WIN32  // links there need a privilege the tests do not have
  // Through a link the backup lies beside the target, and the link stays.
  mkdir("real", 0755);
  write_file("real/data.bin", "old");
  ASSERT_EQ(symlink("real/data.bin", "data.bin"), 0);
  // Through a link, the ".bak" is made beside the target (real/data.bin.bak), not beside the link.
  ASSERT_TRUE(platform_write_file_atomic("data.bin", "new", 3, keep));
  EXPECT_EQ(read_file("real/data.bin.bak"), "old");
  EXPECT_EQ(read_file("data.bin"), "new");
  struct stat ls;
  lstat("data.bin", &ls);
  EXPECT_TRUE(S_ISLNK(ls.st_mode));
#endif
}

// The hook gets the final path as its second argument. Reading it there shows the old file is
// still whole at the moment of the rename, so the backup does not take it away first.
bool check_old_still_readable(const char*, const char* final_path) {
  EXPECT_EQ(read_file(final_path), "old");
  return true;
}
int refuse_rename(const char*, const char*) { return -1; }

// Whatever step fails, or while the replace is in flight, the path holds a
// whole file: the old one until the new one takes its place.
TEST(PlatformFiles, BackupFailuresLeaveTheOldFileInPlace) {
  hosttest::ScratchDir dir("atomic-bak-fail");
  const AtomicWriteOptions keep{.keep_backup = true};
  // The step records where a failed write stopped; a success sets it back to none.
  AtomicWriteStep step = AtomicWriteStep::none;

  write_file("a.srm", "old");
  platform_set_replace_hook(abandon_replace);
  EXPECT_FALSE(platform_write_file_atomic("a.srm", "new", 3, keep, &step));
  platform_set_replace_hook(nullptr);
  // The hook abandoned the write before any backup was made, so there is no ".bak".
  EXPECT_EQ(step, AtomicWriteStep::interrupted);
  EXPECT_EQ(read_file("a.srm"), "old");
  EXPECT_FALSE(exists("a.srm.bak"));

  platform_set_rename(refuse_rename);
  EXPECT_FALSE(platform_write_file_atomic("a.srm", "new", 3, keep, &step));
  platform_set_rename(nullptr);
  // A failed rename reports the replace step and removes the temp file.
  EXPECT_EQ(step, AtomicWriteStep::replace);
  EXPECT_EQ(read_file("a.srm"), "old");
  EXPECT_FALSE(exists("a.srm.tmp"));

  // Something in the way of the backup name.
  unlink("a.srm.bak");
  mkdir("a.srm.bak", 0755);
  // A non-empty folder cannot be renamed over or removed by rmdir, so the backup step must fail.
  write_file("a.srm.bak/blocker", "x");
  EXPECT_FALSE(platform_write_file_atomic("a.srm", "new", 3, keep, &step));
  EXPECT_EQ(step, AtomicWriteStep::backup);
  EXPECT_EQ(read_file("a.srm"), "old");
  EXPECT_FALSE(exists("a.srm.tmp"));
  // The blocker goes first because rmdir only removes an empty folder.
  unlink("a.srm.bak/blocker");
  rmdir("a.srm.bak");

  platform_set_replace_hook(check_old_still_readable);
  EXPECT_TRUE(platform_write_file_atomic("a.srm", "new", 3, keep, &step));
  platform_set_replace_hook(nullptr);
  // The successful write resets the step left over from the failures above.
  EXPECT_EQ(step, AtomicWriteStep::none);
  EXPECT_EQ(read_file("a.srm"), "new");
  EXPECT_EQ(read_file("a.srm.bak"), "old");
}
