// The HTTP(S) listener: accepts connections, reads each request with deadlines and size limits, runs only
// complete requests (on the thread that accepted the connection, or on a bounded pool of workers when the
// client had to be waited for) and writes the answers. One request per connection.
// The only unit that sees the HTTP library; everything else speaks web/Http.h.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "web/Http.h"

struct THttpListenerOptions {
  std::string Host;  // empty: all IPv6 and IPv4 addresses
  int Port = 0;
  int WorkerThreads = 64;
  int MaxConnections = 10000;                    // a connection past this is closed at once
  std::chrono::milliseconds HeadTimeout{10000};  // for the whole request head (and the TLS handshake)
  std::chrono::milliseconds BodyTimeout{30000};
  std::chrono::milliseconds WriteTimeout{30000};
  std::string ServerName;       // the Server header of every answer
  std::string CertificateFile;  // PEM; both files set: the listener speaks TLS 1.2 or newer only
  std::string KeyFile;
};

// Answers one complete request; runs on a worker or an I/O thread, several at once. An exception becomes a
// 500 answer.
using THttpHandler = std::function<void(const THttpRequest&, TResponseInfo&)>;

class THttpListener {
 public:
  THttpListener(THttpListenerOptions aOptions, THttpHandler aHandler);
  // Stops accepting, drops open connections and waits for the requests that are running.
  ~THttpListener();
  THttpListener(const THttpListener&) = delete;
  THttpListener& operator=(const THttpListener&) = delete;

  // Loads the TLS files, binds and listens; raises with a readable message (the system's for a bind).
  void Start();
  bool Secure() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};
