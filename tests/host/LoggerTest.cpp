/*
 * Tests the logging: the line format, the command-line switch that turns it on, the file writer
 * with one file per tag, rotation by size, private file rights, and the scoped TLogStep and
 * TLogAtExit lines. The last test replaces the global writer through SetLog with one that collects
 * lines, then puts the previous writer back, so later code keeps its writer.
 */
#include "host/Logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"

TEST(Logger, LineFormat) {
  // The thread id is right-aligned in eleven characters after TID, and the level name is
  // left-aligned in eight characters inside its brackets.
  EXPECT_EQ(FormatLogLine("2026-12-13 14:55:33:007", 4242, TLogLevel::Info, "Start", "main"),
            "2026-12-13 14:55:33:007 [TID       4242][INFO    ] Start [main]");
  EXPECT_EQ(FormatLogLine("t", 1, TLogLevel::Warning, "m", "navws"), "t [TID          1][WARNING ] m [navws]");
  EXPECT_EQ(FormatLogLine("t", 1, TLogLevel::Error, "m", "x"), "t [TID          1][ERROR   ] m [x]");
  EXPECT_EQ(FormatLogLine("t", 1, TLogLevel::Debug, "m", "x"), "t [TID          1][DEBUG   ] m [x]");
  // CR and LF in the message each become one space ("a\r\nt" gives "a  t"), so a message cannot
  // begin a new, forged log line.
  EXPECT_EQ(FormatLogLine("t", 1, TLogLevel::Info, "a\r\nt [TID 2][ERROR   ] forged", "x"),
            "t [TID          1][INFO    ] a  t [TID 2][ERROR   ] forged [x]");
}

TEST(Logger, OnlyTheSingleArgumentLogSwitchesItOn) {
  const char* log[] = {"p", "log"};
  const char* logExtra[] = {"p", "log", "x"};
  const char* upper[] = {"p", "Log"};
  const char* run[] = {"p", "run"};
  // Only a single argument that is exactly the lowercase word "log" turns logging on.
  EXPECT_TRUE(LoggingRequested(2, log));
  EXPECT_FALSE(LoggingRequested(3, logExtra));
  EXPECT_FALSE(LoggingRequested(2, upper));
  EXPECT_FALSE(LoggingRequested(2, run));
  EXPECT_FALSE(LoggingRequested(1, run));
}

TEST(Logger, OneFilePerTagInCallOrder) {
  TTempDir dir;
  {
    // The writer is destroyed at the closing brace, before the files are read. The "{}" in the
    // second message is replaced by "/x/".
    auto writer = CreateFileLogWriter({dir.Path(), "kestrel-rude"});
    writer->Info("Start", "main");
    writer->Info("Command: URI = {}", "webserver", "/x/");
    writer->Warning("End", "main");
  }
  // Files are named prefix, two-digit index, tag and ".log"; the webserver line goes only to its
  // own file.
  std::string main = ReadFile(dir.File("kestrel-rude.00.main.log"));
  std::string web = ReadFile(dir.File("kestrel-rude.00.webserver.log"));
  EXPECT_NE(main.find("[INFO    ] Start [main]\r\n"), std::string::npos);
  EXPECT_LT(main.find("Start"), main.find("[WARNING ] End [main]\r\n"));
  EXPECT_NE(web.find("Command: URI = /x/ [webserver]\r\n"), std::string::npos);
  EXPECT_EQ(main.find("webserver"), std::string::npos);
}

