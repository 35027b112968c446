// The host's SQL plugin, by command:
//   load    {db: "sqlite:<path>"} → the same db text, the handle of later calls
//   execute {db, query, values: []} → {rowsAffected, lastInsertId}
//   select  {db, query, values: []} → the rows, one object per row by column name
//   batch   {db, statements: [{query, values}]} → one {rowsAffected, lastInsertId} per statement, all run
//           as one transaction; a failure rolls back and rejects with {message, statement} (BatchFailure)
//   close   {db?} → true (without db: every database)
import { invoke } from './core';

export interface QueryResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** A statement of a batch and the values bound to its `$1`, `$2`… */
export interface BatchStatement {
  query: string;
  values: unknown[];
}

/** Why a batch was rolled back: the failing statement's own error text and its index (none for the transaction). */
export interface BatchFailure {
  message: string;
  statement: number | null;
}

/** One SQLite database of the host, opened with `load`. Statements bind `$1`, `$2`… to `bindValues`. */
export default class Database {
  private constructor(readonly path: string) {}

  /** `path` is "sqlite:" followed by the file's path (relative paths are in the app-configuration folder). */
  static async load(path: string): Promise<Database> {
    return new Database(await invoke<string>('plugin:sql|load', { db: path }));
  }

  execute(query: string, bindValues: unknown[] = []): Promise<QueryResult> {
    return invoke('plugin:sql|execute', { db: this.path, query, values: bindValues });
  }

  select<T>(query: string, bindValues: unknown[] = []): Promise<T> {
    return invoke('plugin:sql|select', { db: this.path, query, values: bindValues });
  }

  /** Runs the statements in order on one connection as one transaction: all of them, or none. */
  batch(statements: BatchStatement[]): Promise<QueryResult[]> {
    return invoke('plugin:sql|batch', { db: this.path, statements });
  }

  close(): Promise<boolean> {
    return invoke('plugin:sql|close', { db: this.path });
  }
}
