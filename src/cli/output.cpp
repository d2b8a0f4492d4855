#include "cli/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>

namespace vantorq::cli {

namespace {

// std::cout's buffer: writes to a file descriptor, and once a write fails
// keeps the reason and drops everything after it.
class CheckedOut : public std::streambuf {
 public:
  explicit CheckedOut(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  int error() const { return error_; }
  bool failed() const { return failed_; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const char* p = pbase();
    const char* end = pptr();
    while (!failed_ && p < end) {
      const ssize_t n = ::write(fd_, p, static_cast<std::size_t>(end - p));
      if (n > 0) {
        p += n;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        failed_ = true;
        error_ = n < 0 ? errno : EIO;
      }
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return !failed_;
  }

  int fd_;
  bool failed_ = false;
  int error_ = 0;
  char buffer_[1 << 16];
};

CheckedOut* checked = nullptr;
std::string saved_already;  // what the command stored before its output was lost

}  // namespace

void check_standard_output() {
  // Never destroyed: std::cout is flushed once more by the library after the
  // program's own static objects are gone, and must still find its buffer.
  if (!checked) checked = new CheckedOut(STDOUT_FILENO);
  std::cout.rdbuf(checked);
}

void saved_before_output(std::string what) { saved_already = std::move(what); }

int finish_output(int code) {
  std::cout.flush();
  bool lost = !std::cout;
  int reason = 0;
  if (checked) {
    lost = lost || checked->failed();
    reason = checked->error();
    if (::close(STDOUT_FILENO) != 0 && errno != EBADF && !lost) {
      lost = true;
      reason = errno;
    }
  } else {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      lost = true;
      reason = errno;
    }
  }
  if (!lost) return code;
  if (!saved_already.empty()) std::cerr << "vantorq-cli: " << saved_already << ", but ";
  else std::cerr << "vantorq-cli: ";
  std::cerr << "the output could not be written";
  if (reason != 0) std::cerr << " (" << std::strerror(reason) << ")";
  std::cerr << "\n";
  return code == 0 ? 1 : code;
}

}  // namespace vantorq::cli
