/*
 * Tests fetch_remote_text end to end against local HTTPS servers, each trusted through
 * FetchOptions::extra_ca_file. ScriptedServer maps request paths to raw answer bytes, so a test
 * controls status lines, headers, framing and connection closing exactly. Other tests give
 * HttpsTestServer a handler whose return value tells whether the connection is kept. The cases
 * cover statuses, reason phrases, redirect limits and schemes, certificate checks, body size and
 * charsets, broken or slow servers, and the abort flag. Proxy variables are cleared before any
 * test runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "https_test_server.hpp"
#include "kerbelle/app/fetch.hpp"

namespace kerbelle::app {
namespace {

using namespace std::chrono_literals;
using testing::HttpsTestServer;
using testing::SeenRequest;
using testing::ServerConnection;

// The machine's proxy settings must not reroute loopback requests.
class NoProxyEnvironment : public ::testing::Environment {
 public:
  // Runs once before every test. Both lower- and upper-case spellings are cleared.
  void SetUp() override {
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
  }
};
// Registered during static initialisation; gtest takes ownership of the environment object.
const auto* const no_proxy = ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

// Answers scripted by path: the raw bytes after the TLS handshake. The
// connection stays open for the next request, as a keep-alive server's
// would, except after the answers to `closing` paths.
class ScriptedServer {
 public:
  // An unknown path gets a 500 with an empty body, so a wrong path shows up as a failure. The
  // connection closes when a send fails or when the path is listed in `closing`.
  explicit ScriptedServer(std::map<std::string, std::string> answers, std::set<std::string> closing = {})
      : answers_(std::move(answers)),
        closing_(std::move(closing)),
        server_([this](const SeenRequest& r, ServerConnection& c) {
          const auto it = answers_.find(r.path);
          return c.send(it == answers_.end()
                            ? "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"
                            : it->second) &&
                 !closing_.contains(r.path);
        }) {}
  std::string url(const std::string& path) const { return server_.base() + path; }
  FetchOptions trust() const { return trusting(server_); }
  // Static, so tests that build an HttpsTestServer directly can trust its certificate in the same
  // way.
  static FetchOptions trusting(const HttpsTestServer& s) {
    FetchOptions o;
    o.extra_ca_file = s.certificate_file();
    return o;
  }
  HttpsTestServer& server() { return server_; }

 private:
  std::map<std::string, std::string> answers_;
  std::set<std::string> closing_;
  HttpsTestServer server_;
};

// Content-Length always comes from the body, so these answers are well framed. For example, ("200
// OK", "", "abc") announces 3 bytes. Tests of cut bodies write raw bytes instead.
std::string answer(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

struct StatusCase {
  std::string status;
  std::string extra_headers;
  bool ok;
  std::string text;
};

// Each case gets its own server, and the 204 case is sent with no body. The expected text never
// uses the server's reason phrase, and codes without a known phrase read "<unknown status code>".
TEST(FetchRemoteText, StatusDecidesBetweenBodyAndError) {
  const StatusCase cases[] = {
      {"200 OK", "", true, "corps"},
      {"204 No Content", "", true, ""},
      {"299 Whatever", "", true, "corps"},
      {"300 Multiple Choices", "", false, "Erreur réseau : 300 Multiple Choices"},
      // Not a redirect this client follows, Location or not.
      {"300 Multiple Choices", "Location: /ailleurs\r\n", false, "Erreur réseau : 300 Multiple Choices"},
      {"404 Not Found", "", false, "Erreur réseau : 404 Not Found"},
      {"418 I'm a teapot", "", false, "Erreur réseau : 418 I'm a teapot"},
      {"425 Too Early", "", false, "Erreur réseau : 425 <unknown status code>"},
      {"503 Service Unavailable", "", false, "Erreur réseau : 503 Service Unavailable"},
      {"599 Anything", "", false, "Erreur réseau : 599 <unknown status code>"},
      // The server's own phrase is not used.
      {"404 Introuvable", "", false, "Erreur réseau : 404 Not Found"},
  };
  for (const auto& c : cases) {
    ScriptedServer s({{"/x", answer(c.status, c.extra_headers, c.status.starts_with("204") ? "" : "corps")}});
    const FetchOutcome out = fetch_remote_text(s.url("/x"), s.trust());
    EXPECT_EQ(out.ok, c.ok) << c.status;
    EXPECT_EQ(out.text, c.text) << c.status;
  }
}

// Calls status_reason_phrase directly, with no server, covering codes that have a phrase and codes
// that do not.
TEST(FetchRemoteText, ReasonPhrasesOfTheCodesThatHaveOne) {
  const std::map<long, std::string> rows = {
      {102, "Processing"},
      {305, "Use Proxy"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {416, "Range Not Satisfiable"},
      {422, "Unprocessable Entity"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {505, "HTTP Version Not Supported"},
      {511, "Network Authentication Required"},
      {103, "<unknown status code>"},
      {306, "<unknown status code>"},
      {419, "<unknown status code>"},
      {509, "<unknown status code>"},
      {999, "<unknown status code>"},
  };
  for (const auto& [code, phrase] : rows) EXPECT_EQ(status_reason_phrase(code), phrase) << code;
}

TEST(FetchRemoteText, ErrorAnswersBodyIsNeverRead) {
  // The body is announced but withheld: reading it would wait for the stall
  // bound; the client must hang up on the head alone.
  std::promise<bool> hung_up;
  // The handler waits up to 10 s for the client to close, then reports through the promise. The
  // test's own 15 s wait makes a missing report fail instead of hanging.
  HttpsTestServer server([&](const SeenRequest&, ServerConnection& c) {
    c.send("HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\n");
    hung_up.set_value(c.client_closes_within(10s));
    return false;
  });
  const FetchOutcome out = fetch_remote_text(server.base() + "/version", ScriptedServer::trusting(server));
  EXPECT_EQ(out.text, "Erreur réseau : 404 Not Found");
  auto seen = hung_up.get_future();
  ASSERT_EQ(seen.wait_for(15s), std::future_status::ready);
  EXPECT_TRUE(seen.get());
}

// The whole request head is compared, so any header beyond Host and Accept would fail the test.
TEST(FetchRemoteText, SendsOnlyHostAndAccept) {
  ScriptedServer s({{"/version", answer("200 OK", "", "1.2.6")}});
  ASSERT_TRUE(fetch_remote_text(s.url("/version"), s.trust()).ok);
  const auto seen = s.server().requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].head, "GET /version HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.server().port()) +
                              "\r\nAccept: */*\r\n\r\n");
}

