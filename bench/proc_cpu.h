#pragma once
// CPU seconds a live process has used (user + system), read from /proc: on a
// shared machine this shows a process's own cost apart from waiting for a core.

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

inline double process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The parent process id and the command line of a process.
inline std::pair<pid_t, std::string> parent_and_command(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  pid_t parent = 0;
  if (const auto close = text.rfind(')'); close != std::string::npos) {
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    rest >> state >> parent;
  }
  std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline");
  std::string line((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
  std::replace(line.begin(), line.end(), '\0', ' ');
  return {parent, line};
}

// CPU seconds used by the PostgreSQL cluster on `port` (its postmaster and every
// process it started: connection backends, WAL writer, ...), per process, so
// that processes started later count from zero.
inline std::map<pid_t, double> database_cpu(int port) {
  std::map<pid_t, double> out;
  const std::string flag = "-p " + std::to_string(port) + " ";
  pid_t postmaster = 0;
  std::vector<pid_t> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    all.push_back(pid);
    const auto [parent, command] = parent_and_command(pid);
    if (command.find("postgres") != std::string::npos && command.find(flag) != std::string::npos) postmaster = pid;
  }
  for (pid_t pid : all)
    if (pid == postmaster || (postmaster && parent_and_command(pid).first == postmaster))
      out[pid] = process_cpu_seconds(pid);
  return out;
}

inline double cpu_since(const std::map<pid_t, double>& before, const std::map<pid_t, double>& after) {
  double total = 0;
  for (const auto& [pid, seconds] : after) {
    auto it = before.find(pid);
    total += seconds - (it == before.end() ? 0 : it->second);
  }
  return total;
}
