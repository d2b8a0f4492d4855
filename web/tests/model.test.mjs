// The app's pure helpers, bundled from their TypeScript sources: numbers as
// the lifter types them, change stamps, the rows of a block with the waiting
// records laid over them, and the session of a date.
import assert from "node:assert/strict";
import { test } from "node:test";
import { build } from "esbuild";

const bundle = await build({
  stdin: { contents: 'export * from "./src/model"; export * from "./src/stamp"; export * from "./src/screen";', resolveDir: new URL("..", import.meta.url).pathname, loader: "ts" },
  bundle: true,
  format: "esm",
  write: false,
});
const m = await import("data:text/javascript," + encodeURIComponent(bundle.outputFiles[0].text));

test("typed numbers: the whole trimmed text, finite and above 0, else absent", () => {
  const cases = [[" 185 ", 185], ["7.5", 7.5], [".5", 0.5], ["1e2", 100], ["0", undefined], ["-5", undefined],
    ["", undefined], ["12kg", undefined], ["Infinity", undefined], ["1e400", undefined], ["0x10", undefined]];
  for (const [text, want] of cases) assert.equal(m.typed(text), want, JSON.stringify(text));
});

test("change stamps have the stores' form and never repeat or go back within a page", () => {
  const at = new Date("2026-12-16T10:46:43.123Z");
  const a = m.changeStamp(at), b = m.changeStamp(at), c = m.changeStamp(new Date("2026-12-16T10:46:43.100Z"));
  assert.equal(a, "2026-12-16T10:46:43.123000Z");
  assert.equal(b, "2026-12-16T10:46:43.123001Z");
  assert.ok(c > b && c.length === 27, c);
});

test("waiting records replace the server's rows and add the extra sets the phone logged", () => {
  const block = {
    exercise: "Squat",
    uid_prefix: "set:1:0:Squat:",
    note: "",
    rows: [1, 2, 3].map((k) => ({ uid: "set:1:0:Squat:" + k, target: "165 x 6", weight: "165", reps: "6", rpe: "", done: false })),
  };
  const rec = (k, data) => [`set:1:0:Squat:${k}`, { uid: `set:1:0:Squat:${k}`, data: { exercise: "Squat", set_no: k, note: "deep", ...data } }];
  const waiting = new Map([
    rec(2, { weight: 170, reps: 5, rpe: 8.5, done: true }),
    rec(4, { weight: 0, reps: 0, rpe: null, done: false }),
    // another exercise whose name only begins like this one's identities
    ["set:1:0:Squat:Pause:1", { uid: "set:1:0:Squat:Pause:1", data: { exercise: "Squat:Pause", set_no: 1, weight: 1, reps: 1, done: true } }],
  ]);
  const rows = m.overlay(block, waiting);
  assert.deepEqual(
    rows.map((r) => [r.target, r.weight, r.reps, r.rpe, r.done]),
    [["165 x 6", "165", "6", "", false], ["165 x 6", "170", "5", "8.5", true], ["165 x 6", "165", "6", "", false],
      ["extra set", "", "", "", false]],
  );
  assert.equal(m.noteOf(block, waiting), "");
  assert.equal(m.noteOf(block, new Map([rec(1, { weight: 1, reps: 1, done: true })])), "deep");
});

test("the session of a date: that day's, else the next, else the year's last", () => {
  const cal = [[0, 0, "2025-12-29"], [1, 0, "2026-01-05"], [1, 1, "2026-01-07"], [52, 2, "2026-12-30"]];
  assert.deepEqual(m.sessionFor(cal, "2026-01-05"), [1, 0]);
  assert.deepEqual(m.sessionFor(cal, "2026-01-06"), [1, 1]);
  assert.deepEqual(m.sessionFor(cal, "2020-01-01"), [0, 0]);
  assert.deepEqual(m.sessionFor(cal, "2027-01-01"), [52, 2]);
});

test("the first screen's copy: used only for today's session, and never when damaged or of an older form", () => {
  const kept = new Map();
  globalThis.localStorage = {
    getItem: (k) => kept.get(k) ?? null,
    setItem: (k, v) => kept.set(k, String(v)),
    removeItem: (k) => kept.delete(k),
  };
  const calendar = [[1, 0, "2026-01-05"], [1, 1, "2026-01-07"], [1, 2, "2026-01-09"], [2, 0, "2026-01-12"]];
  const week = (w) => ({ week: w, calendar, days: [{ day: 0 }, { day: 1 }, { day: 2 }] });
  const queued = [{ uid: "set:1:1:Squat:1" }];
  m.keepScreen("light", week(1), queued, "2026-01-06");
  const s = m.readScreen("2026-01-06");
  assert.deepEqual([s.theme, s.week.week, s.day, s.queue], ["light", 1, 1, queued]);
  assert.equal(m.readScreen("2026-01-10"), undefined, "today's session is in another week now");

  // Another week shown: the kept one stays, with the queue brought up to date.
  m.keepScreen("dark", week(2), [], "2026-01-06");
  assert.deepEqual([m.readScreen("2026-01-09").week.week, m.readScreen("2026-01-09").day], [1, 2]);
  assert.deepEqual(m.readScreen("2026-01-09").queue, []);

  const good = kept.get("vantorq-screen");
  for (const bad of ["{", "null", good.replace('"form":1', '"form":0'), JSON.stringify({ form: 1, week: week(1) })]) {
    kept.set("vantorq-screen", bad);
    assert.equal(m.readScreen("2026-01-06"), undefined, bad.slice(0, 40));
  }
  kept.set("vantorq-screen", good);
  m.forgetScreen();
  assert.equal(m.readScreen("2026-01-06"), undefined);
  m.keepScreen("dark", week(2), [], "2026-01-06");
  assert.equal(kept.has("vantorq-screen"), false, "no week of today's session to keep");
});