// "/hop/<n>" redirects to "/hop/<n-1>" on the same connection; "/hop/0" answers.
HttpsTestServer hop_server() {
  return HttpsTestServer([](const SeenRequest& r, ServerConnection& c) {
    // substr(5) skips "/hop/". codes[n % 5] rotates through the five followed statuses, so
    // "/hop/3" answers 307 with a Location of "/hop/2".
    const int n = std::atoi(r.path.substr(5).c_str());
    if (n == 0) return c.send(answer("200 OK", "", "arrivé"));
    const char* codes[] = {"301 Moved Permanently", "302 Found", "303 See Other", "307 Temporary Redirect",
                           "308 Permanent Redirect"};
    return c.send(answer(codes[n % 5], "Location: /hop/" + std::to_string(n - 1) + "\r\n", ""));
  });
}

// "/hop/9" reaches "/hop/0" after nine redirects. "/hop/10" would need ten, so curl stops while at
// "/hop/1", and the error names that address.
TEST(FetchRemoteText, FollowsNineRedirectsButNotTen) {
  HttpsTestServer server = hop_server();
  const FetchOptions trust = ScriptedServer::trusting(server);
  const FetchOutcome nine = fetch_remote_text(server.base() + "/hop/9", trust);
  EXPECT_TRUE(nine.ok);
  EXPECT_EQ(nine.text, "arrivé");
  const FetchOutcome ten = fetch_remote_text(server.base() + "/hop/10", trust);
  EXPECT_FALSE(ten.ok);
  EXPECT_EQ(ten.text, "Erreur réseau : error following redirect for url (" + server.base() +
                          "/hop/1): too many redirects");
}

