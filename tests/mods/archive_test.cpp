// Installing .snesmod archives built in the test: unsafe names, lying and
// truncated structures, limits and bombs are refused with their message,
// and a refused archive changes nothing on disk and leaves no staging
// folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "mods/archive.h"
#include "tests/mods/zip_fixture.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;
using namespace zipfix;

namespace {

// Builds a valid manifest. The version is a parameter so that cases can supply a bad version or a
// second manifest.
std::string manifest_text(const std::string& version = "1.0.0") {
  return "format_version = 1\nid = \"talvor.test.pkg\"\nversion = \"" + version +
         "\"\nname = \"Test\"\n[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" + std::string(64, '0') +
         "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n";
}

// Three entries in a fixed order that the Bend cases index: 0 is manifest.toml, 1 is
// data/level.bin (3000 bytes, compressed), 2 is readme.txt (stored as the 6 bytes "stored").
std::vector<ZipWriteEntry> good_entries() {
  return {file("manifest.toml", manifest_text()), file("data/level.bin", std::string(3000, 'x')),
          file("readme.txt", "stored", false)};
}

// Every file and folder under root, with file sizes, so two listings differ
// when anything was written, moved or left behind.
std::set<std::string> listing(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    // Relative generic paths make the listings comparable. Folders carry no size, so a leftover
    // empty staging folder still shows up as a new line.
    std::string line = item.path().lexically_relative(root).generic_string();
    if (item.is_regular_file()) line += " " + std::to_string(item.file_size());
    out.insert(line);
  }
  return out;
}

class Install : public testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own folder, named after the test, with mods/packages already created.
    root = testsupport::temp_dir("archive-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    mods = root / "mods";
    fs::create_directories(mods / "packages");
    // outside.txt sits beside mods, so any write that escapes mods also changes the listing.
    std::ofstream(root / "outside.txt") << "untouched";
  }

  fs::path write_archive(const std::vector<uint8_t>& zip, const std::string& name = "pkg.snesmod") {
    fs::path path = root / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));
    return path;
  }

  // Installs and returns the error ("" on success).
  std::string install(const fs::path& archive, bool replace = false) {
    std::string id, version, error;
    // On failure the reader's error is returned unchanged; the id is checked only on success.
    if (!install_package_archive(mods.string(), archive.string(), replace, &id, &version, &error)) return error;
    EXPECT_EQ(id, "talvor.test.pkg");
    return "";
  }

  // Installs an archive that must be refused with message, leaving the
  // whole folder tree as it was.
  void expect_refused(const std::vector<uint8_t>& zip, const std::string& message) {
    // The archive is written before the first listing is taken, so only changes made by the
    // install show up in the comparison.
    fs::path archive = write_archive(zip);
    std::set<std::string> before = listing(root);
    EXPECT_EQ(install(archive), message);
    EXPECT_EQ(listing(root), before) << "for " << message;
  }

  fs::path root, mods;
};

TEST_F(Install, InstallsIntoPackagesIdVersion) {
  EXPECT_EQ(install(write_archive(zip_write(good_entries()))), "");
  fs::path dest = mods / "packages" / "talvor.test.pkg" / "1.0.0";
  EXPECT_EQ(testsupport::read_file((dest / "data/level.bin").string()).size(), 3000u);
  EXPECT_EQ(testsupport::read_file((dest / "readme.txt").string()), bytes("stored"));
  // Staging folders start with .staging-; none may remain in mods after a successful install.
  for (const auto& item : fs::directory_iterator(mods))
    EXPECT_EQ(item.path().filename().string().rfind(".staging-", 0), std::string::npos);
}

