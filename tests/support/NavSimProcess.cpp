#include "NavSimProcess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

std::string TNavSimProcess::Executable() {
  if (const char* path = std::getenv("NAVSIM"); path && *path) return std::filesystem::exists(path) ? path : "";
#ifdef KESTREL_NAVSIM_PATH
  if (std::filesystem::exists(KESTREL_NAVSIM_PATH)) return KESTREL_NAVSIM_PATH;
#endif
  return "";
}

TNavSimProcess::TNavSimProcess(const std::string& aScenario, const std::string& aAuth) {
  std::string executable = Executable();
  if (executable.empty()) throw std::runtime_error("navsim not found");
  char folderTemplate[] = "/tmp/navsim-test-XXXXXX";
  if (!mkdtemp(folderTemplate)) throw std::runtime_error("cannot create a temporary folder");
  fFolder = folderTemplate;
  std::ofstream(fFolder + "/data.json") << aScenario;

  int output[2];
  if (pipe(output) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  std::vector<std::string> arguments = {executable,        "--port", "0",         "--data", fFolder + "/data.json",
                                        "--record",        fFolder + "/record.jsonl", "--auth", aAuth,
                                        "--pdf-dir",       fFolder + "/pdf"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int spawned = posix_spawn(&fPid, executable.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  if (spawned != 0) {
    close(output[0]);
    throw std::runtime_error("cannot start navsim");
  }
  // The first line of its output is the port.
  std::string line;
  pollfd descriptor{output[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos && poll(&descriptor, 1, 10000) > 0) {
    char buffer[64];
    ssize_t length = read(output[0], buffer, sizeof buffer);
    if (length <= 0) break;
    line.append(buffer, static_cast<size_t>(length));
  }
  close(output[0]);
  fPort = std::atoi(line.c_str());
  if (fPort <= 0) {
    kill(fPid, SIGKILL);
    waitpid(fPid, nullptr, 0);
    throw std::runtime_error("navsim did not report its port: " + line);
  }
}

TNavSimProcess::~TNavSimProcess() {
  if (fPid > 0) {
    kill(fPid, SIGKILL);  // at once, even while a handler still sleeps in a slow answer
    waitpid(fPid, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(fFolder, ignored);
}

std::string TNavSimProcess::BaseURI() const {
  return "http://127.0.0.1:" + std::to_string(fPort) + "/DynamicsNAV/WS/";
}

std::vector<nlohmann::json> TNavSimProcess::Records() const {
  std::vector<nlohmann::json> records;
  std::ifstream file(fFolder + "/record.jsonl");
  for (std::string line; std::getline(file, line);)
    if (!line.empty()) records.push_back(nlohmann::json::parse(line));
  return records;
}

nlohmann::json TNavSimProcess::Stats() const {
  httplib::Client client("127.0.0.1", fPort);
  auto answer = client.Get("/navsim/stats");
  if (!answer || answer->status != 200) throw std::runtime_error("navsim stats not available");
  return nlohmann::json::parse(answer->body);
}

void TNavSimProcess::ForgetAuth() const {
  httplib::Client client("127.0.0.1", fPort);
  auto answer = client.Post("/navsim/forget-auth");
  if (!answer || answer->status != 200) throw std::runtime_error("navsim did not forget");
}
