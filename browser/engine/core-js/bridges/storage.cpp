// Web Storage objects over the page's in-memory maps, and their persistence
// through the storage backend: restored when a page loads, written whole after
// every change (kinds "local" and "idb"; session storage stays in memory).
// Every key and name is written out, also those beginning "__"; record values
// follow JSON.stringify.
#include <cmath>
#include <string>

#include "core_js/bridges/host_bridges.h"

#include "core_js/builtins/json.h"
#include "core_js/host/storage_host.h"
#include "core_js/host/page_state.h"
#include "core_js/bridges/storage.h"
#include "core_url/url.h"

namespace core_js::vm {

std::optional<std::string> storage_origin(std::string_view document_url) {
  auto url = core_url::Url::parse(document_url);
  if (!url || (url->scheme != "http" && url->scheme != "https") || !url->host) return std::nullopt;
  return url->scheme + "://" + url->host_str();
}

std::optional<std::string> storage_origin() { return storage_origin(document_url()); }

namespace {

using Items = std::map<std::string, std::string>;

// Only an exact `true` selects the local map.
bool is_local(const Value& self) {
  auto flag = self.is_object() ? obj_get(self, "__local__") : std::nullopt;
  return flag && flag->is_true();
}

Items& items_of(const Value& self) {
  auto& r = page_registries();
  return is_local(self) ? r.LOCAL_STORAGE : r.SESSION_STORAGE;
}

std::string arg_text(std::span<const Value> args, std::size_t i) {
  return i < args.size() ? args[i].display_string() : std::string("undefined");
}

void changed(const Value& self) {
  if (is_local(self)) persist_local_storage();
}

NativeResult get_item(const Value& self, std::span<const Value> args) {
  const Items& items = items_of(self);
  auto it = items.find(arg_text(args, 0));
  return it == items.end() ? Value::null() : Value::string(it->second);
}

NativeResult set_item(const Value& self, std::span<const Value> args) {
  items_of(self).insert_or_assign(arg_text(args, 0), arg_text(args, 1));
  changed(self);
  return Value();
}

NativeResult remove_item(const Value& self, std::span<const Value> args) {
  items_of(self).erase(arg_text(args, 0));
  changed(self);
  return Value();
}

NativeResult clear_items(const Value& self, std::span<const Value>) {
  items_of(self).clear();
  changed(self);
  return Value();
}

// The keys in byte order (the map's order); the index saturates: NaN, negative
// numbers and no argument give 0, fractions are truncated.
NativeResult key_at(const Value& self, std::span<const Value> args) {
  const Items& items = items_of(self);
  const std::uint64_t n = to_u64_saturating(args.empty() ? std::nan("") : args[0].to_number());
  if (n >= items.size()) return Value::null();
  auto it = items.begin();
  std::advance(it, static_cast<std::ptrdiff_t>(n));
  return Value::string(it->first);
}

NativeResult item_count(const Value& self, std::span<const Value>) {
  return Value::number(static_cast<double>(items_of(self).size()));
}

// The backend and origin of a write, when both exist.
storage_host::StorageBackend* write_target() {
  auto* backend = storage_host::backend();
  return backend && page_registries().STORAGE_ORIGIN ? backend : nullptr;
}

std::string local_json(const Items& items) {
  std::string out = "{";
  for (const auto& [key, value] : items) {
    if (out.size() > 1) out += ',';
    out += json_quote(key) + ':' + json_quote(value);
  }
  return out + "}";
}

// The record value's JSON text; none for a value without a JSON form.
std::optional<std::string> value_json(const Value& v) {
  auto text = json_stringify_indent(v, "");
  if (!text || !*text) return std::nullopt;
  return **text;
}

std::string idb_json(const std::map<std::string, IdbDatabase>& dbs) {
  std::string out = "{";
  for (const auto& [name, db] : dbs) {
    if (out.size() > 1) out += ',';
    // As JSON.stringify: a version that is NaN or infinite is written as null
    // (read back as 1), so the whole text stays JSON.
    const std::string version = std::isfinite(db.version) ? fmt_number(db.version) : std::string("null");
    out += json_quote(name) + ":{\"version\":" + version + ",\"stores\":{";
    bool first_store = true;
    for (const auto& [store, records] : db.stores) {
      if (!first_store) out += ',';
      first_store = false;
      out += json_quote(store) + ":[";
      bool first_record = true;
      for (const auto& [key, value] : records) {
        const auto json = value_json(value);
        if (!json) continue;
        if (!first_record) out += ',';
        first_record = false;
        out += '[' + json_quote(key) + ',' + json_quote(*json) + ']';
      }
      out += ']';
    }
    out += "}}";
  }
  return out + "}";
}

// The stored text of a kind parsed to an object, or nothing.
std::optional<Value> load_object(std::string_view origin, std::string_view kind) {
  auto text = storage_host::backend()->load(origin, kind);
  if (!text) return std::nullopt;
  auto parsed = json_parse(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

void restore_local(const Value& stored) {
  auto& items = page_registries().LOCAL_STORAGE;
  for (const Prop& p : *stored.props().borrow()) {
    if (p.second.is_str()) items.insert_or_assign(std::string(p.first.view()), std::string(p.second.str().view()));
  }
}

// A record [key text, value JSON text] whose value parses.
std::optional<std::pair<std::string, Value>> restore_record(const Value& record) {
  if (!record.is_array()) return std::nullopt;
  auto items = record.array_data().borrow();
  if (items->size() < 2 || !(*items)[0].is_str() || !(*items)[1].is_str()) return std::nullopt;
  auto value = json_parse((*items)[1].str().view());
  if (!value) return std::nullopt;
  return std::pair{std::string((*items)[0].str().view()), std::move(*value)};
}

IdbDatabase restore_database(const Value& stored) {
  IdbDatabase db;
  if (!stored.is_object()) return db;
  if (auto version = obj_get(stored, "version"); version && version->is_number()) db.version = version->as_number();
  auto stores = obj_get(stored, "stores");
  if (!stores || !stores->is_object()) return db;
  for (const Prop& store : *stores->props().borrow()) {
    auto& records = db.stores[std::string(store.first.view())];
    if (!store.second.is_array()) continue;
    for (const Value& record : *store.second.array_data().borrow()) {
      if (auto kept = restore_record(record)) records.push_back(std::move(*kept));
    }
  }
  return db;
}

void restore_idb(const Value& stored) {
  auto& dbs = page_registries().IDB;
  for (const Prop& p : *stored.props().borrow()) dbs.insert_or_assign(std::string(p.first.view()), restore_database(p.second));
}

}  // namespace

Value make_storage(bool local) {
  return make_object(BorrowedPairs{
      {"__local__", Value::boolean(local)},
      {"getItem", Value::native(&get_item)},
      {"setItem", Value::native(&set_item)},
      {"removeItem", Value::native(&remove_item)},
      {"clear", Value::native(&clear_items)},
      {"key", Value::native(&key_at)},
      {"__get_length", Value::native(&item_count)},
  });
}

void persist_local_storage() {
  if (auto* backend = write_target())
    backend->store(*page_registries().STORAGE_ORIGIN, "local", local_json(page_registries().LOCAL_STORAGE));
}

void persist_idb() {
  if (auto* backend = write_target())
    backend->store(*page_registries().STORAGE_ORIGIN, "idb", idb_json(page_registries().IDB));
}

void restore_storage() {
  auto& r = page_registries();
  r.STORAGE_ORIGIN = storage_origin();
  if (!storage_host::backend() || !r.STORAGE_ORIGIN) return;
  if (auto local = load_object(*r.STORAGE_ORIGIN, "local")) restore_local(*local);
  if (auto idb = load_object(*r.STORAGE_ORIGIN, "idb")) restore_idb(*idb);
}

}  // namespace core_js::vm
