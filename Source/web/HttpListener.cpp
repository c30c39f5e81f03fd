#include "web/HttpListener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "host/FileAccess.h"
#include "host/Logger.h"
#include "web/AcceptThreads.h"
#include "web/RequestParsing.h"
#include "web/WorkerPool.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using TTlsStream = beast::ssl_stream<beast::tcp_stream>;

constexpr const char* kTag = "webserver";
constexpr size_t kMaxTarget = 8192;
constexpr size_t kMaxHead = 16 * 1024;
constexpr size_t kMaxBody = 1024 * 1024;
constexpr size_t kMaxStaging = 64 * 1024;
constexpr size_t kFirstRead = 2048;
constexpr int kFirstAcceptThreads = 3;  // more start while all of them are held by slow requests
constexpr int kIoThreads = 2;           // for the connections that must wait: slow clients, TLS, lingering closes
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr int kDeferAcceptSeconds = 2;

// What every connection needs from the listener; shared so it outlives the last connection.
struct TShared {
  THttpListenerOptions Options;
  THttpHandler Handler;
  TWorkerPool Workers;
  std::atomic<int> OpenConnections{0};

  TShared(THttpListenerOptions aOptions, THttpHandler aHandler)
      : Options(std::move(aOptions)), Handler(std::move(aHandler)),
        Workers(static_cast<size_t>(std::max(1, Options.WorkerThreads))) {}

  // Counts a new connection unless the cap is reached; the connection's destructor uncounts it.
  bool TakeConnection() {
    if (OpenConnections.fetch_add(1) < std::max(1, Options.MaxConnections)) return true;
    OpenConnections--;
    return false;
  }
};

bool HasGeneratedBody(int aStatus) { return aStatus >= 200 && aStatus != 200 && aStatus != 204 && aStatus != 304; }
bool HasNoBody(int aStatus) { return aStatus < 200 || aStatus == 204 || aStatus == 304; }

// Framing is ours: headers of an environment never set it.
bool IsFramingHeader(std::string_view aName) {
  return SameText(aName, "Content-Length") || SameText(aName, "Transfer-Encoding") || SameText(aName, "Connection");
}

// A header value goes on the wire as one line: a line break or NUL in it (say, from a file name) would end the
// header early or start a forged one.
std::string HeaderValue(std::string aValue) {
  for (char& c : aValue)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return aValue;
}

http::response<http::string_body> ToWire(TResponseInfo aInfo, const std::string& aServerName, bool aSecure) {
  http::response<http::string_body> response;
  response.version(11);
  response.result(static_cast<unsigned>(aInfo.StatusCode));
  std::string reason = aInfo.ResponseText.empty() ? ReasonPhrase(aInfo.StatusCode) : aInfo.ResponseText;
  if (!reason.empty()) response.reason(HeaderValue(reason));
  response.set(http::field::server, aServerName);
  for (const auto& [name, value] : aInfo.CustomHeaders)
    if (!IsFramingHeader(name)) response.insert(name, HeaderValue(value));
  for (TCookie cookie : aInfo.Cookies) {
    cookie.Secure = cookie.Secure || aSecure;
    response.insert(http::field::set_cookie, HeaderValue(cookie.ToHeader()));
  }
  response.keep_alive(false);
  if (HasNoBody(aInfo.StatusCode)) return response;
  std::string body = std::move(aInfo.ContentText);
  if (body.empty() && HasGeneratedBody(aInfo.StatusCode)) body = GeneratedBody(aInfo.StatusCode, reason);
  if (!body.empty())
    response.set(http::field::content_type,
                 aInfo.ContentType.empty() ? "text/html; charset=utf-8" : HeaderValue(aInfo.ContentType));
  response.content_length(body.size());
  response.body() = std::move(body);
  return response;
}

// Beast's synchronous reads and writes on a connection's descriptor, which is non-blocking: a call that would
// wait fails with would_block instead.
class TDescriptorStream {
 public:
  explicit TDescriptorStream(int aFd) : fFd(aFd) {}

