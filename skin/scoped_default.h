// A process-wide default that a test replaces for a scope: the old value
// comes back when the scope ends.
#pragma once

#include <utility>

namespace loomfold::skin {

template <typename T>
class ScopedDefault {
 public:
  ScopedDefault(T& slot, T replacement) : slot_(slot), saved_(std::exchange(slot, std::move(replacement))) {}
  ~ScopedDefault() { slot_ = std::move(saved_); }
  ScopedDefault(const ScopedDefault&) = delete;
  ScopedDefault& operator=(const ScopedDefault&) = delete;

 private:
  T& slot_;
  T saved_;
};

}  // namespace loomfold::skin
