// navsim: a simulated NAV server for tests and the demo.
//   navsim --data FILE [--port N] [--host ADDR] [--auth ntlm,digest,basic|none] [--record FILE] [--pdf-dir DIR]
// Port 0 picks a free port. The first line of standard output is the port. GET /navsim/stats answers the number of
// connections, SOAP requests and NTLM handshakes as JSON; POST /navsim/forget-auth forgets every Digest nonce and
// authenticated connection, as a restart would. --record appends every SOAP request as one JSON line.
#include <httplib.h>

#include <pthread.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "NavSim.h"
#include "NavSimAuth.h"

namespace {

constexpr int kKeepAliveSeconds = 30;

struct TOptions {
  std::string Host = "127.0.0.1";
  int Port = 0;
  std::string DataFile;
  std::string Auth = "ntlm,digest,basic";
  std::string RecordFile;
  std::string PdfFolder = (std::filesystem::temp_directory_path() / "navsim-pdf").string();
};

[[noreturn]] void Usage(const std::string& aProblem) {
  std::cerr << "navsim: " << aProblem << "\n"
            << "usage: navsim --data FILE [--port N] [--host ADDR] [--auth ntlm,digest,basic|none] [--record FILE] "
               "[--pdf-dir DIR]\n";
  std::exit(2);
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (i + 1 >= argc) Usage("missing value for " + name);
    std::string value = argv[++i];
    if (name == "--port")
      options.Port = std::stoi(value);
    else if (name == "--host")
      options.Host = value;
    else if (name == "--data")
      options.DataFile = value;
    else if (name == "--auth")
      options.Auth = value;
    else if (name == "--record")
      options.RecordFile = value;
    else if (name == "--pdf-dir")
      options.PdfFolder = value;
    else
      Usage("unknown option " + name);
  }
  if (options.DataFile.empty()) Usage("--data is required");
  return options;
}

std::vector<TNavSimScheme> ParseSchemes(const std::string& aList) {
  std::vector<TNavSimScheme> schemes;
  if (aList == "none") return schemes;
  std::stringstream stream(aList);
  for (std::string name; std::getline(stream, name, ',');) {
    auto scheme = TNavSimAuth::ParseScheme(name);
    if (!scheme) Usage("unknown authentication scheme " + name);
    schemes.push_back(*scheme);
  }
  return schemes;
}

// Tells TCP connections apart by the peer's address and port; a key not seen for longer than the keep-alive
// time-out belongs to a new connection (the server has closed the old one by then).
class TConnectionCounter {
 public:
  // The number of the connection and whether it is new.
  std::pair<int, bool> Seen(const std::string& aKey) {
    std::lock_guard lock(fLock);
    auto now = std::chrono::steady_clock::now();
    auto& entry = fSeen[aKey];
    bool fresh = entry.first == 0 || now - entry.second > std::chrono::seconds(kKeepAliveSeconds + 1);
    if (fresh) entry.first = ++fCount;
    entry.second = now;
    return {entry.first, fresh};
  }
  int Count() {
    std::lock_guard lock(fLock);
    return fCount;
  }

 private:
  std::mutex fLock;
  int fCount = 0;
  std::map<std::string, std::pair<int, std::chrono::steady_clock::time_point>> fSeen;
};

class TRecorder {
 public:
  explicit TRecorder(const std::string& aFileName) {
    if (!aFileName.empty()) fFile.open(aFileName, std::ios::app);
  }
  // Counts a request; its entry is built only when there is a file for it, since it copies the whole body.
  template <class TMakeEntry>
  void Write(TMakeEntry&& aMakeEntry) {
    std::lock_guard lock(fLock);
    ++fCount;
    if (fFile.is_open())
      fFile << aMakeEntry().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
  }
  int Count() {
    std::lock_guard lock(fLock);
    return fCount;
  }

 private:
  std::mutex fLock;
  std::ofstream fFile;
  int fCount = 0;
};

}  // namespace

int main(int argc, char** argv) {
  TOptions options = ParseOptions(argc, argv);
  TJson data;
  try {
    std::ifstream file(options.DataFile);
    if (!file) Usage("cannot open " + options.DataFile);
    data = TJson::parse(file);
  } catch (const std::exception& e) {
    Usage("cannot read " + options.DataFile + ": " + e.what());
  }

  // SIGINT and SIGTERM stop the server from a thread of their own.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  TNavSim simulator(data, options.PdfFolder);
  TNavSimAuth auth(ParseSchemes(options.Auth), simulator.Realm(),
                   [&](const std::string& aName) { return simulator.FindUser(aName); });
  TConnectionCounter connections;
  TRecorder recorder(options.RecordFile);

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(1000000);
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  server.set_payload_max_length(8 * 1024 * 1024);

  server.Get("/navsim/stats", [&](const httplib::Request&, httplib::Response& res) {
    TJson stats = {{"connections", connections.Count()},
                   {"requests", recorder.Count()},
                   {"ntlmHandshakes", auth.NTLMHandshakes()}};
    res.set_content(stats.dump(), "application/json");
  });

  server.Post("/navsim/forget-auth", [&](const httplib::Request&, httplib::Response& res) {
    auth.ForgetAll();
    res.set_content("{}", "application/json");
  });

  server.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::string key = req.remote_addr + ":" + std::to_string(req.remote_port);
    auto [connection, fresh] = connections.Seen(key);
    if (fresh) auth.ForgetConnection(key);
    TNavSimAuthResult login =
        auth.Authenticate({req.method, req.target, req.path, req.get_header_value("Authorization"), key});
    TNavSimAnswer answer;
    if (!login.User) {
      answer = TNavSimAnswer{401, "text/html", "<html><body>401 - Unauthorized</body></html>"};
      for (const std::string& challenge : login.Challenges) res.headers.emplace("WWW-Authenticate", challenge);
    } else {
      answer = simulator.Handle(req.path, req.get_header_value("SOAPAction"), req.body, *login.User);
    }
    res.status = answer.Status;
    res.set_content(answer.Body, answer.ContentType.c_str());
    recorder.Write([&] {
      return TJson{{"connection", connection},
                   {"target", req.target},
                   {"soapAction", req.get_header_value("SOAPAction")},
                   {"contentType", req.get_header_value("Content-Type")},
                   {"authScheme", login.Scheme},
                   {"user", login.User.value_or("")},
                   {"status", answer.Status},
                   {"body", req.body}};
    });
  });

  // The library listens with a backlog of 5: devices that connect together would wait a second for a SYN retry,
  // which a real NAV server never makes them do. Listening again on the bound socket raises the backlog.
  int listener = -1;
  server.set_socket_options([&listener](socket_t aSocket) {
    httplib::default_socket_options(aSocket);
    listener = aSocket;
  });
  int port = options.Port;
  if (port == 0)
    port = server.bind_to_any_port(options.Host);
  else if (!server.bind_to_port(options.Host, port))
    port = -1;
  if (port <= 0) {
    std::cerr << "navsim: cannot listen on " << options.Host << ":" << options.Port << "\n";
    return 1;
  }
  if (::listen(listener, SOMAXCONN) != 0)
    std::cerr << "navsim: cannot raise the listen backlog; devices that connect together may wait" << std::endl;
  std::cout << port << std::endl;
  std::cerr << "navsim: listening on http://" << options.Host << ":" << port << "/ (auth " << options.Auth << ")"
            << std::endl;

  std::thread stopper([&] {
    int signal = 0;
    sigwait(&signals, &signal);
    server.stop();
  });
  stopper.detach();
  server.listen_after_bind();
  return 0;
}
