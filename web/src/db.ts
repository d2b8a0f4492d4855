// The phone's own storage (IndexedDB): a few named values (the sign-in, the
// sync position, the weeks last shown, the records already told) and the
// queue of change records waiting to be sent, one per identity.

export interface ChangeRecord {
  uid: string;
  kind: string;
  updated: string;
  deleted: boolean;
  data: Record<string, unknown> | null;
}

const DB_NAME = "vantorq";
const KV = "kv";
const QUEUE = "queue";

let opened: Promise<IDBDatabase> | null = null;

function open(): Promise<IDBDatabase> {
  if (!opened) {
    opened = new Promise((resolve, reject) => {
      const req = indexedDB.open(DB_NAME, 1);
      req.onupgradeneeded = () => {
        const db = req.result;
        if (!db.objectStoreNames.contains(KV)) db.createObjectStore(KV);
        if (!db.objectStoreNames.contains(QUEUE)) db.createObjectStore(QUEUE, { keyPath: "uid" });
      };
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
  }
  return opened;
}

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error);
  });
}

function result<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

export async function kvGet<T>(key: string): Promise<T | undefined> {
  const db = await open();
  return (await result(db.transaction(KV).objectStore(KV).get(key))) as T | undefined;
}

export async function kvSet(key: string, value: unknown): Promise<void> {
  const db = await open();
  const tx = db.transaction(KV, "readwrite");
  tx.objectStore(KV).put(value, key);
  await done(tx);
}

export async function kvDelete(key: string): Promise<void> {
  const db = await open();
  const tx = db.transaction(KV, "readwrite");
  tx.objectStore(KV).delete(key);
  await done(tx);
}

// Puts records in the queue, each replacing the waiting version of its identity.
export async function queuePut(records: ChangeRecord[]): Promise<void> {
  if (records.length === 0) return;
  const db = await open();
  const tx = db.transaction(QUEUE, "readwrite");
  const store = tx.objectStore(QUEUE);
  for (const r of records) store.put(r);
  await done(tx);
}

export async function queueAll(): Promise<ChangeRecord[]> {
  const db = await open();
  return (await result(db.transaction(QUEUE).objectStore(QUEUE).getAll())) as ChangeRecord[];
}

export async function queueCount(): Promise<number> {
  const db = await open();
  return result(db.transaction(QUEUE).objectStore(QUEUE).count());
}

// Removes the records that were sent, unless a newer version of one was queued meanwhile.
export async function queueRemoveSent(sent: ChangeRecord[]): Promise<void> {
  if (sent.length === 0) return;
  const db = await open();
  const tx = db.transaction(QUEUE, "readwrite");
  const store = tx.objectStore(QUEUE);
  for (const r of sent) {
    const req = store.get(r.uid);
    req.onsuccess = () => {
      const now = req.result as ChangeRecord | undefined;
      if (now && now.updated === r.updated) store.delete(r.uid);
    };
  }
  await done(tx);
}

// What the first screen needs, in one read-only transaction: the named values
// of `keys`, then those that `more` names after seeing them (such as the week
// that the calendar points to), and the whole queue.
export async function readFirst(
  keys: string[],
  more: (got: Map<string, unknown>) => string[],
): Promise<{ values: Map<string, unknown>; queue: ChangeRecord[] }> {
  const db = await open();
  const tx = db.transaction([KV, QUEUE]);
  const kv = tx.objectStore(KV);
  const values = new Map<string, unknown>();
  let queue: ChangeRecord[] = [];
  let left = keys.length;
  const take = (key: string, then?: () => void) => {
    const req = kv.get(key);
    req.onsuccess = () => {
      if (req.result !== undefined) values.set(key, req.result);
      then?.();
    };
  };
  for (const key of keys)
    take(key, () => {
      if (--left === 0) for (const k of more(values)) take(k);
    });
  const all = tx.objectStore(QUEUE).getAll();
  all.onsuccess = () => (queue = all.result as ChangeRecord[]);
  await done(tx);
  return { values, queue };
}
