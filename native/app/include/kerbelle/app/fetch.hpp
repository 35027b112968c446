#pragma once
// One HTTPS GET to the update server, its body as text or a French error.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace kerbelle::app {

struct FetchOutcome {
  bool ok = false;
  std::string text;  // the decoded body, or the error beginning "Erreur réseau : "
};

struct FetchOptions {
  // A PEM file whose certificates are trusted besides the system's roots;
  // empty for none. Verification of the peer and its name always stays on.
  std::string extra_ca_file;
  std::chrono::seconds connect_timeout{15};
  // Fails when fewer than one byte per second arrived over this span.
  std::chrono::seconds stall_timeout{30};
  // Nothing on this server takes long; a drip that never stalls ends here.
  std::chrono::seconds total_timeout{300};
  std::size_t max_body_bytes = std::size_t{1} << 20;
  // When it turns true the transfer stops within a tenth of a second and the
  // call fails; none by default.
  const std::atomic<bool>* abort = nullptr;
};

// Blocking: runs on a runtime thread, never on the event loop. A new client
// per call; at most 9 redirects; only Host and "Accept: */*" are sent.
FetchOutcome fetch_remote_text(const std::string& address, const FetchOptions& options = {});

// The reason phrase that failure texts give a status code, or
// "<unknown status code>".
std::string_view status_reason_phrase(long code);

}  // namespace kerbelle::app
