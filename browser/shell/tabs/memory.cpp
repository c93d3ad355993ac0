// The memory and processor use of this process and the processes below it
// (the web, network and GPU processes of the webviews), read from /proc.
#include "browser_lib/tabs/memory.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace browser_lib::memory {

// The tests run from top to bottom and the first hit wins; own_process is settled before the name
// is looked at. "WebKitNetworkProcess" misses "networking", since the letters after "network"
// differ, and is caught by the last test. summarise compares the result with the exact text "Page
// renderer" to count renderers, so that wording must change in both places.
std::string classify(std::string_view name, bool own_process) {
  if (own_process) return "Browser UI";
  std::string lower(name);
  // The cast to unsigned char matters because std::tolower is undefined for negative values, which
  // a plain char can hold for non-ASCII bytes.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  if (has("webcontent")) return "Page renderer";
  if (has("networking")) return "Networking";
  if (has("gpu")) return "GPU";
  if (has("msedgewebview2")) return "Page renderer";
  if (has("webkitwebprocess")) return "Page renderer";
  if (has("webkitnetworkprocess")) return "Networking";
  return "Helper";
}

double round1(double value) { return std::round(value * 10.0) / 10.0; }

double mib(std::uint64_t bytes) { return round1(static_cast<double>(bytes) / 1048576.0); }

namespace {

// A file that cannot be opened gives an empty string, not an error. Processes may end between
// being listed and being read, and the callers notice this by the missing ")" in the stat text.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::optional<ProcSample> read_process(std::uint32_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  const std::string stat = read_file(dir + "/stat");
  // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  std::uint64_t ppid = 0, skip = 0, utime = 0, stime = 0;
  fields >> state >> ppid;
  // State and ppid are fields 3 and 4 of the stat line, so the nine skipped are 5 to 13 and the
  // next two are utime (14) and stime (15). One of the skipped fields, tpgid, can be -1; unsigned
  // extraction wraps it without failing the stream.
  for (int i = 0; i < 9; ++i) fields >> skip;  // pgrp ... cmajflt
  fields >> utime >> stime;
  // A failed extraction makes the later ones fail too, so this one test covers the whole sequence.
  if (!fields) return std::nullopt;
  ProcSample s;
  s.pid = pid;
  s.parent = static_cast<std::uint32_t>(ppid);
  s.cpu_ticks = utime + stime;
  // The executable's base name (comm is cut at 15 bytes).
  std::error_code ec;
  // The error_code overload keeps an unreadable link, as with another user's process, from
  // throwing; the name then comes from the stat text.
  auto exe = std::filesystem::read_symlink(dir + "/exe", ec);
  if (!ec) {
    s.name = exe.filename().string();
    // The kernel adds these ten characters to the link target when the executable was removed or
    // replaced while it runs, as an upgrade does.
    if (s.name.ends_with(" (deleted)")) s.name.resize(s.name.size() - 10);
  } else {
    const auto open = stat.find('(');
    // Runs from the first "(" to the last ")", so "42 (a) b) S 1" gives "a) b".
    s.name = open != std::string::npos ? stat.substr(open + 1, close - open - 1) : std::string();
  }
  std::istringstream statm(read_file(dir + "/statm"));
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  // statm counts pages: 25600 resident pages of 4096 bytes are 104857600 bytes, or 100 MiB.
  s.rss_bytes = resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return s;
}

std::vector<std::uint32_t> process_tree(std::uint32_t root) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> parents;  // (pid, ppid)
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const std::string stat = read_file(entry.path().string() + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    std::uint32_t ppid = 0;
    if (fields >> state >> ppid) parents.emplace_back(static_cast<std::uint32_t>(std::stoul(name)), ppid);
  }
  std::vector<std::uint32_t> tree{root};
  // The vector grows while it is walked, which is why an index is used: push_back would invalidate
  // iterators. With root 10 and the pairs (11,10) and (12,11), the first step adds 11 and the
  // second adds 12.
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, ppid] : parents)
      if (ppid == tree[i] && pid != root) tree.push_back(pid);
  return tree;
}

MemoryStats summarise(const std::vector<ProcSample>& before, const std::vector<ProcSample>& after,
                      std::uint32_t own, double interval_s, double ticks_per_s) {
  MemoryStats stats;
  double total = 0;
  for (const auto& s : after) {
    // A pid with no earlier sample starts from its own count, so it shows 0 percent and not the
    // time of its whole life.
    std::uint64_t earlier = s.cpu_ticks;
    for (const auto& b : before)
      if (b.pid == s.pid) earlier = b.cpu_ticks;
    // The counts are unsigned, so a count lower than the earlier one would wrap to a huge number
    // without this test.
    const double busy = s.cpu_ticks >= earlier ? static_cast<double>(s.cpu_ticks - earlier) / ticks_per_s : 0.0;
    const double unrounded = static_cast<double>(s.rss_bytes) / 1048576.0;
    ProcessStat stat;
    stat.pid = s.pid;
    stat.kind = classify(s.name, s.pid == own);
    stat.memory_mb = round1(unrounded);
    // 100 percent is one processor kept busy, so threads can push it higher: 50 ticks at 100 per
    // second over 0.2 s is 250.
    stat.cpu_percent = static_cast<float>(interval_s > 0 ? round1(busy / interval_s * 100.0) : 0.0);
    // Adding the unrounded sizes keeps rounding errors out of the total: three processes of 0.04
    // MiB show 0.0 but total 0.1.
    total += unrounded;
    if (stat.kind == "Page renderer") ++stats.renderer_count;
    stats.processes.push_back(std::move(stat));
  }
  std::stable_sort(stats.processes.begin(), stats.processes.end(),
                   [](const ProcessStat& a, const ProcessStat& b) { return a.memory_mb > b.memory_mb; });
  stats.total_mb = round1(total);
  return stats;
}

// Blocks the calling thread for at least 200 ms, because processor use can only be told from the
// difference of two samples.
MemoryStats memory_stats() {
  const auto own = static_cast<std::uint32_t>(getpid());
  std::vector<ProcSample> before;
  for (auto pid : process_tree(own))
    if (auto s = read_process(pid)) before.push_back(std::move(*s));
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<ProcSample> after;
  // The set is the one of the first sample; processes that ended are left out.
  for (const auto& b : before)
    if (auto s = read_process(b.pid)) after.push_back(std::move(*s));
  // The elapsed time is measured, as the sleep may overrun and the second round of reads takes
  // time as well.
  const double interval = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return summarise(before, after, own, interval, static_cast<double>(sysconf(_SC_CLK_TCK)));
}

}  // namespace browser_lib::memory
