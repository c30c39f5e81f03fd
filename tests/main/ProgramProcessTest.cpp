// The built program as a process: how it starts, what it writes, how it stops.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "TestSupport.h"

#ifdef KESTREL_PROGRAM_PATH
namespace {

// Runs the program with its standard input on a pipe (or closed) and its output in a file.
class TProgram {
 public:
  using TEnv = std::vector<std::pair<std::string, std::string>>;
  // Forks a child that sends stdout and stderr to out.txt, makes the read end of the pipe its
  // stdin (or closes stdin), and points the data and temp folders into aDir before applying aEnv.
  // The child then runs the program with one argument and exits with 127 if exec fails. If pipe
  // fails, fPid and fInput stay -1.
  TProgram(const std::string& aArgument, const TTempDir& aDir, const TEnv& aEnv = {}, bool aInputClosed = false)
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
      // aEnv is applied after the two folder variables, so a test can override them.
      for (const auto& [name, value] : aEnv) setenv(name.c_str(), value.c_str(), 1);
      execl(KESTREL_PROGRAM_PATH, KESTREL_PROGRAM_PATH, aArgument.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent keeps only the write end, which Type writes to and CloseInput closes.
    close(input[0]);
    fInput = input[1];
  }
  // A program still running at the end of a test is killed and reaped, so a failing test leaves no
  // process behind.
  ~TProgram() {
    if (fInput >= 0) close(fInput);
    if (fPid > 0 && !fExited) {
      kill(fPid, SIGKILL);
      waitpid(fPid, nullptr, 0);
    }
  }

  // Rereads the output file every 50 ms, up to 200 times, which is about ten seconds, because the
  // child writes while the test waits.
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
      // WNOHANG keeps each check from blocking. A program ended by a signal also gives -1. fExited
      // stops the destructor from killing a pid that has already been reaped.
      if (waitpid(fPid, &status, WNOHANG) == fPid) {
        fExited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  void Signal(int aSignal) const { kill(fPid, aSignal); }
  // The result of write is discarded. A failed write would only show as the program not stopping.
  void Type(const std::string& aText) const { (void)!write(fInput, aText.data(), aText.size()); }
  // Closing the only write end gives the program end of input. fInput is reset so the destructor
  // does not close it a second time.
  void CloseInput() {
    close(fInput);
    fInput = -1;
  }
  // The whole file is read each time, so the result grows as the program keeps writing.
  std::string Output() const { return ReadFile(fOutput); }

 private:
  std::string fOutput;
  pid_t fPid = -1;
  int fInput = -1;
  bool fExited = false;
};

// Puts a config that only sets Port=0 in the data folder the child is pointed at, and returns that
// file's path.
std::string PortOnlyConfig(const TTempDir& aDir) {
  std::filesystem::create_directories(aDir.File("data"));
  WriteFile(aDir.File("data/kestrel-rude.ini"), "[Common]\nPort=0\n");
  return aDir.File("data/kestrel-rude.ini");
}

// A datagram socket of the test's own in the role of systemd's notification socket.
class TNotifySocket {
 public:
  // Binds a Unix datagram socket at aPath, cut to fit sun_path. If bind fails, fFd becomes -1 and
  // Next then finds no message.
  explicit TNotifySocket(std::string aPath) : fPath(std::move(aPath)) {
    fFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, fPath.c_str(), sizeof(address.sun_path) - 1);
    if (bind(fFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) fFd = -1;
  }
  ~TNotifySocket() {
    if (fFd >= 0) close(fFd);
    // The socket file is unlinked so that a later test can bind the same path.
    unlink(fPath.c_str());
  }
  const std::string& Path() const { return fPath; }
  // The next message, or "" when none came within ten seconds.
  std::string Next() const {
    // Waits up to 10000 ms. Each recv takes exactly one datagram, so one call returns one
    // notification, up to 512 bytes.
    pollfd fds{fFd, POLLIN, 0};
    if (poll(&fds, 1, 10000) <= 0) return "";
    char buffer[512];
    ssize_t count = recv(fFd, buffer, sizeof(buffer), 0);
    return count > 0 ? std::string(buffer, static_cast<size_t>(count)) : "";
  }