TEST_F(Install, SecondInstallOfSameVersionChangesNothingUnlessReplacing) {
  ASSERT_EQ(install(write_archive(zip_write(good_entries()))), "");
  std::vector<ZipWriteEntry> changed = good_entries();
  // Replaces readme.txt, so the second archive differs in content but not in id or version.
  changed[2] = file("readme.txt", "second edition");
  expect_refused(zip_write(changed), "talvor.test.pkg 1.0.0 is already installed");

  // With replace set, the new content wins over the installed copy.
  EXPECT_EQ(install(write_archive(zip_write(changed)), true), "");
  fs::path dest = mods / "packages" / "talvor.test.pkg" / "1.0.0";
  EXPECT_EQ(testsupport::read_file((dest / "readme.txt").string()), bytes("second edition"));
}

TEST_F(Install, ExtensionIsCheckedBeforeReading) {
  // The extension check is case-sensitive and needs the name to end in .snesmod; a bare .snesmod
  // with no stem is refused too. Apart from the name, every one of these archives is valid.
  for (const char* name : {"pkg.zip", "pkg.SNESMOD", "pkg.snesmod.zip", ".snesmod"}) {
    fs::path archive = write_archive(zip_write(good_entries()), name);
    EXPECT_EQ(install(archive), "SNES mod archives must use the .snesmod extension") << name;
  }
  fs::path missing = root / "missing.snesmod";
  // A file with the right extension that does not exist passes the extension check and then fails
  // when opened.
  EXPECT_EQ(install(missing), "cannot open " + missing.string());
}

TEST_F(Install, UnsafeEntryNamesAreRefused) {
  // 200 + 1 + 200 + 1 + 112 = 514 characters, and 515 with the extra x, past the 512-character
  // limit shown in ArchiveNames.
  const std::string long_name = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(112, 'c');
  struct Case {
    std::string name;
    // The name as the message prints it: backslashes become slashes, and embedded NUL bytes are
    // kept, hence the explicit lengths 14 and 9.
    std::string shown;
  };
  const Case cases[] = {
      {"../evil.txt", "../evil.txt"},
      {"a/../../evil.txt", "a/../../evil.txt"},
      {"a\\..\\..\\evil.txt", "a/../../evil.txt"},
      {"/etc/evil", "/etc/evil"},
      {"\\evil", "/evil"},
      {"C:/evil", "C:/evil"},
      {"c:evil", "c:evil"},
      {"data/evil:stream", "data/evil:stream"},
      {std::string("ok\0/../../evil", 14), std::string("ok\0/../../evil", 14)},
      {std::string("evil\0.txt", 9), std::string("evil\0.txt", 9)},
      {".", "."},
      {"./", "./"},
      {"a/..", "a/.."},
      {"a/b/..", "a/b/.."},
      {"a/.", "a/."},
      {"a//", "a//"},
      {"", ""},
      {long_name + "x", long_name + "x"},
  };
  for (const Case& c : cases) {
    std::vector<ZipWriteEntry> entries = good_entries();
    // The unsafe entry comes after three good ones, so a refusal must leave no trace of those
    // three either.
    entries.push_back(file(c.name, "payload"));
    SCOPED_TRACE(c.shown);
    expect_refused(zip_write(entries), "unsafe ZIP path: " + c.shown);
  }
  // No escaped file appeared, either above mods or inside it.
  EXPECT_FALSE(fs::exists(root / "evil.txt"));
  EXPECT_FALSE(fs::exists(mods / "evil.txt"));
}

TEST_F(Install, OddButSafeNamesExtractWhereTheyNormalise) {
  const std::string long_name = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(110, 'c');
  // 200 + 1 + 200 + 1 + 110 = 512, exactly the longest safe name.
  ASSERT_EQ(long_name.size(), 512u);
  std::vector<ZipWriteEntry> entries = good_entries();
  // Each odd name extracts to its normalised path: ./ is dropped, // is merged, a backslash is
  // read as a separator, up/../ collapses, and a name ending in / makes a folder.
  entries.push_back(file("./dot/first.txt", "1"));
  entries.push_back(file("double//slash.txt", "2"));
  entries.push_back(file("back\\slash.txt", "3"));
  entries.push_back(file("up/../down.txt", "4"));
  entries.push_back(ZipWriteEntry{"empty-folder/", {}, false, 0});
  entries.push_back(file(long_name, "5"));
  ASSERT_EQ(install(write_archive(zip_write(entries))), "");
  fs::path dest = mods / "packages" / "talvor.test.pkg" / "1.0.0";
  EXPECT_EQ(testsupport::read_file((dest / "dot/first.txt").string()), bytes("1"));
  EXPECT_EQ(testsupport::read_file((dest / "double/slash.txt").string()), bytes("2"));
  EXPECT_EQ(testsupport::read_file((dest / "back/slash.txt").string()), bytes("3"));
  EXPECT_EQ(testsupport::read_file((dest / "down.txt").string()), bytes("4"));
  EXPECT_TRUE(fs::is_directory(dest / "empty-folder"));
  EXPECT_EQ(testsupport::read_file((dest / long_name).string()), bytes("5"));
}

