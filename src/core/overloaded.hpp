// Visiting a std::variant with one lambda per alternative.
#pragma once

namespace ordane {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace ordane
