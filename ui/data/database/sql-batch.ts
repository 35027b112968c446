import Database, { type BatchFailure, type BatchStatement, type QueryResult } from '../../shell/sql';

/** JSON columns hold compact JSON text, which the pupil list and the statistics rely on. */
export function jsonOrNull(value: unknown): string | null {
  return value === null ? null : JSON.stringify(value);
}

/** A batch's rejection; anything else (the bridge refusing the request itself) counts as the transaction's. */
export function batchFailure(error: unknown): BatchFailure {
  if (error !== null && typeof error === 'object' && 'message' in error && 'statement' in error) {
    return error as BatchFailure;
  }
  return { message: String(error), statement: null };
}

/** Runs statements as one transaction; rejects with the bridge's text of the failure. */
export async function allOrNothing(db: Database, statements: BatchStatement[]): Promise<QueryResult[]> {
  try {
    return await db.batch(statements);
  } catch (error) {
    throw batchFailure(error).message;
  }
}

/** The first row of a look-up by identifier; `missing` when there is none or the query fails. */
export async function oneRow<R>(
  db: Database,
  query: string,
  values: unknown[],
  missing: () => Error,
): Promise<R> {
  let rows: R[];
  try {
    rows = await db.select<R[]>(query, values);
  } catch {
    throw missing();
  }
  if (rows.length === 0) throw missing();
  return rows[0];
}
