/**
 * Runs tasks that share a key one after another, in the order they were
 * queued, while tasks of different keys run freely. The bridge may run two
 * requests in flight on two pooled connections in either order, so two writes
 * of the same row must not both be in flight: the later one is sent only once
 * the earlier one has settled, and the last one requested is the one that stays.
 */
export class SerialQueue {
  private readonly tails = new Map<string, Promise<unknown>>();

  run<T>(key: string, task: () => Promise<T>): Promise<T> {
    const previous = this.tails.get(key) ?? Promise.resolve();
    // A failed write must not hold back the ones queued after it.
    const result = previous.then(task, task);
    const tail = result.then(
      () => undefined,
      () => undefined,
    );
    this.tails.set(key, tail);
    void tail.then(() => {
      if (this.tails.get(key) === tail) this.tails.delete(key);
    });
    return result;
  }
}
