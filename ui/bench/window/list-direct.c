/*
 * The transactions of "Ajouter une liste d'élève" run straight through SQLite's C API, with the bridge's
 * connection settings (foreign keys on, WAL, 5 s busy wait): for each pupil, the classroom's skill rows
 * are read, then BEGIN IMMEDIATE, the pupil's row, one row per skill copy (the position computed with
 * MAX(position), as the page sends it), COMMIT. One connection, one pupil after the other.
 *
 * Usage: list-direct <database file> <classroom id> <pupils>
 * Prints one JSON line: {"pupilsMs":…,"statements":…}.
 */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static sqlite3 *db;
static long statements;

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void check(int rc, const char *what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    exit(1);
  }
}

static void exec(const char *sql) {
  check(sqlite3_exec(db, sql, NULL, NULL, NULL), sql);
  ++statements;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <database file> <classroom id> <pupils>\n", argv[0]);
    return 2;
  }
  const char *classroom = argv[2];
  const int pupils = atoi(argv[3]);
  check(sqlite3_open(argv[1], &db), "open");
  sqlite3_busy_timeout(db, 5000);
  check(sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;", NULL, NULL, NULL), "setup");

  const double start = now_ms();
  for (int p = 0; p < pupils; ++p) {
    char id[40];
    snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", p);
    sqlite3_stmt *rows, *insert;
    check(sqlite3_prepare_v2(db, "SELECT id, parent, title, depth, options FROM classroom_skill WHERE classroom=?1",
                             -1, &rows, NULL),
          "select");
    sqlite3_bind_text(rows, 1, classroom, -1, SQLITE_STATIC);
    ++statements;
    /* The rows are read before the transaction, as the page does. */
    int count = 0, capacity = 256;
    char **values = malloc(sizeof(char *) * 5 * capacity);
    while (sqlite3_step(rows) == SQLITE_ROW) {
      if (count == capacity) values = realloc(values, sizeof(char *) * 5 * (capacity *= 2));
      for (int c = 0; c < 5; ++c) {
        const unsigned char *text = sqlite3_column_text(rows, c);
        values[count * 5 + c] = text ? strdup((const char *)text) : NULL;
      }
      ++count;
    }
    sqlite3_finalize(rows);

    exec("BEGIN IMMEDIATE");
    check(sqlite3_prepare_v2(db, "INSERT INTO student VALUES (?1, ?2, ?3, ?4)", -1, &insert, NULL), "student");
    sqlite3_bind_text(insert, 1, id, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, classroom, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, "Élève", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, "", -1, SQLITE_STATIC);
    check(sqlite3_step(insert), "student");
    sqlite3_finalize(insert);
    ++statements;
    for (int r = 0; r < count; ++r) {
      char **row = values + r * 5;
      const int depth = atoi(row[3]);
      const char *data = depth == 2 ? "{\"comment\":\"\",\"obtainingMonth\":\"\",\"valid\":false,\"picture\":\"\"}"
                                    : row[4];
      /* Prepared for each statement, as the bridge does for each statement it is sent. */
      check(sqlite3_prepare_v2(db,
                               "INSERT INTO student_skill VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                               "(SELECT IFNULL(MAX(position) + 1, 0) FROM student_skill))",
                               -1, &insert, NULL),
            "copy");
      sqlite3_bind_text(insert, 1, row[0], -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, id, -1, SQLITE_STATIC);
      if (row[1]) sqlite3_bind_text(insert, 3, row[1], -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 4, row[2], -1, SQLITE_STATIC);
      sqlite3_bind_double(insert, 5, depth);
      if (data) sqlite3_bind_text(insert, 6, data, -1, SQLITE_STATIC);
      check(sqlite3_step(insert), "copy");
      sqlite3_finalize(insert);
      ++statements;
    }
    exec("COMMIT");
    for (int i = 0; i < count * 5; ++i) free(values[i]);
    free(values);
  }
  printf("{\"pupilsMs\":%.1f,\"statements\":%ld}\n", now_ms() - start, statements);
  sqlite3_close(db);
  return 0;
}
