// The exchange with the server: the waiting records go out in chunks, then
// the changes of the other devices come in page by page, the position saved
// after each page, so a sync cut off midway resumes where it stopped. The
// phone keeps no copy of the log: what it shows is computed by the server
// (the week's sessions), so pulled records only tell it to fetch again.

import { call } from "./api";
import { ChangeRecord, kvGet, kvSet, queueAll, queueRemoveSent } from "./db";

export const CHUNK = 2000;
export const PAGE = 500;

interface SyncAnswer {
  changes: ChangeRecord[];
  seq: number;
  more?: boolean;
}

export interface SyncResult {
  sent: number;
  received: number;
  refused?: string; // backups not active: the records stay queued
}

async function exchange(edition: string, since: number, changes: ChangeRecord[], page: number): Promise<SyncAnswer> {
  const a = await call<SyncAnswer>("POST", "/api/sync", { edition, since, changes, page });
  if (!Array.isArray(a.changes) || typeof a.seq !== "number") throw new Error("The server's answer couldn't be read.");
  return a;
}

// `afterPush` runs once the queue is on the server and before the sent
// records leave the queue (the caller refreshes what it shows from the server
// there; when that fails, the records stay and are sent again, harmlessly).
export async function syncOnce(edition: string, afterPush: () => Promise<void>): Promise<SyncResult> {
  const run = async (): Promise<SyncResult> => {
    const queue = await queueAll();
    let since = (await kvGet<number>("seq")) ?? 0;
    let received = 0;
    let refused: string | undefined;
    let more = false;
    const chunks: ChangeRecord[][] = [];
    for (let i = 0; i < queue.length; i += CHUNK) chunks.push(queue.slice(i, i + CHUNK));
    if (chunks.length === 0) chunks.push([]);
    let pushed: ChangeRecord[] = [];
    for (let i = 0; i < chunks.length; i++) {
      const last = i === chunks.length - 1;
      let a: SyncAnswer;
      try {
        a = await exchange(edition, since, chunks[i], last ? PAGE : 0);
      } catch (e: any) {
        if (e?.status !== 402) throw e;
        refused = e.message;
        a = await exchange(edition, since, [], PAGE);
        pushed = [];
        received += a.changes.length;
        since = a.seq;
        more = a.more === true;
        await kvSet("seq", since);
        break;
      }
      pushed = pushed.concat(chunks[i]);
      if (last) {
        received += a.changes.length;
        since = a.seq;
        more = a.more === true;
        await kvSet("seq", since);
      }
    }
    while (more) {
      const a = await exchange(edition, since, [], PAGE);
      received += a.changes.length;
      since = a.seq;
      more = a.more === true;
      await kvSet("seq", since);
    }
    if (pushed.length > 0 || received > 0) await afterPush();
    await queueRemoveSent(pushed);
    await kvSet("last_sync", new Date().toISOString());
    return { sent: pushed.length, received, refused };
  };
  // One sync at a time across the app's tabs and the installed app.
  const locks = (navigator as any).locks;
  return locks ? locks.request("vantorq-sync", run) : run();
}
