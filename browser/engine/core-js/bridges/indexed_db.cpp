// A small IndexedDB: named databases of named stores of records keyed by text,
// held in the page's registry and written through the storage backend after
// every change. Operations complete at once; only their request callbacks wait
// for the event loop. Databases, transactions and store handles are plain
// descriptions naming a database and store by their "__idb_db" and
// "__idb_store" members.
#include <algorithm>
#include <charconv>
#include <map>

#include "core_js/values/vm.h"
#include "core_js/host/page_state.h"
#include "core_js/webio/net.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/bridges/storage.h"
#include "core_js/bridges/net.h"

namespace core_js::vm {

namespace {

using Records = std::vector<std::pair<std::string, Value>>;

// Reading past the end gives a default Value, so the natives below need not check how many
// arguments were passed.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// The next automatic key number of each (database, store) on this page.
std::map<std::pair<std::string, std::string>, std::uint64_t>& auto_counters() {
  // Kept per thread and outside page_registries, so erasing a database leaves its counters in
  // place: if "auto-0" to "auto-2" were handed out before deleteDatabase, the recreated store goes
  // on with "auto-3". Only reset_idb_counters empties the map.
  thread_local std::map<std::pair<std::string, std::string>, std::uint64_t> COUNTERS;
  return COUNTERS;
}

// Never creates an entry. The pointer is null for an unknown name and goes stale once
// deleteDatabase erases that entry, so use it at once and do not keep it.
IdbDatabase* database(const std::string& name) {
  auto& dbs = page_registries().IDB;
  auto it = dbs.find(name);
  return it == dbs.end() ? nullptr : &it->second;
}

// Looks up without creating: null means that the database or the store is absent. The readers
// treat null as an empty store, while store_put does its own lookup because it has to create both.
Records* store_records(const Value& receiver) {
  const auto [db_name, store] = idb_names(receiver);
  IdbDatabase* db = database(db_name);
  if (!db) return nullptr;
  auto it = db->stores.find(store);
  return it == db->stores.end() ? nullptr : &it->second;
}

// A linear scan, because records are kept in insertion order, the order getAll returns. A key
// occurs at most once through store_put, which searches here before it appends.
Records::iterator find_record(Records& records, std::string_view key) {
  return std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.first == key; });
}

// "auto-N" with N from the store's counter: it starts at the record count
// (after a reload above every stored "auto-N") and only grows, and a key in use
// is passed over, so an automatic key never replaces a record.
std::string next_auto_key(const std::string& db, const std::string& store, const Records& records) {
  // The records are scanned only on the first automatic key of a store. With the keys "a" and
  // "auto-4", idb_next_auto_key gives 5, so this call returns "auto-5" and leaves the counter at
  // 6.
  auto [it, fresh] = auto_counters().try_emplace({db, store}, 0);
  if (fresh) it->second = idb_next_auto_key(records);
  while (true) {
    // The counter moves on even when the key turns out to be taken, which is what ends the loop. A
    // collision can happen because a page may put a record under an explicit "auto-N" after the
    // counter was seeded.
    std::string key = "auto-" + std::to_string(it->second++);
    if (std::none_of(records.begin(), records.end(), [&](const auto& r) { return r.first == key; })) return key;
  }
}

// Picks the key in order: the second argument unless undefined, then the value's "id" unless null
// or undefined, then an automatic key. An explicit null therefore counts as a key, but a null "id"
// does not. Keys are compared as text, so put({id: 7}) and put(v, "7") address the same record.
std::string key_of(std::span<const Value> args, const std::string& db, const std::string& store,
                   const Records& records) {
  if (args.size() >= 2 && !args[1].is_undefined()) return args[1].display_string();
  if (const Value id = get_member(arg(args, 0), "id"); !id.is_nullish()) return id.display_string();
  return next_auto_key(db, store, records);
}

