// Files and folders the service keeps in its temporary and data folders. Others may be able to plant names
// there, so nothing here follows a symbolic link, and a new name is created exclusively.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Owns an open POSIX file descriptor (negative: none) and closes it.
class TFileDescriptor {
 public:
  explicit TFileDescriptor(int aFd) : fFd(aFd) {}
  ~TFileDescriptor();
  TFileDescriptor(TFileDescriptor&& aOther) noexcept : fFd(aOther.fFd) { aOther.fFd = -1; }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return fFd; }
  // Gives up ownership: the caller closes the descriptor.
  int Release() { return std::exchange(fFd, -1); }
  // Closes now so that a failing close (delayed write error) can be reported.
  int Close();

 private:
  int fFd;
};

// Raises std::runtime_error: aWhat "aFileName": the system's text for aError.
[[noreturn]] void ThrowFileError(const std::string& aWhat, const std::string& aFileName, int aError);

// The whole content of a file; nullopt when there is no such file. A link, a folder or any other failure throws.
std::optional<std::string> ReadFileText(const std::string& aFileName);

// Opens a regular file for reading and fills aInfo; an empty descriptor (Get() < 0) when the name is missing,
// a link or anything but a regular file. Other failures throw.
TFileDescriptor OpenRegularFile(const std::string& aFileName, struct stat& aInfo);
// The rest of an open file's content; aFileName names it in errors.
std::string ReadAll(const TFileDescriptor& aFile, const std::string& aFileName);

// Replaces the file's content so that a crash or a full disk never leaves a partial file:
// writes aFileName + ".tmp" (owner-only), flushes it to the disk and renames it over aFileName.
// A link of that name is replaced, never followed.
// On failure the old file is left as it was and std::runtime_error is thrown.
void ReplaceFileText(const std::string& aFileName, std::string_view aContent);

// Creates aFileName (owner-only) with aContent; fails when anything of that name exists already.
void WriteNewFile(const std::string& aFileName, std::string_view aContent);

// Creates the folder and its missing parents (ForceFolders; when that fails, the first file written there
// reports it). Then refuses (std::runtime_error naming the folder and the fix) a folder that others could
// use to make the service read or write elsewhere: a link, not a folder, owned by someone other than the
// service's user or root, or writable by others without the sticky bit; its parents must pass the same test.
void EnsureServiceFolder(const std::string& aFolder);