TEST(Logger, RotatesAndKeepsFiveBackups) {
  TTempDir dir;
  std::string line(300, 'x');
  {
    TLogFileOptions options{dir.Path(), "k"};
    // Forty lines of about 302 characters against a 1000-byte limit force many rotations, and only
    // indexes 00 to 05 remain: the current file and five backups.
    options.MaxFileSize = 1000;
    auto writer = CreateFileLogWriter(options);
    for (int i = 0; i < 40; ++i) writer->Info(line + std::to_string(i), "main");
  }
  namespace fs = std::filesystem;
  for (int n = 0; n <= 5; ++n) EXPECT_TRUE(fs::exists(dir.File("k.0" + std::to_string(n) + ".main.log"))) << n;
  EXPECT_FALSE(fs::exists(dir.File("k.06.main.log")));
  std::string current = ReadFile(dir.File("k.00.main.log"));
  std::string previous = ReadFile(dir.File("k.01.main.log"));
  // The current file starts with a START LOG header, the file before it holds a ROTATE LOG mark,
  // and the last line written lands in the current file.
  EXPECT_EQ(current.rfind("#[START LOG ", 0), 0u);
  EXPECT_NE(previous.find("#[ROTATE LOG "), std::string::npos);
  EXPECT_NE(current.find(line + "39"), std::string::npos);
}

TEST(Logger, TraceFilesArePrivateAndNoPlantedLinkIsFollowed) {
  namespace fs = std::filesystem;
  TTempDir dir;
  WriteFile(dir.File("victim"), "keep");
  // A planted link where the webserver log will go, and an existing navws log that others may
  // read.
  fs::create_symlink(dir.File("victim"), dir.File("k.00.webserver.log"));
  WriteFile(dir.File("k.00.navws.log"), "old\r\n");
  fs::permissions(dir.File("k.00.navws.log"), fs::perms(0644));
  {
    auto writer = CreateFileLogWriter({dir.Path(), "k"});
    writer->Info("Start", "main");
    writer->Info("Command: URI = /x/", "webserver");
    writer->Info("AppRequest", "navws");
  }
  // Both files must end with mode 0600, even the navws log that existed with 0644, and the file
  // behind the link must keep its content.
  for (const char* name : {"k.00.main.log", "k.00.navws.log"})
    EXPECT_EQ(fs::status(dir.File(name)).permissions(), fs::perms(0600)) << name;
  EXPECT_EQ(ReadFile(dir.File("victim")), "keep");
  EXPECT_EQ(ReadFile(dir.File("k.00.navws.log")).rfind("old\r\n", 0), 0u);  // appended, not replaced
}

// A step writes its closing line only when it ends normally; the line at exit is written either way.
TEST(Logger, StepsAndExitLines) {
  // Collects each line as the message plus the tag in brackets, without time or level, so the
  // order can be compared as plain strings.
  class TLines : public ILogWriter {
   public:
    void Write(TLogLevel, std::string_view aMessage, std::string_view aTag) override {
      Lines.push_back(std::string(aMessage) + " [" + std::string(aTag) + "]");
    }
    std::vector<std::string> Lines;
  };
  auto owned = std::make_unique<TLines>();
  TLines& lines = *owned;
  // SetLog returns the writer it replaces; holding on to it lets the test put it back.
  auto previous = SetLog(std::move(owned));
  {
    // Constructed first, so destroyed last: its "Free" line comes after the outer step has closed.
    TLogAtExit exit("appenv", "Free");
    // Writes "name (detail) >>>" when constructed; the inner step, which has no detail, writes
    // just "name >>>".
    TLogStep outer("appenv", "Command", "http://h/C/");
    { TLogStep inner("navws", "Save"); }
    try {
      // This step is left by an exception, so no "HTML Render <<<" line is expected.
      TLogStep failing("appenv", "HTML Render");
      throw std::runtime_error("render failed");
    } catch (const std::runtime_error&) {
      Log().Info("caught", "appenv");
    }
  }
  auto mine = SetLog(std::move(previous));  // keeps the lines alive
  const std::vector<std::string> expected = {
      "Command (http://h/C/) >>> [appenv]", "Save >>> [navws]", "Save <<< [navws]", "HTML Render >>> [appenv]",
      "caught [appenv]", "Command <<< [appenv]", "Free [appenv]"};
  EXPECT_EQ(lines.Lines, expected);
}
