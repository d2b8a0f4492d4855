#pragma once
// Release update check against the release-hosting service (GitHub's REST
// interface), cached in the store's update_* settings. The check itself never
// fails: any failure reads as "no newer release".
//
// check_for_update may block up to the fetch time-out: run it off the UI thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vantorq/net/http.h"

namespace vantorq {

class Store;

// An available release.
struct Update {
  std::string version;  // tag without leading "v"/"V", e.g. "2.4.0"
  std::string url;      // download address for this platform, or the release page
  std::string page;     // release page ("What's new")
  bool operator==(const Update&) const = default;
};

namespace updates {

// Repository per edition key; any other key uses the "standard" entry.
extern const std::map<std::string, std::string> REPOS;
// Asset name ending per platform.
extern const std::map<std::string, std::string> ASSETS;
// Seconds between two automatic checks (20 hours).
inline constexpr double CHECK_EVERY = 72000.0;
// Time-out of the release request, for connecting and for each wait.
inline constexpr std::chrono::seconds FETCH_TIMEOUT{15};
// Deadline of the whole release request.
inline constexpr std::chrono::seconds FETCH_DEADLINE{30};
// Base address of the release service (build setting VANTORQ_RELEASE_API).
extern const std::string RELEASE_API;

// Repository to ask for an edition key.
std::string repo_for(const std::string& edition);

// Version text -> list of whole numbers ("v2.4.0-beta" -> 2,4,0; "1rc2" -> 12).
// A piece too long for 64 bits is clamped to the largest value.
std::vector<std::uint64_t> parse(std::string_view version);
// a newer than b by the version order (lists compared element by element;
// a list that is the beginning of another is the smaller).
bool is_newer(std::string_view a, std::string_view b);

// "windows", "macos" or "linux".
std::string desktop_platform();

// Where fetch_latest asks, and how.
struct FetchOptions {
  std::string api = RELEASE_API;  // base address, without trailing "/"
  std::chrono::milliseconds timeout = FETCH_TIMEOUT;
  std::chrono::milliseconds deadline = FETCH_DEADLINE;
  std::string ca_file;  // extra trust anchor (tests); empty: the system's
};

// GET {api}/repos/{repo}/releases/latest; returns the release object.
// Throws (std::runtime_error) on any failure: no answer, a status other than
// 2xx (a redirect is not followed), non-JSON body.
nlohmann::json fetch_latest(const std::string& repo);
nlohmann::json fetch_latest(const std::string& repo, const FetchOptions& options);

// A replaceable fetch operation: repository path -> release object.
using Fetch = std::function<nlohmann::json(const std::string& repo)>;

// Judges a release for a platform against a version (default: the program's).
// Absent when it is not newer, a draft or a prerelease. Its texts are cleaned
// of control characters. Addresses that are not
// http(s) are never returned (an unusable download falls back to the page; an
// unusable page becomes ""). Throws on a release that isn't an object or whose
// tag isn't text.
std::optional<Update> newer_release(const nlohmann::json& release, const std::string& platform);
std::optional<Update> newer_release(const nlohmann::json& release, const std::string& platform,
                                    const std::string& current);

// The check: from the cache when the last completed one is less than
// CHECK_EVERY seconds old and not forced, else asks the service (for the
// running edition's repository) and caches the answer. Failures give absent
// and store nothing; an answer without a `tag_name` text is not a release
// (a captive portal's "{}", say) and counts as a failure. Empty platform: desktop_platform().
std::optional<Update> check_for_update(Store& store, const std::string& platform = "", bool force = false,
                                       const Fetch& fetch = Fetch{});

// Whether the window checks quietly at start: not when VANTORQ_NO_UPDATE_CHECK
// is set to anything but "".
bool check_at_start();

// "Not now": set a version aside / ask whether it was.
bool dismissed(Store& store, const Update& update);
void dismiss(Store& store, const Update& update);

}  // namespace updates
}  // namespace vantorq