// A page that redirects to itself ends at the same limit, and its own address is named.
TEST(FetchRemoteText, RedirectLoopEndsAtTheLimit) {
  ScriptedServer s({{"/boucle", answer("302 Found", "Location: /boucle\r\n", "")}});
  EXPECT_EQ(
      fetch_remote_text(s.url("/boucle"), s.trust()).text,
      "Erreur réseau : error following redirect for url (" + s.url("/boucle") + "): too many redirects");
}

TEST(FetchRemoteText, RedirectToAnotherServerGivesItsBody) {
  HttpsTestServer target([](const SeenRequest&, ServerConnection& c) {
    c.send(answer("200 OK", "", "de l'autre"));
    return false;
  });
  // The extra CA file is the only added trust, so it must hold both servers' certificates for the
  // cross-server redirect to pass the TLS check.
  ScriptedServer s(
      {{"/version", answer("301 Moved Permanently", "Location: " + target.base() + "/v\r\n", "")}});
  FetchOptions options = s.trust();
  // One file holding both certificates.
  const std::string both = target.certificate_file() + ".both";
  {
    // The two PEM files are copied byte for byte into one file, and read_certificates then loads
    // every certificate from it.
    std::FILE* f = std::fopen(both.c_str(), "w");
    for (const std::string& part : {s.trust().extra_ca_file, target.certificate_file()}) {
      std::FILE* in = std::fopen(part.c_str(), "r");
      char buf[4096];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) std::fwrite(buf, 1, n, f);
      std::fclose(in);
    }
    std::fclose(f);
  }
  options.extra_ca_file = both;
  const FetchOutcome out = fetch_remote_text(s.url("/version"), options);
  // The file is removed before the checks, so a failed expectation does not leave it behind.
  std::remove(both.c_str());
  EXPECT_TRUE(out.ok) << out.text;
  EXPECT_EQ(out.text, "de l'autre");
}

TEST(FetchRemoteText, RedirectsLeadOnlyToHttpsAddresses) {
  testing::ListeningPort plain;
  const std::string http = "http://127.0.0.1:" + std::to_string(plain.port()) + "/version";
  const std::string refused = ": redirection refusée : seules les adresses https sont suivies";
  struct Case {
    std::string location;
    std::string text;  // empty: the redirect is followed
  } cases[] = {
      {http, "Erreur réseau : error following redirect for url (" + http + ")" + refused},
      {"HTTP://127.0.0.1:" + std::to_string(plain.port()) + "/v",
       "Erreur réseau : error following redirect for url (http://127.0.0.1:" + std::to_string(plain.port()) +
           "/v)" + refused},
      {"ftp://127.0.0.1:" + std::to_string(plain.port()) + "/v",
       "Erreur réseau : error following redirect for url (ftp://127.0.0.1:" + std::to_string(plain.port()) +
           "/v)" + refused},
      {"/ailleurs", ""},
  };
  for (const auto& c : cases) {
    ScriptedServer s({{"/version", answer("302 Found", "Location: " + c.location + "\r\n", "")},
                      {"/ailleurs", answer("200 OK", "", "1.2.6")}});
    const FetchOutcome out = fetch_remote_text(s.url("/version"), s.trust());
    if (c.text.empty()) {
      EXPECT_TRUE(out.ok) << c.location << ": " << out.text;
    } else {
      EXPECT_FALSE(out.ok) << c.location;
      EXPECT_EQ(out.text, c.text) << c.location;
    }
  }
  // The plain-text server never heard of the program, not even a connection.
  EXPECT_FALSE(plain.contacted());
}

TEST(FetchRemoteText, OversizedHeaderLineIsNamedForWhatItIs) {
  // An 8 MiB header line is far past curl's limit for one header line. The server closes
  // afterwards instead of waiting for another request.
  ScriptedServer s({{"/version", "HTTP/1.1 200 OK\r\nX-Gros: " + std::string(8 << 20, 'a') + "\r\n\r\n"}},
                   {"/version"});
  const FetchOutcome out = fetch_remote_text(s.url("/version"), s.trust());
  EXPECT_EQ(out.text, "Erreur réseau : error sending request for url (" + s.url("/version") +
                          "): un en-tête de la réponse dépasse 100 Kio");
}