  template <class TBuffers>
  size_t read_some(const TBuffers& aBuffers, beast::error_code& aError) {
    return Transfer(aBuffers, aError, [this](msghdr& aMessage) { return ::recvmsg(fFd, &aMessage, 0); });
  }
  template <class TBuffers>
  size_t write_some(const TBuffers& aBuffers, beast::error_code& aError) {
    return Transfer(aBuffers, aError, [this](msghdr& aMessage) { return ::sendmsg(fFd, &aMessage, MSG_NOSIGNAL); });
  }
  template <class TBuffers>
  size_t read_some(const TBuffers& aBuffers) {
    return OrThrow([&](beast::error_code& aError) { return read_some(aBuffers, aError); });
  }
  template <class TBuffers>
  size_t write_some(const TBuffers& aBuffers) {
    return OrThrow([&](beast::error_code& aError) { return write_some(aBuffers, aError); });
  }

 private:
  static constexpr size_t kMaxPieces = 16;

  template <class TBuffers, class TCall>
  static size_t Transfer(const TBuffers& aBuffers, beast::error_code& aError, TCall aCall) {
    std::array<iovec, kMaxPieces> pieces{};
    msghdr message{};
    size_t wanted = 0;
    for (auto it = net::buffer_sequence_begin(aBuffers);
         it != net::buffer_sequence_end(aBuffers) && message.msg_iovlen < kMaxPieces; ++it) {
      net::const_buffer piece = *it;
      pieces[message.msg_iovlen++] = iovec{const_cast<void*>(piece.data()), piece.size()};
      wanted += piece.size();
    }
    message.msg_iov = pieces.data();
    aError = {};
    if (wanted == 0) return 0;
    for (;;) {
      ssize_t done = aCall(message);
      if (done > 0) return static_cast<size_t>(done);
      if (done == 0) return aError = net::error::eof, 0;  // only a read returns 0 for a non-empty buffer
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return aError = net::error::would_block, 0;
      return aError = beast::error_code(errno, boost::system::system_category()), 0;
    }
  }

  template <class TCall>
  static size_t OrThrow(TCall aCall) {
    beast::error_code error;
    size_t done = aCall(error);
    if (error) throw boost::system::system_error(error);
    return done;
  }

  int fFd;
};

std::string RemoteAddress(const tcp::endpoint& aPeer) {
  net::ip::address address = aPeer.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
  return address.to_string();
}

// One connection: optional TLS handshake, the head, the body, the request (inline or on a worker), the answer,
// the close. A plain connection starts on the thread that accepted it, which reads what came with it
// (ReadWhatArrived) on the bare descriptor. Only a connection that must wait for its client is handed to the
// I/O threads (InReactor); from then on its handlers run on its strand. Outside them only the thread that runs
// the request (a worker or the accepting thread) sends the answer (Answer), while nothing of the connection is
// pending on the strand.
template <class TStream>
class TConnection : public std::enable_shared_from_this<TConnection<TStream>> {
 public:
  static constexpr bool kTls = std::is_same_v<TStream, TTlsStream>;

  // Takes over a connection counted by TShared::TakeConnection. aDescriptor is the plain connection's socket, not
  // yet in aStream; a TLS stream holds its socket already (aDescriptor empty).
  TConnection(TStream aStream, TFileDescriptor aDescriptor, const tcp::endpoint& aPeer,
              std::shared_ptr<TShared> aShared)
      : fStream(std::move(aStream)), fDescriptor(std::move(aDescriptor)), fPeer(aPeer), fShared(std::move(aShared)),
        fBuffer(kMaxStaging) {
    fBuffer.reserve(kFirstRead);  // a browser's head with its cookies in one read, not in 512-byte pieces
  }
  ~TConnection() { fShared->OpenConnections--; }

  void Run() {
    if constexpr (kTls) {
      Tcp().expires_after(fShared->Options.HeadTimeout);
      fStream.async_handshake(net::ssl::stream_base::server,
                              beast::bind_front_handler(&TConnection::OnHandshake, this->shared_from_this()));
    } else {
      NewParser();
      if (!ReadWhatArrived()) ReadHead();
    }
  }

 private:
  beast::tcp_stream& Tcp() { return beast::get_lowest_layer(fStream); }

