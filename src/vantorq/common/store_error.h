#pragma once
// The error of the SQLite databases: the desktop's store and the server's
// SQLite store both raise it, with SQLite's own message.

#include <stdexcept>
#include <string>

namespace vantorq {

// A failure of the database engine (or of opening the file), with SQLite's
// message. code() is SQLite's result code, or -1 when the failure did not come
// from the engine itself (for example a directory that could not be created).
class StoreError : public std::runtime_error {
 public:
  StoreError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace vantorq
