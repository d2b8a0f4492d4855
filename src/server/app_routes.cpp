// The phone app: its files under /app/ (read once from the folder it was
// installed to, served only by their known names), and the week's sessions
// it shows, computed from the account's records by the workout model.
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "server/app_week.h"
#include "server/router.h"
#include "server/secrets.h"
#include "server/service.h"
#include "vantorq/assets.h"
#include "vantorq/common/store_error.h"
#include "vantorq/edition.h"
#include "vantorq/program.h"
#include "vantorq/util.h"

#ifndef VANTORQ_APP_FROM_BIN
#define VANTORQ_APP_FROM_BIN "../share/vantorq-server/app"
#endif

namespace vantorq::server {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The app's own origin and nothing else: no inline code, no other host.
const char* const APP_CSP =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "manifest-src 'self'; worker-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

struct AppFile {
  std::string body;
  std::string type;
};

std::string content_type(const fs::path& name) {
  static const std::map<std::string, std::string> TYPES{{".html", "text/html; charset=utf-8"},
                                                        {".js", "text/javascript; charset=utf-8"},
                                                        {".css", "text/css; charset=utf-8"},
                                                        {".webmanifest", "application/manifest+json"},
                                                        {".json", "application/json"},
                                                        {".png", "image/png"},
                                                        {".svg", "image/svg+xml"}};
  auto it = TYPES.find(name.extension().string());
  return it == TYPES.end() ? std::string() : it->second;
}

// The built app: VANTORQ_APP_DIR when set, else beside the server binary as
// built or as installed. Only files of a known type directly in that folder.
const std::map<std::string, AppFile>& app_files() {
  static const std::map<std::string, AppFile> files = [] {
    std::map<std::string, AppFile> out;
    std::vector<fs::path> dirs;
    if (const char* env = std::getenv("VANTORQ_APP_DIR"); env && *env) dirs.emplace_back(env);
    if (const fs::path exe = executable_dir(); !exe.empty()) {
      dirs.push_back(exe / VANTORQ_APP_FROM_BIN);
      dirs.push_back(exe / "../share/vantorq-server/app");
    }
    std::error_code ec;
    for (const fs::path& dir : dirs) {
      if (!fs::is_regular_file(dir / "index.html", ec)) continue;
      for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string type = content_type(entry.path());
        if (type.empty() || !entry.is_regular_file(ec)) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream body;
        body << in.rdbuf();
        out[entry.path().filename().string()] = {body.str(), type};
      }
      break;
    }
    return out;
  }();
  return files;
}

}  // namespace

Account Service::bearer_account(const httplib::Request& req, std::string* hash_out) {
  const std::string auth = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  const std::string secret = auth.rfind(prefix, 0) == 0 ? auth.substr(prefix.size()) : std::string();
  if (secret.size() == 64) {
    const std::string hash = sha256_hex(secret);
    auto in = store_.use_token_account(hash, now());
    if (in && in->token.kind == TokenKind::device && same_secret(in->token.hash, hash)) {
      if (hash_out) *hash_out = hash;
      return in->account;
    }
  }
  throw ApiError(401, "Your session has ended. Sign in again.");
}

void Service::app_routes(Router& server) {
  server.Get("/app", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/app/", 301); });
  server.Get("/app/*", [](const httplib::Request& req, httplib::Response& res) {
    const auto& files = app_files();
    // Only the app's own files are served, looked up by their exact names.
    const std::string name = req.path.size() > 5 ? req.path.substr(5) : "index.html";
    auto it = files.find(name);
    if (it == files.end()) {
      res.status = 404;
      res.set_content(files.empty() ? "The phone app isn't installed with this server." : "Not found.",
                      "text/plain; charset=utf-8");
      return;
    }
    res.headers.erase("Content-Security-Policy");
    res.headers.erase("Cache-Control");
    res.set_header("Content-Security-Policy", APP_CSP);
    // The service worker keeps the app for offline use; the browser asks again each time it is online.
    res.set_header("Cache-Control", "no-cache");
    res.set_content(it->second.body, it->second.type);
  });

  server.Get("/api/week", [this](const httplib::Request& req, httplib::Response& res) {
    auto fail = [&res](int status, const std::string& detail) {
      res.status = status;
      res.set_content(json{{"detail", detail}}.dump(), "application/json");
    };
    try {
      const Account a = bearer_account(req);
      const auto week = parse_int(req.get_param_value("week"));
      if (!week || *week < 0 || *week > WEEKS) return fail(400, "Ask for a week from 0 to 52.");
      // The phone's own bar and plates, when it sends them (as the desktop stores them).
      PlateChoice plates;
      if (req.has_param("bar")) {
        plates.bar = parse_real(req.get_param_value("bar"));
        if (!plates.bar || !(*plates.bar >= 0 && *plates.bar < 1e6))
          return fail(400, "Write the bar's weight as a number, 0 or more.");
      }
      if (req.has_param("plates")) {
        plates.plates = parse_plates_setting(req.get_param_value("plates"));
        if (!plates.plates)
          return fail(400, "Write the plates you have as size x pairs, such as \"25x2 20x2 1.25x2\".");
      }
      AccountLog log;
      // Showing a week is no sync: the account's last sync stays as it is.
      store_.read_changes(a.id, edition(), 0, std::nullopt, [&log](const StoredRecord& r) { log.add(r); });
      log.finish();
      res.set_content(week_answer(log, static_cast<int>(*week), plates).dump(), "application/json");
    } catch (const ApiError& e) {
      fail(e.status(), e.what());
    } catch (const StorageError&) {
      fail(503, "The server's storage is busy or unavailable. Try again in a moment.");
    }
  });
}

}  // namespace vantorq::server
