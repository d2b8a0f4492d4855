// The phone app in Chromium against a real vantorq-server: sign in, log the
// day's session by taps, log sets offline after a reload, sync, and find the
// same sets on the desktop; a desktop edit reaches the phone; an ended
// session asks to sign in again and keeps what waits.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { desk, deskRestore, phone, seedLifter, startServer, stamp, tempFolder } from "./harness.mjs";

const EMAIL = "lifter@example.com";
const PASSWORD = "correct horse battery";
const SHOTS = process.env.VANTORQ_SHOTS; // a folder for screenshots, when set

let tmp, server, browser, context, page;
// Waits are long: the tests share a machine of two cores with whole builds.
const WAIT = 90000;

before(async () => {
  tmp = tempFolder();
  server = await startServer(tmp.dir);
  seedLifter(tmp.dir, server.url, EMAIL, PASSWORD);
  ({ browser, context } = await phone());
  context.setDefaultTimeout(WAIT);
  page = await context.newPage();
});

after(async () => {
  await browser?.close();
  server?.stop();
  tmp?.cleanup();
});

const row = (uid) => page.locator(`[data-uid="${uid}"]`);
// A value the app keeps in its IndexedDB (of the test's phone, or another).
const kept = (key, on = page) =>
  on.evaluate(
    (key) =>
      new Promise((resolve) => {
        const open = indexedDB.open("vantorq");
        open.onsuccess = () => {
          const get = open.result.transaction("kv").objectStore("kv").get(key);
          get.onsuccess = () => resolve(get.result);
        };
      }),
    key,
  );
const waiting = () => page.locator("#waiting");
const shot = async (name) => {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, name + ".png"), fullPage: false });
};

function deskSets() {
  desk(tmp.dir, ["cloud", "sync"]);
  const byUid = new Map();
  for (const r of JSON.parse(desk(tmp.dir, ["dump"]))) if (r.kind === "lift" && !r.deleted) byUid.set(r.uid, r.data);
  return byUid;
}

