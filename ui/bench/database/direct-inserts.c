/*
 * The statements of a classroom creation and of its pupils' copies, run
 * straight through SQLite's C API with the bridge's connection settings
 * (foreign keys on, WAL for a new file, 5 s busy wait, default synchronous).
 * Each statement is prepared, bound, stepped and finalised on its own in
 * autocommit, as the bridge does for one request, so the difference with the
 * page's timing is what the bridge and its transport add.
 *
 * Usage: direct-inserts <database file> <skills> <pupils> [synchronous [position [connections]]] < tree
 * To show where the time goes: `synchronous` (e.g. NORMAL; "default" keeps SQLite's) changes what each
 * commit syncs, and `position` "bound" binds the insertion counter instead of computing it with
 * MAX(position), which scans the whole table since no index covers it; `connections` (up to 10) sends the
 * statements to that many connections in turn, as a pool hands sequential requests to whichever is free.
 * Prints one JSON line: {"classroomMs":…,"pupilsMs":…,"statements":…}.
 */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static sqlite3 *db, *connections[10];
static int connection_count = 1;
static long statements;

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void check(int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    exit(1);
  }
}

/*
 * Runs one statement. Value i is the text texts[i] when set, else the real number numbers[i] when that is
 * not negative, else NULL: the bridge binds a page's numbers as reals too.
 */
static void run(const char* sql, int n, const char* const* texts, const double* numbers) {
  sqlite3_stmt* st;
  db = connections[statements % connection_count];
  check(sqlite3_prepare_v2(db, sql, -1, &st, NULL), sql);
  for (int i = 0; i < n; ++i) {
    if (texts[i] == NULL && numbers != NULL && numbers[i] >= 0)
      sqlite3_bind_double(st, i + 1, numbers[i]);
    else if (texts[i] == NULL)
      sqlite3_bind_null(st, i + 1);
    else
      sqlite3_bind_text(st, i + 1, texts[i], -1, SQLITE_STATIC);
  }
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
  }
  check(rc, sql);
  sqlite3_finalize(st);
  ++statements;
}

static void uuid(char out[37], long n) { snprintf(out, 37, "00000000-0000-4000-8000-%012lx", n); }

