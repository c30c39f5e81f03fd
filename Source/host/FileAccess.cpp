/*
 * POSIX helpers for the service's own files. TFileDescriptor owns each descriptor. Reads open the
 * file with O_NOFOLLOW, check the open descriptor with fstat and stop at MaxFileSize. Writes
 * create names with O_EXCL and mode 0600. ReplaceFileText goes through a temporary file, fsync,
 * close and rename. EnsureServiceFolder tests a folder and every parent with the same ownership
 * and permission rules. Failures become std::runtime_error with the system's error text.
 */
#include "host/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "host/Platform.h"

namespace {

// Sessions files hold a few megabytes at most; anything far larger is not ours.
constexpr off_t MaxFileSize = 256 * 1024 * 1024;

// A write may take only part of the data, so the loop continues with the rest. EINTR is retried,
// and any other error throws.
void WriteAll(int aFd, std::string_view aContent, const std::string& aFileName) {
  while (!aContent.empty()) {
    ssize_t written = ::write(aFd, aContent.data(), aContent.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      ThrowFileError("Cannot write", aFileName, errno);
    }
    aContent.remove_prefix(static_cast<size_t>(written));
  }
}

// Makes a completed rename durable; a failure here leaves a complete file either way, so it is ignored.
void SyncFolderOf(const std::string& aFileName) {
  std::filesystem::path folder = std::filesystem::path(aFileName).parent_path();
  // A bare file name has an empty parent path and lives in the current folder, hence ".".
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

[[noreturn]] void ThrowUnsafeFolder(const std::string& aFolder, const std::string& aReason) {
  throw std::runtime_error(fmt::format(
      "Unsafe folder \"{}\": {}. Remove it so that the service makes it anew, correct its owner or rights, or "
      "choose another folder (KESTREL_TEMP_DIR, KESTREL_DATA_DIR)",
      aFolder, aReason));
}

// Others must not be able to add, rename or remove names in a folder the service keeps files in.
void CheckServiceFolder(const std::string& aFolder, const struct stat& aInfo) {
  // The information comes from lstat for the folder itself, so a link is seen as a link. Parents
  // are checked by stat after realpath.
  if (S_ISLNK(aInfo.st_mode)) ThrowUnsafeFolder(aFolder, "it is a symbolic link");
  if (!S_ISDIR(aInfo.st_mode)) ThrowUnsafeFolder(aFolder, "it is not a folder");
  // The owner must be the effective user or root.
  if (aInfo.st_uid != ::geteuid() && aInfo.st_uid != 0)
    ThrowUnsafeFolder(aFolder, fmt::format("it belongs to user {}, not to the service's user or root", aInfo.st_uid));
  // Group write permission counts only when the group is neither the service's own group nor
  // root's.
  const bool groupOthers = (aInfo.st_mode & S_IWGRP) && aInfo.st_gid != ::getegid() && aInfo.st_gid != 0;
  // The sticky bit makes shared write access acceptable, because others then cannot remove or
  // rename names they do not own. For example, mode 1777 passes and mode 0777 is refused.
  if ((aInfo.st_mode & S_IWOTH || groupOthers) && !(aInfo.st_mode & S_ISVTX))
    ThrowUnsafeFolder(aFolder, "other users can write to it and it has no sticky bit");
}

}  // namespace

TFileDescriptor::~TFileDescriptor() {
  if (fFd >= 0) ::close(fFd);
}

int TFileDescriptor::Close() {
  // fFd is set to -1 even when close fails, so the destructor never closes the number a second
  // time.
  const int result = ::close(fFd);
  fFd = -1;
  return result;
}

void ThrowFileError(const std::string& aWhat, const std::string& aFileName, int aError) {
  throw std::runtime_error(fmt::format("{} \"{}\": {}", aWhat, aFileName, std::strerror(aError)));
}

std::optional<std::string> ReadFileText(const std::string& aFileName) {
  // O_NONBLOCK keeps the open of a FIFO or device from blocking before the fstat check can reject
  // it.
  TFileDescriptor file(::open(aFileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    // With O_NOFOLLOW, ELOOP means the name itself is a symbolic link.
    if (errno == ELOOP) throw std::runtime_error(fmt::format("Not a file but a link: \"{}\"", aFileName));
    ThrowFileError("Cannot open", aFileName, errno);
  }
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) ThrowFileError("Cannot read", aFileName, errno);
  // The type is checked on the already open descriptor, so the name cannot be swapped between the
  // check and the read.
  if (!S_ISREG(info.st_mode)) throw std::runtime_error(fmt::format("Not a file: \"{}\"", aFileName));
  return ReadAll(file, aFileName);
}

TFileDescriptor OpenRegularFile(const std::string& aFileName, struct stat& aInfo) {
  TFileDescriptor file(::open(aFileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0) {
    // A missing name, a link, or a path part that is not a folder all give an empty descriptor
    // instead of an error.
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return TFileDescriptor(-1);
    ThrowFileError("Cannot open", aFileName, errno);
  }
  if (::fstat(file.Get(), &aInfo) != 0) ThrowFileError("Cannot read", aFileName, errno);
  if (!S_ISREG(aInfo.st_mode)) return TFileDescriptor(-1);
  return file;
}

std::string ReadAll(const TFileDescriptor& aFile, const std::string& aFileName) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t count = ::read(aFile.Get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      ThrowFileError("Cannot read", aFileName, errno);
    }
    if (count == 0) break;
    text.append(buffer, static_cast<size_t>(count));
    // The size is checked after each append, so up to one buffer (64 KiB) beyond the 256 MiB limit
    // is read before the throw.
    if (static_cast<off_t>(text.size()) > MaxFileSize) throw std::runtime_error(fmt::format("File too large: \"{}\"", aFileName));
  }
  return text;
}

