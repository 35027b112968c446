#pragma once
// A TLS server on 127.0.0.1 for the fetch tests: a self-signed certificate
// made at start (its PEM file is the only way to trust it), and a handler
// that writes raw bytes, so answers can be as broken as a test needs.
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kerbelle::app::testing {

struct SeenRequest {
  std::string head;  // request line and headers, as received
  std::string path;
};

class ServerConnection {
 public:
  ServerConnection(SSL* ssl, const std::atomic<bool>& stopping, std::mutex& m, std::condition_variable& cv)
      : ssl_(ssl), stopping_(stopping), mutex_(m), cv_(cv) {}
  // False once the peer or the server has gone.
  bool send(std::string_view bytes);
  bool pause(std::chrono::milliseconds span);
  // Waits up to `span` for the client to close its side; true when it did.
  bool client_closes_within(std::chrono::milliseconds span);

 private:
  SSL* ssl_;
  const std::atomic<bool>& stopping_;
  std::mutex& mutex_;
  std::condition_variable& cv_;
};

// Answers one request; returns true to keep the connection for another.
using ServerHandler = std::function<bool(const SeenRequest&, ServerConnection&)>;

class HttpsTestServer {
 public:
  // `alt_name` is the certificate's subjectAltName, e.g. "IP:127.0.0.1".
  explicit HttpsTestServer(ServerHandler handler, std::string alt_name = "IP:127.0.0.1");
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  const std::string& certificate_file() const { return cert_file_; }
  std::vector<SeenRequest> requests() const;

 private:
  void accept_loop();
  void serve(int fd);

  ServerHandler handler_;
  SSL_CTX* ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::string cert_file_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<SeenRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// A port on 127.0.0.1 that nothing listens on.
int closed_port();

// A port on 127.0.0.1 that listens but never accepts: the kernel completes
// any connection to it, which `contacted` then sees.
class ListeningPort {
 public:
  ListeningPort();
  ~ListeningPort();
  ListeningPort(const ListeningPort&) = delete;
  ListeningPort& operator=(const ListeningPort&) = delete;
  int port() const { return port_; }
  bool contacted() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace kerbelle::app::testing
