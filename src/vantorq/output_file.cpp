/*
 * Writes a file by filling a locked temporary beside the target and renaming it over the target,
 * so a reader sees the old content or the new, never a half-written mix. The target's kind is
 * looked at first, then leftovers are cleared, the bytes written and flushed, and the target
 * looked at again just before the rename. System failures travel as errno values until they are
 * thrown as std::system_error carrying the target's path. The lock on the temporary is what
 * separates a running write from a killed one.
 */
#include "vantorq/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace vantorq {

namespace fs = std::filesystem;

namespace {

class OutputFileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "output file"; }
  std::string message(int code) const override {
    switch (static_cast<OutputFileErrc>(code)) {
      case OutputFileErrc::not_regular:
        return "not a regular file (a device, a FIFO or a socket stands there); name a file, or - for standard "
               "output where the command offers it";
      case OutputFileErrc::symlink:
        return "a symbolic link stands there; name the file it points to";
    }
    return "cannot be written";
  }
};

[[noreturn]] void fail(std::error_code code, const fs::path& target) { throw std::system_error(code, target.string()); }
[[noreturn]] void fail_errno(int error, const fs::path& target) {
  fail(std::error_code(error, std::generic_category()), target);
}

constexpr std::string_view TEMP_MARK = ".tmp.";
constexpr std::size_t TEMP_RANDOM = 6;
constexpr std::string_view TEMP_LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

fs::path folder_of(const fs::path& target) { return target.has_parent_path() ? target.parent_path() : fs::path("."); }

// What stands at the target: nothing (false), a regular file (true, with its
// status), or a refusal.
bool existing_regular(const fs::path& target, struct stat& st) {
  // lstat looks at a link itself, where stat would report the file behind it and the symlink
  // refusal below could not happen. Only ENOENT means a free name; a missing permission, for
  // instance, is thrown.
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    fail_errno(errno, target);
  }
  if (S_ISREG(st.st_mode)) return true;
  if (S_ISDIR(st.st_mode)) fail_errno(EISDIR, target);
  if (S_ISLNK(st.st_mode)) fail(OutputFileErrc::symlink, target);
  fail(OutputFileErrc::not_regular, target);
}

// A new temporary beside the target, held locked (so that another run's
// clearing leaves it alone) until it is closed.
int create_temporary(const fs::path& target, std::string& temp) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  const std::string base = target.filename().string() + std::string(TEMP_MARK);
  // Only a name collision is worth another try. Any other error, such as a read-only folder,
  // returns at once with errno set for the caller to throw.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = base;
    for (std::size_t i = 0; i < TEMP_RANDOM; ++i) name += TEMP_LETTERS[random() % TEMP_LETTERS.size()];
    temp = (folder_of(target) / name).string();
    const int fd = detail::create_exclusive(temp);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Matches the whole shape, not just the prefix, because a match may be deleted. For the target
// "a.csv" a name must have 5 + 5 + 6 = 16 characters, like "a.csv.tmp.Ab12Cd"; "a.csv.tmp.old" is
// left alone.
bool is_temporary_name(std::string_view name, std::string_view target_name) {
  if (name.size() != target_name.size() + TEMP_MARK.size() + TEMP_RANDOM) return false;
  if (name.substr(0, target_name.size()) != target_name) return false;
  if (name.substr(target_name.size(), TEMP_MARK.size()) != TEMP_MARK) return false;
  for (char ch : name.substr(target_name.size() + TEMP_MARK.size()))
    if (TEMP_LETTERS.find(ch) == std::string_view::npos) return false;
  return true;
}

// Returns 0 or an errno value. write may take only part of the bytes, so the loop goes on from
// what is done; a result of 0 becomes EIO, as retrying it could loop forever.
int write_all(int fd, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else return n < 0 ? errno : EIO;
  }
  return 0;
}

}  // namespace

const std::error_category& output_file_category() {
  // Error categories are compared by address, so there must be one instance for the whole program.
  static const OutputFileCategory category;
  return category;
}

std::error_code make_error_code(OutputFileErrc e) { return {static_cast<int>(e), output_file_category()}; }

namespace detail {

int create_exclusive(const fs::path& path) {
  // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and, with it, the
  // lock.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace detail

void clear_stale_temporaries(const fs::path& target) {
  const std::string name = target.filename().string();
  if (name.empty()) return;
  std::error_code ec;
  // Clearing is best effort: an unreadable folder or a failing step ends the loop without an
  // error.
  for (fs::directory_iterator it(folder_of(target), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string other = it->path().filename().string();
    if (!is_temporary_name(other, name)) continue;
    std::error_code ignore;
    // is_regular_file follows links, so the link test is needed as well.
    if (!it->is_regular_file(ignore) || it->is_symlink(ignore)) continue;
    // A temporary that a running write holds stays; a killed one's lock is gone.
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // Getting the lock without waiting shows that no running write holds the file.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(it->path().c_str());
    ::close(fd);
  }
}

void check_output_target(const fs::path& target) {
  if (target.filename().empty()) fail_errno(EISDIR, target);
  struct stat st {};
  existing_regular(target, st);
  std::string temp;
  // Tries the step that would fail, creating a file in the folder, instead of judging by
  // permission bits.
  const int fd = create_temporary(target, temp);
  if (fd < 0) fail_errno(errno, target);
  ::close(fd);
  ::unlink(temp.c_str());
}

void write_file_whole(const fs::path& target, std::string_view bytes) {
  if (target.filename().empty()) fail_errno(EISDIR, target);
  struct stat st {};
  const bool replacing = existing_regular(target, st);
  clear_stale_temporaries(target);

  std::string temp;
  const int fd = create_temporary(target, temp);
  if (fd < 0) fail_errno(errno, target);
  int error = write_all(fd, bytes);
  // The temporary was created 0600, so a replaced file's bits are copied over, minus set-user-ID
  // and set-group-ID: 04755 becomes 0755.
  if (error == 0 && replacing && ::fchmod(fd, st.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID}) != 0) error = errno;
  // Flushed before the rename; otherwise a crash could leave the new name pointing at missing
  // content.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  std::error_code code(error, std::generic_category());
  if (!code) {
    // Whatever was put at the target meanwhile is checked again: a rename
    // would replace a device or a FIFO as readily as a file.
    try {
      existing_regular(target, st);
    } catch (const std::system_error& e) {
      code = e.code();
    }
  }
  if (!code && ::rename(temp.c_str(), target.c_str()) != 0) code.assign(errno, std::generic_category());
  if (code) {
    ::unlink(temp.c_str());
    fail(code, target);
  }
  // The rename itself reaches the disk with the folder's entry.
  const int dfd = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    // EINVAL counts as success, since some file systems cannot flush a folder. errno is saved next
    // because close may change it.
    const bool synced = ::fsync(dfd) == 0 || errno == EINVAL;
    const int e = errno;
    ::close(dfd);
    if (!synced) fail_errno(e, target);
  }
}

}  // namespace vantorq
