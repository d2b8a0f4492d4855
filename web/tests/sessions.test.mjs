// One implementation of the training rules: for a 30-week log, every one of
// the year's sessions the phone is sent equals what the desktop shows for it
// (`vantorq-cli session W D`): targets, sources, notes, rows and set identities.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { desk, deskRestore, SERVER, setting, startServer, tempFolder } from "./harness.mjs";

const EMAIL = "thirty@example.com";
const PASSWORD = "thirty weeks of work";
const START = "2026-01-05";
let tmp, server;

before(async () => {
  tmp = tempFolder();
  server = await startServer(tmp.dir);
});
after(() => {
  server?.stop();
  tmp?.cleanup();
});

function addDays(iso, n) {
  const d = new Date(iso + "T12:00:00Z");
  d.setUTCDate(d.getUTCDate() + n);
  return d.toISOString().slice(0, 10);
}

// A varied log: every planned set of weeks 1 to 30 with loads that move,
// some sets not done, extra sets, RPEs and notes; jumps; one free set.
function thirtyWeeks() {
  const plan = JSON.parse(desk(tmp.dir, ["plan"]));
  const records = [setting("units", "kg"), setting("start", START), setting("height", "180"), setting("increment", "2.5")];
  let t = Date.parse("2026-02-01T00:00:00Z");
  const next = () => new Date((t += 1000)).toISOString().replace("Z", "000Z");
  for (const s of plan) {
    if (s.week < 1 || s.week > 30) continue;
    const date = addDays(START, (s.week - 1) * 7 + [0, 2, 4][s.day_index]);
    s.exercises.forEach((p, i) => {
      const reps = Number((p.reps.match(/\d+/) ?? ["5"])[0]);
      const sets = Math.max(1, p.sets) + ((s.week + i) % 5 === 0 ? 1 : 0);
      for (let k = 1; k <= sets; k++) {
        const base = p.kind === "plyo" ? 40 + s.week : 40 + 5 * i + s.week * 1.25 + k * 2.5;
        records.push({
          uid: `set:${s.week}:${s.day_index}:${p.exercise}:${k}`,
          kind: "lift",
          updated: next(),
          deleted: false,
          data: {
            date,
            exercise: p.exercise,
            weight: base,
            reps: (s.week + k) % 7 === 0 ? 0 : reps + (k % 2),
            kind: p.kind === "test" || p.reps === "Max" ? "test" : "training",
            note: (s.week + i) % 4 === 0 ? `felt ${s.week}` : "",
            week: s.week,
            day: s.day_index,
            set_no: k,
            rpe: k === 2 ? 8.5 : null,
            done: (s.week * 3 + k + i) % 6 !== 0,
          },
        });
      }
    });
  }
  return records;
}

test("every session of the year matches the desktop's pre-fill of the same log", async () => {
  deskRestore(tmp.dir, thirtyWeeks());
  desk(tmp.dir, ["baseline", "Squat", "140", "5"]);
  desk(tmp.dir, ["add", "2026-03-03", "Bench Press", "100", "3"]);
  desk(tmp.dir, ["cloud", "register", "--server", server.url, "--email", EMAIL], PASSWORD + "\n");
  desk(tmp.dir, ["cloud", "sync"]);
  const login = await fetch(server.url + "/api/login", {
    method: "POST",
    body: JSON.stringify({ email: EMAIL, password: PASSWORD }),
  }).then((r) => r.json());

  let compared = 0;
  for (let w = 0; w <= 52; w++) {
    const res = await fetch(`${server.url}/api/week?week=${w}`, { headers: { Authorization: "Bearer " + login.token } });
    assert.equal(res.status, 200);
    const week = await res.json();
    assert.equal(week.unit, "kg");
    for (const day of week.days) {
      const cli = JSON.parse(desk(tmp.dir, ["session", String(w), String(day.day)]));
      const where = `week ${w} day ${day.day}`;
      assert.equal(day.date, cli.date, where);
      assert.equal(day.day_name, cli.day_name, where);
      assert.equal(day.blocks.length, cli.blocks.length, where);
      day.blocks.forEach((b, i) => {
        const c = cli.blocks[i];
        const at = `${where} ${b.exercise}`;
        assert.deepEqual(
          [b.exercise, b.scheme, b.source, b.planned, b.note],
          [c.exercise, c.scheme, c.source, c.planned, c.note],
          at,
        );
        assert.deepEqual(
          b.rows.map(({ target, weight, reps, rpe, done }) => ({ target, weight, reps, rpe, done })),
          c.rows,
          at,
        );
        b.rows.forEach((r, k) => assert.equal(r.uid, `set:${w}:${day.day}:${c.exercise}:${k + 1}`, at));
      });
      compared++;
    }
  }
  assert.equal(compared, 159);
});

test("the week is refused without a valid token and outside the year", async () => {
  const none = await fetch(`${server.url}/api/week?week=1`);
  assert.equal(none.status, 401);
  const forged = await fetch(`${server.url}/api/week?week=1`, { headers: { Authorization: "Bearer " + "0".repeat(64) } });
  assert.equal(forged.status, 401);
  const login = await fetch(server.url + "/api/login", {
    method: "POST",
    body: JSON.stringify({ email: EMAIL, password: PASSWORD }),
  }).then((r) => r.json());
  for (const w of ["53", "-1", "x", ""]) {
    const res = await fetch(`${server.url}/api/week?week=${w}`, { headers: { Authorization: "Bearer " + login.token } });
    assert.equal(res.status, 400, "week " + w);
  }
  // The phone's own bar and plates: used when readable, refused with a reason when not.
  const week = (q) => fetch(`${server.url}/api/week?week=1${q}`, { headers: { Authorization: "Bearer " + login.token } });
  for (const q of ["&bar=x", "&bar=-5", "&plates=lots", "&plates="]) {
    const res = await week(q);
    assert.equal(res.status, 400, q);
    assert.equal(typeof (await res.json()).detail, "string", q);
  }
  const own = await (await week("&bar=35&plates=" + encodeURIComponent("45x1 10x2"))).json();
  assert.deepEqual([own.bar, own.plates_owned], ["35", "45x1 10x2"]);
  const plain = await (await week("")).json();
  assert.notEqual(plain.plates_owned, own.plates_owned);
});

test("showing a week is a pure read: only a sync records the account's last sync", async () => {
  const email = "reader@example.com";
  const { token } = await fetch(server.url + "/api/register", {
    method: "POST",
    body: JSON.stringify({ email, password: "only reading here" }),
  }).then((r) => r.json());
  // The account's row in the administrator's list: e-mail, created, last sync, records.
  const lastSync = () => {
    const list = execFileSync(SERVER, ["user", "list", "--db", join(tmp.dir, "server.db")], { encoding: "utf8" });
    const row = list.split("\n").find((l) => l.trim().startsWith(email));
    return row.trim().split(/\s{2,}/)[2];
  };
  const auth = { Authorization: "Bearer " + token };
  for (const w of [0, 1, 2]) assert.equal((await fetch(`${server.url}/api/week?week=${w}`, { headers: auth })).status, 200);
  assert.equal(lastSync(), "-");
  const sync = await fetch(server.url + "/api/sync", {
    method: "POST",
    headers: auth,
    body: JSON.stringify({ edition: "standard", since: 0, changes: [], page: 500 }),
  });
  assert.equal(sync.status, 200);
  assert.match(lastSync(), /^\d{4}-\d\d-\d\d \d\d:\d\d/);
});
