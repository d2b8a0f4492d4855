// What the phone app's browser tests share: a throwaway folder, a real
// vantorq-server on a free port of 127.0.0.1, a desktop store driven through
// vantorq-cli, and Debian's Chromium with a phone's screen and touch.
import { execFileSync, spawn } from "node:child_process";
import { chownSync, existsSync, mkdtempSync, mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

export const SERVER = process.env.VANTORQ_SERVER;
export const CLI = process.env.VANTORQ_CLI;
const CHROMIUM = process.env.VANTORQ_CHROMIUM ?? "/usr/bin/chromium";

export function tempFolder() {
  const dir = mkdtempSync(join(tmpdir(), "vantorq-phone-"));
  mkdirSync(join(dir, "home"));
  return { dir, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

function freePort() {
  return new Promise((resolve) => {
    const s = createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// A throwaway PostgreSQL cluster of the test's own in a folder of its own (as
// root, run by the postgres user); resolves with its address and a stop
// function that also removes it.
export async function startPostgres() {
  const versions = readdirSync("/usr/lib/postgresql").filter((v) => existsSync(`/usr/lib/postgresql/${v}/bin/initdb`));
  if (versions.length === 0) throw new Error("PostgreSQL's server programs are missing: run scripts/install-deps");
  const bin = `/usr/lib/postgresql/${versions.sort((a, b) => b - a)[0]}/bin`;
  const pg = mkdtempSync(join(tmpdir(), "vantorq-phone-pg-"));
  const root = process.getuid() === 0;
  if (root) {
    const id = (flag) => Number(execFileSync("id", [flag, "postgres"], { encoding: "utf8" }).trim());
    chownSync(pg, id("-u"), id("-g"));
  }
  const asOwner = (args) =>
    execFileSync(root ? "runuser" : args[0], root ? ["-u", "postgres", "--", ...args] : args.slice(1), {
      cwd: "/",
      encoding: "utf8",
      stdio: ["ignore", "pipe", "pipe"],
    });
  asOwner([`${bin}/initdb`, "-D", join(pg, "data"), "-U", "postgres", "-A", "trust", "-E", "UTF8", "--locale=C", "--no-sync"]);
  const port = await freePort();
  const options = `-p ${port} -c listen_addresses=127.0.0.1 -k ${pg} -c fsync=off -c full_page_writes=off`;
  asOwner([`${bin}/pg_ctl`, "-D", join(pg, "data"), "-l", join(pg, "log"), "-w", "-t", "60", "-o", options, "start"]);
  return {
    url: `postgresql://postgres@127.0.0.1:${port}/postgres`,
    stop: () => {
      try {
        asOwner([`${bin}/pg_ctl`, "-D", join(pg, "data"), "-m", "immediate", "-w", "stop"]);
      } finally {
        rmSync(pg, { recursive: true, force: true });
      }
    },
  };
}

// Starts the server (on SQLite, or on PostgreSQL with VANTORQ_PHONE_DB=postgres)
// and resolves with its address once it prints it. Its log (one line a
// request, with the time taken) is read as it comes, into `log`, so that a
// full pipe never stops the server.
export async function startServer(dir, extraEnv = {}) {
  const pg = process.env.VANTORQ_PHONE_DB === "postgres" ? await startPostgres() : null;
  const db = pg ? pg.url : join(dir, "server.db");
  const proc = spawn(SERVER, ["serve", "--db", db, "--listen", "127.0.0.1:0"], {
    env: { ...process.env, HOME: join(dir, "home"), ...extraEnv },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const log = [];
  let partial = "";
  proc.stderr.on("data", (d) => {
    const lines = (partial + d).split("\n");
    partial = lines.pop();
    log.push(...lines);
  });
  return new Promise((resolve, reject) => {
    let out = "";
    proc.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/serving (http:\/\/\S+)/);
      if (m)
        resolve({
          url: m[1],
          log,
          stop: () => {
            proc.kill("SIGTERM");
            pg?.stop();
          },
        });
    });
    proc.on("exit", (code) => reject(new Error("vantorq-server ended with " + code + ": " + out)));
  });
}

// vantorq-cli on the test's desktop store; `input` goes to standard input.
export function desk(dir, args, input) {
  return execFileSync(CLI, ["--db", join(dir, "desk.db"), ...args], {
    env: { ...process.env, HOME: join(dir, "home"), VANTORQ_NO_UPDATE_CHECK: "1" },
    input,
    encoding: "utf8",
  });
}

// Merges change records into the desktop store.
export function deskRestore(dir, records) {
  const file = join(dir, "records-" + Date.now() + Math.random() + ".json");
  writeFileSync(file, JSON.stringify(records));
  return desk(dir, ["restore", file]);
}

export const stamp = (d = new Date()) => d.toISOString().replace("Z", "000Z");

export const setting = (key, value, updated = stamp()) => ({
  uid: "setting:" + key,
  kind: "setting",
  updated,
  deleted: false,
  data: { key, value },
});

export function localDate(d = new Date()) {
  const p = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

// A lifter with an account: units, a programme that starts today, starting
// maxes, all backed up from the desktop.
export function seedLifter(dir, url, email, password) {
  deskRestore(dir, [setting("units", "lb"), setting("start", localDate()), setting("height", "70")]);
  desk(dir, ["baseline", "Squat", "200", "5"]);
  desk(dir, ["baseline", "Bench Press", "150", "5"]);
  desk(dir, ["cloud", "register", "--server", url, "--email", email], password + "\n");
  desk(dir, ["cloud", "sync"]);
}

// Chromium as a phone: 390 x 844 (or VANTORQ_PHONE_VIEWPORT, such as 360x740),
// touch, a mobile user agent, a fresh profile.
export async function phone() {
  const [width, height] = (process.env.VANTORQ_PHONE_VIEWPORT ?? "390x844").split("x").map(Number);
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-dev-shm-usage",
    ],
  });
  const context = await browser.newContext({
    viewport: { width, height },
    deviceScaleFactor: 2,
    isMobile: true,
    hasTouch: true,
    userAgent:
      "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0 Mobile Safari/537.36",
  });
  return { browser, context };
}