test("sign in, log the day by taps, offline after a reload, sync, the desktop holds the same sets", async () => {
  await page.goto(server.url + "/app/");
  await page.locator("#email").fill(EMAIL);
  await page.locator("#password").fill(PASSWORD);
  await page.locator("#signin").tap();

  // Today is the first day of the programme: week 1, day 1, pre-filled as on the desktop.
  const squat1 = row("set:1:0:Squat:1");
  await squat1.waitFor();
  await assert.doesNotReject(page.locator("text=TM 233").first().waitFor());
  assert.match(await squat1.locator(".target").innerText(), /165 x 6/);
  assert.match(await squat1.locator(".plates").innerText(), /35 \+ 25 a side/);
  await shot("online-dark");

  // The whole session by taps: one step up on the first squat set, then Done on every row.
  await squat1.getByRole("button", { name: "Squat set 1 weight (lb) up" }).tap();
  assert.equal(await squat1.locator("input").first().inputValue(), "170");
  const rows = page.locator(".set");
  const n = await rows.count();
  for (let i = 0; i < n; i++) {
    const done = rows.nth(i).locator(".donebtn");
    await done.tap();
    await assert.doesNotReject(rows.nth(i).locator(".donebtn.on").waitFor({ timeout: WAIT }));
  }
  assert.ok(await page.locator("#rest").isVisible(), "Done starts the rest timer");
  await page.locator("#save").tap();
  await page.waitForFunction(() => document.querySelector("#waiting")?.textContent === "All sent");
  // The records this session broke, in the desktop's words, told once.
  await assert.doesNotReject(page.locator("#records").waitFor({ timeout: WAIT }));
  assert.match(await page.locator("#records").innerText(), /Squat: 6RM 170/);

  // Offline: the service worker serves the app after a reload; three sets are logged.
  await context.setOffline(true);
  await page.reload();
  await row("set:1:0:Squat:1").waitFor();
  assert.equal(await page.locator("#online").innerText(), "Offline");
  const squat = page.locator('[data-exercise="Squat"]');
  await squat.getByRole("button", { name: "+ Add set" }).tap();
  await row("set:1:0:Squat:4").locator(".donebtn").tap();
  const bench = page.locator('[data-exercise="Bench Press"]');
  await bench.getByRole("button", { name: "+ Add set" }).tap();
  await row("set:1:0:Bench Press:4").getByRole("button", { name: "Bench Press set 4 reps up" }).tap();
  await row("set:1:0:Bench Press:4").locator(".donebtn").tap();
  const accessory = page.locator(".block.accessory").first();
  const name = await accessory.getAttribute("data-exercise");
  const acc1 = row(`set:1:0:${name}:1`);
  await acc1.locator("input").first().fill("60");
  await acc1.locator("input").first().blur();
  await assert.doesNotReject(page.waitForFunction(() => document.querySelector("#waiting")?.textContent === "3 waiting", null, { timeout: WAIT }));
  await shot("offline-dark");

  // A reload offline keeps the waiting sets.
  await page.reload();
  await row("set:1:0:Squat:4").waitFor();
  assert.equal(await waiting().innerText(), "3 waiting");

  await context.setOffline(false);
  await page.waitForFunction(() => document.querySelector("#waiting")?.textContent === "All sent", null, { timeout: WAIT });

  const sets = deskSets();
  const expect = [
    ["set:1:0:Squat:1", { weight: 170, reps: 6, done: true, set_no: 1 }],
    ["set:1:0:Squat:2", { weight: 165, reps: 6, done: true }],
    ["set:1:0:Squat:4", { weight: 165, reps: 6, done: true, week: 1, day: 0 }],
    ["set:1:0:Bench Press:4", { weight: 120, reps: 7, done: true }],
    [`set:1:0:${name}:1`, { weight: 60, reps: 8, done: true }],
  ];
  for (const [uid, want] of expect) {
    const got = sets.get(uid);
    assert.ok(got, uid + " is on the desktop");
    for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, `${uid} ${k}`);
  }
  assert.equal(sets.get("set:1:0:Squat:1").date, sets.get("set:1:0:Squat:4").date);
  // The desktop's own pre-fill of the same session now shows the phone's sets.
  const session = JSON.parse(desk(tmp.dir, ["session", "1", "0"]));
  const sq = session.blocks.find((b) => b.exercise === "Squat");
  assert.deepEqual(
    sq.rows.map((r) => [r.weight, r.reps, r.done, r.target]),
    [
      ["170", "6", true, "165 x 6"],
      ["165", "6", true, "165 x 6"],
      ["165", "6", true, "165 x 6"],
      ["165", "6", true, "extra set"],
    ],
  );
});

test("an edit made on the desktop appears on the phone after its sync", async () => {
  deskRestore(tmp.dir, [
    {
      uid: "set:1:0:Squat:2",
      kind: "lift",
      updated: stamp(new Date()),  // newer than the phone's own, and older than its note below
      deleted: false,
      data: { date: JSON.parse(desk(tmp.dir, ["session", "1", "0"])).date, exercise: "Squat", weight: 175, reps: 5,
        kind: "training", note: "", week: 1, day: 0, set_no: 2, rpe: 8, done: true },
    },
  ]);
  desk(tmp.dir, ["cloud", "sync"]);
  await page.locator("#sync").tap();
  const weight = row("set:1:0:Squat:2").locator("input").first();
  await page.waitForFunction((el) => el.value === "175", await weight.elementHandle(), { timeout: WAIT });
  assert.equal(await row("set:1:0:Squat:2").locator("input").nth(1).inputValue(), "5");

  // A note belongs to every set of the exercise in the session, as the desktop saves it.
  const note = page.getByRole("textbox", { name: "Squat note" });
  await note.fill("belt from set 2");
  await note.blur();
  await page.waitForFunction(() => document.querySelector("#waiting")?.textContent === "4 waiting");
  await page.waitForFunction(() => document.querySelector("#waiting")?.textContent === "All sent");
  const sets = deskSets();
  for (const k of [1, 2, 3, 4]) assert.equal(sets.get(`set:1:0:Squat:${k}`).note, "belt from set 2", "set " + k);
  assert.equal(sets.get("set:1:0:Squat:2").weight, 175, "the desktop's newer edit stays");
  assert.equal(JSON.parse(desk(tmp.dir, ["session", "1", "0"])).blocks.find((b) => b.exercise === "Squat").note, "belt from set 2");
});

