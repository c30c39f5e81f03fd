/*
 * Implements the program-wide trace: a replaceable global writer, a file writer that hands lines
 * to a one-thread asynchronous logger, and a sink that writes each tag's lines to its own rotating
 * file. Write packs tag and message into one payload on the caller's thread. The background
 * thread's sink splits the payload, builds the line with FormatLogLine, appends it to the tag's
 * file and rotates that file once it passes the maximum size. Until SetLog installs another
 * writer, Log() returns one that discards everything. TLogStep compares uncaught-exception counts
 * to decide whether a step's closing line is written.
 */
#include "host/Logger.h"

#include "host/Platform.h"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/base_sink.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Tag and message travel through the queue as one payload, so lines of all tags keep their call order.
constexpr char kTagSeparator = '\x1f';

// Any value other than the three named levels prints as "ERROR".
const char* LevelName(TLogLevel aLevel) {
  switch (aLevel) {
    case TLogLevel::Debug: return "DEBUG";
    case TLogLevel::Info: return "INFO";
    case TLogLevel::Warning: return "WARNING";
    default: return "ERROR";
  }
}

// spdlog levels without a counterpart here, such as trace, critical and off, all become Error.
TLogLevel FromSpdlog(spdlog::level::level_enum aLevel) {
  switch (aLevel) {
    case spdlog::level::debug: return TLogLevel::Debug;
    case spdlog::level::info: return TLogLevel::Info;
    case spdlog::level::warn: return TLogLevel::Warning;
    default: return TLogLevel::Error;
  }
}

spdlog::level::level_enum ToSpdlog(TLogLevel aLevel) {
  switch (aLevel) {
    case TLogLevel::Debug: return spdlog::level::debug;
    case TLogLevel::Info: return spdlog::level::info;
    case TLogLevel::Warning: return spdlog::level::warn;
    default: return spdlog::level::err;
  }
}

// tm_year counts from 1900 and tm_mon from 0, hence the additions; milliseconds are padded to
// three digits, so 7 ms prints as ":007".
std::string Timestamp(std::chrono::system_clock::time_point aTime) {
  TLocalTime local = ToLocalTime(aTime);
  const std::tm& t = local.Time;
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d:%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, local.Milliseconds);
  return text;
}