struct CharsetCase {
  std::string name;
  std::string headers;  // raw header lines
  std::string body;
  std::string text;
};

// All the cases share one server, with one path per case name. Each expected text is the UTF-8
// that the decoding should return for that case's headers and bytes.
TEST(FetchRemoteText, DecodesByByteOrderMarkThenCharset) {
  const CharsetCase cases[] = {
      {"Utf8Bom", "Content-Type: text/plain\r\n",
       "\xEF\xBB\xBF"
       "abc",
       "abc"},
      {"Utf16LeBomWinsOverLabel", "Content-Type: text/plain; charset=utf-8\r\n",
       std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {"Utf16BeBom", "", std::string("\xFE\xFF\0h\0i", 6), "hi"},
      {"BomOnlyIsEmpty", "", "\xFE\xFF", ""},
      {"TwoBytesAreNoUtf8Bom", "", "\xEF\xBB", "\xEF\xBF\xBD"},
      {"OneByteIsNoUtf16Bom", "Content-Type: text/plain; charset=utf-16le\r\n", "\xFF", "\xEF\xBF\xBD"},
      {"Latin1MeansWindows1252", "Content-Type: text/plain; charset=ISO-8859-1\r\n", "\xE9\x80",
       "\xC3\xA9\xE2\x82\xAC"},
      {"NoCharsetIsUtf8", "Content-Type: text/plain\r\n", "\xC3\xA9", "\xC3\xA9"},
      {"NoContentTypeIsUtf8", "", "\xC3\xA9", "\xC3\xA9"},
      {"BadUtf8ByteIsReplaced", "Content-Type: text/plain\r\n", "\xFF", "\xEF\xBF\xBD"},
      {"TruncatedSequenceIsOneReplacement", "",
       "\xF0\x9F\x98"
       "A",
       "\xEF\xBF\xBD"
       "A"},
      {"EachMaximalSubpartIsReplaced", "",
       "\xE0\x80"
       "A",
       "\xEF\xBF\xBD\xEF\xBF\xBD"
       "A"},
      {"SurrogateInUtf8IsReplacedPerByte", "", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"ByteAbove7EInHeaderMeansUtf8", "Content-Type: text/plain; charset=latin1\xE9\r\n", "\xC3\xA9",
       "\xC3\xA9"},
      {"UnknownLabelMeansUtf8", "Content-Type: text/plain; charset=klingon\r\n", "\xC3\xA9", "\xC3\xA9"},
      {"QuotedAndPaddedLabel", "Content-Type: text/plain; CHARSET=\" Windows-1252 \"\r\n", "\xE9",
       "\xC3\xA9"},
      {"FirstCharsetParameterWins", "Content-Type: text/plain; charset=iso-8859-1; charset=utf-8\r\n", "\xE9",
       "\xC3\xA9"},
      {"FirstContentTypeHeaderWins",
       "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Type: text/plain; charset=utf-8\r\n", "\xE9",
       "\xC3\xA9"},
      {"NotAMediaTypeMeansUtf8", "Content-Type: charset=iso-8859-1\r\n", "\xC3\xA9", "\xC3\xA9"},
      {"Utf16LeOddByteIsReplaced", "Content-Type: text/plain; charset=utf-16\r\n", std::string("h\0i", 3),
       "h\xEF\xBF\xBD"},
      {"Utf16LoneSurrogateIsReplaced", "Content-Type: text/plain; charset=utf-16be\r\n",
       std::string("\xD8\x00\0A", 4),
       "\xEF\xBF\xBD"
       "A"},
      {"ReplacementLabelGivesOneReplacement", "Content-Type: text/plain; charset=iso-2022-kr\r\n", "abc",
       "\xEF\xBF\xBD"},
      {"ReplacementOfNothingIsNothing", "Content-Type: text/plain; charset=replacement\r\n", "", ""},
      {"UserDefinedHighBytesArePrivateUse", "Content-Type: text/plain; charset=x-user-defined\r\n",
       "A\x80\xFF", "A\xEF\x9E\x80\xEF\x9F\xBF"},
      {"ShiftJis", "Content-Type: text/plain; charset=sjis\r\n", "\x82\xA0", "\xE3\x81\x82"},
      {"GbkThroughGb18030", "Content-Type: text/plain; charset=gb2312\r\n", "\xC4\xE3", "\xE4\xBD\xA0"},
      {"Iso8859_16", "Content-Type: text/plain; charset=iso-8859-16\r\n", "\xA4\xAA", "\xE2\x82\xAC\xC8\x98"},
      {"Koi8R", "Content-Type: text/plain; charset=koi8-r\r\n", "\xC1", "\xD0\xB0"},
      {"UnassignedLegacyByteIsReplaced", "Content-Type: text/plain; charset=arabic\r\n", "\xDB\xD2",
       "\xEF\xBF\xBD\xD8\xB2"},
  };
  std::map<std::string, std::string> answers;
  for (const auto& c : cases) answers["/" + c.name] = answer("200 OK", c.headers, c.body);
  ScriptedServer s(answers);
  for (const auto& c : cases) {
    const FetchOutcome out = fetch_remote_text(s.url("/" + c.name), s.trust());
    EXPECT_TRUE(out.ok) << c.name << ": " << out.text;
    EXPECT_EQ(out.text, c.text) << c.name;
  }
}

TEST(FetchRemoteText, CutOrOversizedBodyIsAnError) {
  FetchOptions small;
  small.max_body_bytes = 8;
  struct Case {
    std::string name;
    std::string raw;
    FetchOptions options;
    bool ok;
  } cases[] = {
      {"/court", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcde", {}, false},
      {"/morceaux", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n", {}, false},
      {"/gros", answer("200 OK", "", "123456789"), small, false},
      {"/juste", answer("200 OK", "", "12345678"), small, true},
  };
  std::map<std::string, std::string> answers;
  for (const auto& c : cases) answers[c.name] = c.raw;
  ScriptedServer s(answers, {"/court", "/morceaux"});
  for (auto& c : cases) {
    // The trust file is added here because the server, and so its certificate, only exists after
    // the cases are built.
    c.options.extra_ca_file = s.trust().extra_ca_file;
    const FetchOutcome out = fetch_remote_text(s.url(c.name), c.options);
    EXPECT_EQ(out.ok, c.ok) << c.name << ": " << out.text;
    if (c.ok) continue;
    const std::string prefix =
        "Erreur réseau : error decoding response body for url (" + s.url(c.name) + "): ";
    // Only the prefix is fixed, because the cause differs between a cut transfer and the size
    // refusal.
    EXPECT_TRUE(out.text.starts_with(prefix)) << out.text;
    EXPECT_GT(out.text.size(), prefix.size()) << "the cause is missing";
  }
}

TEST(FetchRemoteText, CertificatesThatAreNotTrustedFail) {
  HttpsTestServer trusted([](const SeenRequest&, ServerConnection&) { return false; });
  HttpsTestServer stranger(
      [](const SeenRequest&, ServerConnection& c) { return c.send(answer("200 OK", "", "x")); });
  HttpsTestServer other_host(
      [](const SeenRequest&, ServerConnection& c) { return c.send(answer("200 OK", "", "x")); },
      "DNS:ecole.example");
  // The trusted server's certificate serves as the wrong CA for `stranger`, and other_host's
  // certificate is issued for another DNS name. Each fails during the handshake, so neither server
  // ever records a request.
  struct Case {
    std::string name;
    const HttpsTestServer& server;
    std::string ca_file;
  } cases[] = {
      {"SystemRootsOnly", stranger, ""},
      {"SignedByNoTrustedCertificate", stranger, trusted.certificate_file()},
      {"IssuedForAnotherName", other_host, other_host.certificate_file()},
  };
  for (const auto& c : cases) {
    FetchOptions options;
    options.extra_ca_file = c.ca_file;
    const FetchOutcome out = fetch_remote_text(c.server.base() + "/version", options);
    EXPECT_FALSE(out.ok) << c.name;
    const std::string prefix =
        "Erreur réseau : error sending request for url (" + c.server.base() + "/version): ";
    EXPECT_TRUE(out.text.starts_with(prefix)) << c.name << ": " << out.text;
    EXPECT_GT(out.text.size(), prefix.size()) << c.name;
  }
  EXPECT_TRUE(stranger.requests().empty());
  EXPECT_TRUE(other_host.requests().empty());
}

TEST(FetchRemoteText, ClosedPortFailsWithTheAddress) {
  const std::string url = "https://127.0.0.1:" + std::to_string(testing::closed_port()) + "/version";
  const FetchOutcome out = fetch_remote_text(url);
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.text.starts_with("Erreur réseau : error sending request for url (" + url + "): "))
      << out.text;
}

TEST(FetchRemoteText, AddressesThatAreNotHttpNeverLeave) {
  // All three addresses are stopped by check_address. The unreadable CA file is caught before any
  // connection to port 1 is tried.
  for (const std::string address : {"pas une adresse", "ftp://127.0.0.1/version", "https://"}) {
    const FetchOutcome out = fetch_remote_text(address);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.text.starts_with("Erreur réseau : builder error")) << out.text;
  }
  FetchOptions unreadable;
  unreadable.extra_ca_file = "/nonexistent/ca.pem";
  EXPECT_TRUE(fetch_remote_text("https://127.0.0.1:1/", unreadable)
                  .text.starts_with("Erreur réseau : builder error"));
}

TEST(FetchRemoteText, BrokenServersEndInAnErrorNotAHang) {
  HttpsTestServer server([](const SeenRequest& r, ServerConnection& c) {
    // `&& false` closes the connection whatever send returns.
    if (r.path == "/charabia") return c.send("BONJOUR TOUT LE MONDE\r\n\r\n") && false;
    if (r.path == "/entetes") {
      c.send("HTTP/1.1 200 OK\r\n");
      while (c.send("X-Encore: " + std::string(1000, 'a') + "\r\n")) {
      }
      return false;
    }
    if (r.path == "/silence") {
      c.pause(10s);
      return false;
    }
    // A drip fast enough never to stall.
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
    while (c.send("a") && c.pause(100ms)) {
    }
    return false;
  });
  FetchOptions options = ScriptedServer::trusting(server);
  options.stall_timeout = 1s;
  options.total_timeout = 3s;
  // "/charabia" answers with text that is not HTTP, "/entetes" sends headers until curl gives up,
  // "/silence" stays quiet past the 1 s stall bound, and "/goutte" falls to the drip that only the
  // 3 s total bound ends.
  for (const std::string path : {"/charabia", "/entetes", "/silence", "/goutte"}) {
    const FetchOutcome out = fetch_remote_text(server.base() + path, options);
    EXPECT_FALSE(out.ok) << path;
    EXPECT_TRUE(out.text.starts_with("Erreur réseau : error ")) << path << ": " << out.text;
  }
}

}  // namespace
}  // namespace kerbelle::app

