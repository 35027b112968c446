/*
 * Runs a loopback TLS server for tests. The constructor binds a kernel-chosen port, builds a
 * self-signed identity, writes its certificate to a temporary PEM file and then starts an acceptor
 * thread. The acceptor polls the listening socket and starts one thread per connection. Each
 * connection thread completes the handshake, reads request heads, records them and passes each one
 * to the handler through a ServerConnection. Every ServerConnection shares the stop flag, mutex
 * and condition variable, so the destructor can wake paused handlers and end every loop before it
 * joins the threads. closed_port and ListeningPort give tests ports that refuse connections or
 * queue them unanswered.
 */
#include "https_test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace kerbelle::app::testing {
namespace {

// Throws runtime_error naming the failed setup step, so a setup failure surfaces from the
// constructor as an exception.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test server: ") + what);
}

// Port 0 asks the kernel to pick a free port at bind time. Both the port and the loopback address
// are converted to network byte order.
sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

int bound_socket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  check(fd >= 0, "socket");
  sockaddr_in addr = loopback(0);
  check(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// A fresh P-256 key and a self-signed certificate naming `alt_name`.
void make_identity(SSL_CTX* ctx, const std::string& alt_name, const std::string& pem_path) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(key != nullptr, "key");
  X509* cert = X509_new();
  // The value 2 means X.509 v3, which the extensions added below require.
  X509_set_version(cert, 2);
  // XORs the pid with the current time so the serial varies between runs.
  ASN1_INTEGER_set(X509_get_serialNumber(cert),
                   static_cast<long>(::getpid()) ^ static_cast<long>(time(nullptr)));
  // Valid from one hour ago until one day ahead, which absorbs small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("kerbelle test"), -1, -1, 0);
  // The issuer equals the subject, so the certificate is self-signed. With CA:TRUE and keyCertSign
  // below, the written PEM file can act as its own trust anchor.
  X509_set_issuer_name(cert, name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, alt_name.c_str()},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                                   std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"}}) {
    // X509_add_ext stores a copy, so each pass frees its local extension.
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  check(X509_sign(cert, key, EVP_sha256()) > 0, "sign");
  // The context holds its own references to the certificate and key, so freeing them at the end
  // leaves the server identity in place.
  check(SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1, "identity");
  // Only the certificate is written, never the key; clients load this file to trust the server.
  FILE* f = std::fopen(pem_path.c_str(), "w");
  check(f != nullptr, "certificate file");
  PEM_write_X509(f, cert);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
}

// The path is the text between the first two spaces of the request line: "GET /a?b
// HTTP/1.1\r\n..." gives "/a?b". With fewer than two spaces the path stays empty. The whole head
// is kept either way.
SeenRequest parse_request(std::string head) {
  SeenRequest r;
  const std::size_t first_space = head.find(' ');
  const std::size_t second_space = head.find(' ', first_space + 1);
  if (first_space != std::string::npos && second_space != std::string::npos) {
    r.path = head.substr(first_space + 1, second_space - first_space - 1);
  }
  r.head = std::move(head);
  return r;
}

}  // namespace

// Loops on the byte count that SSL_write reports until everything is taken. It checks stopping_
// before each write, so a handler's sending ends once the destructor begins.
bool ServerConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopping_) return false;
    const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Waits on the shared condition variable. Returns true if the whole span passed, and false if the
// destructor set stopping_ and notified. The predicate rechecks the flag, so a notify that came
// before the wait is not lost.
bool ServerConnection::pause(std::chrono::milliseconds span) {
  std::unique_lock lock(mutex_);
  return !cv_.wait_for(lock, span, [&] { return stopping_.load(); });
}

// Polls in 50 ms steps. A readable socket whose one-byte SSL_read returns zero or an error counts
// as the client closing. A byte that does arrive is discarded and the wait goes on until the
// deadline.
bool ServerConnection::client_closes_within(std::chrono::milliseconds span) {
  const auto deadline = std::chrono::steady_clock::now() + span;
  const int fd = SSL_get_fd(ssl_);
  while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char c;
      if (SSL_read(ssl_, &c, 1) <= 0) return true;
    }
  }
  return false;
}

