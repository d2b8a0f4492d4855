// What the phone app's browser tests share: a throwaway folder, a real
// vantorq-server on a free port of 127.0.0.1, a desktop store driven through
// vantorq-cli, and Debian's Chromium with a phone's screen and touch.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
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

// Starts the server and resolves with its address once it prints it.
export function startServer(dir, extraEnv = {}) {
  const proc = spawn(SERVER, ["serve", "--db", join(dir, "server.db"), "--listen", "127.0.0.1:0"], {
    env: { ...process.env, HOME: join(dir, "home"), ...extraEnv },
    stdio: ["ignore", "pipe", "pipe"],
  });
  return new Promise((resolve, reject) => {
    let out = "";
    proc.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/serving (http:\/\/\S+)/);
      if (m) resolve({ url: m[1], stop: () => proc.kill("SIGTERM") });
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

// Chromium as a phone: 390 x 844, touch, a mobile user agent, a fresh profile.
export async function phone(dir) {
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
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 2,
    isMobile: true,
    hasTouch: true,
    userAgent:
      "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0 Mobile Safari/537.36",
  });
  return { browser, context };
}
