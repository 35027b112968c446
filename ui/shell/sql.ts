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

/** The pool's answer when no connection came free within its wait (30 s): the request never ran. */
export const POOL_TIMEOUT = 'pool timed out while waiting for an open connection';

/**
 * Sends a request again for as long as the pool answers that it found no free
 * connection in time. Such a request never ran, so sending it again is safe,
 * and the requests ahead of it are being served: a long queue (a list of
 * pupils created at once) then makes the last ones wait, not fail.
 */
async function patiently<T>(send: () => Promise<T>): Promise<T> {
  for (;;) {
    try {
      return await send();
    } catch (error) {
      const text =
        error !== null && typeof error === 'object' ? (error as Partial<BatchFailure>).message : error;
      if (text !== POOL_TIMEOUT) throw error;
    }
  }
}

/** One SQLite database of the host, opened with `load`. Statements bind `$1`, `$2`… to `bindValues`. */
export default class Database {
  private constructor(readonly path: string) {}

  /** `path` is "sqlite:" followed by the file's path (relative paths are in the app-configuration folder). */
  static async load(path: string): Promise<Database> {
    return new Database(await invoke<string>('plugin:sql|load', { db: path }));
  }

  execute(query: string, bindValues: unknown[] = []): Promise<QueryResult> {
    return patiently(() => invoke('plugin:sql|execute', { db: this.path, query, values: bindValues }));
  }

  select<T>(query: string, bindValues: unknown[] = []): Promise<T> {
    return patiently(() => invoke('plugin:sql|select', { db: this.path, query, values: bindValues }));
  }

  /** Runs the statements in order on one connection as one transaction: all of them, or none. */
  batch(statements: BatchStatement[]): Promise<QueryResult[]> {
    return patiently(() => invoke('plugin:sql|batch', { db: this.path, statements }));
  }

  close(): Promise<boolean> {
    return invoke('plugin:sql|close', { db: this.path });
  }
}
