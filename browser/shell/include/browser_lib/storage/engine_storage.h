#pragma once
// The script engine's per-origin storage ("local" for Web Storage, "idb" for
// IndexedDB) persisted as JSON texts in the encrypted file `engine-sites.db`,
// keyed like the browser database. Used only on the engine session thread that
// opened it; it holds the one connection and nothing else.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core_js/host/storage_host.h"

namespace browser_lib::sqlite {
class Db;
}

namespace browser_lib::engine_storage {

class SqliteBackend final : public core_js::storage_host::StorageBackend {
 public:
  // Opens (creating when absent) the file with the key; a file the key does not
  // open is set aside and replaced by an empty one. Null on any failure.
  // `warn` receives the warning (default: standard error).
  static std::unique_ptr<SqliteBackend> open(const std::filesystem::path& path, std::string_view key,
                                             const std::function<void(std::string_view)>& warn = {});
  ~SqliteBackend() override;

  std::optional<std::string> load(std::string_view origin, std::string_view kind) override;
  void store(std::string_view origin, std::string_view kind, std::string_view data) override;

 private:
  explicit SqliteBackend(std::unique_ptr<sqlite::Db> db);
  std::unique_ptr<sqlite::Db> db_;
};

}  // namespace browser_lib::engine_storage
