// browser-store [--now MS] [--batch] DATA_DIR [COMMAND [JSON]]
//
// Opens the browser database in DATA_DIR as the shell does at start-up (the
// keychain's key, else the key file) and runs one storage command by its IPC
// name with its JSON argument object (default {}): prints the JSON answer as one
// compact line and exits 0, or prints the error on standard error and exits 1.
// --batch reads "COMMAND JSON" lines from standard input and answers each with
// one flushed line: the JSON answer, or "error: " and the text. `engine_store`
// {origin, kind, data} and `engine_load` {origin, kind} reach the engine's
// script storage in DATA_DIR/engine-sites.db. --now pins the clock (ms).
#include <charconv>
#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "browser_lib/storage/engine_storage.h"
#include "browser_lib/search/memory_search.h"
#include "browser_lib/platform/clock.h"
#include "browser_lib/storage/research.h"
#include "browser_lib/storage/storage.h"

namespace {

namespace storage = browser_lib::storage;
namespace research = browser_lib::research;
namespace memory_search = browser_lib::memory_search;
using Json = nlohmann::ordered_json;
using Answer = std::expected<Json, std::string>;

// The argument object of one command, decoded by the command layer's rules.
class Args {
 public:
  Args(std::string command, const Json& object) : command_(std::move(command)), object_(object) {}

  std::string text(const char* key) { return required(key, &Args::as_text, std::string()); }
  std::optional<std::string> optional_text(const char* key) { return optional(key, &Args::as_text); }
  std::int64_t integer(const char* key) { return required(key, &Args::as_integer, std::int64_t{0}); }
  std::optional<std::int64_t> optional_integer(const char* key) { return optional(key, &Args::as_integer); }
  bool boolean(const char* key) { return required(key, &Args::as_boolean, false); }
  // A record read by its IPC reader; absent or null: none.
  template <typename T>
  std::optional<T> optional_record(const char* key, std::expected<T, std::string> (*read)(const Json&)) {
    // Returns nullopt both for an absent record and for one its reader rejects; only error() tells
    // the two apart. The reader's own message is appended after the usual prefix.
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return std::nullopt;
    auto value = read(*it);
    if (!value) {
      if (!error_) error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + value.error();
      return std::nullopt;
    }
    return std::move(*value);
  }
  const std::optional<std::string>& error() const { return error_; }

 private:
  static std::optional<std::string> as_text(const Json& v) {
    return v.is_string() ? std::optional(v.get<std::string>()) : std::nullopt;
  }
  static std::optional<std::int64_t> as_integer(const Json& v) {
    // The JSON library stores parsed non-negative integers as unsigned and negative ones as
    // signed, so both forms are handled: -5 takes this branch and 5 the next. Unsigned values
    // above 9223372036854775807 do not fit and are refused, as are floating-point numbers such as
    // 3.0.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(v.get<std::uint64_t>());
    return std::nullopt;
  }
  static std::optional<bool> as_boolean(const Json& v) {
    return v.is_boolean() ? std::optional(v.get<bool>()) : std::nullopt;
  }
  // Keeps the first failure only, so the order in which a command reads its keys decides which one
  // is reported. A history_top call without its limit gives "invalid args `limit` for command
  // `history_top`: missing required key".
  void fail(const char* key, const char* why) {
    if (!error_) error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + why;
  }
  template <typename T>
  T required(const char* key, std::optional<T> (*read)(const Json&), T fallback) {
    auto it = object_.find(key);
    // An explicit null counts as missing here. The comma operator records the failure and then
    // yields the fallback as the return value.
    if (it == object_.end() || it->is_null()) return fail(key, "missing required key"), fallback;
    auto value = read(*it);
    if (!value) return fail(key, "invalid type"), fallback;
    return *value;
  }
  template <typename T>
  std::optional<T> optional(const char* key, std::optional<T> (*read)(const Json&)) {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return std::nullopt;
    auto value = read(*it);
    // Absent and null are fine for an optional key, but a value of the wrong type is still an
    // error, even though the caller receives the same nullopt.
    if (!value) fail(key, "invalid type");
    return value;
  }