  // The socket, wherever it is now.
  int Descriptor() { return fDescriptor.Get() >= 0 ? fDescriptor.Get() : Tcp().socket().native_handle(); }

  // Hands the socket to the I/O threads before the connection's first asynchronous operation. A request that
  // came whole never gets there: registering a socket with the reactor costs system calls and can wake an I/O
  // thread for nothing.
  void InReactor() {
    if (fDescriptor.Get() < 0) return;
    beast::error_code error;
    Tcp().socket().assign(fPeer.protocol(), fDescriptor.Get(), error);
    if (!error) {
      fDescriptor.Release();
      return;
    }
    // The stream stays closed: its asynchronous operations fail at once, and the connection ends.
    Log().Error("Cannot watch a connection: {}", kTag, error.message());
    fDescriptor.Close();
  }

  void OnHandshake(beast::error_code aError) {
    if (aError) return Close();
    NewParser();
    ReadHead();
  }

  void NewParser() {
    fParser.emplace();
    fParser->header_limit(kMaxHead);
    fParser->body_limit(kMaxBody);
  }

  // A request usually arrives with its connection (the listener defers the accept until data comes): reading it
  // here spares the trips through the I/O threads. False when the head is still incomplete; the asynchronous
  // read then goes on from what was read.
  bool ReadWhatArrived() {
    TDescriptorStream socket(Descriptor());
    beast::error_code error;
    http::read_header(socket, fBuffer, *fParser, error);
    if (WouldBlock(error)) return false;
    if (error) return OnReadError(error), true;
    if (int status = CheckHead()) return Refuse(status), true;
    if (!fParser->is_done()) http::read(socket, fBuffer, *fParser, error);
    if (WouldBlock(error)) return ReadBody(), true;
    if (error) return OnReadError(error), true;
    Dispatch(true);
    return true;
  }

  static bool WouldBlock(const beast::error_code& aError) {
    return aError == net::error::would_block || aError == net::error::try_again;
  }

  void ReadHead() {
    InReactor();
    Tcp().expires_after(fShared->Options.HeadTimeout);
    http::async_read_header(fStream, fBuffer, *fParser,
                            beast::bind_front_handler(&TConnection::OnHead, this->shared_from_this()));
  }

  void OnHead(beast::error_code aError, size_t) {
    if (aError) return OnReadError(aError);
    if (int status = CheckHead()) return Refuse(status);
    ReadBody();
  }

  void ReadBody() {
    InReactor();
    Tcp().expires_after(fShared->Options.BodyTimeout);
    http::async_read(fStream, fBuffer, *fParser,
                     beast::bind_front_handler(&TConnection::OnBody, this->shared_from_this()));
  }

  void OnBody(beast::error_code aError, size_t) {
    if (aError) return OnReadError(aError);
    Tcp().expires_never();
    Dispatch(false);
  }

  void OnReadError(beast::error_code aError) {
    if (aError == http::error::header_limit) return Refuse(RequestLineTooLong() ? 414 : 400);
    if (aError == http::error::body_limit) return Refuse(413);
    if (aError == beast::error::timeout || aError == http::error::end_of_stream || aError == net::error::eof ||
        aError == net::error::connection_reset || aError == http::error::partial_message)
      return Close();  // the client went away or stalled: nobody to answer
    Refuse(400);
  }

  // The parser takes the request line off the buffer once it is complete: a head over the limit without one
  // has an over-long target.
  bool RequestLineTooLong() const { return fParser->get().target().empty(); }

  // The front's own checks before a request may reach routing; 0 when it may.
  int CheckHead() const {
    const auto& request = fParser->get();
    if (request.target().size() > kMaxTarget) return 414;
    if (request.version() >= 11 && request.count(http::field::host) != 1) return 400;
    if (request.count(http::field::host) > 1) return 400;
    // A body framed two ways is read differently by different parties: refuse it rather than guess.
    if (request.count(http::field::transfer_encoding) > 0 &&
        (request.count(http::field::content_length) > 0 || !fParser->chunked()))
      return 400;
    auto method = request.method();
    if (method != http::verb::get && method != http::verb::head && method != http::verb::post) return 404;
    return 0;
  }

