// The service worker: keeps the app's own files so that it opens with no
// network. The cache's name changes with every build, which makes the
// browser install the new files and drop the old ones. API calls are never
// cached: the app keeps its data in IndexedDB.
/// <reference lib="webworker" />

declare const __APP_FILES__: string[];
declare const __VERSION__: string;

const sw = self as unknown as ServiceWorkerGlobalScope;
const CACHE = "vantorq-app-" + __VERSION__;

sw.addEventListener("install", (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      .then((c) => c.addAll(__APP_FILES__))
      .then(() => sw.skipWaiting()),
  );
});

sw.addEventListener("activate", (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((keys) => Promise.all(keys.filter((k) => k.startsWith("vantorq-app-") && k !== CACHE).map((k) => caches.delete(k))))
      .then(() => sw.clients.claim()),
  );
});

sw.addEventListener("fetch", (event) => {
  const req = event.request;
  const url = new URL(req.url);
  if (req.method !== "GET" || url.origin !== sw.location.origin || !url.pathname.startsWith("/app/")) return;
  // The page itself under any query; every other file by its address.
  const key = req.mode === "navigate" ? "./" : req;
  event.respondWith(
    caches.open(CACHE).then(async (c) => {
      const hit = await c.match(key, { ignoreSearch: req.mode === "navigate" });
      if (hit) return hit;
      return fetch(req);
    }),
  );
});
