// The exchange with the server: the waiting records go out in chunks, then
// the changes of the other devices come in page by page, the position saved
// after each page, so a sync cut off midway resumes where it stopped. The
// phone keeps no copy of the log: what it shows is computed by the server
// (the week's sessions), so pulled records only tell it to fetch again.

import { call } from "./api";
import { ChangeRecord, kvGet, kvSet, queueAll, queueRemoveSent } from "./db";

export const CHUNK = 2000;
export const PAGE = 500;
// Pages taken in one sync at most (a year's log is a few dozen); the next sync goes on from there.
const MAX_PAGES = 1000;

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
    let paged = true;
    // Takes in an answer of a paging server (it says `more`): its position is stored at once.
    const advance = async (a: SyncAnswer, pulled: boolean) => {
      received += a.changes.length;
      if (a.more === undefined) paged = false;
      else if (a.more && a.seq <= since) throw new Error("The server says there is more but gives no new position.");
      since = a.seq;
      more = pulled && a.more === true;
      await kvSet("seq", since);
    };
    const chunks: ChangeRecord[][] = [];
    for (let i = 0; i < queue.length; i += CHUNK) chunks.push(queue.slice(i, i + CHUNK));
    if (chunks.length === 0) chunks.push([]);
    const pushed: ChangeRecord[] = [];
    let unpaged: SyncAnswer | undefined; // a server that doesn't page answers every chunk from the same `since`
    for (let i = 0; i < chunks.length; i++) {
      const last = i === chunks.length - 1;
      let a: SyncAnswer;
      try {
        a = await exchange(edition, since, chunks[i], last ? PAGE : 0);
      } catch (e: any) {
        if (e?.status !== 402 && e?.status !== 507) throw e;
        refused = e.message; // backups not active, or the account is full: the records stay queued
        more = true;
        break;
      }
      pushed.push(...chunks[i]);
      if (a.more === undefined) unpaged = a;
      else await advance(a, last);
    }
    if (unpaged) {
      paged = false;
      received += unpaged.changes.length;
      since = unpaged.seq;
      await kvSet("seq", since);
    }
    // Pull only: after a refused push, and while the server has more.
    for (let pages = 0; more && paged && pages < MAX_PAGES; pages++) {
      const a = await exchange(edition, since, [], PAGE);
      if (a.more === undefined) {
        received += a.changes.length;
        since = a.seq;
        await kvSet("seq", since);
        break;
      }
      await advance(a, true);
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