  THttpRequest ToRequest() {
    auto& message = fParser->get();
    THttpRequest request;
    request.Method = std::string(message.method_string());
    request.Target = OriginFormTarget(message.target());
    request.RemoteAddress = RemoteAddress(fPeer);
    for (const auto& field : message) request.Headers.emplace_back(field.name_string(), field.value());
    request.Body = std::move(message.body());
    return request;
  }

  // An accepting thread runs the request itself: a hand-over to a worker costs two more thread switches, and
  // another thread is always waiting to accept (TAcceptThreads). An I/O thread never does, so that slow clients
  // keep being served: a worker runs what they sent.
  void Dispatch(bool aOnAcceptingThread) {
    fHead = fParser->get().method() == http::verb::head;
    fRequestComplete = true;
    if (aOnAcceptingThread) return Execute(ToRequest());
    fShared->Workers.Post([self = this->shared_from_this(), request = ToRequest()] { self->Execute(request); });
  }

  void Execute(const THttpRequest& aRequest) {
    TResponseInfo response;
    try {
      fShared->Handler(aRequest, response);
    } catch (const std::exception& error) {
      Log().Error("Request failed: {}", kTag, error.what());
      response = TResponseInfo{};
      response.StatusCode = 500;
    }
    Answer(std::move(response));
  }

  // Runs on a worker or an accepting thread. Until it posts to the strand, nothing of this connection is pending
  // there, so it may use the socket. Most answers fit into the socket's buffer at once: sending them from here
  // spares the hand-over to an I/O thread. Only an answer that must wait for the client goes to the strand.
  void Answer(TResponseInfo aResponse) {
    Prepare(std::move(aResponse));
    if constexpr (!kTls) {
      if (WriteWithoutWaiting()) return;
    }
    InReactor();
    net::post(fStream.get_executor(), [self = this->shared_from_this()] { self->WriteRest(); });
  }

  // True when the answer is out and the connection closed or handed to the strand for the lingering close.
  bool WriteWithoutWaiting() {
    TDescriptorStream socket(Descriptor());
    beast::error_code error;
    if (fHead)
      http::write_header(socket, *fSerializer, error);
    else
      http::write(socket, *fSerializer, error);
    if (WouldBlock(error)) return false;
    if (error || CanCloseAtOnce()) {
      Close();
      return true;
    }
    InReactor();
    net::post(fStream.get_executor(), [self = this->shared_from_this()] { self->Linger(); });
    return true;
  }

  void Refuse(int aStatus) {
    TResponseInfo response;
    response.StatusCode = aStatus;
    fHead = false;
    Prepare(std::move(response));
    WriteRest();
  }

  void Prepare(TResponseInfo aResponse) {
    fParser.reset();
    fResponse = ToWire(std::move(aResponse), fShared->Options.ServerName, kTls);
    fSerializer.emplace(*fResponse);
  }

  void WriteRest() {
    InReactor();
    Tcp().expires_after(fShared->Options.WriteTimeout);
    auto onWritten = beast::bind_front_handler(&TConnection::OnWritten, this->shared_from_this());
    if (fHead)
      http::async_write_header(fStream, *fSerializer, std::move(onWritten));
    else
      http::async_write(fStream, *fSerializer, std::move(onWritten));
  }

  void OnWritten(beast::error_code aError, size_t) {
    if (aError) return Close();
    if constexpr (!kTls) {
      if (CanCloseAtOnce()) return Close();
    }
    Linger();
  }

