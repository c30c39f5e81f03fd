// The built program as a process: how it starts, what it writes, how it stops.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "TestSupport.h"

#ifdef KESTREL_PROGRAM_PATH
namespace {

// Runs the program with its standard input on a pipe (or closed) and its output in a file.
class TProgram {
 public:
  // The child sends both output streams to out.txt, takes the pipe's read end as standard input
  // (or closes it), points the data and temp folders into the test folder, and runs the program.
  // The parent keeps only the write end. If pipe fails, fPid stays -1 and no process is started.
  TProgram(const std::string& aArgument, const TTempDir& aDir, bool aInputClosed = false)
      : fOutput(aDir.File("out.txt")) {
    int input[2];
    if (pipe(input) != 0) return;
    fPid = fork();
    if (fPid == 0) {
      int out = open(fOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      if (aInputClosed) close(STDIN_FILENO);
      else dup2(input[0], STDIN_FILENO);
      close(input[0]);
      close(input[1]);  // or the pipe never ends
      setenv("KESTREL_DATA_DIR", aDir.File("data").c_str(), 1);
      setenv("KESTREL_TEMP_DIR", aDir.File("temp").c_str(), 1);
      execl(KESTREL_PROGRAM_PATH, KESTREL_PROGRAM_PATH, aArgument.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails; _exit ends the child without running exit handlers or
      // flushing buffers it copied from the parent.
      _exit(127);
    }
    close(input[0]);
    fInput = input[1];
  }
  // Closes the input first, then kills and reaps a child not yet seen to exit, so no program
  // outlives the test.
  ~TProgram() {
    if (fInput >= 0) close(fInput);
    if (fPid > 0 && !fExited) {
      kill(fPid, SIGKILL);
      waitpid(fPid, nullptr, 0);
    }
  }

  // Reads the output file every 50 ms, up to 200 times, which is about ten seconds.
  bool WaitForOutput(const std::string& aText) const {
    for (int i = 0; i < 200; ++i) {
      if (Output().find(aText) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The exit code, or -1 when the program did not end within ten seconds.
  int WaitForExit() {
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      // WNOHANG lets the loop poll instead of block. A child ended by a signal also gives -1.
      if (waitpid(fPid, &status, WNOHANG) == fPid) {
        fExited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  void Signal(int aSignal) const { kill(fPid, aSignal); }
  void Type(const std::string& aText) const { (void)!write(fInput, aText.data(), aText.size()); }
  void CloseInput() {
    close(fInput);
    // Setting -1 keeps the destructor from closing the same descriptor again.
    fInput = -1;
  }
  std::string Output() const { return ReadFile(fOutput); }

 private:
  std::string fOutput;
  pid_t fPid = -1;
  int fInput = -1;
  bool fExited = false;
};

// Writes a configuration with only Port=0 under the name the program looks for in
// KESTREL_DATA_DIR.
std::string PortOnlyConfig(const TTempDir& aDir) {
  std::filesystem::create_directories(aDir.File("data"));
  WriteFile(aDir.File("data/kestrel-rude.ini"), "[Common]\nPort=0\n");
  return aDir.File("data/kestrel-rude.ini");
}

}  // namespace

// Each way of stopping must give exit code 0, and the output must begin with the name and version
// line.
TEST(ProgramProcess, StopsOnEnterEndOfInputAndTerminationSignals) {
  struct Case {
    const char* name;
    void (*stop)(TProgram&);
  };
  const Case cases[] = {
      {"Enter", [](TProgram& p) { p.Type("x\n"); }},
      {"end of input", [](TProgram& p) { p.CloseInput(); }},
      {"SIGTERM", [](TProgram& p) { p.Signal(SIGTERM); }},
      {"SIGINT", [](TProgram& p) { p.Signal(SIGINT); }},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    PortOnlyConfig(dir);
    TProgram program("run", dir);
    ASSERT_TRUE(program.WaitForOutput("Press [Enter] to quit")) << c.name << "\n" << program.Output();
    c.stop(program);
    EXPECT_EQ(program.WaitForExit(), 0) << c.name;
    EXPECT_EQ(program.Output().rfind("KESTREL+ 1.20.3\n", 0), 0u) << c.name;
  }
}

TEST(ProgramProcess, ConfiguredCodeOfABuiltInAddressStopsTheStart) {
  TTempDir dir;
  std::filesystem::create_directories(dir.File("data"));
  // The configured environment code Setup clashes with one of the program's own addresses. The
  // start is expected to report Duplicates not allowed, then still wait for Enter and exit with 0.
  WriteFile(dir.File("data/kestrel-rude.ini"),
            "[Common]\nPort=0\nEnvironmentCount=1\n[Environment1]\nCode=Setup\nNAVWebserviceURI=http://nav/\n"
            "NAVWebserviceName=Handheld\nNAVDefaultCompanyName=CRONUS\n");
  TProgram program("run", dir);
  ASSERT_TRUE(program.WaitForOutput("Press [Enter] to quit")) << program.Output();
  program.Type("\n");
  EXPECT_EQ(program.WaitForExit(), 0);
  EXPECT_NE(program.Output().find("Duplicates not allowed\n\nPress [Enter] to quit"), std::string::npos)
      << program.Output();
}

// Started with "<&-": the first socket must not become standard input; a closed input is an end of input.
TEST(ProgramProcess, ClosedStandardInputEndsTheWaitLikeEndOfInput) {
  TTempDir dir;
  PortOnlyConfig(dir);
  // true makes the child close its standard input before exec.
  TProgram program("run", dir, true);
  ASSERT_TRUE(program.WaitForOutput("Press [Enter] to quit")) << program.Output();
  // Nothing is typed: the program must end on its own once it finds its input closed.
  EXPECT_EQ(program.WaitForExit(), 0) << program.Output();
}

TEST(ProgramProcess, LogModeWritesTheMainLogBesideTheProgram) {
  namespace fs = std::filesystem;
  // The log is written beside the program file, not in the data folder, so any old copy is removed
  // first and the new one is removed at the end.
  fs::path log = fs::path(KESTREL_PROGRAM_PATH).parent_path() / "kestrel-rude.00.main.log";
  fs::remove(log);
  TTempDir dir;
  PortOnlyConfig(dir);
  TProgram program("log", dir);
  ASSERT_TRUE(program.WaitForOutput("Press [Enter] to quit")) << program.Output();
  program.Type("\n");
  EXPECT_EQ(program.WaitForExit(), 0);
  EXPECT_NE(program.Output().find("\n\nLogging is active.\n"), std::string::npos) << program.Output();
  std::string lines = ReadFile(log.string());
  for (const char* line : {"[INFO    ] Start [main]", "[INFO    ] started as application [main]",
                           "[INFO    ] Starting Webserver [main]", "[INFO    ] End [main]"})
    EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
  fs::remove(log);
}
#endif
