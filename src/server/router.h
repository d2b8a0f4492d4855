#pragma once
// The server's routes: a method and an exact path (or a prefix ending in "*") each, with the largest body
// the route takes and, for routes that need a sign-in, a check of the request's head. The front looks a
// request up as soon as its head is read, so an unknown path, a body too large for its route or a
// missing token is answered before any of the body is read.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace vantorq::server {

class Router {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  // Given the request without its body; throws (the service's ApiError) to refuse it unread.
  using HeadCheck = std::function<void(const httplib::Request&)>;

  // Bodies larger than this go only to routes given a larger limit.
  static constexpr std::size_t DEFAULT_BODY_LIMIT = std::size_t{64} << 10;

  struct Route {
    std::string method, path;
    Handler handler;
    std::size_t body_limit = DEFAULT_BODY_LIMIT;
    HeadCheck head_check;  // empty: the head alone is never refused
  };

  void Get(const std::string& path, Handler h) { add("GET", path, std::move(h)); }
  void Post(const std::string& path, Handler h) { add("POST", path, std::move(h)); }
  void Delete(const std::string& path, Handler h) { add("DELETE", path, std::move(h)); }
  // Lets every route of `path` take bodies up to `limit` bytes.
  void set_body_limit(const std::string& path, std::size_t limit);
  // Runs `check` on the head of every request to `method` `path` before its body is read.
  void set_head_check(const std::string& method, const std::string& path, HeadCheck check);

  struct Found {
    const Route* route = nullptr;
    int status = 200;  // 404 unknown path, 405 known path with another method
  };
  Found find(const std::string& method, const std::string& path) const;

 private:
  void add(const std::string& method, const std::string& path, Handler h);
  std::vector<Route> routes_;
};

}  // namespace vantorq::server
