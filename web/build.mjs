// Builds the phone app into one folder that vantorq-server serves at /app/:
// the bundled script, the service worker (its cache named after the build's
// content), the page, the style sheet, the manifest and the icons made from
// the project's logo.
//   node build.mjs [OUT_DIR]     (default: dist/)
import { build } from "esbuild";
import { createHash } from "node:crypto";
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] ?? join(here, "dist"));
const assets = join(here, "..", "assets");
mkdirSync(out, { recursive: true });

const common = { bundle: true, minify: true, target: "es2020", legalComments: "none", logLevel: "warning" };
await build({
  ...common,
  entryPoints: [join(here, "src", "main.tsx")],
  outfile: join(out, "app.js"),
  format: "esm",
  jsx: "automatic",
  jsxImportSource: "preact",
});

for (const f of ["index.html", "app.css", "manifest.webmanifest"]) copyFileSync(join(here, "static", f), join(out, f));
const icons = {
  "icon-96.png": join(assets, "logo_96.png"),
  "icon-256.png": join(assets, "icons", "hicolor", "256x256", "apps", "vantorq.png"),
  "icon-512.png": join(assets, "logo.png"),
};
for (const [name, from] of Object.entries(icons)) copyFileSync(from, join(out, name));

const files = ["./", "app.js", "app.css", "manifest.webmanifest", ...Object.keys(icons)];
const hash = createHash("sha256");
for (const f of ["index.html", ...files.slice(1)]) hash.update(readFileSync(join(out, f)));
await build({
  ...common,
  entryPoints: [join(here, "src", "sw.ts")],
  outfile: join(out, "sw.js"),
  format: "iife",
  define: { __APP_FILES__: JSON.stringify(files), __VERSION__: JSON.stringify(hash.digest("hex").slice(0, 16)) },
});
writeFileSync(join(out, ".built"), new Date().toISOString() + "\n");
