/*
 * Tests the Registry class, which keeps typed DWORD and string values under case-insensitive key
 * paths in a text file in the registry editor's export format, and AppPaths, which derives the
 * program's folders from XDG variables. Each Registry test gets a fresh temporary folder through
 * the fixture. It drives the class only through its Set, Get and Delete calls and the static
 * Parse, then inspects file bytes, inodes, modes or neighboring files to see what reached disk.
 * The cases cover reload by a new instance, skipped rewrites of unchanged values, outside edits,
 * damaged or foreign content, failing and special paths, permissions and two threads writing at
 * once.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/AppPaths.h"

namespace kst {
namespace {

// Key path without a root; the first test shows it written under a HKEY_CURRENT_USER section.
const QString kKey = QStringLiteral("Software\\Z-ORMIT_M350RGB");
const QString kProfiles =
    QStringLiteral("Software\\Kestrune_Marovel\\Z-ORMIT M350RGB Keyboard\\PROFILES");

// Returns an empty array when the file cannot be opened, so checks on a missing file compare
// against empty bytes instead of failing.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// On failure the ASSERT macros return only from this helper, so the failure is recorded but the
// calling test keeps running.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

class RegistryTest : public ::testing::Test {
 protected:
  QTemporaryDir dir_;
  // Built from dir_, which is declared first, so the temporary folder exists when the path is
  // formed; the cfg subfolder is left for Registry to create on its first write.
  QString path_ = dir_.filePath("cfg/registry.reg");  // the folder does not exist yet
};

TEST_F(RegistryTest, ValuesSurviveANewInstanceWithTheirTypes) {
  {
    Registry registry(path_);
    ASSERT_TRUE(registry.SetDword(kKey, "dwLanguageId", 0xABCD));
    ASSERT_TRUE(registry.SetString(kProfiles, "Flip", "1"));
    ASSERT_TRUE(
        registry.SetString(kProfiles, "PROFILE00", "a \"quoted\" C:\\path\nline2 \u00e9\u4e2d"));
    // An empty value name stands for the key's default value, which the file shows as @=.
    ASSERT_TRUE(registry.SetString(kProfiles, "", "default value"));
  }
  Registry registry(path_);
  EXPECT_EQ(registry.GetDword(kKey, "dwLanguageId"), 0xABCDu);
  // Key and value names match without regard to case, and a trailing backslash on the key path is
  // ignored.
  EXPECT_EQ(registry.GetDword("software\\z-ormit_m350rgb\\", "DWLANGUAGEID"), 0xABCDu);
  EXPECT_EQ(registry.GetString(kProfiles, "flip"), QString("1"));
  EXPECT_EQ(registry.GetString(kProfiles, "PROFILE00"),
            QString("a \"quoted\" C:\\path\nline2 \u00e9\u4e2d"));
  EXPECT_EQ(registry.GetString(kProfiles, ""), QString("default value"));

  // A value of the other type is not there for the typed getter.
  EXPECT_EQ(registry.GetString(kKey, "dwLanguageId"), std::nullopt);
  EXPECT_EQ(registry.GetDword(kProfiles, "Flip"), std::nullopt);
  EXPECT_EQ(registry.GetDword(kKey, "missing"), std::nullopt);
  // The same value name under another key is a separate value.
  EXPECT_EQ(registry.GetDword("Software\\Other", "dwLanguageId"), std::nullopt);

  const QByteArray text = ReadAll(path_);
  EXPECT_TRUE(text.startsWith("Windows Registry Editor Version 5.00\n"));
  // 0xABCD is written as eight lowercase hex digits, 0000abcd, and the root is prefixed to the
  // stored key path.
  EXPECT_TRUE(
      text.contains("[HKEY_CURRENT_USER\\Software\\Z-ORMIT_M350RGB]\n"
                    "\"dwLanguageId\"=dword:0000abcd\n"));
  EXPECT_TRUE(text.contains("@=\"default value\"\n"));
}

TEST_F(RegistryTest, SetReplacesTypeAndDeleteRemoves) {
  Registry registry(path_);
  ASSERT_TRUE(registry.SetString(kKey, "dwLanguageId", "1033"));
  // The name differs only in case, so this replaces the string stored above instead of adding a
  // second value, and its type becomes DWORD.
  ASSERT_TRUE(registry.SetDword(kKey, "DWLANGUAGEID", 1033));
  EXPECT_EQ(registry.GetDword(kKey, "dwLanguageId"), 1033u);
  EXPECT_EQ(registry.GetString(kKey, "dwLanguageId"), std::nullopt);
  // The name appearing once in the file shows no stale entry of the old type remains.
  EXPECT_EQ(ReadAll(path_).count("dwLanguageId"), 1);

  EXPECT_TRUE(registry.DeleteValue(kKey, "dwLanguageId"));
  EXPECT_EQ(registry.GetDword(kKey, "dwLanguageId"), std::nullopt);
  // Deleting a value that was never stored still reports success.
  EXPECT_TRUE(registry.DeleteValue(kKey, "never there"));
}

// Every write replaces the whole file with an fsync; storing what the file
// already holds must not cost one (the editors store settings on every opening).
TEST_F(RegistryTest, StoringTheHeldValueAgainLeavesTheFileAlone) {
  Registry registry(path_);
  ASSERT_TRUE(registry.SetString(kProfiles, "Flip", "1"));
  ASSERT_TRUE(registry.SetDword(kKey, "dwLanguageId", 1033));
  // A second name keeps the written file alive, so a replacement cannot
  // reuse its inode number.
  const QString kept = path_ + ".kept";
  ASSERT_EQ(::link(QFile::encodeName(path_).constData(), QFile::encodeName(kept).constData()), 0);
  // True only while both names refer to one inode; a rewrite puts a new file at path_, so the
  // inodes then differ.
  auto sameFile = [&] {
    struct stat a {};
    struct stat b {};
    return ::stat(QFile::encodeName(path_).constData(), &a) == 0 &&
           ::stat(QFile::encodeName(kept).constData(), &b) == 0 && a.st_ino == b.st_ino;
  };
  // FLIP differs from the stored Flip only in case and carries the same text, so it counts as
  // unchanged.
  EXPECT_TRUE(registry.SetString(kProfiles, "FLIP", "1"));
  EXPECT_TRUE(registry.SetDword(kKey, "dwLanguageId", 1033));
  EXPECT_TRUE(sameFile());
  // Another value, or the same text as another type, is written.
  EXPECT_TRUE(registry.SetString(kKey, "dwLanguageId", "1033"));
  // The same digits as a string instead of a DWORD are a change, so a new file replaces the old
  // one.
  EXPECT_FALSE(sameFile());
  EXPECT_EQ(registry.GetString(kKey, "dwLanguageId"), QString("1033"));
}

TEST_F(RegistryTest, ChangesByAnotherWriterAreSeenOnTheNextGet) {
  Registry registry(path_);
  ASSERT_TRUE(registry.SetDword(kKey, "dwLanguageId", 1033));
  EXPECT_EQ(registry.GetDword(kKey, "dwLanguageId"), 1033u);

  // Edited in place by hand (the size changes).
  WriteAll(path_,
           "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_CURRENT_USER\\Software\\Z-ORMIT_M350RGB]\r\n"
           "\"dwLanguageId\"=dword:00000407\r\n");
  // 0x407 is 1031; the hand-written file has CRLF line ends and a different size, so the instance
  // must notice its cached content is stale.
  EXPECT_EQ(registry.GetDword(kKey, "dwLanguageId"), 1031u);

  // Replaced by another instance with a file of the same size.
  Registry other(path_);
  // 2052 and 1033 are 0x804 and 0x409, so the two files written by other differ only in those
  // digits and have equal sizes; size alone cannot reveal the change.
  ASSERT_TRUE(other.SetDword(kKey, "dwLanguageId", 2052));
  EXPECT_EQ(registry.GetDword(kKey, "dwLanguageId"), 2052u);
  ASSERT_TRUE(other.SetDword(kKey, "dwLanguageId", 1033));
  EXPECT_EQ(registry.GetDword(kKey, "dwLanguageId"), 1033u);

  QFile::remove(path_);
  // Once the file is gone, a get returns nothing instead of a remembered value.
  EXPECT_EQ(registry.GetDword(kKey, "dwLanguageId"), std::nullopt);
}

TEST_F(RegistryTest, DamagedFileReadsEmptyAndIsKeptAsBadBeforeTheNextWrite) {
  const QByteArray header = "Windows Registry Editor Version 5.00\n";
  const QByteArray section = "[HKEY_CURRENT_USER\\Software\\Z-ORMIT_M350RGB]\n";
  // Each case holds bytes the parser must reject as a whole; nothing is read from a partly valid
  // file.
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"no header", section + "\"dwLanguageId\"=dword:00000409\n"},
      {"value before any key", header + "\"dwLanguageId\"=dword:00000409\n"},
      {"garbage line", header + section + "dwLanguageId=409\n"},
      {"unterminated string", header + section + "\"a\"=\"text\n"},
      {"dword too long", header + section + "\"dwLanguageId\"=dword:000000409\n"},
      {"dword not hex", header + section + "\"dwLanguageId\"=dword:0000040g\n"},
      {"key without ]", header + "[HKEY_CURRENT_USER\\Software\\Z-ORMIT_M350RGB\n"},
      {"deletion entry", header + section + "\"dwLanguageId\"=-\n"},
      {"not UTF-8", header + section + "\"a\"=\"\xff\xfe\x80\"\n"},
      {"binary", QByteArray("\x00\x01\x02\x03", 4)},
  };
  // Each case uses its own folder so a .bad copy left by one case cannot satisfy the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const QString path = dir.filePath("registry.reg");
    WriteAll(path, c.bytes);
    Registry registry(path);
    EXPECT_EQ(registry.GetDword(kKey, "dwLanguageId"), std::nullopt);
    EXPECT_EQ(registry.GetString(kKey, "a"), std::nullopt);

    ASSERT_TRUE(registry.SetDword(kKey, "dwLanguageId", 1036));
    // The rejected bytes are kept unchanged in path.bad before the new file takes their place.
    EXPECT_EQ(ReadAll(path + ".bad"), c.bytes);
    EXPECT_EQ(Registry(path).GetDword(kKey, "dwLanguageId"), 1036u);
    // Parse takes raw bytes and returns an empty optional on rejection, so this checks the
    // rewritten file is well formed.
    EXPECT_TRUE(Registry::Parse(ReadAll(path)).has_value());
  }
}

TEST_F(RegistryTest, OtherValueTypesAndKeysAreKeptOnWrite) {
  QDir().mkpath(QFileInfo(path_).absolutePath());
  // Holds a byte order mark, CRLF ends, a comment, a hex value continued over two lines and a
  // section under another root, all of which must parse.
  const QByteArray original =
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
      "; a comment\r\n"
      "[HKEY_CURRENT_USER\\Software\\Z-ORMIT_M350RGB]\r\n"
      "\"Blob\"=hex:01,02,\\\r\n  03,04\r\n"
      "\"Path\"=hex(2):25,00,00,00\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Elsewhere]\r\n"
      "\"Kept\"=\"yes\"\r\n";
  WriteAll(path_, original);
  Registry registry(path_);
  // A hex value is not a string, so the string getter finds nothing.
  EXPECT_EQ(registry.GetString(kKey, "Blob"), std::nullopt);
  ASSERT_TRUE(registry.SetDword(kKey, "dwLanguageId", 1033));
  // No .bad copy shows the file was accepted rather than treated as damaged.
  EXPECT_FALSE(QFile::exists(path_ + ".bad"));

  const QByteArray text = ReadAll(path_);
  // On rewrite the continued hex value is joined onto one line and line ends become LF.
  EXPECT_TRUE(text.contains("\"Blob\"=hex:01,02,03,04\n")) << text.constData();
  EXPECT_TRUE(text.contains("\"Path\"=hex(2):25,00,00,00\n"));
  EXPECT_TRUE(text.contains("[HKEY_LOCAL_MACHINE\\Software\\Elsewhere]\n\"Kept\"=\"yes\"\n"));
  EXPECT_EQ(Registry(path_).GetDword(kKey, "dwLanguageId"), 1033u);
}

TEST_F(RegistryTest, ReadsTheUtf16FileOfTheRegistryEditor) {
  QDir().mkpath(QFileInfo(path_).absolutePath());
  const QString text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Z-ORMIT_M350RGB]\r\n"
      "\"dwLanguageId\"=dword:00000c0a\r\n\"Name\"=\"\u4e2d\u6587\"\r\n";
  // FF FE marks little-endian UTF-16, so each character below is appended low byte first.
  QByteArray bytes("\xFF\xFE");
  for (const QChar c : text) {
    bytes.append(static_cast<char>(c.unicode() & 0xFF));
    bytes.append(static_cast<char>(c.unicode() >> 8));
  }
  WriteAll(path_, bytes);
  Registry registry(path_);
  // dword:00000c0a read as hex is 3082.
  EXPECT_EQ(registry.GetDword(kKey, "dwLanguageId"), 3082u);
  EXPECT_EQ(registry.GetString(kKey, "Name"), QString("\u4e2d\u6587"));
}

TEST_F(RegistryTest, FailedWriteReportsFalseAndChangesNothing) {
  // The folder of the file cannot be created: its parent is a regular file.
  WriteAll(dir_.filePath("plain"), "x");
  // The folder for the file cannot be made because plain is a regular file.
  Registry blocked(dir_.filePath("plain/registry.reg"));
  EXPECT_FALSE(blocked.SetDword(kKey, "dwLanguageId", 1));
  // A failed set leaves no value behind in memory either.
  EXPECT_EQ(blocked.GetDword(kKey, "dwLanguageId"), std::nullopt);

  // The file's path is a folder.
  QDir().mkpath(path_);
  Registry folder(path_);
  EXPECT_FALSE(folder.SetString(kKey, "a", "b"));
  // The folder at the file's path is neither removed nor replaced.
  EXPECT_TRUE(QFileInfo(path_).isDir());
}

TEST_F(RegistryTest, SpecialFileInItsPlaceIsNeitherWaitedForNorReplaced) {
  QDir().mkpath(QFileInfo(path_).absolutePath());
  // A FIFO without a writer: opening it to read or to keep a copy would wait
  // for good.
  ASSERT_EQ(::mkfifo(QFile::encodeName(path_).constData(), 0600), 0);
  Registry registry(path_);
  EXPECT_EQ(registry.GetDword(kKey, "dwLanguageId"), std::nullopt);
  // The set fails instead of replacing the FIFO, and no .bad copy is made, since reading the FIFO
  // for one would block.
  EXPECT_FALSE(registry.SetDword(kKey, "dwLanguageId", 1033));
  EXPECT_FALSE(QFileInfo::exists(path_ + ".bad"));
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(path_).constData(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // Once a regular file is back it is used again.
  ASSERT_TRUE(QFile::remove(path_));
  // With the FIFO removed, the next set creates a regular file again.
  EXPECT_TRUE(registry.SetDword(kKey, "dwLanguageId", 1033));
  EXPECT_EQ(Registry(path_).GetDword(kKey, "dwLanguageId"), 1033u);
}

TEST_F(RegistryTest, SettingsAreTheUsersAloneAndInterruptedWritesLeaveNothing) {
  // A umask of 022 would still allow group and others to read, so the 0700 and 0600 checks below
  // show Registry sets these modes itself.
  const mode_t saved = ::umask(022);
  const QString folder = QFileInfo(path_).absolutePath();
  QDir().mkpath(folder);
  // What a write killed before its rename leaves, and a file that only looks alike.
  WriteAll(path_ + ".Xy12Z9", "Windows Registry Editor Version 5.00\n");
  // Same suffix but a different base name, so it must survive the cleanup of leftover temporaries.
  WriteAll(folder + "/other.Xy12Z9", "kept");
  {
    Registry registry(path_);
    ASSERT_TRUE(registry.SetDword(kKey, "dwLanguageId", 1033));
  }
  ::umask(saved);
  // Hidden is included so a leftover dot-file temporary would also be listed.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
            (QStringList{"other.Xy12Z9", "registry.reg"}));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(QFile::encodeName(path_).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNoValue) {
  Registry registry(path_);
  // Both threads share one Registry; each write must merge with the other thread's values instead
  // of overwriting them.
  auto writer = [&](const QString& prefix) {
    for (int i = 0; i < 20; ++i) {
      EXPECT_TRUE(registry.SetDword(kKey, prefix + QString::number(i), static_cast<uint>(i)));
      EXPECT_EQ(registry.GetDword(kKey, prefix + QString::number(i)), static_cast<uint>(i));
    }
  };
  std::thread a(writer, QStringLiteral("a"));
  std::thread b(writer, QStringLiteral("b"));
  a.join();
  b.join();
  // A fresh instance reads only the file, so all 40 values must have reached disk.
  Registry reread(path_);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(reread.GetDword(kKey, "a" + QString::number(i)), static_cast<uint>(i));
    EXPECT_EQ(reread.GetDword(kKey, "b" + QString::number(i)), static_cast<uint>(i));
  }
}

TEST(AppPathsTest, FoldersFollowTheXdgVariables) {
  QTemporaryDir dir;
  const QByteArray oldData = qgetenv("XDG_DATA_HOME");
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
  qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
  qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
  qputenv("XDG_CACHE_HOME", dir.filePath("cache").toUtf8());
  // The trailing slash on the program folder is dropped.
  AppPaths paths = AppPaths::FromEnvironment(dir.filePath("bin/"));
  EXPECT_EQ(paths.programFolder, dir.filePath("bin"));
  EXPECT_EQ(paths.dataFolder, dir.filePath("data/Z-ORMIT M350RGB"));
  EXPECT_EQ(paths.registryFile, dir.filePath("config/Z-ORMIT_M350RGB/registry.reg"));
  EXPECT_EQ(paths.cacheFolder, dir.filePath("cache/kestrune"));
  // FromEnvironment only computes paths and creates no folders.
  EXPECT_FALSE(QFileInfo::exists(paths.dataFolder));
  EXPECT_FALSE(QFileInfo::exists(paths.cacheFolder));

  // A relative value is not a base folder: the home defaults apply.
  qputenv("XDG_DATA_HOME", "relative");
  qputenv("XDG_CONFIG_HOME", "relative");
  qputenv("XDG_CACHE_HOME", "relative");
  paths = AppPaths::FromEnvironment(dir.path());
  // Each relative value is ignored, so every folder falls back to its default under the home
  // folder.
  EXPECT_EQ(paths.cacheFolder, QDir::homePath() + "/.cache/kestrune");
  EXPECT_EQ(paths.dataFolder, QDir::homePath() + "/.local/share/Z-ORMIT M350RGB");
  EXPECT_EQ(paths.registryFile, QDir::homePath() + "/.config/Z-ORMIT_M350RGB/registry.reg");

  // Restores the process-wide variables so later tests see the environment as it was.
  qputenv("XDG_DATA_HOME", oldData);
  qputenv("XDG_CONFIG_HOME", oldConfig);
  qputenv("XDG_CACHE_HOME", oldCache);
}

}  // namespace
}  // namespace kst
