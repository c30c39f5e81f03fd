/*
 * Tests the event log: the filling of placeholders, the coloured lines it writes through a
 * TConsole, the silent console when its first argument is true, and the texts of message ids.
 */
#include "host/EventLog.h"

#include <gtest/gtest.h>

#include <sstream>

#include "host/Console.h"

TEST(EventLog, ReplacePlaceholders) {
  EXPECT_EQ(ReplacePlaceholders("a %1 b %2 %1", {"x", "y"}), "a x b y x");
  // Replacements run one after the other, so an insert holding "%2" is replaced in the next step.
  EXPECT_EQ(ReplacePlaceholders("%1", {"<%2>", "z"}), "<z>");
  EXPECT_EQ(ReplacePlaceholders("none", {}), "none");
}

TEST(EventLog, ConsoleTextsAndColours) {
  std::ostringstream out;
  TConsole console(out, true);
  // The first argument is false here, so lines reach the console; with true, as in the next test,
  // nothing does.
  TEventLog log(false, &console);
  log.LogIsActive();
  log.ConfigUsed("/etc/k.ini");
  log.WebserverStartException("port in use");
  log.WebserverListingen("\r\n  http://a/T/\r\n  http://a/U/");
  // Each line begins with an ANSI colour escape: 92 (bright green) for the notice, 37 for
  // information, and 91 (bright red) for the failure. The CRLF list of addresses is passed through
  // unchanged.
  EXPECT_EQ(out.str(),
            "\x1b[92mLogging is active.\n"
            "\x1b[37mConfiguration file \"/etc/k.ini\" is used.\n"
            "\x1b[91mFailed to start the Web server: \"port in use\"\n"
            "\x1b[37mIt is listening to requests under \r\n  http://a/T/\r\n  http://a/U/.\n");
}

TEST(EventLog, NothingOnTheConsoleUnderTheServiceManager) {
  std::ostringstream out;
  TConsole console(out, false);
  TEventLog log(true, &console);
  log.TempPathUsed("/tmp/x/");
  log.ConfigInitException("f", "m");
  EXPECT_EQ(out.str(), "");
}

TEST(EventLog, MessageTableTexts) {
  // The message table text keeps the %1 placeholder and ends with a period, unlike the console
  // line.
  EXPECT_EQ(EventMessageText(0x102), "Failed to start the Web server: \"%1\".");
  EXPECT_EQ(EventMessageText(0x103), "It is listening to requests under: %1.");
}
