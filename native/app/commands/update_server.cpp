// get_version and get_changelog: one fetch each from the update server, the
// outcome passed on unchanged. They run on a runtime thread.
#include <cstdlib>
#include <string>

#include "kerbelle/app/commands.hpp"
#include "kerbelle/app/fetch.hpp"
#include "kerbelle/shell/test_settings.hpp"

namespace kerbelle::app {
namespace {

std::string server_address() {
  if (const char* v = shell::test_setting("KERBELLE_TEST_UPDATE_SERVER_URL"); v && *v) return v;
  return KERBELLE_UPDATE_SERVER_URL;
}

FetchOptions fetch_options(const std::atomic<bool>* abort) {
  FetchOptions options;
  options.abort = abort;
  if (const char* v = shell::test_setting("KERBELLE_TEST_UPDATE_CA_FILE"); v && *v) options.extra_ca_file = v;
  return options;
}

void fetch_into(const shell::ReplyChannel& reply, const char* resource, const std::atomic<bool>* abort) {
  const FetchOutcome outcome = fetch_remote_text(server_address() + resource, fetch_options(abort));
  if (outcome.ok) {
    reply.resolve(outcome.text);
  } else {
    reply.reject(outcome.text);
  }
}

}  // namespace

void get_version(const shell::ReplyChannel& reply, const std::atomic<bool>* abort) {
  fetch_into(reply, "/version", abort);
}
void get_changelog(const shell::ReplyChannel& reply, const std::atomic<bool>* abort) {
  fetch_into(reply, "/changelog", abort);
}

}  // namespace kerbelle::app
