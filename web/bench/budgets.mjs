// The phone app's budgets, measured in Debian's Chromium through the DevTools
// protocol with the CPU slowed four times and a slow-4G network, against a
// real vantorq-server on loopback. Prints each figure with its budget and the
// ratio (figure / budget; at most 1 meets it), and the machine's load. Not a
// test: run by hand,
//   VANTORQ_SERVER=build/src/server/vantorq-server VANTORQ_CLI=build/src/cli/vantorq-cli node web/bench/budgets.mjs
// With VANTORQ_TRACE=FOLDER it also writes a DevTools trace of each timed
// step there (first-load.json, offline-load.json, done-taps.json, sync.json), to open in
// Chromium's Performance panel.
import { mkdirSync, readFileSync, readdirSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { phone, seedLifter, startServer, tempFolder } from "../tests/harness.mjs";

const APP = process.env.VANTORQ_APP_DIR ?? join(import.meta.dirname ?? ".", "..", "..", "build", "web", "app");
const EMAIL = "bench@example.com";
const PASSWORD = "bench press forever";
// Chrome's own "Slow 4G" profile: 150 ms of latency, 1.6 Mbit/s down, 0.75 Mbit/s up.
const SLOW_4G = { offline: false, latency: 150, downloadThroughput: (1.6e6 / 8) * 0.9, uploadThroughput: (0.75e6 / 8) * 0.9 };

const TRACE = process.env.VANTORQ_TRACE;
const rows = [];
const notes = [];
const loadAtStart = loadavg()[0];
const report = (what, value, budget, unit) => rows.push({ what, value, budget, unit, ratio: value / budget });

// VANTORQ_SYNC_RUNS=N repeats the sync step N times more (the session saved
// offline, a pause, back online), with the pauses of VANTORQ_SYNC_PAUSES (ms,
// taken in turn; by default some around the server's 10 s idle limit for a
// kept connection), and prints the spread, and for each run over 200 ms what
// the page, the browser's network stack and the server's log saw. Every
// other run opens the app again offline first; each taps Done once and saves
// with the CPU slowed, as in the timed step.
// VANTORQ_OFFLINE_RUNS=N opens the app offline N times more, from the
// service worker's cache with the CPU slowed, and prints the spread and where
// each run's time went.
const OFFLINE_RUNS = Number(process.env.VANTORQ_OFFLINE_RUNS ?? 0);
const SYNC_RUNS = Number(process.env.VANTORQ_SYNC_RUNS ?? 0);
const SYNC_PAUSES = (process.env.VANTORQ_SYNC_PAUSES ?? "0,500,3000,9900,10100").split(",").map(Number);

const tmp = tempFolder();
const server = await startServer(tmp.dir);
const { browser, context } = await phone();
// Runs step, traced into TRACE/name.json when asked for.
async function traced(page, name, step) {
  if (!TRACE) return step();
  mkdirSync(TRACE, { recursive: true });
  await browser.startTracing(page, { path: join(TRACE, name + ".json"), screenshots: true });
  try {
    return await step();
  } finally {
    await browser.stopTracing();
  }
}

async function offlineRuns(page, firstSet) {
  const took = [];
  for (let run = 0; run < OFFLINE_RUNS; run++) {
    await page.reload();
    const ms = await firstSet();
    took.push(ms);
    const seen = await page.evaluate(() => {
      const at = (t) => (t === undefined ? "-" : t.toFixed(0));
      const n = performance.getEntriesByType("navigation")[0];
      const files = performance
        .getEntriesByType("resource")
        .filter((r) => /app\.(js|css)$/.test(r.name))
        .map((r) => `${r.name.split("/").pop()} ${at(r.startTime)}-${at(r.responseEnd)}`);
      const marks = performance.getEntriesByType("mark").map((m) => `${m.name} ${at(m.startTime)}`);
      return `page ${at(n.responseEnd)}, ${files.join(", ")}, script run ${at(n.domContentLoadedEventEnd)}, ${marks.join(", ")}`;
    });
    console.log(`offline run ${run + 1}: first set ${ms.toFixed(0)} ms (${seen})`);
  }
  took.sort((a, b) => a - b);
  const at = (q) => took[Math.min(took.length - 1, Math.floor(q * took.length))].toFixed(0);
  notes.push(
    `offline load, ${took.length} more runs: min ${at(0)} ms, median ${at(0.5)} ms, 90th percentile ${at(0.9)} ms, ` +
      `max ${at(1)} ms, over 500 ms in ${took.filter((v) => v > 500).length}`,
  );
}

async function syncRuns(page, cdp) {
  const net = [];
  cdp.on("Network.responseReceived", (e) => {
    if (!e.response.url.includes("/api/")) return;
    const t = e.response.timing;
    net.push(
      `${new URL(e.response.url).pathname} connection ${e.response.connectionId}${e.response.connectionReused ? " (kept)" : " (new)"}` +
        (t ? ` connect ${(t.connectEnd - t.connectStart).toFixed(1)} ms, sent ${t.sendStart.toFixed(1)}, head ${t.receiveHeadersEnd.toFixed(1)} ms` : ""),
    );
  });
  cdp.on("Network.loadingFailed", (e) => net.push(`failed: ${e.errorText} (${e.type})`));
  const took = [];
  for (let run = 0; run < SYNC_RUNS; run++) {
    const pause = SYNC_PAUSES[run % SYNC_PAUSES.length];
    await context.setOffline(true);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 4 });
    // Every other run the app is opened again offline first, as in the timed step above.
    const reload = run % 2 === 1;
    if (reload) {
      await page.reload();
      await page.locator(".set").first().waitFor();
    }
    await page.evaluate(() => (performance.clearResourceTimings(), performance.clearMarks()));
    // A tap on Done, then Save, as in the timed step above.
    await page.locator(".set .donebtn").first().click();
    await page.locator("#save").click();
    await page.waitForFunction(() => /\d+ waiting/.test(document.querySelector("#waiting")?.textContent ?? ""));
    await page.waitForTimeout(pause);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
    net.length = 0;
    const logFrom = server.log.length;
    const first = page.waitForRequest((r) => r.url().endsWith("/api/sync"));
    await context.setOffline(false);
    await first;
    const t = Date.now();
    await page.waitForFunction(() => document.querySelector("#waiting")?.textContent === "All sent", null, { timeout: 30000 });
    const ms = Date.now() - t;
    took.push(ms);
    if (ms <= 200) continue;
    const seen = await page.evaluate(() => ({
      marks: performance.getEntriesByType("mark").map((m) => `${m.name} ${m.startTime.toFixed(0)}`),
      fetches: performance
        .getEntriesByType("resource")
        .filter((r) => r.name.includes("/api/"))
        .map(
          (r) =>
            `${new URL(r.name).pathname} start ${r.startTime.toFixed(0)} connect ${(r.connectEnd - r.connectStart).toFixed(0)} ` +
            `wait ${(r.responseStart - r.requestStart).toFixed(0)} end ${r.responseEnd.toFixed(0)}`,
        ),
    }));
    console.log(`sync run ${run + 1} (${reload ? "opened again, " : ""}paused ${pause} ms offline): ${ms} ms`);
    console.log("  page marks (ms): " + seen.marks.join(", "));
    for (const f of seen.fetches) console.log("  page fetch (ms): " + f);
    for (const n of net) console.log("  network: " + n);
    for (const l of server.log.slice(logFrom)) console.log("  server: " + l);
  }
  took.sort((a, b) => a - b);
  const at = (q) => took[Math.min(took.length - 1, Math.floor(q * took.length))];
  notes.push(
    `sync, ${took.length} more runs: min ${took[0]} ms, median ${at(0.5)} ms, 90th percentile ${at(0.9)} ms, ` +
      `max ${took[took.length - 1]} ms, over 1 s in ${took.filter((v) => v > 1000).length}`,
  );
}

