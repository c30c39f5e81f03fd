// Runs the NAV simulator (navsim) as a child process on a free port for the duration of a test.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class TNavSimProcess {
 public:
  // Path of the navsim executable (NAVSIM environment variable, else the one built with the tests); empty when
  // there is none.
  static std::string Executable();

  // Starts navsim with this scenario (JSON text) and these authentication schemes ("basic", "ntlm,digest", ...).
  TNavSimProcess(const std::string& aScenario, const std::string& aAuth);
  ~TNavSimProcess();
  TNavSimProcess(const TNavSimProcess&) = delete;
  TNavSimProcess& operator=(const TNavSimProcess&) = delete;

  int Port() const { return fPort; }
  // Base address of the web services: "http://127.0.0.1:<port>/DynamicsNAV/WS/".
  std::string BaseURI() const;
  // Every SOAP request received so far, in order (as recorded by --record).
  std::vector<nlohmann::json> Records() const;
  // GET /navsim/stats: connections, requests, ntlmHandshakes.
  nlohmann::json Stats() const;
  // POST /navsim/forget-auth: NAV forgets its Digest nonces and authenticated connections.
  void ForgetAuth() const;
  const std::string& Folder() const { return fFolder; }

 private:
  std::string fFolder;
  int fPid = -1;
  int fPort = 0;
};