TEST_F(Install, EntryKindsAndDuplicatesAreRefused) {
  struct Case {
    const char* what;
    std::vector<ZipWriteEntry> extra;
    std::string message;
  };
  // 0120777 is a Unix mode with the symbolic-link type bits. Names are compared after normalising
  // and regardless of case, so README.TXT, ./manifest.toml and a folder named like an existing
  // file all clash with earlier entries.
  const Case cases[] = {
      {"symbolic link", {ZipWriteEntry{"link", bytes("/etc/passwd"), false, 0120777}},
       "ZIP symbolic link entries are not supported: link"},
      {"same name twice", {file("readme.txt", "again")}, "duplicate ZIP entry name: readme.txt"},
      {"same name in other case", {file("README.TXT", "again")}, "duplicate ZIP entry name: README.TXT"},
      {"second manifest spelled differently", {file("./manifest.toml", manifest_text("6.6.6"))},
       "duplicate ZIP entry name: ./manifest.toml"},
      {"file and folder of one name", {ZipWriteEntry{"data/level.bin/", {}, false, 0}},
       "duplicate ZIP entry name: data/level.bin/"},
  };
  for (const Case& c : cases) {
    std::vector<ZipWriteEntry> entries = good_entries();
    // The extras go after the good entries, so the duplicate named in the message is always the
    // later one.
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    SCOPED_TRACE(c.what);
    expect_refused(zip_write(entries), c.message);
  }
  // A regular file recorded with Unix attributes is fine.
  std::vector<ZipWriteEntry> entries = good_entries();
  // 0100755 is a regular-file mode, so the file type alone decides refusal, not the presence of
  // Unix attributes.
  entries.push_back(ZipWriteEntry{"script.sh", bytes("echo"), true, 0100755});
  EXPECT_EQ(install(write_archive(zip_write(entries))), "");
}

TEST_F(Install, ManifestMustBeAtTheRootAndValid) {
  // manifest.toml must be a file at the archive root; one in a subfolder, or a folder with that
  // name, does not count.
  expect_refused(zip_write({file("sub/manifest.toml", manifest_text())}), "archive has no root manifest.toml");
  expect_refused(zip_write({ZipWriteEntry{"manifest.toml/", {}, false, 0}}), "archive has no root manifest.toml");
  expect_refused(zip_write({file("manifest.toml", "format_version = 1\n")}),
                 "manifest is missing required package fields");
  // The version names the last folder of the destination.
  expect_refused(zip_write({file("manifest.toml", manifest_text("../../../escaped"))}),
                 "package version cannot be used as a folder name: ../../../escaped");
  expect_refused(zip_write({file("manifest.toml", manifest_text(".."))}),
                 "package version cannot be used as a folder name: ..");
}

// One structural fault per case, written into a good archive.
struct Bend {
  const char* what;
  // Edits the bytes of a freshly written good archive in place.
  void (*apply)(std::vector<uint8_t>& z);
  std::string message;
};

