// SQL texts of any bytes: rewriting "$N" as "?N" must change nothing but the
// numbering. Each statement of the original and of the rewritten text is
// prepared on an in-memory database and bound with the request binder to
// values named after their numbers; the two expansions must then be the same
// text once the numbers are set aside (a collision such as "$2 … ?1" is
// exactly what the rewrite exists to tell apart), and no "$N" that SQLite
// sees as a parameter may be left.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "binding.hpp"
#include "kerbelle/shell/json.hpp"
#include "placeholders.hpp"

namespace {

using kerbelle::shell::Json;
namespace sql = kerbelle::plugins::sql;

void check(bool ok) {
  if (!ok) std::abort();
}

struct Database {
  sqlite3* db = nullptr;
  Database() {
    check(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) == SQLITE_OK);
    // Prepared statements only; nothing here reads or writes files.
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, 250);
    check(sqlite3_exec(db, "CREATE TABLE t(a, b, c)", nullptr, nullptr, nullptr) == SQLITE_OK);
  }
};

struct Statement {
  sqlite3_stmt* handle = nullptr;
  ~Statement() { sqlite3_finalize(handle); }
};

// The expanded text with every bound 'V<n>' and NULL (a value past the list)
// written V: which value a shared slot got is what differs, by design.
std::string without_numbers(const char* expanded) {
  std::string out;
  for (const char* p = expanded; *p != '\0'; ++p) {
    if (std::strncmp(p, "NULL", 4) == 0) {
      out += "'V'";
      p += 3;
      continue;
    }
    if (p[0] == '\'' && p[1] == 'V') {
      out += "'V";
      p += 2;
      while (*p >= '0' && *p <= '9') ++p;
      // The closing quote, so that it is not taken for the opening of a value.
      if (*p == '\'') {
        out += '\'';
        continue;
      }
      --p;
      continue;
    }
    out += *p;
  }
  return out;
}

bool is_dollar_number(const char* name) {
  if (name == nullptr || name[0] != '$' || name[1] == '\0') return false;
  for (const char* p = name + 1; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

bool is_left_dollar_number(const char* name, std::uint64_t max_number) {
  if (!is_dollar_number(name)) return false;
  std::uint64_t n = 0;
  for (const char* p = name + 1; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    if (n <= max_number) n = n * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  return n >= 1 && n <= max_number;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Database database;
  if (size < 1 || size > 4096) return 0;
  // The first byte says how many values the request carries, so that the
  // binder's end-of-list case is reached too.
  Json values = Json::array();
  for (int i = 1; i <= data[0] % 12; ++i) values.push_back("V" + std::to_string(i));
  const std::string_view original(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto max_number =
      static_cast<std::uint64_t>(sqlite3_limit(database.db, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
  const std::string rewritten = sql::with_numbered_placeholders(original, max_number);

  check(rewritten.size() == original.size());
  for (std::size_t i = 0; i < original.size(); ++i) {
    if (rewritten[i] == original[i]) continue;
    check(original[i] == '$' && rewritten[i] == '?' && i + 1 < original.size() && original[i + 1] >= '0' &&
          original[i + 1] <= '9');
  }

  const std::string source(original);
  const char* a = source.data();
  const char* b = rewritten.data();
  const char* const a_end = a + source.size();
  while (a < a_end) {
    Statement sa, sb;
    const char* a_next = nullptr;
    const char* b_next = nullptr;
    const int ra = sqlite3_prepare_v2(database.db, a, static_cast<int>(a_end - a), &sa.handle, &a_next);
    const int rb = sqlite3_prepare_v2(database.db, b, static_cast<int>(a_end - a), &sb.handle, &b_next);
    // A collision in the original can fail where the rewrite succeeds ("?1 … $1"
    // joins slots of different kinds), never the other way round.
    if (ra != SQLITE_OK) return 0;
    // "?N" takes slot N, so a high N can push a later named parameter past
    // the variable limit that the original, numbering them in turn, kept to.
    if (rb != SQLITE_OK) {
      check(std::strstr(sqlite3_errmsg(database.db), "too many SQL variables") != nullptr);
      return 0;
    }
    check(a_next - source.data() == b_next - rewritten.data());
    check((sa.handle == nullptr) == (sb.handle == nullptr));
    if (sa.handle == nullptr) {
      if (a_next == a) break;
      a = a_next;
      b = b_next;
      continue;
    }
    for (int i = 1; i <= sqlite3_bind_parameter_count(sb.handle); ++i) {
      check(!is_left_dollar_number(sqlite3_bind_parameter_name(sb.handle, i), max_number));
    }
    // Anonymous and named parameters count by slot, and "?N" moves the slots
    // after it, so mixed with numbers their values follow the rewritten
    // text's numbering by design; "$0" and a "$N" past the limit stay as they
    // are and take the next free slot, which a later "?N" may share. Values
    // are compared where only numbers in range occur (an unnamed slot may be
    // an anonymous "?" or a gap below a "?N": left aside too).
    bool compare = true;
    for (int i = 1; i <= sqlite3_bind_parameter_count(sa.handle); ++i) {
      const char* name = sqlite3_bind_parameter_name(sa.handle, i);
      const bool question_number =
          name != nullptr && name[0] == '?' && is_dollar_number((std::string("$") + (name + 1)).c_str());
      compare = compare && (is_left_dollar_number(name, max_number) || question_number);
    }
    if (!compare) {
      a = a_next;
      b = b_next;
      continue;
    }
    check(sql::bind_values(sa.handle, values) == SQLITE_OK);
    check(sql::bind_values(sb.handle, values) == SQLITE_OK);
    char* ea = sqlite3_expanded_sql(sa.handle);
    char* eb = sqlite3_expanded_sql(sb.handle);
    if (ea != nullptr && eb != nullptr) check(without_numbers(ea) == without_numbers(eb));
    sqlite3_free(ea);
    sqlite3_free(eb);
    a = a_next;
    b = b_next;
  }
  return 0;
}