void ReplaceFileText(const std::string& aFileName, std::string_view aContent) {
  const std::string tempName = aFileName + ".tmp";
  // A leftover of an interrupted save is removed; O_EXCL | O_NOFOLLOW then refuses anything that
  // reappears in its place (for example a planted link), so the write can never land elsewhere.
  ::unlink(tempName.c_str());
  TFileDescriptor file(::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.Get() < 0) ThrowFileError("Cannot create", tempName, errno);
  try {
    WriteAll(file.Get(), aContent, tempName);
    // The data is flushed before the rename, so the new name never points at content that is not
    // yet on disk.
    if (::fsync(file.Get()) != 0) ThrowFileError("Cannot write", tempName, errno);
    // Closing is checked because some write errors are only reported at close.
    if (file.Close() != 0) ThrowFileError("Cannot write", tempName, errno);
    // rename swaps the name in one step and replaces a link of that name rather than following it.
    if (::rename(tempName.c_str(), aFileName.c_str()) != 0) ThrowFileError("Cannot replace", aFileName, errno);
  } catch (...) {
    ::unlink(tempName.c_str());
    throw;
  }
  // Runs only after a successful rename, to make the name change itself durable.
  SyncFolderOf(aFileName);
}

void WriteNewFile(const std::string& aFileName, std::string_view aContent) {
  // O_EXCL makes the call fail when any entry of that name already exists, even a dangling link.
  // Unlike ReplaceFileText, this does not fsync.
  TFileDescriptor file(::open(aFileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.Get() < 0) ThrowFileError("Cannot create", aFileName, errno);
  try {
    WriteAll(file.Get(), aContent, aFileName);
    if (file.Close() != 0) ThrowFileError("Cannot write", aFileName, errno);
  } catch (...) {
    ::unlink(aFileName.c_str());
    throw;
  }
}

void EnsureServiceFolder(const std::string& aFolder) {
  // A failure here is not reported; the lstat below returns early when the folder is still
  // missing.
  ForceFolders(aFolder);
  std::string folder = aFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();  // "link/" would resolve the link
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return;  // could not be made: the first file written there reports it
    ThrowFileError("Cannot inspect folder", folder, errno);
  }
  CheckServiceFolder(folder, info);
  // Whoever may rename or replace a parent could swap the folder later, so every parent counts too.
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (!resolved) ThrowFileError("Cannot resolve folder", folder, errno);
  std::filesystem::path real(resolved);
  std::free(resolved);
  // Walks up to the root and checks each folder along the way.
  for (std::filesystem::path parent = real.parent_path(); !parent.empty(); parent = parent.parent_path()) {
    if (::stat(parent.c_str(), &info) != 0) ThrowFileError("Cannot inspect folder", parent.string(), errno);
    CheckServiceFolder(parent.string(), info);
    // The parent of the root is the root itself, so without this break the loop would never end.
    if (parent == parent.root_path()) break;
  }
}