 private:
  std::string fPath;
  int fFd = -1;
};

int FreePort() {
  // Binds port 0 so the system picks a free loopback port, reads its number and releases it for
  // the program to use.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// One HTTP/1.0 GET on loopback: the whole answer, or "" when nothing listens.
std::string HttpGet(int aPort, const std::string& aPath) {
  // HTTP/1.0 makes the server close the connection after the answer, so reading until read returns
  // 0 collects the whole response.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(aPort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    std::string request = "GET " + aPath + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    (void)!write(fd, request.data(), request.size());
    char buffer[4096];
    for (ssize_t count; (count = read(fd, buffer, sizeof(buffer))) > 0;) answer.append(buffer, static_cast<size_t>(count));
  }
  close(fd);
  return answer;
}

std::string ServiceConfig(int aPort) {
  // Only the port differs between the two configs the service test writes, so which port answers
  // shows whether a reload took effect.
  return "[Common]\nPort=" + std::to_string(aPort) +
         "\nEnvironmentCount=1\n[Environment1]\nCode=SVC\nNAVWebserviceURI=http://127.0.0.1:9/\n"
         "NAVWebserviceName=Handheld\nNAVDefaultCompanyName=Test\n";
}

}  // namespace

// Each case starts a new program in its own folder and waits for the quit prompt, so the stop
// arrives while the program waits. It then expects exit code 0 and the banner at the start of the
// output.
TEST(ProgramProcess, StopsOnEnterEndOfInputAndTerminationSignals) {
  struct Case {
    const char* name;
    void (*stop)(TProgram&);
  };
  // The lambdas capture nothing, so they convert to the plain function pointer the Case struct
  // holds.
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

// The environment's code collides with the code of a built-in address. The start fails with
// "Duplicates not allowed", but the program still shows the prompt and ends with 0 on Enter.
TEST(ProgramProcess, ConfiguredCodeOfABuiltInAddressStopsTheStart) {
  TTempDir dir;
  std::filesystem::create_directories(dir.File("data"));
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
  // The last argument, true, makes the child close stdin before exec.
  TProgram program("run", dir, {}, true);
  ASSERT_TRUE(program.WaitForOutput("Press [Enter] to quit")) << program.Output();
  // Nothing is typed here; the closed input alone must end the wait.
  EXPECT_EQ(program.WaitForExit(), 0) << program.Output();
}

TEST(ProgramProcess, LogModeWritesTheMainLogBesideTheProgram) {
  namespace fs = std::filesystem;
  // The log is written beside the built program, not in the test's folder, so it is removed both
  // before and after the test.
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
  // The log must show the start, the mode, the web server start and the end, in the bracketed
  // level format.
  for (const char* line : {"[INFO    ] Start [main]", "[INFO    ] started as application [main]",
                           "[INFO    ] Starting Webserver [main]", "[INFO    ] End [main]"})
    EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
  fs::remove(log);
}
// Setting INVOCATION_ID and a NOTIFY_SOCKET makes the program run as a service. It must send
// READY=1, then on SIGHUP send RELOADING=1 and READY=1 and move to the port of the rewritten
// config. On SIGTERM it must send STOPPING=1, exit with 0, write nothing to its output and keep
// the session it created in temp/Sessions-SVC.ini.
TEST(ProgramProcess, ServiceModeTalksToSystemdReloadsAndStops) {
  TTempDir dir;
  std::filesystem::create_directories(dir.File("data"));
  int firstPort = FreePort(), secondPort = FreePort();
  WriteFile(dir.File("data/kestrel-rude.ini"), ServiceConfig(firstPort));
  TNotifySocket notify(dir.File("notify.sock"));
  // "run" would be application mode from a shell; under systemd the arguments do not choose the mode.
  TProgram program("run", dir, {{"INVOCATION_ID", "0123456789abcdef0123456789abcdef"}, {"NOTIFY_SOCKET", notify.Path()}});

  // ASSERT is used here because every later request needs the server to be up.
  ASSERT_EQ(notify.Next(), "READY=1");
  EXPECT_NE(HttpGet(firstPort, "/r/style.css").find(" 200 "), std::string::npos);
  std::string login = HttpGet(firstPort, "/SVC/");
  size_t cookie = login.find("session=");
  ASSERT_NE(cookie, std::string::npos) << login;
  // The session id is the text between "session=", which is 8 characters long, and the next ';'.
  std::string sessionID = login.substr(cookie + 8, login.find(';', cookie) - cookie - 8);

  WriteFile(dir.File("data/kestrel-rude.ini"), ServiceConfig(secondPort));
  program.Signal(SIGHUP);
  EXPECT_EQ(notify.Next(), "RELOADING=1");
  ASSERT_EQ(notify.Next(), "READY=1");
  EXPECT_NE(HttpGet(secondPort, "/r/style.css").find(" 200 "), std::string::npos);
  // HttpGet gives "" when connect fails, so this shows the old port no longer listens after the
  // reload.
  EXPECT_EQ(HttpGet(firstPort, "/r/style.css"), "");

  program.Signal(SIGTERM);
  EXPECT_EQ(notify.Next(), "STOPPING=1");
  EXPECT_EQ(program.WaitForExit(), 0);
  EXPECT_EQ(program.Output(), "");
  // The session created before the reload must be saved by the time the program stops.
  EXPECT_NE(ReadFile(dir.File("temp/Sessions-SVC.ini")).find(sessionID), std::string::npos) << sessionID;
}
#endif
