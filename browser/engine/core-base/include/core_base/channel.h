#pragma once
// A multi-producer, single-consumer channel. Senders are copyable; the channel
// closes for the receiver when every sender is gone and the queue is drained,
// and for senders when the receiver is gone.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace core_base {

enum class RecvError { Empty, Timeout, Disconnected };

namespace detail {
template <typename T>
struct ChannelState {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<T> queue;
  long senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class Receiver;

template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {
    std::lock_guard lk(s_->mu);
    ++s_->senders;
  }
  Sender(const Sender& o) : Sender(o.s_) {}
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() {
    if (!s_) return;
    std::lock_guard lk(s_->mu);
    if (--s_->senders == 0) s_->cv.notify_all();
  }
  // Returns false (and drops the value) when the receiver is gone.
  bool send(T value) const {
    {
      std::lock_guard lk(s_->mu);
      if (!s_->receiver_alive) return false;
      s_->queue.push_back(std::move(value));
    }
    s_->cv.notify_one();
    return true;
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  ~Receiver() {
    if (!s_) return;
    std::lock_guard lk(s_->mu);
    s_->receiver_alive = false;
    s_->queue.clear();
  }
  // Blocks until a value arrives; nullopt once all senders are gone and nothing is queued.
  std::optional<T> recv() {
    std::unique_lock lk(s_->mu);
    s_->cv.wait(lk, [&] { return !s_->queue.empty() || s_->senders == 0; });
    return pop_locked();
  }
  std::expected<T, RecvError> recv_timeout(std::chrono::steady_clock::duration d) {
    std::unique_lock lk(s_->mu);
    bool ready = s_->cv.wait_for(lk, d, [&] { return !s_->queue.empty() || s_->senders == 0; });
    if (!ready) return std::unexpected(RecvError::Timeout);
    auto v = pop_locked();
    if (!v) return std::unexpected(RecvError::Disconnected);
    return std::move(*v);
  }
  std::expected<T, RecvError> try_recv() {
    std::unique_lock lk(s_->mu);
    if (s_->queue.empty())
      return std::unexpected(s_->senders == 0 ? RecvError::Disconnected : RecvError::Empty);
    return *pop_locked();
  }

 private:
  std::optional<T> pop_locked() {
    if (s_->queue.empty()) return std::nullopt;
    T v = std::move(s_->queue.front());
    s_->queue.pop_front();
    return v;
  }
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace core_base