NativeResult store_put(const Value& self, std::span<const Value> args) {
  const auto [db_name, store] = idb_names(self);
  auto& dbs = page_registries().IDB;
  // Unlike the reads, a put creates what it names. That matters because a handle is only a pair of
  // names and may outlive its database; try_emplace leaves the version and stores of an existing
  // database untouched.
  IdbDatabase& db = dbs.try_emplace(db_name).first->second;
  Records& records = db.stores[store];
  std::string key = key_of(args, db_name, store, records);
  // Replacing in place keeps the record's position in getAll; only a new key goes to the end.
  if (auto it = find_record(records, key); it != records.end()) it->second = arg(args, 0);
  else records.emplace_back(key, arg(args, 0));
  // The change is written out before the request is queued, so the write does not wait for the
  // page's callback. The request's result is the key as text, also for a numeric id.
  persist_idb();
  return idb_request(Value::string(std::move(key)));
}

NativeResult store_get(const Value& self, std::span<const Value> args) {
  Records* records = store_records(self);
  // A missing store and a missing key end the same way: a request whose result is a default Value,
  // not an error.
  if (!records) return idb_request(Value());
  auto it = find_record(*records, arg(args, 0).display_string());
  return idb_request(it == records->end() ? Value() : it->second);
}

// Ignores its arguments and returns the values without their keys, in a new array; a missing store
// gives an empty one.
NativeResult store_get_all(const Value& self, std::span<const Value>) {
  std::vector<Value> values;
  if (Records* records = store_records(self))
    for (const auto& record : *records) values.push_back(record.second);
  return idb_request(Value::array(std::move(values)));
}

NativeResult store_delete(const Value& self, std::span<const Value> args) {
  // Deleting from a missing store or under an unknown key changes nothing, yet still persists and
  // returns an ordinary request.
  if (Records* records = store_records(self)) {
    const std::string key = arg(args, 0).display_string();
    std::erase_if(*records, [&](const auto& r) { return r.first == key; });
  }
  persist_idb();
  return idb_request(Value());
}

NativeResult store_clear(const Value& self, std::span<const Value>) {
  // The store itself remains, and so does its counter: after "auto-0" and "auto-1" are cleared,
  // the next automatic key is "auto-2".
  if (Records* records = store_records(self)) records->clear();
  persist_idb();
  return idb_request(Value());
}

NativeResult create_object_store(const Value& self, std::span<const Value> args) {
  const std::string db_name = idb_names(self).first;
  const std::string store = arg(args, 0).display_string();
  // try_emplace keeps the records of a store that already exists. When the database is gone
  // nothing is created here, but the returned handle still names it, and a put through that handle
  // creates both.
  if (IdbDatabase* db = database(db_name)) db->stores.try_emplace(store);
  persist_idb();
  return idb_store_handle(db_name, store);
}

// Does not check that the store exists. Through a handle to an absent store, get and getAll find
// nothing and put creates it.
NativeResult object_store(const Value& self, std::span<const Value> args) {
  return idb_store_handle(idb_names(self).first, arg(args, 0).display_string());
}

// Carries just the database name on to objectStore; the requested store names and mode are not
// read. Each operation has already taken effect when its request is returned, so there is no state
// to hold here.
NativeResult transaction(const Value& self, std::span<const Value>) {
  return make_object(BorrowedPairs{{"__idb_db", Value::string(idb_names(self).first)},
                                   {"objectStore", Value::native(&object_store)},
                                   {"oncomplete", Value::null()},
                                   {"abort", Value::native(&noop_native)}});
}

// The natives find their database through "__idb_db"; "name" repeats it for scripts. The object
// holds no pointer into the registry.
Value database_object(const std::string& name, double version) {
  return make_object(BorrowedPairs{{"name", Value::string(name)},
                                   {"version", Value::number(version)},
                                   {"__idb_db", Value::string(name)},
                                   {"createObjectStore", Value::native(&create_object_store)},
                                   {"transaction", Value::native(&transaction)},
                                   {"objectStoreNames", Value::array({})},
                                   {"close", Value::native(&noop_native)},
                                   {"deleteObjectStore", Value::native(&noop_native)}});
}

