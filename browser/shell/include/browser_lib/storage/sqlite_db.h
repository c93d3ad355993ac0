#pragma once
// A thin layer over the SQLite C interface for the shell's encrypted databases:
// an owned connection, prepared statements whose values are always bound as
// parameters, and typed column readers whose failures are error texts.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace browser_lib::sqlite {

using Error = std::string;
template <typename T>
using Result = std::expected<T, Error>;

class Db {
 public:
  Db() = default;
  Db(Db&& other) noexcept;
  Db& operator=(Db&& other) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  // Opens (creating when absent) read-write, URI names allowed, without the
  // engine's internal mutex; extended result codes on; busy time-out 5,000 ms.
  static Result<Db> open(const std::filesystem::path& path);
  // Applies the passphrase with sqlite3_key_v2: the same derivation as the
  // quoted `key` pragma, without the key ever being part of SQL text.
  Result<void> key(std::string_view passphrase);
  // Runs statements without parameters (schema, pragmas, transaction control).
  Result<void> exec(const char* sql);
  void close();
  // True while an explicit transaction is open.
  bool in_transaction() const;
  sqlite3* handle() const { return db_; }
  Error message() const;

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Stmt {
 public:
  static Result<Stmt> prepare(const Db& db, const char* sql);
  Stmt(Stmt&& other) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& operator=(Stmt&&) = delete;
  ~Stmt();

  Stmt& bind(int index, std::int64_t value);
  Stmt& bind(int index, double value);
  Stmt& bind(int index, std::string_view value);
  Stmt& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Stmt& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Stmt& bind(int index, const std::optional<std::string>& value);
  Stmt& bind_null(int index);

  // The first failure of the binds so far, as the database's message.
  Result<void> bind_status() const;
  // true: a row is ready; false: done. An error carries the database's message.
  Result<bool> step();
  // Steps to the end, for statements that return no rows.
  Result<void> run();

  Result<std::string> text(int column) const;
  Result<std::optional<std::string>> optional_text(int column) const;
  Result<std::int64_t> integer(int column) const;
  Result<std::optional<std::int64_t>> optional_integer(int column) const;
  // A real or an integer column as a double.
  Result<double> real(int column) const;

 private:
  Stmt(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Error column_type_error(int column) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int bind_error_ = 0;
};

// Reads the columns of the current row, keeping the first failure: a record is
// built from its fields in order and `finish` gives it, or that failure.
class Row {
 public:
  explicit Row(const Stmt& stmt) : stmt_(stmt) {}
  std::string text(int column) { return keep(stmt_.text(column)); }
  std::optional<std::string> optional_text(int column) { return keep(stmt_.optional_text(column)); }
  std::int64_t integer(int column) { return keep(stmt_.integer(column)); }
  std::optional<std::int64_t> optional_integer(int column) { return keep(stmt_.optional_integer(column)); }
  template <typename T>
  Result<T> finish(T value) {
    if (error_) return std::unexpected(std::move(*error_));
    return value;
  }

 private:
  template <typename T>
  T keep(Result<T> value) {
    if (value) return std::move(*value);
    if (!error_) error_ = std::move(value.error());
    return T{};
  }
  const Stmt& stmt_;
  std::optional<Error> error_;
};

// Runs one statement that returns no rows, binding through `binder(stmt)`.
template <typename Binder>
Result<void> run(const Db& db, const char* sql, Binder&& binder) {
  auto stmt = Stmt::prepare(db, sql);
  if (!stmt) return std::unexpected(stmt.error());
  binder(*stmt);
  return stmt->run();
}

// Reads every row through `read(stmt)` (returning Result<T>) into a list; the
// first row that cannot be read ends the reading with its error.
template <typename T, typename Reader>
Result<std::vector<T>> collect(Stmt& stmt, Reader&& read) {
  std::vector<T> rows;
  for (;;) {
    auto more = stmt.step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return rows;
    auto row = read(stmt);
    if (!row) return std::unexpected(row.error());
    rows.push_back(std::move(*row));
  }
}

}  // namespace browser_lib::sqlite