  std::string command_;
  const Json& object_;
  std::optional<std::string> error_;
};

// Needs a JSON conversion for T. The overload below is more specialised and wins for optionals,
// turning an empty one into null.
template <typename T>
Json to_json_value(const T& value) {
  return Json(value);
}

template <typename T>
Json to_json_value(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Turns a storage result into a command's answer: the error text is passed on, a void success
// becomes null, and other values are converted. The `if constexpr` is needed because a void result
// has no value to hand to to_json_value.
template <typename T>
Answer answer(const storage::Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  if constexpr (std::is_void_v<T>) return Json(nullptr);
  else return to_json_value(*result);
}

// What the commands of one process share. The database is borrowed and must outlive the context;
// the engine backend is owned and starts out null.
struct Context {
  storage::Storage& db;
  std::filesystem::path data_dir;
  std::unique_ptr<browser_lib::engine_storage::SqliteBackend> engine;

  // Opens the engine database on first use, so the other commands never touch it, and keeps it for
  // later commands of the same batch. Returns null when there is no key or the open yields
  // nothing; since the pointer then stays null, the next call tries again.
  browser_lib::engine_storage::SqliteBackend* engine_backend() {
    if (!engine) {
      auto key = storage::process_key_state().db_key();
      if (key) engine = browser_lib::engine_storage::SqliteBackend::open(data_dir / storage::ENGINE_DB_FILE, *key);
    }
    return engine.get();
  }
};

using Command = std::function<Answer(Context&, Args&)>;

// Built on the first call and shared from then on. An entry reads its arguments through Args,
// calls the storage layer and wraps what comes back as an Answer. The keys are the names a caller
// types, and the strings passed to Args are the JSON keys, so changing either changes the
// command's interface.
const std::map<std::string, Command>& commands() {
  static const std::map<std::string, Command> COMMANDS = {
      {"setting_get", [](Context& c, Args& a) { return answer(storage::setting_get(c.db, a.text("key"))); }},
      {"setting_set",
       [](Context& c, Args& a) { return answer(storage::setting_set(c.db, a.text("key"), a.text("value"))); }},
      {"bookmark_put",
       [](Context& c, Args& a) {
         // Arguments go into locals one by one because C++ leaves the evaluation order of function
         // arguments open. Reading them in sequence fixes which bad key is reported first.
         auto id = a.text("id");
         auto parent = a.optional_text("parentId");
         auto idx = a.integer("idx");
         auto url = a.optional_text("url");
         auto title = a.text("title");
         auto favicon = a.optional_text("favicon");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return answer(storage::bookmark_put(c.db, id, parent, idx, url, title, favicon));
       }},
      {"bookmarks_all", [](Context& c, Args&) { return answer(storage::bookmarks_all(c.db)); }},
      {"bookmark_delete", [](Context& c, Args& a) { return answer(storage::bookmark_delete(c.db, a.text("id"))); }},
      {"downloads_list",
       [](Context& c, Args& a) { return answer(storage::downloads_list(c.db, a.integer("limit"))); }},
      {"downloads_clear", [](Context& c, Args&) { return answer(storage::downloads_clear(c.db)); }},
      {"download_started",
       [](Context& c, Args& a) {
         auto id = a.text("id");
         auto url = a.text("url");
         auto path = a.text("path");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return answer(storage::download_started(c.db, id, url, path));
       }},
      {"download_finished",
       [](Context& c, Args& a) {
         auto id = a.text("id");
         auto path = a.optional_text("path");
         auto success = a.boolean("success");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return answer(storage::download_finished(c.db, id, path, success));
       }},
      {"session_save",
       [](Context& c, Args& a) {
         auto label = a.text("winLabel");
         auto data = a.text("data");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return answer(storage::session_save(c.db, label, data));
       }},
      {"session_delete",
       [](Context& c, Args& a) { return answer(storage::session_delete(c.db, a.text("winLabel"))); }},
      {"session_bootstrap", [](Context& c, Args&) { return answer(storage::session_bootstrap(c.db)); }},
      {"session_claim_orphan",
       [](Context& c, Args& a) { return answer(storage::session_claim_orphan(c.db, a.text("winLabel"))); }},
      {"db_key_is_fallback", [](Context&, Args&) { return Answer(Json(storage::db_key_is_fallback())); }},
      {"history_add",
       [](Context& c, Args& a) {
         auto url = a.text("url");
         auto title = a.text("title");
         auto favicon = a.optional_text("favicon");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return answer(storage::history_add(c.db, url, title, favicon));
       }},
      {"history_mark_typed",
       [](Context& c, Args& a) { return answer(storage::history_mark_typed(c.db, a.text("url"))); }},
      {"history_update_meta",
       [](Context& c, Args& a) {
         auto url = a.text("url");
         auto title = a.optional_text("title");
         auto favicon = a.optional_text("favicon");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return answer(storage::history_update_meta(c.db, url, title, favicon));
       }},
      {"history_top", [](Context& c, Args& a) { return answer(storage::history_top(c.db, a.integer("limit"))); }},
      {"history_search",
       [](Context& c, Args& a) {
         auto query = a.text("query");
         auto limit = a.integer("limit");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return answer(storage::history_search(c.db, query, limit));
       }},
      {"history_recent",
       [](Context& c, Args& a) {
         auto limit = a.integer("limit");
         auto offset = a.integer("offset");
         // Optional: without a query the storage call receives nullopt, which differs from an
         // empty string.
         auto query = a.optional_text("query");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return answer(storage::history_recent(c.db, limit, offset, query));
       }},
      {"history_delete_visit",
       [](Context& c, Args& a) { return answer(storage::history_delete_visit(c.db, a.integer("id"))); }},
      {"history_delete_url",
       [](Context& c, Args& a) { return answer(storage::history_delete_url(c.db, a.text("url"))); }},
      {"history_clear",
       [](Context& c, Args& a) { return answer(storage::history_clear(c.db, a.optional_integer("sinceMs"))); }},
      {"research_list_projects", [](Context& c, Args&) { return answer(research::research_list_projects(c.db)); }},
      {"research_create_project",
       [](Context& c, Args& a) {
         auto id = a.text("id");
         auto name = a.text("name");
         auto color = a.text("color");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return answer(research::research_create_project(c.db, id, name, color));
       }},
      {"research_rename_project",
       [](Context& c, Args& a) {
         auto id = a.text("id");
         auto name = a.text("name");
         auto description = a.text("description");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return answer(research::research_rename_project(c.db, id, name, description));
       }},
      {"research_delete_project",
       [](Context& c, Args& a) { return answer(research::research_delete_project(c.db, a.text("id"))); }},
      {"research_capture",
       [](Context& c, Args& a) {
         auto project = a.text("projectId");
         auto url = a.text("url");
         auto title = a.text("title");
         auto domain = a.text("domain");
         auto favicon = a.optional_text("favicon");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return answer(research::research_capture(c.db, project, url, title, domain, favicon));
       }},
      {"research_bump_dwell",
       [](Context& c, Args& a) {
         auto project = a.text("projectId");
         auto url = a.text("url");
         auto dwell = a.integer("dwellMs");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return answer(research::research_bump_dwell(c.db, project, url, dwell));
       }},
      {"research_delete_page",
       [](Context& c, Args& a) { return answer(research::research_delete_page(c.db, a.integer("id"))); }},
      {"research_add_clipping",
       [](Context& c, Args& a) {
         auto id = a.text("id");
         auto project = a.text("projectId");
         auto url = a.text("pageUrl");
         auto title = a.text("pageTitle");
         auto text = a.text("text");
         auto note = a.text("note");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return answer(research::research_add_clipping(c.db, id, project, url, title, text, note));
       }},
      {"research_delete_clipping",
       [](Context& c, Args& a) { return answer(research::research_delete_clipping(c.db, a.text("id"))); }},
      {"research_project_data",
       [](Context& c, Args& a) {
         auto project = a.text("projectId");
         auto query = a.optional_text("query");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return answer(research::research_project_data(c.db, project, query));
       }},
      {"research_export_markdown",
       [](Context& c, Args& a) { return answer(research::research_export_markdown(c.db, a.text("projectId"))); }},
      {"index_page_text",
       [](Context& c, Args& a) {
         auto url = a.text("url");
         auto title = a.text("title");
         auto body = a.text("body");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         // The return value is converted directly instead of going through answer(), so no error
         // is unwrapped here.
         return Answer(to_json_value(storage::index_page_text(c.db, url, title, body)));
       }},
      {"rewind_search",
       [](Context& c, Args& a) {
         auto query = a.text("query");
         auto limit = a.integer("limit");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return answer(storage::rewind_search(c.db, query, limit));
       }},
      {"rewind_delete",
       [](Context& c, Args& a) {
         auto url = a.text("url");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         // Nothing is taken from this call, so null says that the command ran, not that an entry
         // matched.
         storage::rewind_delete(c.db, url);
         return Answer(Json(nullptr));
       }},
      {"highlight_save",
       [](Context& c, Args& a) {
         auto url = a.text("url");
         auto title = a.text("title");
         auto text = a.text("text");
         auto context = a.text("context");
         auto favicon = a.optional_text("favicon");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return answer(storage::highlight_save(c.db, url, title, text, context, favicon));
       }},
      {"highlight_list",
       [](Context& c, Args& a) {
         auto query = a.optional_text("query");
         auto limit = a.integer("limit");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return answer(storage::highlight_list(c.db, query, limit));
       }},
      {"highlight_delete",
       [](Context& c, Args& a) {
         auto id = a.text("id");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         storage::highlight_delete(c.db, id);
         return Answer(Json(nullptr));
       }},
      {"memory_search",
       [](Context& c, Args& a) {
         auto query = a.text("query");
         auto limit = a.integer("limit");
         // The two records are decoded by the search module's own readers. Leaving one out passes
         // nullopt on to the search, while a malformed one is reported by the check below.
         auto weights = a.optional_record("weights", &memory_search::read_weights);
         auto filters = a.optional_record("filters", &memory_search::read_filters);
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return answer(memory_search::memory_search(c.db, query, limit, weights, filters));
       }},
      {"history_stats", [](Context& c, Args&) { return answer(storage::history_stats(c.db)); }},
      {"ask_reading",
       [](Context& c, Args& a) {
         auto question = a.text("question");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         return Answer(Json(storage::ask_reading(c.db, question)));
       }},
      {"engine_store",
       [](Context& c, Args& a) {
         auto origin = a.text("origin");
         auto kind = a.text("kind");
         auto data = a.text("data");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         // Fetched only after the arguments are checked, so a bad call does not open or create the
         // engine database.
         auto* backend = c.engine_backend();
         if (!backend) return Answer(std::unexpected(std::string("engine-sites.db cannot be opened")));
         backend->store(origin, kind, data);
         return Answer(Json(nullptr));
       }},
      {"engine_load",
       [](Context& c, Args& a) {
         auto origin = a.text("origin");
         auto kind = a.text("kind");
         if (a.error()) return Answer(std::unexpected(*a.error()));
         auto* backend = c.engine_backend();
         if (!backend) return Answer(std::unexpected(std::string("engine-sites.db cannot be opened")));
         auto data = backend->load(origin, kind);
         // A missing entry is answered with null, which keeps it distinct from a stored empty
         // string.
         return Answer(data ? Json(*data) : Json(nullptr));
       }},
  };
  return COMMANDS;
}

// Runs one command for both the single and the batch mode. Failures come back as text instead of
// ending the process, so a batch can carry on after a bad line.
Answer run(Context& context, const std::string& name, const std::string& json_text) {
  auto found = commands().find(name);
  if (found == commands().end()) return std::unexpected("unknown command " + name);
  // The last argument turns exceptions off: malformed text gives a discarded value, tested next.
  // Valid JSON that is not an object, such as [1], is refused as well, because Args looks keys up
  // by name.
  const Json object = Json::parse(json_text, nullptr, false);
  if (object.is_discarded() || !object.is_object())
    return std::unexpected("invalid args for command `" + name + "`: not a JSON object");
  Args args(name, object);
  Answer result = found->second(context, args);
  // An argument error takes precedence over whatever the command returned. This covers the short
  // entries that do not check error() themselves.
  if (args.error()) return std::unexpected(*args.error());
  return result;
}

int usage() {
  std::fprintf(stderr, "usage: browser-store [--now MS] [--batch] DATA_DIR [COMMAND [JSON]]\n");
  return 2;
}

int run_batch(Context& context) {
  std::string line;
  while (std::getline(std::cin, line)) {
    // Blank lines get no answer, so a caller that counts replies must not count them.
    if (line.empty()) continue;
    // Only the first space separates name and arguments; later ones belong to the JSON. For
    // `history_top {"limit": 5}` the name is history_top and the rest, inner space included, is
    // parsed. Without a space, substr takes the whole line as the name and the arguments default
    // to {}.
    const auto space = line.find(' ');
    const std::string name = line.substr(0, space);
    const std::string json = space == std::string::npos ? "{}" : line.substr(space + 1);
    Answer result = run(context, name, json);
    // dump() without an indent writes no line breaks and escapes those inside strings, so an
    // answer stays on one line.
    if (result) std::cout << result->dump() << '\n';
    else std::cout << "error: " << result.error() << '\n';
    // A caller on a pipe may wait for this answer before sending its next command; without the
    // flush both sides could block.
    std::cout.flush();
  }
  // Failed commands show up only in their own lines and do not change the exit status.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool batch = false;
  int i = 1;
  // Options are accepted only before the data directory; the first argument that is not one ends
  // the loop, and i then points at it.
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--batch") {
      batch = true;
    } else if (arg == "--now" && i + 1 < argc) {
      const std::string value = argv[++i];
      std::int64_t ms = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
      // The whole value must be a number in range: "12x" parses as 12 but leaves the x behind, and
      // is refused.
      if (ec != std::errc() || end != value.data() + value.size()) return usage();
      // Done while options are still being read, so the clock is already pinned when storage::init
      // runs.
      browser_lib::platform::clock::pin_now_ms(ms);
    } else {
      break;
    }
  }
  if (i >= argc) return usage();
  const std::filesystem::path data_dir = argv[i++];
  storage::InitEnv env;
  env.data_dir = data_dir;
  auto db = storage::init(env);
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().c_str());
    return 1;
  }
  // Refers to the database held by db, which lives until main returns. The engine backend is left
  // null for engine_backend() to open on demand.
  Context context{**db, data_dir, nullptr};
  // Batch mode takes its commands from standard input, so arguments after the data directory are
  // not looked at.
  if (batch) return run_batch(context);
  const std::string name = i < argc ? argv[i++] : "";
  // The command is checked only now, so a call that names just a data directory has already opened
  // the database there when it prints the usage text.
  if (name.empty()) return usage();
  const std::string json = i < argc ? argv[i] : "{}";
  Answer result = run(context, name, json);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  std::printf("%s\n", result->dump().c_str());
  return 0;
}
