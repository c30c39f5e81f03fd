/*
 * Runs ProgramMain in the same process, with a console that writes into a string and a callback in
 * place of waiting for Enter. The tests check which arguments start application mode and which
 * only print the usage, and that a port already in use is reported in red while the program still
 * waits. RunProgram gives each run its own temporary folder, a config file name that does not
 * exist and a loopback listen address. It returns the output, the exit code and whether the wait
 * step was reached.
 */
#include "main/ProgramMain.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.h"
#include "main/WindowsService.h"

namespace {

// waited is set only by the callback given to ProgramMain as its wait step, so it shows whether
// the run reached the point of waiting to quit.
struct TRun {
  std::string output;
  int exitCode;
  bool waited = false;
};

TRun RunProgram(std::vector<const char*> aArgs, std::optional<int> aPort = 0) {
  TTempDir dir;
  // The variable is set only for the scope of this run and points inside the run's own folder.
  TScopedEnv temp("KESTREL_TEMP_DIR", dir.File("tmp"));
  std::ostringstream out;
  // The console is built with true here, and the expected output contains the terminal escape
  // codes.
  TConsole console(out, true);
  TWebserverOptions options;
  options.ConfigFileName = dir.File("missing.ini");
  options.Port = aPort;
  options.ListenHost = "127.0.0.1";
  options.Console = &console;
  TRun run;
  // The lambda takes the place of waiting for Enter and returns at once, so the test never blocks.
  run.exitCode = ProgramMain(static_cast<int>(aArgs.size()), aArgs.data(), console, [&] { run.waited = true; },
                             options);
  run.output = out.str();
  return run;
}

}  // namespace

TEST(ProgramMain, ApplicationModeShowsIdentityAndWaits) {
  // An extra argument after the mode is ignored. The usage test shows that the mode names must
  // match in case.
  for (auto* mode : {"run", "log"}) {
    TRun run = RunProgram({"kestrel-rude", mode, "extra"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.waited);
    // rfind at position 0 checks that the output begins with the banner, not merely that it
    // contains it.
    EXPECT_EQ(run.output.rfind("\x1b[97mKESTREL+ 1.20.3\nCopyright \u00A9 HALVARDT\u00AE GmbH\n\n\x1b[37m", 0), 0u)
        << run.output;
    EXPECT_NE(run.output.find("Temporary path"), std::string::npos);
    EXPECT_NE(run.output.find("It is listening to requests under ."), std::string::npos);
    EXPECT_NE(run.output.find("\n\x1b[97mPress [Enter] to quit\n"), std::string::npos);
  }
}

TEST(ProgramMain, OtherArgumentsPrintTheUsageWithoutWaiting) {
  // No command, "help", mode names in the wrong case and "Install" in the wrong case all print the
  // usage, return 0 and never show the banner.
  for (auto args :
       std::vector<std::vector<const char*>>{{"k"}, {"k", "help"}, {"k", "RUN"}, {"k", "Log"}, {"k", "Install"}}) {
    TRun run = RunProgram(args);
    EXPECT_FALSE(run.waited);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("\n\nCommands:\n   run: run as application\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - 2), "\n\n");
    EXPECT_EQ(run.output.find("KESTREL+ 1.20.3"), std::string::npos);
  }
}

TEST(ProgramMain, PortInUseIsShownInRedAndTheProgramStillWaits) {
  // Binding port 0 lets the system pick a free loopback port, and getsockname reads which one it
  // chose. Keeping that port listening makes the program's own bind to it fail.
  int blocker = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(blocker, 1), 0);
  socklen_t length = sizeof(address);
  getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length);
  TRun run = RunProgram({"k", "run"}, ntohs(address.sin_port));
  // The blocker is closed only after the run, so the port stays taken for the whole start.
  close(blocker);
  EXPECT_TRUE(run.waited);
  EXPECT_NE(run.output.find("\x1b[91mFailed to start the Web server: \"Could not bind to port"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("\n\n\x1b[97mPress [Enter] to quit\n"), std::string::npos) << run.output;
}