// One appending file per tag, rotated to numbers 01..N when it grows past the maximum size.
class TTagFileSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit TTagFileSink(TLogFileOptions aOptions) : fOptions(std::move(aOptions)) {}
  ~TTagFileSink() override {
    for (auto& [tag, file] : fFiles)
      if (file) std::fclose(file);
  }

 protected:
  // Runs on the pool's single worker thread under the base sink's mutex. Only the first separator
  // splits, so a tag must not contain it. A payload without a separator is used whole, both as tag
  // and as message.
  void sink_it_(const spdlog::details::log_msg& aMsg) override {
    std::string_view payload(aMsg.payload.data(), aMsg.payload.size());
    size_t split = payload.find(kTagSeparator);
    std::string tag(payload.substr(0, split));
    std::string_view message = split == std::string_view::npos ? payload : payload.substr(split + 1);
    // The time is the one stored in the message when it was logged, so waiting in the queue does
    // not shift it.
    std::string timestamp = Timestamp(aMsg.time);
    // OpenTag may throw; the line is then not written.
    FILE* file = OpenTag(tag);
    WriteLine(file, FormatLogLine(timestamp, aMsg.thread_id, FromSpdlog(aMsg.level), message, tag));
    // The size is checked after writing, so a file ends a little past MaxFileSize (1,024,000 bytes
    // by default) before it is rotated.
    if (std::ftell(file) > static_cast<long>(fOptions.MaxFileSize)) Rotate(tag, timestamp);
  }
  // Nothing to do here: WriteLine flushes every line.
  void flush_() override {}

 private:
  // Tag "web" with number 3 gives "<BaseName>.03.web.log" in Folder; number 00 is always the live
  // file.
  fs::path FileName(const std::string& aTag, int aNumber) const {
    char number[8];
    std::snprintf(number, sizeof(number), "%02d", aNumber);
    return fOptions.Folder / (fOptions.BaseName + "." + number + "." + aTag + ".log");
  }

  FILE* OpenTag(const std::string& aTag) {
    // The map slot is taken by reference, so an opened handle is stored in place; a failed open
    // leaves it null and a later line tries again.
    FILE*& file = fFiles[aTag];
    if (file) return file;
    // After the retries failed, the next minute's lines of this tag fail at once: retrying for every
    // line would stall the queue and, through it, the threads that log.
    auto now = std::chrono::steady_clock::now();
    if (auto found = fRetryAfter.find(aTag); found != fRetryAfter.end() && now < found->second)
      throw std::runtime_error("Cannot open log file " + FileName(aTag, 0).string());
    std::error_code error;
    // The error is ignored; a missing folder shows up as failing opens below.
    fs::create_directories(fOptions.Folder, error);
    // Six attempts with 200 ms pauses between them, about one second in all, before the tag is
    // blocked for a minute.
    for (int attempt = 1;; ++attempt) {
      file = OpenPrivate(FileName(aTag, 0));
      if (file) return file;
      if (attempt == 6) {
        fRetryAfter[aTag] = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        throw std::runtime_error("Cannot open log file " + FileName(aTag, 0).string());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  // The trace holds session IDs and form values: only the service's user may read it, and a link
  // planted under the file's name is not followed. A file left readable by an older run is closed up.
  static FILE* OpenPrivate(const fs::path& aName) {
    // O_APPEND puts each write at the end, O_CREAT with 0600 makes a new file owner-only, and
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(aName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat status {};
    // Anything but a regular file, such as a fifo or a device, is refused.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    // Only a file owned by the effective user has its group and other bits cleared.
    if (status.st_uid == ::geteuid() && (status.st_mode & 077) != 0) ::fchmod(fd, 0600);
    FILE* file = ::fdopen(fd, "ab");
    // If fdopen fails, no FILE owns the descriptor, so it is closed here.
    if (!file) ::close(fd);
    return file;
  }

  // Lines end in CR LF and are flushed at once.
  static void WriteLine(FILE* aFile, const std::string& aLine) {
    std::fwrite(aLine.data(), 1, aLine.size(), aFile);
    std::fwrite("\r\n", 1, 2, aFile);
    std::fflush(aFile);
  }

  // Five attempts 50 ms apart; the fifth failure throws out of Rotate.
  void RenameWithRetry(const fs::path& aFrom, const fs::path& aTo) {
    for (int attempt = 1;; ++attempt) {
      std::error_code error;
      fs::rename(aFrom, aTo, error);
      if (!error) return;
      if (attempt == 5) throw std::runtime_error("Cannot rename " + aFrom.string() + " to " + aTo.string());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // With BackupCount 5: number 05 is deleted, 04 becomes 05 and so on down to 00 becoming 01, then
  // a new 00 is opened. The rotate marker goes into the old file and the start marker into the new
  // one, both stamped with the line that triggered rotation.
  void Rotate(const std::string& aTag, const std::string& aTimestamp) {
    FILE*& file = fFiles[aTag];
    WriteLine(file, "#[ROTATE LOG " + aTimestamp + "]");
    std::fclose(file);
    file = nullptr;
    std::error_code error;
    fs::remove(FileName(aTag, fOptions.BackupCount), error);
    // Counting down makes each rename target the number just freed; numbers that do not exist are
    // skipped.
    for (int number = fOptions.BackupCount - 1; number >= 0; --number)
      if (fs::exists(FileName(aTag, number))) RenameWithRetry(FileName(aTag, number), FileName(aTag, number + 1));
    // The slot was cleared above, so OpenTag opens a fresh 00 file.
    WriteLine(OpenTag(aTag), "#[START LOG " + aTimestamp + "]");
  }

  TLogFileOptions fOptions;
  std::map<std::string, FILE*> fFiles;
  // Per tag, the steady-clock moment before which opening fails without trying.
  std::map<std::string, std::chrono::steady_clock::time_point> fRetryAfter;
};

class TFileLogWriter : public ILogWriter {
 public:
  // A queue of 8192 entries and one worker thread. With the block policy, a logging thread waits
  // while the queue is full, so no line is dropped. The single thread keeps lines of all tags in
  // queue order.
  explicit TFileLogWriter(const TLogFileOptions& aOptions)
      : fPool(std::make_shared<spdlog::details::thread_pool>(8192, 1)),
        fLogger(std::make_shared<spdlog::async_logger>("kestrel", std::make_shared<TTagFileSink>(aOptions), fPool,
                                                       spdlog::async_overflow_policy::block)) {
    // Debug is the lowest of the four levels, so every line passes.
    fLogger->set_level(spdlog::level::debug);
  }
  ~TFileLogWriter() override {
    // The logger is released before the pool, whose release ends the worker thread.
    fLogger->flush();
    fLogger.reset();
    fPool.reset();  // joins the writer thread after the queue is drained
  }

  void Write(TLogLevel aLevel, std::string_view aMessage, std::string_view aTag) override {
    std::string payload;
    payload.reserve(aTag.size() + 1 + aMessage.size());
    payload.append(aTag).append(1, kTagSeparator).append(aMessage);
    // The payload is an argument to "{}", so braces inside a message are never read as format
    // fields.
    fLogger->log(ToSpdlog(aLevel), "{}", payload);
  }

 private:
  std::shared_ptr<spdlog::details::thread_pool> fPool;
  std::shared_ptr<spdlog::async_logger> fLogger;
};

class TNullLogWriter : public ILogWriter {
 public:
  void Write(TLogLevel, std::string_view, std::string_view) override {}
  // Makes the formatted forms of ILogWriter skip fmt::format entirely.
  bool Active() const override { return false; }
};

// A function-local static, created with a discarding writer on first use, whatever the order of
// static initialisation.
std::unique_ptr<ILogWriter>& Writer() {
  static std::unique_ptr<ILogWriter> writer = CreateNullLogWriter();
  return writer;
}

}  // namespace

std::string FormatLogLine(std::string_view aTimestamp, uint64_t aThreadId, TLogLevel aLevel, std::string_view aMessage,
                          std::string_view aTag) {
  // The TID is right-aligned in 10 columns and the level left-aligned in 8, so "WARNING" gets one
  // trailing space. The line-break replacement below covers the tag as well.
  std::string line =
      fmt::format("{} [TID {:>10}][{:<8}] {} [{}]", aTimestamp, aThreadId, LevelName(aLevel), aMessage, aTag);
  // One entry is one line: a line break in a message (say, a text from NAV) must not forge further entries.
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

std::unique_ptr<ILogWriter> CreateFileLogWriter(const TLogFileOptions& aOptions) {
  return std::make_unique<TFileLogWriter>(aOptions);
}

std::unique_ptr<ILogWriter> CreateNullLogWriter() { return std::make_unique<TNullLogWriter>(); }

// "run", or "log" with further arguments, does not count.
bool LoggingRequested(int argc, const char* const* argv) { return argc == 2 && std::string_view(argv[1]) == "log"; }

std::unique_ptr<ILogWriter> SetLog(std::unique_ptr<ILogWriter> aWriter) {
  // The previous writer goes back to the caller. Destroying a returned file writer stops its
  // worker thread.
  std::swap(Writer(), aWriter);
  return aWriter;
}

ILogWriter& Log() { return *Writer(); }

TLogStep::TLogStep(std::string_view aTag, std::string aName)
    : fTag(aTag), fName(std::move(aName)), fUncaughtExceptions(std::uncaught_exceptions()) {
  Log().Info("{} >>>", fTag, fName);
}

TLogStep::TLogStep(std::string_view aTag, std::string aName, std::string_view aDetails)
    : fTag(aTag), fName(std::move(aName)), fUncaughtExceptions(std::uncaught_exceptions()) {
  Log().Info("{} ({}) >>>", fTag, fName, aDetails);
}

TLogStep::~TLogStep() {
  // During unwinding the count is higher than at construction, so no closing line is written. A
  // step made during unwinding that ends normally still writes its line.
  if (std::uncaught_exceptions() == fUncaughtExceptions) Log().Info("{} <<<", fTag, fName);
}