  // Close only after the client has read the answer: closing with unread input resets the connection, and the
  // reset can destroy the answer on its way.
  void Linger() {
    fSerializer.reset();
    fResponse.reset();
    fBuffer.clear();
    fBuffer.shrink_to_fit();
    Tcp().expires_after(kLingerTime);
    if constexpr (kTls) {
      fStream.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->Close(); });
    } else {
      beast::error_code ignored;
      Tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
      Drain();
    }
  }

  // A whole request was read and nothing more of the client's waits: closing now sends a plain FIN, and the
  // answer arrives whole. A refused request may still be on its way in, so it always gets the lingering close.
  bool CanCloseAtOnce() {
    int waiting = 0;
    return fRequestComplete && fBuffer.size() == 0 && ::ioctl(Descriptor(), FIONREAD, &waiting) == 0 && waiting == 0;
  }

  void Drain() {
    Tcp().async_read_some(net::buffer(fDrain), [self = this->shared_from_this()](beast::error_code aError, size_t) {
      if (aError) return self->Close();
      self->Drain();
    });
  }

  void Close() {
    if (fDescriptor.Get() >= 0) {
      fDescriptor.Close();
      return;
    }
    beast::error_code ignored;
    Tcp().socket().close(ignored);
  }

  TStream fStream;
  TFileDescriptor fDescriptor;  // the plain socket until InReactor puts it into fStream
  const tcp::endpoint fPeer;
  std::shared_ptr<TShared> fShared;
  beast::flat_buffer fBuffer;
  std::optional<http::request_parser<http::string_body>> fParser;
  std::optional<http::response<http::string_body>> fResponse;
  std::optional<http::response_serializer<http::string_body>> fSerializer;
  bool fHead = false;
  bool fRequestComplete = false;  // the answer is to a request read whole, not a refusal
  std::array<char, 512> fDrain{};
};

void RequireReadableFile(const std::string& aFileName, const char* aWhat) {
  if (access(aFileName.c_str(), R_OK) != 0)
    throw std::runtime_error(std::string("Cannot read the ") + aWhat + " \"" + aFileName +
                             "\": " + std::strerror(errno));
}

}  // namespace

struct THttpListener::TImpl {
  std::shared_ptr<TShared> fShared;
  std::optional<net::ssl::context> fTls;  // before the io context: connections still in it use it
  net::io_context fIo{kIoThreads};
  // The I/O threads wait for connections handed to them even while none is: nothing else keeps fIo running.
  net::executor_work_guard<net::io_context::executor_type> fKeepRunning{fIo.get_executor()};
  tcp::acceptor fAcceptor{fIo};  // binds and listens, then gives its socket to fListener
  // Out of the I/O threads' reach: they would wake for every connection that an accepting thread takes.
  std::optional<TFileDescriptor> fListener;
  std::vector<std::thread> fIoThreads;
  std::optional<TAcceptThreads> fAcceptThreads;

  TImpl(THttpListenerOptions aOptions, THttpHandler aHandler)
      : fShared(std::make_shared<TShared>(std::move(aOptions), std::move(aHandler))) {}

  ~TImpl() {
    fAcceptThreads.reset();  // waits for the requests that accepting threads run
    fIo.stop();
    for (auto& thread : fIoThreads) thread.join();
    // Running requests end; queued ones are dropped with their connections before the io context goes.
    fShared->Workers.Stop();
  }

  const THttpListenerOptions& Options() const { return fShared->Options; }
  bool Secure() const { return !Options().CertificateFile.empty() || !Options().KeyFile.empty(); }

