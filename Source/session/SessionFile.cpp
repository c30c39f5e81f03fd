/*
 * Wraps POSIX calls for the sessions file. It provides a bounded whole-file read, a replacement
 * that writes a temporary sibling, flushes it and renames it into place, and a check that the
 * sessions folder is a directory owned by the running user with no group or other access. Errors
 * become std::runtime_error carrying the file name and the system message through ThrowFileError.
 * TFileDescriptor closes descriptors on every exit path, including these exceptions.
 */
#include "session/SessionFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

namespace {

// Sessions files hold a few megabytes at most; anything far larger is not ours.
constexpr off_t MaxFileSize = 256 * 1024 * 1024;

// Loops because write may take only part of the buffer: each pass drops what was written, and a
// signal interruption retries the same part.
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
  // A bare file name has an empty parent, which stands for the current folder.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

TFileDescriptor::~TFileDescriptor() {
  if (fFd >= 0) ::close(fFd);
}

// Sets fFd to -1 whatever close returns, so the destructor never closes the number again after it
// may have been reused for another file.
int TFileDescriptor::Close() {
  const int result = ::close(fFd);
  fFd = -1;
  return result;
}

void ThrowFileError(const std::string& aWhat, const std::string& aFileName, int aError) {
  throw std::runtime_error(fmt::format("{} \"{}\": {}", aWhat, aFileName, std::strerror(aError)));
}

std::optional<std::string> ReadFileText(const std::string& aFileName) {
  // O_NONBLOCK keeps the open from blocking on a FIFO at that path; the S_ISREG check below then
  // rejects it.
  TFileDescriptor file(::open(aFileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    ThrowFileError("Cannot open", aFileName, errno);
  }
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) ThrowFileError("Cannot read", aFileName, errno);
  if (!S_ISREG(info.st_mode)) throw std::runtime_error(fmt::format("Not a file: \"{}\"", aFileName));
  // Checked before reading, and again inside the loop, because the file can grow while it is being
  // read.
  if (info.st_size > MaxFileSize) throw std::runtime_error(fmt::format("File too large: \"{}\"", aFileName));

  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t count = ::read(file.Get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      ThrowFileError("Cannot read", aFileName, errno);
    }
    if (count == 0) break;
    text.append(buffer, static_cast<size_t>(count));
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
    if (::fsync(file.Get()) != 0) ThrowFileError("Cannot write", tempName, errno);
    if (file.Close() != 0) ThrowFileError("Cannot write", tempName, errno);
    if (::rename(tempName.c_str(), aFileName.c_str()) != 0) ThrowFileError("Cannot replace", aFileName, errno);
  } catch (...) {
    ::unlink(tempName.c_str());
    throw;
  }
  // Runs after the rename and outside the try, so a failure to sync the folder neither deletes the
  // temporary file nor throws.
  SyncFolderOf(aFileName);
}

void EnsurePrivateFolder(const std::string& aFolder) {
  std::error_code error;
  // Creation errors are ignored here; the stat below judges whatever is at the path, including a
  // folder another process created meanwhile.
  std::filesystem::create_directories(aFolder, error);
  struct stat info {};
  if (::stat(aFolder.c_str(), &info) != 0) ThrowFileError("Cannot create folder", aFolder, errno);
  if (!S_ISDIR(info.st_mode)) throw std::runtime_error(fmt::format("Not a folder: \"{}\"", aFolder));
  if (info.st_uid != ::geteuid()) throw std::runtime_error(fmt::format("Folder belongs to another user: \"{}\"", aFolder));
  // Only a folder with some group or other permission bit is changed: 0750 becomes 0700, and 0700
  // is left without a chmod call.
  if ((info.st_mode & 077) != 0 && ::chmod(aFolder.c_str(), 0700) != 0)
    ThrowFileError("Cannot restrict folder", aFolder, errno);
}