HttpsTestServer::HttpsTestServer(ServerHandler handler, std::string alt_name) : handler_(std::move(handler)) {
  // Ignores SIGPIPE for the whole process, so writing to a connection the client dropped makes
  // SSL_write fail instead of ending the test process.
  std::signal(SIGPIPE, SIG_IGN);
  ctx_ = SSL_CTX_new(TLS_server_method());
  check(ctx_ != nullptr, "context");
  listen_fd_ = bound_socket(port_);
  // The name includes the pid and the port, so concurrent servers, in one process or in several,
  // write separate files.
  cert_file_ = (std::filesystem::temp_directory_path() /
                ("kerbelle-test-ca-" + std::to_string(::getpid()) + "-" + std::to_string(port_) + ".pem"))
                   .string();
  make_identity(ctx_, alt_name, cert_file_);
  check(::listen(listen_fd_, 16) == 0, "listen");
  // The identity and listen are both set up before this thread starts, so no connection is served
  // by an incomplete context.
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpsTestServer::~HttpsTestServer() {
  {
    // Setting the flag under the mutex pairs with pause's predicate, so a handler cannot miss the
    // notify between its check and its wait.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  // The acceptor is joined first; after that nothing appends to connections_ while it is iterated.
  acceptor_.join();
  // Connection loops poll in 50 ms steps and check stopping_, so these joins finish once the
  // running handlers return.
  for (auto& t : connections_) t.join();
  ::close(listen_fd_);
  SSL_CTX_free(ctx_);
  std::filesystem::remove(cert_file_);
}

// Returns a copy taken under the lock, because connection threads append to requests_
// concurrently.
std::vector<SeenRequest> HttpsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsTestServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // Polls with a 50 ms timeout instead of blocking in accept, so stopping_ is noticed within
    // about that time.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpsTestServer::serve(int fd) {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  // conn shares the server's stop flag, mutex and condition variable with every handler call on
  // this connection.
  ServerConnection conn(ssl, stopping_, mutex_, cv_);
  if (SSL_accept(ssl) == 1) {
    std::string buffer;
    bool keep = true;
    while (keep && !stopping_) {
      std::size_t end;
      // Reads until a blank line ends the head. Bytes past it stay in buffer as the start of the
      // next request.
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        // SSL_pending is checked first because decrypted bytes already held by OpenSSL do not make
        // the socket readable, and poll alone would not see them.
        if (SSL_pending(ssl) == 0 && ::poll(&p, 1, 50) <= 0) {
          if (stopping_) break;
          continue;
        }
        char chunk[4096];
        const int n = SSL_read(ssl, chunk, sizeof chunk);
        // End of stream or an error leaves end at npos, which closes the connection just below.
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      if (end == std::string::npos) break;
      SeenRequest request = parse_request(buffer.substr(0, end + 4));
      buffer.erase(0, end + 4);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      // The handler's return value decides whether this loop waits for another request on the same
      // connection.
      keep = handler_(request, conn);
    }
    // The shutdown is sent only after a completed handshake.
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  ::close(fd);
}

// Binds a kernel-chosen port and closes it at once, so connections to it are refused while no
// other socket takes the port.
int closed_port() {
  int port = 0;
  const int fd = bound_socket(port);
  ::close(fd);
  return port;
}

ListeningPort::ListeningPort() {
  fd_ = bound_socket(port_);
  // The backlog lets the kernel complete connections that are never accepted.
  check(::listen(fd_, 16) == 0, "listen");
}

ListeningPort::~ListeningPort() { ::close(fd_); }

bool ListeningPort::contacted() const {
  pollfd p{fd_, POLLIN, 0};
  // A zero-timeout poll: the listening socket is readable exactly when a completed connection
  // waits in the backlog.
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace kerbelle::app::testing
