// The program-wide diagnostic trace: one rotating file per tag, written on a background thread.
// Callers never check whether logging is on; without output every line is discarded.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

enum class TLogLevel { Debug, Info, Warning, Error };

class ILogWriter {
 public:
  virtual ~ILogWriter() = default;
  virtual void Write(TLogLevel aLevel, std::string_view aMessage, std::string_view aTag) = 0;
  // False when lines go nowhere; the formatted forms then skip formatting (request threads log a lot).
  virtual bool Active() const { return true; }

  void Debug(std::string_view aMessage, std::string_view aTag) { Write(TLogLevel::Debug, aMessage, aTag); }
  void Info(std::string_view aMessage, std::string_view aTag) { Write(TLogLevel::Info, aMessage, aTag); }
  void Warning(std::string_view aMessage, std::string_view aTag) { Write(TLogLevel::Warning, aMessage, aTag); }
  void Error(std::string_view aMessage, std::string_view aTag) { Write(TLogLevel::Error, aMessage, aTag); }

  // Formatted forms: Log().Info("Command: URI = {}", "webserver", path).
  template <typename... Args>
  void Info(fmt::format_string<Args...> aFormat, std::string_view aTag, Args&&... aArgs) {
    if (Active()) Write(TLogLevel::Info, fmt::format(aFormat, std::forward<Args>(aArgs)...), aTag);
  }
  template <typename... Args>
  void Warning(fmt::format_string<Args...> aFormat, std::string_view aTag, Args&&... aArgs) {
    if (Active()) Write(TLogLevel::Warning, fmt::format(aFormat, std::forward<Args>(aArgs)...), aTag);
  }
  template <typename... Args>
  void Error(fmt::format_string<Args...> aFormat, std::string_view aTag, Args&&... aArgs) {
    if (Active()) Write(TLogLevel::Error, fmt::format(aFormat, std::forward<Args>(aArgs)...), aTag);
  }
  template <typename... Args>
  void Debug(fmt::format_string<Args...> aFormat, std::string_view aTag, Args&&... aArgs) {
    if (Active()) Write(TLogLevel::Debug, fmt::format(aFormat, std::forward<Args>(aArgs)...), aTag);
  }
};

// Where and how the file writer writes; the defaults are the program's own.
struct TLogFileOptions {
  std::filesystem::path Folder;   // created if missing
  std::string BaseName;           // "<BaseName>.NN.<tag>.log"
  uintmax_t MaxFileSize = 1000 * 1024;
  int BackupCount = 5;
};

// A writer that sends every line to the per-tag files; lines of one tag keep their call order.
std::unique_ptr<ILogWriter> CreateFileLogWriter(const TLogFileOptions& aOptions);
// A writer without output.
std::unique_ptr<ILogWriter> CreateNullLogWriter();

// True when the command line is exactly one argument "log".
bool LoggingRequested(int argc, const char* const* argv);

// Installs the program-wide writer (before the main sequence); returns the previous one.
std::unique_ptr<ILogWriter> SetLog(std::unique_ptr<ILogWriter> aWriter);
// The program-wide writer; a writer without output until one is installed.
ILogWriter& Log();

// One file line without its line end: "YYYY-MM-DD HH:NN:SS:ZZZ [TID nnnnnnnnnn][LEVEL   ] message [tag]".
std::string FormatLogLine(std::string_view aTimestamp, uint64_t aThreadId, TLogLevel aLevel, std::string_view aMessage,
                          std::string_view aTag);

// One traced step: writes "<name> >>>" (or "<name> (<details>) >>>") at once and "<name> <<<" when the step ends
// normally. A step left by an exception gets no closing line; whoever handles the failure logs it.
class TLogStep {
 public:
  TLogStep(std::string_view aTag, std::string aName);
  TLogStep(std::string_view aTag, std::string aName, std::string_view aDetails);
  ~TLogStep();
  TLogStep(const TLogStep&) = delete;
  TLogStep& operator=(const TLogStep&) = delete;

 private:
  std::string_view fTag;  // the callers' tags are literals
  std::string fName;
  int fUncaughtExceptions;
};

// Writes one line when the scope ends, whichever way it ends (for example when an object it guards is freed).
class TLogAtExit {
 public:
  TLogAtExit(std::string_view aTag, std::string aMessage) : fTag(aTag), fMessage(std::move(aMessage)) {}
  ~TLogAtExit() { Log().Info(fMessage, fTag); }
  TLogAtExit(const TLogAtExit&) = delete;
  TLogAtExit& operator=(const TLogAtExit&) = delete;

 private:
  std::string_view fTag;
  std::string fMessage;
};
