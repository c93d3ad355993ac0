#pragma once
// The content blocker's filter lists: the two built-in lists, the filter
// directory and its ".txt" files, the one-time installation of every list
// into the network blocker and the element-hiding store, the refresh of the
// subscribed lists from the network, and the per-document element-hiding step
// that turns a document's class names, ids and tag names into extra
// user-agent CSS. Rule syntax and matching belong to core_adblock and
// core_net::shields; this module feeds them and reads their counters.
//
// Switches, read each time their feature runs: TOLVAR_NO_SHIELDS (any valid
// text, the empty text included, turns content blocking off),
// TOLVAR_FILTERS (the filter directory) and TOLVAR_SHIELDS_DEBUG (the
// "[shields] " lines on standard error).
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_adblock/cosmetic.h"
#include "core_dom/lib.h"
#include "core_net/shields.h"

namespace engine_shot::shields {

// A process-wide cell written at most once: the first value stored stays,
// later stores are dropped. Reading takes no lock.
template <class T>
class OnceCell {
 public:
  OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;
  ~OnceCell() { delete value_.load(std::memory_order_acquire); }

  // The stored value, or nullptr before the first store.
  const T* get() const { return value_.load(std::memory_order_acquire); }
  // Stores the value when the cell is still empty; returns the value the cell holds.
  const T& set(T value) {
    auto fresh = std::make_unique<T>(std::move(value));
    T* expected = nullptr;
    if (value_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) return *fresh.release();
    return *expected;
  }

 private:
  std::atomic<T*> value_{nullptr};
};

// The counts recorded at installation.
struct Stats {
  std::uint64_t network_rules = 0;  // installed by core_net::shields::install
  std::uint64_t hiding_rules = 0;   // accepted by CosmeticRules::from_lists
  std::uint64_t lists = 0;          // the two built-in lists plus the files read
  bool operator==(const Stats&) const = default;
};

// The element-hiding rules built at installation; being set means
// installation has run.
extern OnceCell<core_adblock::cosmetic::CosmeticRules> COSMETIC;
extern OnceCell<Stats> STATS;

// The outcome of one subscribed list's refresh.
struct RefreshResult {
  std::string name;                  // the list's file name; the directory path for a directory failure
  std::optional<std::string> error;  // absent on success
  std::uint64_t bytes = 0;           // bytes written on success, else 0
  bool operator==(const RefreshResult&) const = default;
};

// One subscribed list: its file name in the filter directory and the URL it
// is fetched from. The two-digit prefixes place the subscribed lists in the
// directory's sort order.
struct Subscription {
  std::string_view file_name;
  std::string_view url;
};

inline constexpr std::array<Subscription, 2> SUBSCRIPTIONS = {{
    {"10-easylist.txt", "https://easylist.to/easylist/easylist.txt"},
    {"20-easyprivacy.txt", "https://easylist.to/easylist/easyprivacy.txt"},
}};

// The built-in network list (2,372 bytes: 88 block rules in six sections) and
// the built-in element-hiding list (706 bytes: 28 generic "##" rules).
std::string_view builtin_network_list();
std::string_view builtin_hiding_list();

// The filter directory: TOLVAR_FILTERS as given when it is valid UTF-8 (an
// empty value gives an empty path), else HOME joined with
// "Library/Application Support/Tolvar/filters", else nothing.
std::optional<std::filesystem::path> list_dir();

// The texts of the directory's files whose extension is exactly "txt", in
// ascending path order; unreadable entries and files that are not valid
// UTF-8 are skipped, and a directory that cannot be opened gives none.
std::vector<std::string> read_list_files(const std::filesystem::path& dir);

// False when TOLVAR_NO_SHIELDS switches content blocking off. Otherwise
// installs every list into the network blocker and COSMETIC on the first run
// of the process, and returns true.
bool ensure_installed();

// Downloads the subscribed lists into the filter directory (creating it),
// with its own requests exempt from blocking (the switch is left alone); one
// result per list, in table order.
// No filter directory gives no results.
std::vector<RefreshResult> refresh_lists();
// refresh_lists over another subscription table (tests point it at loopback).
std::vector<RefreshResult> refresh_lists_from(std::span<const Subscription> table);

// The class names, ids and lower-cased tag names of every node reachable from
// the document's root, each once, sorted.
struct DocumentNames {
  std::vector<std::string> classes;
  std::vector<std::string> ids;
  std::vector<std::string> tags;
};
DocumentNames collect_names(const core_dom::Document& doc);

// Installs the element-hiding CSS for the document on the calling thread
// (core_css::set_ua_extra); nothing before installation.
void apply_cosmetic(const core_dom::Document& doc, std::string_view host);

// The counts of STATS; zeros before installation.
Stats stats();

// Forwarded to the network blocker.
bool is_enabled();
void set_enabled(bool enabled);
// (blocked, allowed) requests of the current page.
std::pair<std::size_t, std::uint64_t> counts();
std::vector<core_net::shields::BlockedRequest> blocked();

}  // namespace engine_shot::shields