TEST_F(Install, LyingOrDamagedStructuresAreRefused) {
  // Offsets follow the ZIP format. In the end record, +10 is the total entry count and +16 the
  // central directory offset. In a central record, +8 holds the flags, +10 the method, +16 the
  // CRC-32, +20 the compressed size, +24 the uncompressed size, +28 the name length and +42 the
  // local header offset. Setting the count to 4 claims one more than the three good entries.
  const Bend bends[] = {
      {"entry count one too high", [](auto& z) { set16(z, end_record(z) + 10, 4); }, "ZIP entry record is invalid"},
      {"directory past the end", [](auto& z) { set32(z, end_record(z) + 16, uint32_t(z.size())); },
       "ZIP central directory is invalid"},
      {"entry count over the limit", [](auto& z) { set16(z, end_record(z) + 10, 4097); }, "ZIP central directory is invalid"},
      {"encrypted", [](auto& z) { set16(z, central(z, 1) + 8, 1); }, "encrypted ZIP entries are not supported"},
      {"method 12", [](auto& z) { set16(z, central(z, 1) + 10, 12); }, "ZIP compression method is not supported"},
      {"name runs off the end", [](auto& z) { set16(z, central(z, 2) + 28, 0xFFFF); }, "ZIP entry name is truncated"},
      {"local header offset past the end", [](auto& z) { set32(z, central(z, 1) + 42, uint32_t(z.size() - 10)); },
       "ZIP local entry is invalid"},
      {"local header offset at the directory", [](auto& z) { set32(z, central(z, 1) + 42, uint32_t(central(z, 0))); },
       "ZIP local entry is invalid"},
      {"compressed size past the end", [](auto& z) { set32(z, central(z, 1) + 20, 0x7FFFFFFF); },
       "ZIP entry payload is invalid"},
      {"deflated output one byte short", [](auto& z) { set32(z, central(z, 1) + 24, 3001); },
       "cannot inflate ZIP entry: data/level.bin"},
      {"deflated output one byte long", [](auto& z) { set32(z, central(z, 1) + 24, 2999); },
       "cannot inflate ZIP entry: data/level.bin"},
      {"stored sizes differ", [](auto& z) { set32(z, central(z, 2) + 24, 7); }, "stored ZIP entry has inconsistent size"},
      {"checksum lies", [](auto& z) { set32(z, central(z, 2) + 16, 0xDEADBEEF); }, "ZIP entry checksum failed: readme.txt"},
      {"stored byte corrupted", [](auto& z) { z[local(z, 2) + 30 + 10] ^= 1; }, "ZIP entry checksum failed: readme.txt"},
      {"deflate stream corrupted", [](auto& z) { z[local(z, 1) + 30 + 14 + 3] ^= 0xFF; },
       "cannot inflate ZIP entry: data/level.bin"},
      {"declared expansion over the limit", [](auto& z) { set32(z, central(z, 1) + 24, 0xFFFFFFFF); },
       "expanded archive exceeds the size limit"},
      {"truncated to its first half", [](auto& z) { z.resize(z.size() / 2); }, "ZIP end record is missing"},
      {"truncated to 21 bytes", [](auto& z) { z.resize(21); }, "not a ZIP archive"},
  };
  // A fresh archive per case, so each fault is tested alone. readme.txt is 6 stored bytes, so
  // declaring 7 breaks stored sizes. level.bin inflates to 3000, so 3001 or 2999 fails inflation.
  // +30+10 skips the 30-byte local header and the 10-character readme.txt to its first payload
  // byte, and +30+14 skips the 14-character data/level.bin. 21 bytes is one short of the 22-byte
  // end record.
  for (const Bend& b : bends) {
    std::vector<uint8_t> z = zip_write(good_entries());
    b.apply(z);
    SCOPED_TRACE(b.what);
    expect_refused(z, b.message);
  }
}

