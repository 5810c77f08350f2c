// A mutex lock that remembers when its holder was left by an exception: the state it guards may
// be half-changed, so later holders must not trust it.
#pragma once

#include <exception>
#include <mutex>

namespace ordane::ssh_transport {

class PoisoningLock {
 public:
  PoisoningLock(std::mutex& mutex, bool& poisoned)
      : lock_(mutex), poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {}
  PoisoningLock(const PoisoningLock&) = delete;
  PoisoningLock& operator=(const PoisoningLock&) = delete;
  ~PoisoningLock() {
    if (std::uncaught_exceptions() > exceptions_) poisoned_ = true;
  }
  bool usable() const { return !poisoned_; }

 private:
  std::lock_guard<std::mutex> lock_;
  bool& poisoned_;
  int exceptions_;
};

}  // namespace ordane::ssh_transport
