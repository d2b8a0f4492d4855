// cloud ... / check-update: the cloud backup account and the release check
// from the command line. Passwords are read from standard input only.

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <string>

#include "cli/cli.h"
#include "cli/options.h"
#include "vantorq/edition.h"
#include "vantorq/net/cloud_server.h"
#include "vantorq/net/sync.h"
#include "vantorq/net/sync_summary.h"
#include "vantorq/net/updates.h"
#include "vantorq/storage.h"
#include "vantorq/util.h"

namespace vantorq::cli {
namespace {

// Runs the cloud account commands and the release check. run_cloud checks the action and its
// options before it opens the store, builds a Cloud on that store and passes the action to it, or
// to run_server for the server address. run_check_update wraps the fetching function so that the
// reason for a failed check is remembered and can be told apart from having no newer version. Exit
// code 2 means wrong arguments, and 1 a request that failed or was refused.
const char* CLOUD_USAGE =
    "usage: vantorq-cli cloud register|login [--server URL] --email EMAIL   (password on standard input)\n"
    "       vantorq-cli cloud reset-password [--server URL] --email EMAIL\n"
    "       vantorq-cli cloud status|sync|logout\n"
    "       vantorq-cli cloud server [URL [--trust FINGERPRINT]]\n";

// Both tests are needed: a Context may carry another stream while the process itself still has a
// terminal on its standard input.
bool is_terminal(const Context& ctx) { return &ctx.in == &std::cin && isatty(STDIN_FILENO); }

// One line from standard input, without echo when it is a terminal.
std::string read_password(Context& ctx) {
  const bool tty = is_terminal(ctx);
  termios saved{};
  if (tty) {
    ctx.err << "Password: " << std::flush;
    tcgetattr(STDIN_FILENO, &saved);
    // Only the copy loses ECHO; saved stays as it was, so that it can be put back after reading.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  // At end of input the line stays empty, which run_cloud refuses. Input ending in CRLF leaves a
  // carriage return that the loop below strips: "abc\r" becomes "abc".
  std::getline(ctx.in, line);
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // The Enter key was not echoed either, so the line break is written here.
    ctx.err << "\n";
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

// cloud server [URL [--trust FINGERPRINT]]: shows or sets the server address.
// A certificate the system doesn't trust is trusted only when the lifter says
// so at the terminal or names its fingerprint with --trust.
int run_server(Context& ctx, Cloud& cloud, const std::string& address, const std::string& trust) {
  if (address.empty()) {
    ctx.out << cloud.url() << "\n";
    const std::string pinned = cloud.trusted_certificate();
    if (!pinned.empty()) ctx.out << "Trusted certificate on this device: SHA-256 " << pinned << "\n";
    return 0;
  }
  std::string wanted;
  if (!trust.empty()) {
    wanted = http::normalize_fingerprint(trust);
    if (wanted.empty()) {
      ctx.err << "--trust takes the certificate's SHA-256 fingerprint: 64 hex digits, colons allowed.\n";
      return 2;
    }
  }
  // The check comes before any change: the refusals below return without calling use_server, so
  // the stored address stays.
  const ServerCheck check = check_server(address);
  // Tested before the comparison below, where an empty fingerprint would also differ and be
  // reported as another certificate.
  if (!wanted.empty() && check.fingerprint.empty()) {
    ctx.err << "--trust is for https:// addresses only. Nothing was changed.\n";
    return 1;
  }
  if (!wanted.empty() && wanted != check.fingerprint) {
    ctx.err << "The server presents another certificate (SHA-256 " << check.fingerprint
            << "), not the one given with --trust. Nothing was changed.\n";
    return 1;
  }
  // Asked only when --trust was not given: a fingerprint that got this far has already matched the
  // server's.
  if (!check.trusted && wanted.empty()) {
    ctx.out << "This system doesn't trust the certificate of " << check.address << " (" << check.problem << ").\n"
            << "SHA-256 fingerprint: " << check.fingerprint << "\n";
    if (!is_terminal(ctx)) {
      ctx.err << "Compare it with the fingerprint the server printed when it started, then run this again with "
                 "--trust FINGERPRINT. Nothing was changed.\n";
      return 1;
    }
    ctx.err << "Is it the fingerprint the server printed when it started? Trust this certificate on this device? [y/N] "
            << std::flush;
    std::string answer;
    std::getline(ctx.in, answer);
    answer = trim(answer);
    // No is the default: an empty line, end of input or any other word changes nothing.
    if (answer != "y" && answer != "Y" && answer != "yes" && answer != "Yes") {
      ctx.err << "Not trusted. Nothing was changed.\n";
      return 1;
    }
  }
  // The second argument is true only for a certificate that was accepted by --trust or at the
  // prompt. One the system trusts passes false, even if --trust named it.
  if (cloud.use_server(check, !check.trusted)) ctx.out << "Signed out of the previous server.\n";
  ctx.out << "Server set to " << check.address << ".\n";
  if (!check.trusted) ctx.out << "Trusted its certificate on this device: SHA-256 " << check.fingerprint << "\n";
  return 0;
}

int run_cloud(Context& ctx) {
  if (ctx.args.empty()) {
    ctx.err << CLOUD_USAGE;
    return 2;
  }
  const std::string action = ctx.args[0];
  std::map<std::string, std::string> opt;
  const bool with_account = action == "register" || action == "login" || action == "reset-password";
  const bool plain = action == "status" || action == "sync" || action == "logout";
  if (action == "server") {
    std::string address;
    std::size_t first = 1;
    if (ctx.args.size() > 1 && ctx.args[1].rfind("--", 0) != 0) {
      address = ctx.args[1];
      first = 2;
    }
    // --trust needs an address to apply to, so without one it is a usage error.
    if (!read_options(ctx.args, first, {"--trust"}, opt) || (address.empty() && !opt.empty())) {
      ctx.err << CLOUD_USAGE;
      return 2;
    }
  } else if ((!with_account && !plain) || !read_options(ctx.args, 1, {"--server", "--email"}, opt) ||
             (plain && !opt.empty()) || (with_account && !opt.count("--email"))) {
    ctx.err << CLOUD_USAGE;
    return 2;
  }
  edition();
  Store store(store_path(ctx));
  Cloud cloud(store);
  // Without --server: the one chosen with `cloud server` (and its trusted certificate).
  if (with_account && !opt.count("--server")) opt["--server"] = cloud.url();
  try {
    if (action == "server") {
      // The same test as in the option check picks the address again; without --trust, opt yields
      // an empty string, which run_server takes as not given.
      return run_server(ctx, cloud, ctx.args.size() > 1 && ctx.args[1].rfind("--", 0) != 0 ? ctx.args[1] : "",
                        opt["--trust"]);
    } else if (action == "register" || action == "login") {
      const std::string password = read_password(ctx);
      if (password.empty()) {
        ctx.err << "Enter the password on standard input.\n";
        return 1;
      }
      if (action == "register") cloud.register_account(opt["--server"], opt["--email"], password);
      else cloud.login(opt["--server"], opt["--email"], password);
      ctx.out << "Signed in as " << cloud.email() << ".\n";
    } else if (action == "reset-password") {
      const std::string message = cloud.reset_password(opt["--server"], opt["--email"]);
      ctx.out << (message.empty() ? "Password reset requested." : message) << "\n";
    } else if (action == "status") {
      ctx.out << cloud.status() << "\n";
    } else if (action == "sync") {
      const SyncResult r = cloud.sync();
      ctx.out << sync_summary(r) << "\n";
    } else {
      cloud.logout();
      ctx.out << "Logged out. Your data stays on this device.\n";
    }
  } catch (const CloudError& e) {
    ctx.err << e.what() << "\n";
    return 1;
  }
  return 0;
}

// --api takes its value as the next argument or after an equals sign; as the last argument without
// a value it gives the usage message.
int run_check_update(Context& ctx) {
  bool force = false;
  std::string api;
  for (std::size_t i = 0; i < ctx.args.size(); ++i) {
    const std::string& a = ctx.args[i];
    if (a == "--force") {
      force = true;
    } else if (a == "--api" && i + 1 < ctx.args.size()) {
      api = ctx.args[++i];
    } else if (a.rfind("--api=", 0) == 0) {
      api = a.substr(6);
    } else {
      ctx.err << "usage: vantorq-cli check-update [--force] [--api URL]\n";
      return 2;
    }
  }
  edition();
  Store store(store_path(ctx));
  updates::Fetch fetch;
  if (!api.empty()) {
    fetch = [api](const std::string& repo) {
      updates::FetchOptions o;
      o.api = api;
      return updates::fetch_latest(repo, o);
    };
  }
  // The lifter asked: a check that could not be made says so instead of "latest".
  std::string failure;
  // Filled in before the wrapping below, which would otherwise call an empty function.
  if (!fetch) fetch = [](const std::string& repo) { return updates::fetch_latest(repo); };
  // inner holds a copy of the current function; capturing fetch itself by reference would make the
  // wrapper call itself without end. failure is captured by reference and outlives the call to
  // check_for_update.
  fetch = [inner = fetch, &failure](const std::string& repo) {
    try {
      auto release = inner(repo);
      (void)updates::newer_release(release, "linux");  // throws on an answer that is not a release
      return release;
    } catch (const nlohmann::json::exception&) {
      // This handler stands first because nlohmann's exceptions derive from std::exception.
      // Rethrowing lets check_for_update see the failure too.
      failure = "the release service's answer was not a release";
      throw;
    } catch (const std::exception& e) {
      failure = e.what();
      throw;
    }
  };
  const auto update = updates::check_for_update(store, "", force, fetch);
  const std::string version(VERSION);
  // A missing update alone is ambiguous; failure tells a fetch that went wrong from one that found
  // nothing newer.
  if (!update && !failure.empty()) {
    ctx.err << "Couldn't check for updates (" << failure << ").\n";
    return 1;
  }
  if (!update) {
    ctx.out << "You have version " << version << " - it's the latest.\n";
    return 0;
  }
  ctx.out << "You have " << version << ". Version " << update->version << " is available.\n";
  if (!update->url.empty()) ctx.out << "Download: " << update->url << "\n";
  // Left out when it would repeat the download link.
  if (!update->page.empty() && update->page != update->url) ctx.out << "What's new: " << update->page << "\n";
  return 0;
}

const bool registered_cloud = register_command(
    {"cloud",
     "cloud register|login|reset-password --server URL --email EMAIL | cloud status|sync|logout | "
     "cloud server [URL [--trust FINGERPRINT]]",
     "cloud backup account: choose the server, sign in (password on standard input), back up and restore, sign out",
     run_cloud});
const bool registered_update = register_command(
    {"check-update", "check-update [--force] [--api URL]",
     "ask the release service for a newer version (at most once in 20 hours unless --force)", run_check_update});

}  // namespace
}  // namespace vantorq::cli
