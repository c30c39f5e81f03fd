// Files and folders that others may be able to plant names in: links are never followed, folders others could
// change are refused, and existing folders keep their rights.
#include "host/FileAccess.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

class FileAccessTest : public ::testing::Test {
 protected:
  // Makes one name of each kind in a fresh folder: a regular file, a symbolic link to it, a
  // folder, a named pipe and a second regular file; "missing" is left absent.
  void SetUp() override {
    WriteFile(fDir.File("secret"), "key");
    fs::create_symlink(fDir.File("secret"), fDir.File("link"));
    fs::create_directory(fDir.File("folder"));
    mkfifo(fDir.File("fifo").c_str(), 0600);
    WriteFile(fDir.File("plain"), "text");
  }
  std::string Secret() const { return ReadFile(fDir.File("secret")); }
  TTempDir fDir;
};

}  // namespace

TEST_F(FileAccessTest, OnlyRegularFilesAreOpenedNeverThroughLinks) {
  struct {
    const char* Name;
    bool Opened;
  } cases[] = {{"plain", true}, {"link", false}, {"folder", false}, {"fifo", false}, {"missing", false}};
  for (const auto& c : cases) {
    struct stat info {};
    // Every name except the regular file is expected to give a descriptor below 0, including the
    // link, even though it points to a regular file.
    TFileDescriptor file = OpenRegularFile(fDir.File(c.Name), info);
    EXPECT_EQ(file.Get() >= 0, c.Opened) << c.Name;
    if (c.Opened) {
      EXPECT_EQ(ReadAll(file, c.Name), "text");
    }
  }
  // ReadFileText gives nullopt for a missing file but throws for a link, so an absent name and a
  // refused name can be told apart.
  EXPECT_EQ(ReadFileText(fDir.File("plain")), "text");
  EXPECT_EQ(ReadFileText(fDir.File("missing")), std::nullopt);
  EXPECT_THROW(ReadFileText(fDir.File("link")), std::runtime_error);
}

TEST_F(FileAccessTest, WritingReplacesOrRefusesALinkButNeverWritesThroughIt) {
  // Writing to the link's name replaces the link with a regular file holding the text, and the
  // file it pointed to keeps "key".
  ReplaceFileText(fDir.File("link"), "page");
  EXPECT_FALSE(fs::is_symlink(fDir.File("link")));
  EXPECT_EQ(ReadFile(fDir.File("link")), "page");
  EXPECT_EQ(Secret(), "key");

  fs::create_symlink(fDir.File("secret"), fDir.File("planted.wav"));
  // WriteNewFile refuses any name that already exists, whether link or regular file, and leaves
  // both files unchanged.
  EXPECT_THROW(WriteNewFile(fDir.File("planted.wav"), "RIFF"), std::runtime_error);
  EXPECT_THROW(WriteNewFile(fDir.File("plain"), "RIFF"), std::runtime_error);
  EXPECT_EQ(Secret(), "key");
  EXPECT_EQ(ReadFile(fDir.File("plain")), "text");
  WriteNewFile(fDir.File("new.wav"), "RIFF");
  EXPECT_EQ(ReadFile(fDir.File("new.wav")), "RIFF");
  // A newly made file is readable and writable by its owner only.
  EXPECT_EQ(fs::status(fDir.File("new.wav")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FileAccessTest, ServiceFolderOthersCouldChangeIsRefused) {
  auto make = [&](const char* aName, fs::perms aPerms) {
    fs::create_directory(fDir.File(aName));
    fs::permissions(fDir.File(aName), aPerms);
  };
  make("sticky", fs::perms::all | fs::perms::sticky_bit);
  make("open", fs::perms::all);
  make("stranger", fs::perms::owner_all);
  // Writable only by its owner; after the chown below, that owner is another user.
  make("strangers-parent", fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
  fs::create_directory_symlink(fDir.File("folder"), fDir.File("folderlink"));
  // Only root can give folders away, so the two stranger cases are refused only when running as
  // root; otherwise they belong to the test user and are accepted.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(fDir.File("stranger").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(fDir.File("strangers-parent").c_str(), 65534, 65534), 0);
  }
  struct {
    std::string Folder;
    bool Accepted;
  } cases[] = {
      {"sticky/", true},           {"folder", true},       {"new/sub/", true}, {"open/", false},
      {"folderlink/", false},      {"plain/", false},      {"open/inner", false},
      {"stranger", !root},         {"strangers-parent/inner", !root},
  };
  // Trailing slashes make no difference. "open/inner" is refused because its parent is writable by
  // others, and the same happens for a path through a link or a file.
  for (const auto& c : cases) {
    std::string folder = fDir.File(c.Folder);
    if (c.Accepted) {
      EXPECT_NO_THROW(EnsureServiceFolder(folder)) << c.Folder;
      continue;
    }
    try {
      EnsureServiceFolder(folder);
      ADD_FAILURE() << c.Folder << " accepted";
    } catch (const std::runtime_error& error) {
      // The message starts with Unsafe folder and the quoted path inside the temporary folder.
      EXPECT_NE(std::string(error.what()).find("Unsafe folder \"" + fDir.Path()), std::string::npos) << error.what();
    }
  }
  // Existing folders keep their rights; the ones made here are the service's own.
  EXPECT_EQ(fs::status(fDir.File("sticky")).permissions(), fs::perms::all | fs::perms::sticky_bit);
  EXPECT_EQ(fs::status(fDir.File("open")).permissions(), fs::perms::all);
  EXPECT_EQ(fs::status(fDir.File("new")).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(fDir.File("new/sub")).permissions(), fs::perms::owner_all);
}