try {
  seedLifter(tmp.dir, server.url, EMAIL, PASSWORD);

  // What the app's own files weigh gzip-compressed (the icons are PNG already).
  let bytes = 0;
  for (const f of readdirSync(APP).filter((f) => !f.startsWith(".")))
    bytes += f.endsWith(".png") ? readFileSync(join(APP, f)).length : gzipSync(readFileSync(join(APP, f)), { level: 9 }).length;
  report("app files, compressed", bytes / 1024, 150, "KB");

  // The page notes when the first set row appears, in ms since its navigation began.
  await context.addInitScript(() => {
    new MutationObserver((_, mo) => {
      if (document.querySelector(".set")) {
        window.__firstSet = performance.now();
        mo.disconnect();
      }
    }).observe(document, { childList: true, subtree: true });
  });
  const firstSet = () => page.waitForFunction(() => window.__firstSet).then((h) => h.jsonValue());
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await page.goto(server.url + "/app/");
  await page.locator("#email").fill(EMAIL);
  await page.locator("#password").fill(PASSWORD);
  await page.locator("#signin").click();
  await page.locator(".set").first().waitFor();

  // First load: signed in, nothing of the app kept by the browser.
  await cdp.send("Storage.clearDataForOrigin", { origin: server.url, storageTypes: "cache_storage,service_workers" });
  await cdp.send("Network.enable");
  await cdp.send("Network.setCacheDisabled", { cacheDisabled: true });
  await cdp.send("Network.emulateNetworkConditions", SLOW_4G);
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: 4 });
  report("first load to a usable session", await traced(page, "first-load", async () => {
    await page.goto(server.url + "/app/");
    return firstSet();
  }), 2500, "ms");
  // The service worker (registered once the page has loaded) has kept the files and controls the page.
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 30000 });
  await page.waitForTimeout(1000); // the service worker finishes keeping the files

  // From the service worker's cache, offline (the slow network is taken off first: going
  // offline and back is the context's own emulation).
  await cdp.send("Network.emulateNetworkConditions", { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
  await context.setOffline(true);
  await cdp.send("Network.setCacheDisabled", { cacheDisabled: false });
  report("offline load from cache", await traced(page, "offline-load", async () => {
    await page.reload();
    return firstSet();
  }), 500, "ms");
  // Where that time went, by the page's own navigation timing (ms since the navigation began).
  const nav = await page.evaluate(() => {
    const n = performance.getEntriesByType("navigation")[0];
    return { worker: n.workerStart, response: n.responseEnd, dom: n.domContentLoadedEventEnd, set: window.__firstSet };
  });
  const ms = (v) => v.toFixed(0) + " ms";
  notes.push(
    `offline load: service worker started ${ms(nav.worker)}, page from the cache ${ms(nav.response)}, ` +
      `script run ${ms(nav.dom)}, first set shown ${ms(nav.set)}`,
  );
  if (OFFLINE_RUNS > 0) await offlineRuns(page, firstSet);

  // A tap on Done until the screen shows it (the next frame after the change).
  const done = [];
  await traced(page, "done-taps", async () => {
  for (let i = 0; i < 5; i++) {
    done.push(
      await page.evaluate(async (i) => {
        const row = document.querySelectorAll(".set")[i];
        const button = row.querySelector(".donebtn");
        const t0 = performance.now();
        const shown = new Promise((resolve) => {
          const mo = new MutationObserver(() => {
            if (row.classList.contains("done")) {
              mo.disconnect();
              requestAnimationFrame(() => resolve(performance.now() - t0));
            }
          });
          mo.observe(row, { attributes: true });
        });
        button.click();
        return shown;
      }, i),
    );
  }
  });
  done.sort((a, b) => a - b);
  report("tap on Done to the screen updated (median of 5)", done[2], 50, "ms");

  // One session's sets waiting, then the connection comes back: until all are sent.
  await page.locator("#save").click();
  await page.waitForFunction(() => /\d+ waiting/.test(document.querySelector("#waiting")?.textContent ?? ""));
  const waiting = await page.locator("#waiting").innerText();
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
  // The app syncs by itself when the connection comes back: timed from its first request.
  const first = page.waitForRequest((r) => r.url().endsWith("/api/sync"));
  await context.setOffline(false);
  await first;
  const t = Date.now();
  await traced(page, "sync", () =>
    page.waitForFunction(() => document.querySelector("#waiting")?.textContent === "All sent", null, { timeout: 30000 }),
  );
  report(`sync of a session (${waiting}) on loopback`, Date.now() - t, 1000, "ms");
  if (SYNC_RUNS > 0) await syncRuns(page, cdp);
} finally {
  await browser.close();
  server.stop();
  tmp.cleanup();
}

const cpus = (await import("node:os")).cpus().length;
console.log(`machine: ${cpus} cores, 1-minute load average ${loadAtStart.toFixed(1)} at the start, ${loadavg()[0].toFixed(1)} at the end`);
for (const n of notes) console.log(n);
for (const r of rows)
  console.log(`${r.what}: ${r.value.toFixed(1)} ${r.unit} (budget ${r.budget} ${r.unit}, ratio ${r.ratio.toFixed(2)})`);
