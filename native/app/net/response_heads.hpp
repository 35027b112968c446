#pragma once
// What the answers' heads say as curl hands them over, one header line at a
// time, for every answer of a redirect chain. Kept apart from curl so that
// the status and redirect rules can be tested and fuzzed alone.
#include <string>
#include <string_view>

namespace kerbelle::app {

// Only these redirects are followed; 300, 304, 305 and 306 are failures.
bool is_followed_redirect(long status);

class ResponseHeads {
 public:
  // False asks curl to stop the transfer: the final answer is not a success,
  // so none of its body is read.
  bool line(std::string_view line);

  long status() const { return status_; }
  // The final answer's head ended with a 2xx status.
  bool success() const { return success_; }
  // The status of a final answer that is no success; 0 while there is none.
  long refused_status() const { return refused_; }
  // The last head was a redirect that is followed (a Location was given).
  bool redirecting() const { return redirecting_; }

 private:
  long status_ = 0;
  bool has_location_ = false;
  bool success_ = false;
  bool redirecting_ = false;
  long refused_ = 0;
};

// "<code> <reason phrase>", the text after "Erreur réseau : " for a status
// outside 200 to 299.
std::string status_failure(long status);

}  // namespace kerbelle::app
