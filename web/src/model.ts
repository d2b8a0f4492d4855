// What the server sends for a week (pre-filled by the workout model there),
// and how the lifter's rows become change records, the same records the
// desktop writes when it saves a session.

import type { ChangeRecord } from "./db";

export interface Row {
  uid: string;
  target: string;
  weight: string;
  reps: string;
  rpe: string;
  done: boolean;
}

export interface Block {
  exercise: string;
  category: string;
  scheme: string;
  plan_note: string;
  source: string;
  planned: number;
  kind: string;
  note: string;
  uid_prefix: string;
  rows: Row[];
  rest: number[];
  plates: Record<string, string>;
  history: { date: string; sets: string[] }[];
}

export interface Day {
  week: number;
  day: number;
  date: string;
  day_name: string;
  phase: string;
  done: number;
  planned: number;
  blocks: Block[];
  records: string[];
}

export interface Week {
  edition: string;
  week: number;
  label: string;
  unit: string;
  height_unit: string;
  increment: number;
  bar: string; // the bar and plates the plates were worked out with
  plates_owned: string; // "25x2 20x2 1.25x2": sizes and pairs
  start: string;
  start_set: boolean;
  bodyweight: number | null;
  calendar: [number, number, string][];
  days: Day[];
}

// A number typed by the lifter: trimmed, the whole text a finite number above 0; else absent.
export function typed(text: string): number | undefined {
  const t = text.trim();
  if (t === "" || !/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(t)) return undefined;
  const v = Number(t);
  return Number.isFinite(v) && v > 0 ? v : undefined;
}

// A number as the lifter reads it: no trailing zeros or point, at most six significant digits.
export function shown(v: number): string {
  return String(Number(v.toPrecision(6)));
}

// The set record of row k (from 1) of a block, as the desktop saves it:
// dated on the session's day; reps a whole number; done only with reps.
export function setRecord(day: Day, block: Block, row: Row, k: number, updated: string): ChangeRecord {
  const reps = Math.trunc(typed(row.reps) ?? 0);
  return {
    uid: block.uid_prefix + k,
    kind: "lift",
    updated,
    deleted: false,
    data: {
      date: day.date,
      exercise: block.exercise,
      weight: typed(row.weight) ?? 0,
      reps,
      kind: block.kind,
      note: block.note,
      week: day.week,
      day: day.day,
      set_no: k,
      rpe: typed(row.rpe) ?? null,
      done: row.done && reps >= 1,
    },
  };
}

export function bodyweightRecord(week: number, date: string, weight: number, updated: string): ChangeRecord {
  return { uid: "bw:" + week, kind: "bodyweight", updated, deleted: false, data: { week, date, weight } };
}

// The rows of a block with the lifter's waiting records laid over them:
// their values replace the server's, and sets beyond them are added as extra sets.
export function overlay(block: Block, waiting: Map<string, ChangeRecord>): Row[] {
  const rows = block.rows.map((r) => ({ ...r }));
  const mine: ChangeRecord[] = [];
  for (const [uid, rec] of waiting)
    if (uid.startsWith(block.uid_prefix) && rec.data?.exercise === block.exercise) mine.push(rec);
  mine.sort((a, b) => (a.data!.set_no as number) - (b.data!.set_no as number));
  for (const rec of mine) {
    const d = rec.data!;
    const k = d.set_no as number;
    if (!(k >= 1)) continue;
    while (rows.length < k)
      rows.push({ uid: block.uid_prefix + (rows.length + 1), target: "extra set", weight: "", reps: "", rpe: "", done: false });
    const w = d.weight as number;
    const reps = d.reps as number;
    const rpe = d.rpe as number | null;
    rows[k - 1] = {
      uid: rec.uid,
      target: rows[k - 1].target,
      weight: w ? shown(w) : "",
      reps: reps ? String(reps) : "",
      rpe: rpe ? shown(rpe) : "",
      done: d.done === true,
    };
  }
  return rows;
}

// The note a block shows: the waiting one when the lifter changed it here.
export function noteOf(block: Block, waiting: Map<string, ChangeRecord>): string {
  const first = waiting.get(block.uid_prefix + "1");
  return first?.data ? String(first.data.note ?? "") : block.note;
}

// The session of a date: that day's, else the next one, else the last of the year.
export function sessionFor(calendar: [number, number, string][], date: string): [number, number] {
  for (const [w, d, when] of calendar) if (when >= date) return [w, d];
  const last = calendar[calendar.length - 1];
  return [last[0], last[1]];
}

export function localDate(now: Date = new Date()): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${p(now.getMonth() + 1)}-${p(now.getDate())}`;
}