namespace kerbelle::app {
namespace {

// The program's exit turns the flag: a fetch that a dripping server would hold
// for its whole time limit ends at once, with a failure.
TEST(FetchRemoteText, EndsAsSoonAsItIsAborted) {
  std::atomic<bool> abort{false};
  std::atomic<int> asked{0};
  HttpsTestServer server([&](const SeenRequest& r, ServerConnection& c) {
    ++asked;
    const std::string head =
        r.path == "/corps" ? "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" : "HTTP/1.1 2";
    c.send(head);
    while (c.send("a") && c.pause(1s)) {
    }
    return false;
  });
  FetchOptions options = ScriptedServer::trusting(server);
  options.abort = &abort;
  options.total_timeout = 600s;
  for (const std::string path : {"/entete", "/corps"}) {
    abort = false;
    const int before = asked.load();
    auto fetch =
        std::async(std::launch::async, [&] { return fetch_remote_text(server.base() + path, options); });
    while (asked.load() == before) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(1500ms);  // a byte or two has dripped
    const auto start = std::chrono::steady_clock::now();
    abort = true;
    const FetchOutcome out = fetch.get();
    // perform_abortable checks the flag every 100 ms, so the 60 s bound leaves a wide margin and
    // still sits far below total_timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << path;  // far below the 600 s limit
    EXPECT_FALSE(out.ok) << path;
    EXPECT_TRUE(out.text.starts_with("Erreur réseau : error ")) << path << ": " << out.text;
  }
}

}  // namespace
}  // namespace kerbelle::app