int main(int argc, char** argv) {
  if (argc < 4 || argc > 7) {
    fprintf(stderr, "usage: %s <database file> <skills> <pupils> [synchronous [position [connections]]]\n",
            argv[0]);
    return 2;
  }
  const int skills = atoi(argv[2]), pupils = atoi(argv[3]);
  if (argc == 7) connection_count = atoi(argv[6]) < 1 ? 1 : atoi(argv[6]) > 10 ? 10 : atoi(argv[6]);
  const int bound_position = argc >= 6 && strcmp(argv[5], "bound") == 0;
  for (int i = 0; i < connection_count; ++i) {
    check(sqlite3_open_v2(argv[1], &connections[i], SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL),
          "open");
    db = connections[i];
    sqlite3_busy_timeout(db, 5000);
    check(sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;", NULL, NULL, NULL),
          "pragma");
    if (argc >= 5 && strcmp(argv[4], "default") != 0) {
      char pragma[64];
      snprintf(pragma, sizeof pragma, "PRAGMA synchronous = %.20s;", argv[4]);
      check(sqlite3_exec(db, pragma, NULL, NULL, NULL), "synchronous");
    }
  }
  db = connections[0];
  check(sqlite3_exec(
            db,
            "CREATE TABLE classroom (id VARCHAR(36) PRIMARY KEY, name VARCHAR(255) NOT NULL, "
            "startYear INTEGER NOT NULL, archived BOOLEAN NOT NULL);"
            "CREATE TABLE classroom_skill (id VARCHAR(36) PRIMARY KEY, classroom VARCHAR(36) NOT NULL, "
            "parent VARCHAR(36), title VARCHAR(255) NOT NULL, depth INTEGER NOT NULL, options TEXT, "
            "FOREIGN KEY (classroom) REFERENCES classroom(id), "
            "FOREIGN KEY (parent) REFERENCES classroom_skill(id));"
            "CREATE TABLE student (id VARCHAR(36) PRIMARY KEY, classroom VARCHAR(36) NOT NULL, "
            "name VARCHAR(255) NOT NULL, evaluation TEXT, FOREIGN KEY (classroom) REFERENCES classroom(id));"
            "CREATE TABLE student_skill (id VARCHAR(36), student VARCHAR(36) NOT NULL, parent VARCHAR(36), "
            "title VARCHAR(255) NOT NULL, depth INTEGER NOT NULL, data TEXT, position INTEGER DEFAULT 0, "
            "FOREIGN KEY (student) REFERENCES student(id), PRIMARY KEY (student, id));",
            NULL, NULL, NULL),
        "schema");

  /* The tree, in pre-order, as the page's benchmark made it: one line "depth parentIndex" per row (-1: none).
   */
  char(*ids)[37] = calloc((size_t)skills, 37);
  int *parents = calloc((size_t)skills, sizeof(int)), *depths = calloc((size_t)skills, sizeof(int));
  for (int i = 0; i < skills; ++i) {
    if (scanf("%d %d", &depths[i], &parents[i]) != 2) {
      fprintf(stderr, "tree line %d missing on standard input\n", i + 1);
      return 2;
    }
    uuid(ids[i], 0x100000 + i);
  }

  const char* classroom = "00000000-0000-4000-8000-000000000001";
  const double t0 = now_ms();
  {
    const char* v[] = {classroom, "Bench", NULL};
    const double num[] = {-1, -1, 2025};
    run("INSERT INTO classroom VALUES ($1, $2, $3, false)", 3, v, num);
  }
  for (int i = 0; i < skills; ++i) {
    const char* v[] = {ids[i],
                       classroom,
                       parents[i] < 0 ? NULL : ids[parents[i]],
                       "Compétence",
                       NULL,
                       depths[i] == 0 ? "{\"color\":\"#A8D0E6\",\"icon\":\"fa-solid fa-book\"}" : NULL};
    const double num[] = {-1, -1, -1, -1, depths[i], -1};
    run("INSERT INTO classroom_skill VALUES ($1, $2, $3, $4, $5, $6)", 6, v, num);
  }
  const double t1 = now_ms();
  for (int s = 0; s < pupils; ++s) {
    char pupil[37];
    uuid(pupil, 0x200000 + s);
    const char* pv[] = {pupil, classroom, "Élève", ""};
    run("INSERT INTO student VALUES ($1, $2, $3, $4)", 4, pv, NULL);
    /* The copy reads the classroom's rows first, as the page does. */
    const char* cv[] = {classroom};
    run("SELECT * FROM classroom_skill WHERE classroom=$1", 1, cv, NULL);
    for (int i = 0; i < skills; ++i) {
      const char* data = depths[i] == 2
                             ? "{\"comment\":\"\",\"obtainingMonth\":\"\",\"valid\":false,\"picture\":\"\"}"
                         : depths[i] == 0 ? "{\"color\":\"#A8D0E6\",\"icon\":\"fa-solid fa-book\"}"
                                          : NULL;
      const char* v[] = {ids[i], pupil, parents[i] < 0 ? NULL : ids[parents[i]], "Compétence", NULL,
                         data,   NULL};
      const double num[] = {-1, -1, -1, -1, depths[i], -1, (double)(s * skills + i)};
      if (bound_position)
        run("INSERT INTO student_skill VALUES ($1, $2, $3, $4, $5, $6, $7)", 7, v, num);
      else
        run("INSERT INTO student_skill VALUES ($1, $2, $3, $4, $5, $6, "
            "(SELECT IFNULL(MAX(position) + 1, 0) FROM student_skill))",
            6, v, num);
    }
  }
  const double t2 = now_ms();
  printf("{\"classroomMs\":%.3f,\"pupilsMs\":%.3f,\"statements\":%ld}\n", t1 - t0, t2 - t1, statements);
  for (int i = 0; i < connection_count; ++i) sqlite3_close(connections[i]);
  return 0;
}
