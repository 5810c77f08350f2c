// Visiting a std::variant with one lambda per alternative.
#pragma once

namespace ordane {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// GCC deduces the lambdas' types from the braces alone; clang 16 (the fuzz build) needs this.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace ordane
