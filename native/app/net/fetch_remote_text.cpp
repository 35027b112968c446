// The update server fetch on libcurl. The status test, the redirect rule and
// the error texts follow the update server's protocol rather than curl's
// own choices: only 301, 302, 303, 307 and 308 are followed, only to https
// addresses, and the body of an answer outside 2xx is never read.
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "abortable_transfer.hpp"
#include "kerbelle/app/fetch.hpp"
#include "kerbelle/app/text_decoding.hpp"
#include "response_heads.hpp"

namespace kerbelle::app {
namespace {

// Nine followed redirects succeed and a tenth makes curl fail with CURLE_TOO_MANY_REDIRECTS, as
// FollowsNineRedirectsButNotTen checks.
constexpr long kMaxRedirects = 9;
// Every failure text begins with this prefix, and the tests compare whole texts against it.
constexpr std::string_view kPrefix = "Erreur réseau : ";

// These deleters let unique_ptr release each curl and OpenSSL object on every early return of
// fetch_remote_text.
struct EasyCloser {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlCloser {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Certificates = std::vector<std::unique_ptr<X509, X509Free>>;

// What the callbacks learn of the answers as they arrive.
struct Exchange {
  // Copied from FetchOptions::max_body_bytes before the transfer. on_body refuses any chunk that
  // would take the body past it.
  std::size_t max_body = 0;
  ResponseHeads heads;
  // Set only by on_body, so the caller can tell a refusal for size from other body failures, which
  // end the transfer the same way.
  bool body_too_large = false;
  std::string body;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  Exchange& ex = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  // Returning 0, fewer bytes than curl handed over, makes curl stop the transfer.
  // ResponseHeads::line returns false once a head ends in a status that is neither 2xx, 1xx nor a
  // followed redirect.
  return ex.heads.line(std::string_view(data, length)) ? length : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  Exchange& ex = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  // Body bytes pass only after a head has ended with a 2xx status. Any other body data stops the
  // transfer instead of being stored.
  if (!ex.heads.success()) return 0;
  // The sum is compared with `>`, so the size limit itself is allowed. With max_body 8, an 8-byte
  // body passes and a 9-byte body is refused.
  if (ex.body.size() + length > ex.max_body) {
    ex.body_too_large = true;
    return 0;
  }
  ex.body.append(data, length);
  return length;
}

// curl calls this with the OpenSSL context before the TLS handshake. The extra certificates are
// added to the store the context already holds, and are not put in its place.
CURLcode add_certificates(CURL*, void* ssl_ctx, void* user) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (const auto& cert : *static_cast<const Certificates*>(user)) X509_STORE_add_cert(store, cert.get());
  return CURLE_OK;
}

// Reads PEM certificates until the first one that does not parse. An unopenable file, or a file
// with none, gives nullopt, which fetch_remote_text reports as a builder error.
std::optional<Certificates> read_certificates(const std::string& path) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "r"));
  if (!bio) return std::nullopt;
  Certificates certs;
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) certs.emplace_back(cert);
  if (certs.empty()) return std::nullopt;
  return certs;
}

// The address as the WHATWG serialisation would write it, as far as curl's
// URL parser normalises (an empty path becomes "/").
std::string normalised(const std::string& address) {
  std::unique_ptr<CURLU, UrlCloser> url(curl_url());
  // If curl cannot parse or serialise the text, the address is returned as given, so an error
  // message always shows some address.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return address;
  char* out = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return address;
  const std::unique_ptr<char, CurlFree> owned(out);
  return out;
}

FetchOutcome failure(std::string_view description) {
  return {false, std::string(kPrefix) + std::string(description)};
}

FetchOutcome failure(std::string_view phrase, const std::string& url, std::string_view cause) {
  // For example, ("error sending request", url, cause) gives the prefix, then "error sending
  // request for url (", the normalised url, "): " and the cause.
  return failure(std::string(phrase) + " for url (" + normalised(url) + "): " + std::string(cause));
}

// Parse errors and schemes other than HTTP(S) never reach the network.
std::optional<FetchOutcome> check_address(const std::string& address) {
  std::unique_ptr<CURLU, UrlCloser> url(curl_url());
  if (!url) return failure("builder error");
  const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0);
  if (parsed != CURLUE_OK) return failure(std::string("builder error: ") + curl_url_strerror(parsed));
  char* scheme = nullptr;
  // If the scheme lookup fails, `scheme` stays null and compares as the empty string, which is
  // refused like any other scheme.
  curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
  const std::unique_ptr<char, CurlFree> owned(scheme);
  const std::string_view s = scheme ? scheme : "";
  if (s != "https" && s != "http") {
    return failure("builder error for url (" + normalised(address) + "): URL scheme is not allowed");
  }
  return std::nullopt;
}

