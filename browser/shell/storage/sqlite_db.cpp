/*
 * Wraps a SQLite connection and its prepared statements in owning, move-only style objects that
 * report failures as message text instead of throwing. A connection is opened, keyed if needed,
 * and then used through exec or through a statement that is prepared, bound, stepped and read
 * column by column. Bind calls can be chained because the statement remembers the first bind error
 * and gives it back at the next step. Column reads check the stored type first, so a value of
 * another type becomes an error and not a silent conversion.
 */
#include "browser_lib/storage/sqlite_db.h"

#include <sqlite3.h>

#include <utility>

#include "browser_lib/platform/data_dir.h"

namespace browser_lib::sqlite {

Db::Db(Db&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Db& Db::operator=(Db&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Db::~Db() { close(); }

void Db::close() {
  // The handle is cleared as it is closed, so closing twice does no harm. The v2 close lets SQLite
  // keep the connection alive until statements still open on it are finalized.
  if (db_) sqlite3_close_v2(std::exchange(db_, nullptr));
}

// SQLite turns autocommit off while a transaction is open, and on again if an error makes it roll
// back by itself.
bool Db::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

Error Db::message() const { return db_ ? sqlite3_errmsg(db_) : "database is closed"; }

Result<Db> Db::open(const std::filesystem::path& path) {
  // The file and its logs are the user's alone. SQLite gives a new log the
  // mode of its database file, so an owner-only file keeps them owner-only.
  // A file that cannot be made here is left to SQLite to report.
  (void)platform::make_private_file(path);
  // Logs left beside an existing database, such as "x.db-wal" for "x.db", may already have wider
  // modes, so they are narrowed too.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) platform::narrow_to_owner(path.string() + suffix);
  sqlite3* handle = nullptr;
  // NOMUTEX means SQLite does not serialize calls on this connection; two threads must not use it
  // at the same time.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  // SQLite can hand back a handle even when opening fails, so it is wrapped before the check and
  // gets closed on the error path.
  Db db(handle);
  if (rc != SQLITE_OK) {
    Error error = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(handle, 1);
  // A statement that meets another connection's lock is retried for up to 5000 ms before it
  // reports busy.
  sqlite3_busy_timeout(handle, 5000);
  return db;
}

// Must run before the first statement that reads or writes the file, since the key is needed to
// decode its pages.
Result<void> Db::key(std::string_view passphrase) {
  if (sqlite3_key_v2(db_, "main", passphrase.data(), static_cast<int>(passphrase.size())) != SQLITE_OK)
    return std::unexpected(message());
  return {};
}

Result<void> Db::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // The message is copied before sqlite3_free releases the buffer SQLite allocated for it.
    Error text = error ? error : message();
    sqlite3_free(error);
    return std::unexpected(std::move(text));
  }
  return {};
}

// Compiles the first statement in the text; anything after it is ignored. The result holds the raw
// connection handle, so it stays valid when the Db object is moved.
Result<Stmt> Stmt::prepare(const Db& db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db.handle(), sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(db.message());
  }
  return Stmt(db.handle(), stmt);
}

// The statement pointer is taken away from the source, whose destructor then finalizes null, which
// SQLite ignores. The connection is not owned here and is simply copied.
Stmt::Stmt(Stmt&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), bind_error_(other.bind_error_) {}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

namespace {
// Later binds must not hide the first failure, so an earlier error code wins.
int keep_first(int earlier, int rc) { return earlier != SQLITE_OK ? earlier : rc; }
}  // namespace

Stmt& Stmt::bind(int index, std::int64_t value) {
  bind_error_ = keep_first(bind_error_, sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Stmt& Stmt::bind(int index, double value) {
  bind_error_ = keep_first(bind_error_, sqlite3_bind_double(stmt_, index, value));
  return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away after the call. A
// view whose data pointer is null binds NULL, not empty text.
Stmt& Stmt::bind(int index, std::string_view value) {
  bind_error_ = keep_first(bind_error_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(),
                                                            SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Stmt& Stmt::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

Stmt& Stmt::bind_null(int index) {
  bind_error_ = keep_first(bind_error_, sqlite3_bind_null(stmt_, index));
  return *this;
}

Result<void> Stmt::bind_status() const {
  if (bind_error_ != SQLITE_OK) return std::unexpected(Error(sqlite3_errstr(bind_error_)));
  return {};
}

// Gives true when a row is ready to read and false when the statement is done. A remembered bind
// error stops it before anything runs with a missing value.
Result<bool> Stmt::step() {
  if (bind_error_ != SQLITE_OK) return std::unexpected(Error(sqlite3_errstr(bind_error_)));
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Error error = sqlite3_errmsg(db_);
  // The message is copied first because the reset that frees the statement for reuse may change
  // it.
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(error));
}

// Steps to the end and discards rows, so a statement that happens to return some still runs to
// completion.
Result<void> Stmt::run() {
  for (;;) {
    auto more = step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
  }
}

namespace {
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}
}  // namespace

Error Stmt::column_type_error(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return std::string("Invalid column type ") + type_name(sqlite3_column_type(stmt_, column)) +
         " at index: " + std::to_string(column) + ", name: " + (name ? name : "");
}

Result<std::string> Stmt::text(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return std::unexpected(column_type_error(column));
  // The text is fetched before its length, the order SQLite asks for. Taking the length from
  // SQLite keeps text with zero bytes inside whole.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

Result<std::optional<std::string>> Stmt::optional_text(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::string>();
  auto value = text(column);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

Result<std::int64_t> Stmt::integer(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return std::unexpected(column_type_error(column));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<std::optional<std::int64_t>> Stmt::optional_integer(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::int64_t>();
  auto value = integer(column);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::int64_t>(*value);
}

// Whole numbers are accepted as well, so a stored 3 reads as 3.0; text and NULL are errors.
Result<double> Stmt::real(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return std::unexpected(column_type_error(column));
  return sqlite3_column_double(stmt_, column);
}

}  // namespace browser_lib::sqlite
