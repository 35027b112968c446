#pragma once
#include <curl/curl.h>

#include <atomic>

namespace kerbelle::app {

// curl_easy_perform that also ends, with CURLE_ABORTED_BY_CALLBACK, within a
// tenth of a second of `abort` turning true (when given).
CURLcode perform_abortable(CURL* h, const std::atomic<bool>* abort);

}  // namespace kerbelle::app
