#pragma once
// Shared<T>: a reference-counted cell with run-time exclusive-access checks.
// Any number of readers (borrow) or exactly one writer (borrow_mut) may hold the
// value at a time; a conflicting borrow aborts the process with a clear message,
// since it is a programming error that would otherwise corrupt the value.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

namespace core_base {

[[noreturn]] void shared_borrow_conflict(const char* what);

template <typename T>
class Shared {
  struct Cell {
    template <typename... A>
    explicit Cell(A&&... a) : value(std::forward<A>(a)...) {}
    T value;
    long borrows = 0;  // > 0: shared readers; -1: one writer
  };

 public:
  class Ref {
   public:
    explicit Ref(Cell* c) : cell_(c) { ++cell_->borrows; }
    Ref(const Ref& o) : cell_(o.cell_) { ++cell_->borrows; }
    Ref& operator=(const Ref&) = delete;
    ~Ref() { --cell_->borrows; }
    const T& operator*() const { return cell_->value; }
    const T* operator->() const { return &cell_->value; }
    const T& get() const { return cell_->value; }

   private:
    Cell* cell_;
  };

  class RefMut {
   public:
    explicit RefMut(Cell* c) : cell_(c) { cell_->borrows = -1; }
    RefMut(const RefMut&) = delete;
    RefMut& operator=(const RefMut&) = delete;
    RefMut(RefMut&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    ~RefMut() {
      if (cell_) cell_->borrows = 0;
    }
    T& operator*() const { return cell_->value; }
    T* operator->() const { return &cell_->value; }
    T& get() const { return cell_->value; }

   private:
    Cell* cell_;
  };

  Shared() = default;  // empty handle
  template <typename... A>
  static Shared make(A&&... args) {
    Shared s;
    s.cell_ = std::make_shared<Cell>(std::forward<A>(args)...);
    return s;
  }

  explicit operator bool() const { return cell_ != nullptr; }
  long use_count() const { return cell_.use_count(); }
  bool ptr_eq(const Shared& o) const { return cell_ == o.cell_; }

  Ref borrow() const {
    if (cell_->borrows < 0) shared_borrow_conflict("already mutably borrowed");
    return Ref(cell_.get());
  }
  RefMut borrow_mut() const {
    if (cell_->borrows > 0) shared_borrow_conflict("already borrowed");
    if (cell_->borrows < 0) shared_borrow_conflict("already mutably borrowed");
    return RefMut(cell_.get());
  }
  std::optional<Ref> try_borrow() const {
    if (cell_->borrows < 0) return std::nullopt;
    return Ref(cell_.get());
  }
  std::optional<RefMut> try_borrow_mut() const {
    if (cell_->borrows != 0) return std::nullopt;
    return std::optional<RefMut>(std::in_place, cell_.get());
  }

 private:
  std::shared_ptr<Cell> cell_;
};

}  // namespace core_base