TEST_F(Install, EntryCountLimit) {
  // manifest.toml plus f/1 to f/4095 makes 4096 entries, the largest count accepted.
  std::vector<ZipWriteEntry> entries = {file("manifest.toml", manifest_text())};
  for (int i = 1; i < 4096; i++) entries.push_back(ZipWriteEntry{"f/" + std::to_string(i), {}, false, 0});
  std::vector<uint8_t> at_limit = zip_write(entries);
  entries.push_back(ZipWriteEntry{"f/4096", {}, false, 0});
  // The writer's 16-bit count field holds 4097; the reader must refuse it.
  expect_refused(zip_write(entries), "ZIP central directory is invalid");
  // The archive at the limit installs, down to its last entry, f/4095.
  EXPECT_EQ(install(write_archive(at_limit)), "");
  EXPECT_TRUE(fs::exists(mods / "packages/talvor.test.pkg/1.0.0/f/4095"));
}

TEST_F(Install, ZipBombs) {
  // Small archive, huge declared total across entries.
  std::vector<ZipWriteEntry> entries = good_entries();
  entries.push_back(file("big1", "x"));
  entries.push_back(file("big2", "x"));
  std::vector<uint8_t> z = zip_write(entries);
  // big1 and big2 are entries 3 and 4. Each is declared as 0x80000000 bytes (2 GiB), so together
  // they declare 2^32 bytes, which a 32-bit running total would wrap to 0.
  set32(z, central(z, 3) + 24, 0x80000000u);
  set32(z, central(z, 4) + 24, 0x80000000u);
  expect_refused(z, "expanded archive exceeds the size limit");

  // 64 MiB of zeros squeezed into about 64 KiB, declared as 1,000 bytes:
  // inflating stops at the declared size instead of following the data.
  std::vector<ZipWriteEntry> bomb = good_entries();
  bomb.push_back(ZipWriteEntry{"bomb.bin", std::vector<uint8_t>(64u << 20, 0), true, 0});
  z = zip_write(bomb);
  // Confirms the writer compressed the zeros, so the archive is small while its stream expands far
  // past 1000 bytes.
  ASSERT_LT(z.size(), 200000u);
  // Entry 3 is bomb.bin; 1000 replaces its true uncompressed size in the central record.
  set32(z, central(z, 3) + 24, 1000);
  expect_refused(z, "cannot inflate ZIP entry: bomb.bin");
}

TEST(ArchiveNames, SafeArchivePath) {
  struct Case {
    std::string name;
    bool safe;
  };
  // The boundary is 512 characters. Names are unsafe if they are empty, end in a separator, are .
  // or .. or end in such a component, climb above the root, start at a root or drive, or hold a
  // NUL. .. inside a longer component such as ..a is fine.
  const Case cases[] = {
      {"manifest.toml", true}, {"a/b/c", true},    {"./a", true},      {"a//b", true},     {"a\\b", true},
      {"a/./b", true},         {"a/../b", true},   {"..a", true},      {"a..", true},      {std::string(512, 'n'), true},
      {"", false},             {std::string(513, 'n'), false},         {"..", false},      {"../a", false},
      {"a/../..", false},      {"/a", false},      {"\\a", false},     {"Z:a", false},     {"a/", false},
      {".", false},            {"a/b/..", false},  {"a/.", false},     {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_safe_archive_path(c.name), c.safe) << "'" << c.name << "'";
}

TEST(ArchiveRead, EmptyArchiveAndOversizedFile) {
  std::vector<ZipWriteEntry> none;
  std::vector<ArchiveEntry> entries;
  std::string error;
  // An archive with no entries still reads, as an empty directory.
  EXPECT_TRUE(read_zip_directory(zip_write(none), &entries, &error)) << error;
  EXPECT_TRUE(entries.empty());

  std::string dir = testsupport::temp_dir("archive-large");
  std::string path = dir + "/huge.snesmod";
  {
    std::ofstream out(path, std::ios::binary);
    out.seekp(std::streamoff(kArchiveMaxBytes));
    out.put('\0');  // sparse: one byte past the limit
  }
  std::vector<uint8_t> bytes;
  // The file is one byte over kArchiveMaxBytes, so reading it fails with a fixed size message.
  EXPECT_FALSE(read_archive_file(path, &bytes, &error));
  EXPECT_EQ(error, "archive is too large");
}

}  // namespace
