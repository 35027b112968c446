/*
 * Binds a request's JSON values to a statement's parameters, asking placeholder_number which value
 * each parameter names. Null, string and number values bind as NULL, text and double. Any other
 * JSON, such as booleans, arrays and objects, binds as its compact JSON text.
 */
#include "binding.hpp"

#include <string>

#include "placeholders.hpp"

namespace kerbelle::plugins::sql {

using shell::Json;

namespace {

int bind_value(sqlite3_stmt* stmt, int index, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return sqlite3_bind_null(stmt, index);
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      // Numbers reach the page as doubles; INTEGER affinity turns integral ones back.
      return sqlite3_bind_double(stmt, index, v.get<double>());
    default: {
      const std::string text = v.dump(-1, ' ', false, Json::error_handler_t::replace);
      // The dump is a local string, so SQLITE_TRANSIENT makes SQLite copy it. Invalid UTF-8 is
      // replaced during the dump rather than throwing.
      return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  }
}

}  // namespace

int bind_values(sqlite3_stmt* stmt, const Json& values) {
  static const Json null_value;
  const std::size_t available = values.is_array() ? values.size() : 0;
  const int count = sqlite3_bind_parameter_count(stmt);
  for (int i = 1; i <= count; ++i) {
    const std::uint64_t n = placeholder_number(sqlite3_bind_parameter_name(stmt, i), i);
    // Placeholder numbers are 1-based. A parameter that names 0 or a number past the values (for
    // example $3 with two values) binds NULL, as does every parameter when values is not an array.
    const Json& v = n >= 1 && n <= available ? values[static_cast<std::size_t>(n - 1)] : null_value;
    if (const int rc = bind_value(stmt, i, v); rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

}  // namespace kerbelle::plugins::sql
