// A libcurl transfer that the program's exit can cut short. curl_easy_perform
// would sit in its own wait until a time limit runs out (minutes for a server
// that drips), so the transfer runs on a multi handle whose wait is short.
#include "abortable_transfer.hpp"

namespace kerbelle::app {
namespace {

constexpr int kPollMilliseconds = 100;

}  // namespace

CURLcode perform_abortable(CURL* h, const std::atomic<bool>* abort) {
  if (!abort) return curl_easy_perform(h);
  CURLM* multi = curl_multi_init();
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi, h) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return CURLE_FAILED_INIT;
  }
  CURLcode result = CURLE_OK;
  bool finished = false;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      finished = true;
      break;
    }
    if (abort->load()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  if (finished) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) result = msg->data.result;
    }
  }
  curl_multi_remove_handle(multi, h);
  curl_multi_cleanup(multi);
  return result;
}

}  // namespace kerbelle::app
