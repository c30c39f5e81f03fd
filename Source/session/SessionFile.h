// File handling of the sessions subsystem: whole-file reads, crash-safe replacement of a file,
// and the owner-only folder the sessions files live in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Owns an open POSIX file descriptor (negative: none) and closes it.
class TFileDescriptor {
 public:
  explicit TFileDescriptor(int aFd) : fFd(aFd) {}
  ~TFileDescriptor();
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return fFd; }
  // Closes now so that a failing close (delayed write error) can be reported.
  int Close();

 private:
  int fFd;
};

// Raises std::runtime_error: aWhat "aFileName": the system's text for aError.
[[noreturn]] void ThrowFileError(const std::string& aWhat, const std::string& aFileName, int aError);

// The whole content of a file; nullopt when there is no such file. Other failures throw.
std::optional<std::string> ReadFileText(const std::string& aFileName);

// Replaces the file's content so that a crash or a full disk never leaves a partial file:
// writes aFileName + ".tmp" (owner-only), flushes it to the disk and renames it over aFileName.
// On failure the old file is left as it was and std::runtime_error is thrown.
void ReplaceFileText(const std::string& aFileName, std::string_view aContent);

// Creates the folder (and its parents) when missing and makes it owner-only (0700).
// Throws when the path is not a folder or belongs to another user.
void EnsurePrivateFolder(const std::string& aFolder);