test("an ended session asks to sign in again and keeps what waits", async () => {
  // The device's token ends on the server (signed out elsewhere).
  const token = await kept("token");
  // The first screen's copy in localStorage holds the session, never the token.
  const local = await page.evaluate(() => JSON.stringify(localStorage));
  assert.match(local, /set:1:0:Squat:/);
  assert.ok(!local.includes(token));

  const out = await fetch(server.url + "/api/logout", { method: "POST", headers: { Authorization: "Bearer " + token } });
  assert.equal(out.status, 200);

  await context.setOffline(true);
  const squat3 = row("set:1:0:Squat:3");
  await squat3.getByRole("button", { name: "Squat set 3 reps up" }).tap();
  await page.waitForFunction(() => document.querySelector("#waiting")?.textContent === "1 waiting");
  await context.setOffline(false);
  await page.locator("#signin").waitFor({ timeout: WAIT });
  assert.match(await page.locator("main").innerText(), /1 waiting on this phone/);
  // Opened again signed out: the sign-in, with no session drawn from the copy first.
  await page.addInitScript(() => {
    new MutationObserver(() => {
      if (document.querySelector(".set")) window.__drewSets = true;
    }).observe(document, { childList: true, subtree: true });
  });
  await page.reload();
  await page.locator("#signin").waitFor({ timeout: WAIT });
  assert.equal(await page.evaluate(() => window.__drewSets ?? false), false);
  await page.locator("#email").fill(EMAIL);
  await page.locator("#password").fill(PASSWORD);
  await page.locator("#signin").tap();
  await page.waitForFunction(() => document.querySelector("#waiting")?.textContent === "All sent", null, { timeout: WAIT });
  assert.equal(deskSets().get("set:1:0:Squat:3").reps, 7);

  // The week view takes the week's bodyweight.
  await page.locator("#menu").tap();
  await page.getByRole("button", { name: "Week view" }).tap();
  await page.locator("#bodyweight").fill("182.5");
  await page.locator("#bodyweight").blur();
  await page.waitForFunction(() => document.querySelector("#waiting")?.textContent === "1 waiting");
  await page.waitForFunction(() => document.querySelector("#waiting")?.textContent === "All sent", null, { timeout: WAIT });
  desk(tmp.dir, ["cloud", "sync"]);
  const bw = JSON.parse(desk(tmp.dir, ["dump"])).find((r) => r.uid === "bw:1");
  assert.equal(bw?.data.weight, 182.5);
  assert.equal(await page.locator("#bodyweight").inputValue(), "182.5");

  // Back to the day; the light theme, on request.
  await page.locator("#menu").tap();
  await page.getByRole("button", { name: "Today's session" }).tap();
  await row("set:1:0:Squat:3").waitFor();
  await page.locator("#menu").tap();
  await page.locator("#theme").tap();
  await assert.doesNotReject(page.waitForFunction(() => document.documentElement.dataset.theme === "light"));
  await shot("online-light");
});

test("the sync pages through a paging server and keeps the queue when backups are refused", async () => {
  const readSeq = () => kept("seq");

  const start = await readSeq();
  const seen = [];
  let refuse = true;
  await page.route("**/api/sync", async (route) => {
    const body = JSON.parse(route.request().postData());
    seen.push(body);
    if (refuse && body.changes.length > 0)
      return route.fulfill({ status: 402, contentType: "application/json", body: '{"detail":"Backups are off."}' });
    // A paging server with three pages of nothing new to this phone.
    const answer = { changes: [], seq: body.since + 10, more: !refuse && seen.length < 3 };
    return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(answer) });
  });

  await row("set:1:0:Squat:3").getByRole("button", { name: "Squat set 3 reps down" }).tap();
  await page.waitForFunction(() => /Backups are off/.test(document.querySelector("#sync-status")?.textContent ?? ""));
  assert.equal(await waiting().innerText(), "1 waiting");
  assert.equal(seen[0].changes.length, 1);
  assert.equal(seen[0].page, 500);
  assert.deepEqual(seen.slice(1).map((b) => [b.changes.length, b.since]), [[0, start]], "one pull only after a 402");

  refuse = false;
  seen.length = 0;
  await page.locator("#sync").tap();
  await page.waitForFunction(() => document.querySelector("#waiting")?.textContent === "All sent");
  assert.deepEqual(
    seen.map((b) => [b.changes.length, b.since, b.page]),
    [
      [1, start + 10, 500],
      [0, start + 20, 500],
      [0, start + 30, 500],
    ],
  );
  assert.equal(await readSeq(), start + 40);
  await page.unroute("**/api/sync");
});

