/*
 * Follows the heads of every answer in a redirect chain, one line at a time, as curl passes them.
 * At each blank line it decides whether the answer is an interim 1xx, the final 2xx success, a
 * followed redirect, or a refusal that stops the transfer. status_failure formats a refused status
 * for the user.
 */
#include "response_heads.hpp"

#include "kerbelle/app/fetch.hpp"
#include "kerbelle/shell/ascii.hpp"

namespace kerbelle::app {
bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool ResponseHeads::line(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    const std::size_t space = line.find(' ');
    long code = 0;
    // Reads at most three digits after the first space, so "HTTP/1.1 404 Not Found" gives 404 and
    // a cut "HTTP/1.1 2" gives 2. Each status line also clears the Location and redirect flags
    // left by the previous answer.
    for (std::size_t i = space + 1; space != std::string_view::npos && i < line.size() && i < space + 4;
         ++i) {
      if (line[i] < '0' || line[i] > '9') break;
      code = code * 10 + (line[i] - '0');
    }
    status_ = code;
    has_location_ = false;
    redirecting_ = false;
    return true;
  }
  if (line == "\r\n" || line == "\n") {
    if (success_) return true;                                           // end of trailers
    if (status_ >= 100 && status_ < 200 && status_ != 101) return true;  // the real head follows
    if (status_ >= 200 && status_ <= 299) {
      success_ = true;
      return true;
    }
    if (has_location_ && is_followed_redirect(status_)) {
      redirecting_ = true;
      return true;
    }
    refused_ = status_;
    return false;
  }
  if (shell::starts_with_ascii_ci(line, "location:") &&
      line.find_first_not_of(" \t\r\n", 9) != std::string_view::npos) {
    has_location_ = true;
  }
  return true;
}

std::string status_failure(long status) {
  return std::to_string(status) + " " + std::string(status_reason_phrase(status));
}

}  // namespace kerbelle::app