  void LoadTls() {
    const auto& options = Options();
    if (options.CertificateFile.empty() || options.KeyFile.empty())
      throw std::runtime_error("TLSCertificateFile and TLSKeyFile must be set together");
    RequireReadableFile(options.CertificateFile, "TLS certificate file");
    RequireReadableFile(options.KeyFile, "TLS key file");
    fTls.emplace(net::ssl::context::tls_server);
    SSL_CTX_set_min_proto_version(fTls->native_handle(), TLS1_2_VERSION);
    fTls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_compression);
    beast::error_code error;
    fTls->use_certificate_chain_file(options.CertificateFile, error);
    if (error)
      throw std::runtime_error("The TLS certificate file \"" + options.CertificateFile +
                               "\" holds no usable certificate: " + error.message());
    fTls->use_private_key_file(options.KeyFile, net::ssl::context::pem, error);
    if (error)
      throw std::runtime_error("The TLS key file \"" + options.KeyFile + "\" holds no usable key: " + error.message());
    if (SSL_CTX_check_private_key(fTls->native_handle()) != 1)
      throw std::runtime_error("The TLS key file \"" + options.KeyFile + "\" does not match the certificate");
  }

  void Bind() {
    const auto& options = Options();
    auto port = static_cast<unsigned short>(options.Port);
    std::string failure = "Could not bind to port " + std::to_string(options.Port) + ": ";
    beast::error_code error;
    if (!options.Host.empty()) {
      auto address = net::ip::make_address(options.Host, error);
      if (error) throw std::runtime_error("Invalid listen address \"" + options.Host + "\": " + error.message());
      error = TryBind(tcp::endpoint(address, port), false);
    } else {
      error = TryBind(tcp::endpoint(net::ip::address_v6::any(), port), true);
      if (error && error != net::error::address_in_use)  // a machine without IPv6
        error = TryBind(tcp::endpoint(net::ip::address_v4::any(), port), false);
    }
    if (error) throw std::runtime_error(failure + error.message());
  }

  beast::error_code TryBind(const tcp::endpoint& aEndpoint, bool aDualStack) {
    beast::error_code error, ignored;
    fAcceptor.close(ignored);
    if (fAcceptor.open(aEndpoint.protocol(), error)) return error;
    if (aDualStack) fAcceptor.set_option(net::ip::v6_only(false), ignored);
    // SO_REUSEADDR only: a second server on the same port must fail, not share the port.
    fAcceptor.set_option(net::socket_base::reuse_address(true), ignored);
    if (fAcceptor.bind(aEndpoint, error)) return error;
    fAcceptor.listen(net::socket_base::max_listen_connections, error);
    // Wake the listener only once a request's first bytes are in: the connection and its request then come
    // with one wake-up. A client that sends nothing within the time is handed over anyway.
    int seconds = kDeferAcceptSeconds;
    setsockopt(fAcceptor.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof(seconds));
    return error;
  }

  // On an accepting thread: a plain connection is served from here as far as it can be without waiting.
  void OnAccepted(TFileDescriptor aConnection, const sockaddr_storage& aPeer, socklen_t aLength) {
    tcp::endpoint peer;
    if (aLength > peer.capacity() || !fShared->TakeConnection()) return;  // past the cap: closed at once
    std::memcpy(peer.data(), &aPeer, std::min<size_t>(aLength, peer.capacity()));
    peer.resize(aLength);
    auto strand = net::make_strand(fIo);
    if (!fTls) {
      std::make_shared<TConnection<beast::tcp_stream>>(beast::tcp_stream(strand), std::move(aConnection), peer, fShared)
          ->Run();
      return;
    }
    tcp::socket socket(strand);
    beast::error_code error;
    socket.assign(peer.protocol(), aConnection.Get(), error);
    if (error) {
      fShared->OpenConnections--;  // it never became a connection
      return;
    }
    aConnection.Release();
    // The handshake goes in several small writes; a plain answer is one write followed by the close.
    socket.set_option(tcp::no_delay(true), error);
    std::make_shared<TConnection<TTlsStream>>(TTlsStream(std::move(socket), *fTls), TFileDescriptor(-1), peer, fShared)
        ->Run();
  }

  void RunIo() {
    for (;;) {
      try {
        fIo.run();
        return;
      } catch (const std::exception& error) {  // a handler must not end an I/O thread
        Log().Error("HTTP I/O failed: {}", kTag, error.what());
      }
    }
  }
};

THttpListener::THttpListener(THttpListenerOptions aOptions, THttpHandler aHandler)
    : fImpl(std::make_unique<TImpl>(std::move(aOptions), std::move(aHandler))) {}

THttpListener::~THttpListener() = default;

bool THttpListener::Secure() const { return fImpl->Secure(); }

void THttpListener::Start() {
  TImpl& d = *fImpl;
  if (d.Secure()) d.LoadTls();
  d.Bind();
  d.fListener.emplace(d.fAcceptor.release());
  for (int i = 0; i < kIoThreads; ++i) d.fIoThreads.emplace_back([&d] { d.RunIo(); });
  const int maxAcceptThreads = std::max(kFirstAcceptThreads, d.Options().WorkerThreads);
  d.fAcceptThreads.emplace(d.fListener->Get(), kFirstAcceptThreads, maxAcceptThreads,
                           [&d](TFileDescriptor aConnection, const sockaddr_storage& aPeer, socklen_t aLength) {
                             d.OnAccepted(std::move(aConnection), aPeer, aLength);
                           });
}
