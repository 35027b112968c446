#pragma once
// The program's test-only settings (listed in docs/architecture.md) are read
// through this one function. Builds with tests or benchmarks define
// KERBELLE_TEST_SETTINGS for every target; any other build, such as the
// package's, reads none of them.
#include <cstdlib>

namespace kerbelle::shell {

// The environment's value of the test-only setting `name`; null when it is
// unset or the build reads no test settings.
inline const char* test_setting(const char* name) {
#ifdef KERBELLE_TEST_SETTINGS
  return std::getenv(name);
#else
  (void)name;
  return nullptr;
#endif
}

}  // namespace kerbelle::shell
