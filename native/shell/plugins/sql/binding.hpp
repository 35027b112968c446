#pragma once
// Values of a request bound to a prepared statement by placeholder number.
#include <sqlite3.h>

#include "kerbelle/shell/json.hpp"

namespace kerbelle::plugins::sql {

// Binds every parameter of `stmt` to the value its placeholder numbers (see
// placeholder_number), NULL past the end of `values`. The strings of `values`
// are bound without a copy, so `values` must outlive the statement's use.
// SQLITE_OK, or the first failing bind's result code.
int bind_values(sqlite3_stmt* stmt, const shell::Json& values);

}  // namespace kerbelle::plugins::sql
