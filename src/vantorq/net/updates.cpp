/*
 * Finds out whether a newer release than this build exists and remembers the answer in the store's
 * update_* settings. check_for_update is the way in: it answers from those settings while the last
 * completed check is recent, and otherwise fetches a release, lets newer_release judge it and
 * stores the outcome. fetch_latest and newer_release throw on bad answers, and check_for_update
 * turns that into "no update". Versions are compared as lists of numbers, not as text. A dismissed
 * version is still returned, so the caller has to ask dismissed itself.
 */
#include "vantorq/net/updates.h"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "vantorq/clock.h"
#include "vantorq/edition.h"
#include "vantorq/net/server_text.h"
#include "vantorq/storage.h"
#include "vantorq/util.h"

namespace vantorq::updates {

using nlohmann::json;

// "standard" must stay in this map: repo_for falls back to it with at(), which throws when the key
// is missing.
const std::map<std::string, std::string> REPOS{
    {"standard", "quillfen/vantorq"},
    {"supertotal", "quillfen/vantorqsupertotal"},
};

// Endings of asset file names, compared with case. "android" is never returned by
// desktop_platform, so it has to be passed in by name.
const std::map<std::string, std::string> ASSETS{
    {"windows", "Windows.exe"},
    {"macos", "macOS.zip"},
    {"linux", "Linux.tar.gz"},
    {"android", "Android.apk"},
};

const std::string RELEASE_API = VANTORQ_RELEASE_API;

namespace {

std::string strip_v(std::string_view s) {
  std::string t = trim(s);
  std::size_t i = 0;
  while (i < t.size() && (t[i] == 'v' || t[i] == 'V')) ++i;
  return t.substr(i);
}

// Text counts as true whenever it isn't empty, so a flag sent as the string "false" is true.
bool truthy(const json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0.0;
  if (v.is_string() || v.is_array() || v.is_object())
    return !v.empty() && !(v.is_string() && v.get_ref<const std::string&>().empty());
  return true;
}

// The size test comes first because the unsigned subtraction would wrap for a name shorter than
// the ending.
bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Text member of an object, or "" when missing or not text.
std::string text_or_empty(const json& obj, const char* name) {
  auto it = obj.find(name);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string repo_for(const std::string& edition) {
  auto it = REPOS.find(edition);
  return it != REPOS.end() ? it->second : REPOS.at("standard");
}

// Splits at dots and reads the digits of each piece, skipping other characters: "v1.10" gives {1,
// 10}. A piece without digits counts as 0, so the result is never empty; "" gives {0}.
std::vector<std::uint64_t> parse(std::string_view version) {
  const std::string text = strip_v(version);
  std::vector<std::uint64_t> out;
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view piece =
        std::string_view(text).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    std::uint64_t n = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') continue;
      const auto d = static_cast<std::uint64_t>(c - '0');
      // The limit is tested before multiplying, since n * 10 + d could wrap. A number too large
      // stays at MAX, so it still compares as large.
      n = (n > (MAX - d) / 10) ? MAX : n * 10 + d;
    }
    out.push_back(n);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return out;
}

// Lists compare number by number, so 1.10 is newer than 1.9. When one is the start of the other,
// the longer is newer: 1.2.0 over 1.2.
bool is_newer(std::string_view a, std::string_view b) { return parse(b) < parse(a); }

std::string desktop_platform() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#else
  return "linux";
#endif
}

json fetch_latest(const std::string& repo) { return fetch_latest(repo, FetchOptions{}); }

json fetch_latest(const std::string& repo, const FetchOptions& options) {
  std::string base = options.api;
  while (!base.empty() && base.back() == '/') base.pop_back();
  http::Request request;
  request.method = "GET";
  request.url = base + "/repos/" + repo + "/releases/latest";
  request.headers = {{"Accept", "application/vnd.github+json"}, {"User-Agent", "Vantorq/" + std::string(VERSION)}};
  http::Options http_options;
  http_options.timeout = options.timeout;
  http_options.deadline = options.deadline;
  http_options.ca_file = options.ca_file;
  const http::Response response = http::perform(request, http_options);  // NoAnswer passes on
  if (response.status < 200 || response.status > 299)
    throw std::runtime_error("release service answered " + std::to_string(response.status));
  return json::parse(response.body);  // json::parse_error passes on
}

std::optional<Update> newer_release(const json& release, const std::string& platform) {
  return newer_release(release, platform, std::string(VERSION));
}

// A missing, null or empty tag means no update, while a tag of another type throws. The comparison
// is strict, so the running version itself is not offered.
std::optional<Update> newer_release(const json& release, const std::string& platform, const std::string& current) {
  if (!release.is_object()) throw std::runtime_error("release is not an object");
  std::string tag;
  if (auto it = release.find("tag_name"); it != release.end() && !it->is_null()) {
    if (!it->is_string()) throw std::runtime_error("release tag is not text");
    tag = clean_server_text(it->get<std::string>());
  }
  auto flag = [&](const char* name) {
    auto it = release.find(name);
    return it != release.end() && truthy(*it);
  };
  if (tag.empty() || flag("draft") || flag("prerelease") || !(parse(current) < parse(tag))) return std::nullopt;

  std::string page = clean_server_text(text_or_empty(release, "html_url"));
  if (!http::is_web_address(page)) page.clear();
  std::string download;
  auto ending = ASSETS.find(platform);
  auto assets = release.find("assets");
  if (ending != ASSETS.end() && assets != release.end() && assets->is_array()) {
    for (const auto& asset : *assets) {
      if (!asset.is_object()) continue;
      if (!ends_with(text_or_empty(asset, "name"), ending->second)) continue;
      download = clean_server_text(text_or_empty(asset, "browser_download_url"));
      // The first matching asset decides, even when its address turns out unusable; the release
      // page then takes its place.
      break;
    }
  }
  // Page was emptied above unless it is a web address, so the download ends up as a web address or
  // "".
  if (!http::is_web_address(download)) download = page;
  return Update{strip_v(tag), download, page};
}

std::optional<Update> check_for_update(Store& store, const std::string& platform, bool force, const Fetch& fetch) {
  try {
    const std::string plat = platform.empty() ? desktop_platform() : platform;
    const double now = epoch_now();
    const double checked = parse_real(store.get("update_checked", "")).value_or(0.0);
    if (!force && now - checked < CHECK_EVERY) {
      const std::string version = store.get("update_version", "");
      // Compared again because the program may have been updated since the check: a stored 1.5 is
      // offered to 1.4 but no longer to 1.5.
      if (!version.empty() && parse(std::string(VERSION)) < parse(version))
        return Update{clean_server_text(version), clean_server_text(store.get("update_url", "")),
                      clean_server_text(store.get("update_page", ""))};
      return std::nullopt;
    }
    std::optional<Update> found;
    try {
      const json release = fetch ? fetch(repo_for(edition())) : fetch_latest(repo_for(edition()));
      auto tag = release.is_object() ? release.find("tag_name") : release.end();
      // Caught here because newer_release would return nullopt for an empty tag, and that would be
      // stored as a completed check.
      if (!release.is_object() || tag == release.end() || !tag->is_string() ||
          clean_server_text(tag->get<std::string>()).empty())
        return std::nullopt;  // not a release
      found = newer_release(release, plat);
    } catch (...) {
      return std::nullopt;  // failed check: nothing stored, the next one asks again
    }
    // Stored also when nothing newer was found: the empty version overwrites an earlier find and
    // makes the cached branch return nullopt.
    store.set("update_checked", seconds_text(now));
    store.set("update_version", found ? found->version : "");
    store.set("update_url", found ? found->url : "");
    store.set("update_page", found ? found->page : "");
    return found;
  } catch (...) {
    return std::nullopt;  // the check never fails
  }
}

// Only the last dismissed version is kept, compared as exact text, so a later release is offered
// again.
bool dismissed(Store& store, const Update& update) { return store.get("update_dismissed", "") == update.version; }

void dismiss(Store& store, const Update& update) { store.set("update_dismissed", update.version); }

bool check_at_start() {
  const char* no_check = std::getenv("VANTORQ_NO_UPDATE_CHECK");
  // A variable set to nothing counts as unset; any other value, "0" included, turns the check off.
  return !(no_check && *no_check);
}

}  // namespace vantorq::updates