test("a sync that finds no connection while the browser says online is tried again soon", async () => {
  let refused = 0;
  await page.route("**/api/sync", (route) => (refused < 2 ? (refused++, route.abort("internetdisconnected")) : route.continue()));
  await row("set:1:0:Squat:3").getByRole("button", { name: "Squat set 3 reps down" }).tap();
  await page.waitForFunction(() => document.querySelector("#waiting")?.textContent === "1 waiting");
  // Without the quick tries, the next one would come with the half-minute retry.
  await assert.doesNotReject(
    page.waitForFunction(() => document.querySelector("#waiting")?.textContent === "All sent", null, { timeout: 10000 }),
  );
  assert.equal(refused, 2);
  await page.unroute("**/api/sync");
});

test("a phone linked from the signed-in desktop is signed in without a password, once", async () => {
  // The desktop's side: a signed-in device asks for a phone link.
  const login = await fetch(server.url + "/api/login", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: EMAIL, password: PASSWORD }),
  });
  const desktop = (await login.json()).token;
  const start = await fetch(server.url + "/api/link/start", {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: "Bearer " + desktop },
    body: JSON.stringify({ edition: "standard", phone: true }),
  });
  const { url } = await start.json();
  assert.match(url, /\/app\/#link=/);

  const linked = await phone();
  const other = await phone();
  try {
    const p = await linked.context.newPage();
    p.setDefaultTimeout(WAIT);
    await p.goto(url);
    await p.locator('[data-uid="set:1:0:Squat:1"]').waitFor();
    assert.equal(new URL(p.url()).hash, "", "the one-time code leaves the address bar");
    const token = await kept("token", p);
    assert.equal(typeof token, "string");
    assert.notEqual(token, desktop, "the phone has a token of its own");
    assert.equal(await kept("email", p), EMAIL);

    // The same address a second time (a photo of the screen, say) signs nobody in.
    const q = await other.context.newPage();
    q.setDefaultTimeout(WAIT);
    await q.goto(url);
    await q.locator("#signin").waitFor();
    assert.match(await q.locator("main").innerText(), /Unknown sign-in code/);
  } finally {
    await linked.browser.close();
    await other.browser.close();
  }
});

test("the phone's own bar and plates give the plates a side; unreadable ones are refused", async () => {
  const plates = row("set:1:0:Squat:1").locator(".plates");
  assert.equal(await row("set:1:0:Squat:1").locator("input").first().inputValue(), "170");
  const before = await plates.innerText();
  const gear = async () => {
    await page.locator("#menu").tap();
    await page.locator("#gear-menu").tap();
  };
  await gear();
  await page.locator("#gear-plates").fill("lots of them");
  await page.locator("#gear-save").tap();
  assert.match(await page.locator("#gear-error").innerText(), /size x pairs/);

  // A 35 lb bar and one pair of 45s with the small plates: 170 is 45 + 10 + 10 + 2.5 a side.
  await page.locator("#gear-bar").fill("35");
  await page.locator("#gear-plates").fill("45x1 10x2 5x2 2.5x2");
  await shot("bar-and-plates");
  await page.locator("#gear-save").tap();
  await page.waitForFunction((el) => el.textContent === "45 + 10 + 10 + 2.5 a side", await plates.elementHandle());
  assert.equal(await kept("plates"), "45x1 10x2 5x2 2.5x2");

  await gear();
  await page.locator("#gear-default").tap();
  await page.waitForFunction(([el, text]) => el.textContent === text, [await plates.elementHandle(), before]);
  assert.equal(await kept("bar"), undefined);
});