NativeResult idb_open(const Value&, std::span<const Value> args) {
  const std::string name = arg(args, 0).display_string();
  const double version = args.size() < 2 ? 1 : args[1].to_number();
  // An existing database, including one restored from storage, keeps its stored version and
  // stores; the version given here applies only to a new entry.
  page_registries().IDB.try_emplace(name, IdbDatabase{version, {}});
  const Value request = make_object(BorrowedPairs{{"result", database_object(name, version)},
                                                  {"onsuccess", Value::null()},
                                                  {"onupgradeneeded", Value::null()},
                                                  {"onerror", Value::null()}});
  // Queued with false, whereas idb_request queues every other request with true. Open builds its
  // request by hand because it also needs "onupgradeneeded".
  page_registries().IDB_PENDING.emplace_back(request, false);
  return request;
}

NativeResult idb_delete_database(const Value&, std::span<const Value> args) {
  // Handles to the erased database stay usable as names: a later put through one creates the
  // database again, empty but for that record.
  page_registries().IDB.erase(arg(args, 0).display_string());
  persist_idb();
  return idb_request(Value());
}

}  // namespace

Value make_indexed_db() {
  return make_object(BorrowedPairs{{"open", Value::native(&idb_open)},
                                   {"deleteDatabase", Value::native(&idb_delete_database)}});
}

// The result is in place from the start, but the request is queued instead of being answered here,
// because the script can assign "onsuccess" only after the call has returned it.
Value idb_request(Value result) {
  const Value request = make_object(BorrowedPairs{{"result", std::move(result)},
                                                  {"onsuccess", Value::null()},
                                                  {"onerror", Value::null()}});
  page_registries().IDB_PENDING.emplace_back(request, true);
  return request;
}

// Database and transaction objects have no "__idb_store", so for them the second name is just the
// text of a missing member; callers holding one of those use only the first.
std::pair<std::string, std::string> idb_names(const Value& receiver) {
  return {get_member(receiver, "__idb_db").display_string(), get_member(receiver, "__idb_store").display_string()};
}

Value idb_store_handle(std::string_view database, std::string_view store) {
  return make_object(BorrowedPairs{{"__idb_db", Value::string(database)},
                                   {"__idb_store", Value::string(store)},
                                   {"name", Value::string(store)},
                                   {"put", Value::native(&store_put)},
                                   {"add", Value::native(&store_put)},
                                   {"get", Value::native(&store_get)},
                                   {"delete", Value::native(&store_delete)},
                                   {"getAll", Value::native(&store_get_all)},
                                   {"clear", Value::native(&store_clear)},
                                   {"createIndex", Value::native(&noop_native)}});
}

std::uint64_t idb_next_auto_key(const Records& records) {
  // Starts from the record count and rises above the highest "auto-N". Three records "x", "auto-7"
  // and "auto-9z" give 3, then 8, and the last is passed over, so the result is 8.
  std::uint64_t next = records.size();
  for (const auto& [key, value] : records) {
    const std::string_view k = key;
    if (!k.starts_with("auto-") || k.size() == 5) continue;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(k.data() + 5, k.data() + k.size(), n);
    // The whole rest of the key must be a number that fits 64 bits; trailing text or overflow
    // disqualifies it. The bound on n keeps n + 1 from wrapping to 0.
    if (ec == std::errc() && end == k.data() + k.size() && n < UINT64_MAX) next = std::max(next, n + 1);
  }
  return next;
}

// The next automatic key of each store is then seeded from its records again. Without this, a
// later page on the same thread would carry on the numbering for equal database and store names.
void reset_idb_counters() { auto_counters().clear(); }

}  // namespace core_js::vm