// Calls curl_global_init once per process, even when several fetches start at the same moment on
// different threads.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

FetchOutcome fetch_remote_text(const std::string& address, const FetchOptions& options) {
  global_init();
  if (auto bad = check_address(address)) return *bad;
  // The certificates must outlive the transfer, because add_certificates reaches them through the
  // CURLOPT_SSL_CTX_DATA pointer.
  Certificates extra;
  if (!options.extra_ca_file.empty()) {
    auto read = read_certificates(options.extra_ca_file);
    if (!read) return failure("builder error: no certificate could be read from " + options.extra_ca_file);
    extra = std::move(*read);
  }

  const std::unique_ptr<CURL, EasyCloser> easy(curl_easy_init());
  if (!easy) return failure("builder error");
  CURL* h = easy.get();
  Exchange ex;
  ex.max_body = options.max_body_bytes;
  // curl writes its detailed message here. If the buffer stays empty, the cause falls back to
  // curl_easy_strerror.
  char error_buffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  // Stops curl from using signals for its timeouts, which lets fetches run on threads other than
  // the main one.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect must not lower the answer to plain text that anyone on the
  // way could write.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  // The body is kept exactly as the server sent its bytes, and decode_body then decodes the text.
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // Keeps a proxy's CONNECT answer away from on_header, so ResponseHeads only sees the heads of
  // the server's answers.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
  // Below one byte per second for stall_timeout seconds, curl gives up. A drip of one byte every
  // 100 ms never trips this and ends only at total_timeout.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  if (!extra.empty()) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, add_certificates);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &extra);
  }

  // With a null options.abort, this is a plain curl_easy_perform.
  const CURLcode rc = perform_abortable(h, options.abort);
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  const std::string url = effective ? effective : address;
  const std::string cause = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);

  // A refused head stopped the transfer from on_header, so curl's own code there is only a write
  // error. The status kept by ResponseHeads is used first, and curl's response code is read only
  // after a clean transfer.
  long status = ex.heads.refused_status();
  if (status == 0 && rc == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Any status outside 2xx wins over every other cause. For example, a 404 gives the prefix
  // followed by "404 Not Found", with no address.
  if (status != 0 && (status < 200 || status > 299)) return failure(status_failure(status));
  // A 2xx head followed by a failing transfer means the body was cut short, or was refused for
  // size by on_body.
  if (ex.heads.success() && rc != CURLE_OK) {
    return failure("error decoding response body", url,
                   ex.body_too_large ? "corps de la réponse plus grand que " +
                                           std::to_string(options.max_body_bytes) + " octets"
                                     : cause);
  }
  if (rc == CURLE_TOO_MANY_REDIRECTS) return failure("error following redirect", url, "too many redirects");
  // This code after a head that ended as a followed redirect means curl refused the Location's
  // scheme, for example "http:" or "ftp:". The message names that target rather than the page that
  // redirected.
  if (rc == CURLE_UNSUPPORTED_PROTOCOL && ex.heads.redirecting()) {
    char* target = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
    return failure("error following redirect", target ? target : url,
                   "redirection refusée : seules les adresses https sont suivies");
  }
  // curl holds one header line in at most 100 KiB and says no more than
  // "Out of memory" past that.
  if (rc == CURLE_OUT_OF_MEMORY && !ex.heads.success()) {
    return failure("error sending request", url, "un en-tête de la réponse dépasse 100 Kio");
  }
  // Everything else ends here, including a refused connection, a failed certificate check, a
  // timeout or an abort.
  if (rc != CURLE_OK) return failure("error sending request", url, cause);

  std::optional<std::string_view> content_type;
  curl_header* header = nullptr;
  // Request -1 is the last of the redirect chain, so the header comes from the answer whose body
  // was kept. Index 0 takes the first of several Content-Type lines.
  if (curl_easy_header(h, "Content-Type", 0, CURLH_HEADER, -1, &header) == CURLHE_OK && header->value) {
    content_type = header->value;
  }
  return {true, decode_body(ex.body, content_type)};
}

}  // namespace kerbelle::app
