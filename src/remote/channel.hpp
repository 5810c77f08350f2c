// An unbounded channel with one receiver that notices a sender gone without a message.
//
// The remote worker sends its one result through it and the window polls it without ever
// blocking. Both ends share one state; the state lives as long as either end, so neither side
// depends on the other's lifetime, and nothing of it is static.
#pragma once

#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

namespace ordane::remote {

// Why try_receive has no message for the caller.
enum class ReceiveError {
  Empty,         // nothing yet, and a sender is still there
  Disconnected,  // nothing, and every sender has gone
};

template <class T>
class Channel {
  struct State {
    std::mutex mutex;
    std::deque<T> queue;
    int senders = 1;
    bool receiver = true;
  };

 public:
  class Sender {
   public:
    Sender(const Sender& other) : state_(other.state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(const Sender&) = delete;
    Sender& operator=(Sender&&) = delete;
    ~Sender() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }

    // Queues `value`; false (and the value dropped) when the receiver has gone.
    bool send(T value) {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver) return false;
      state_->queue.push_back(std::move(value));
      return true;
    }

   private:
    friend class Channel;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver(const Receiver&) = delete;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(const Receiver&) = delete;
    Receiver& operator=(Receiver&& other) noexcept {
      close();
      state_ = std::move(other.state_);
      return *this;
    }
    ~Receiver() { close(); }

    // The oldest queued message, without waiting.
    std::expected<T, ReceiveError> try_receive() {
      std::lock_guard lock(state_->mutex);
      if (!state_->queue.empty()) {
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
      }
      return std::unexpected(state_->senders > 0 ? ReceiveError::Empty
                                                 : ReceiveError::Disconnected);
    }

   private:
    friend class Channel;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void close() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->receiver = false;
      state_->queue.clear();
    }
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> open() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace ordane::remote
