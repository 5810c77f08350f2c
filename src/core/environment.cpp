/*
 * Reads a variable with getenv, giving nullopt when it is unset and a copied string otherwise.
 */
#include "core/environment.hpp"

#include <cstdlib>

namespace ordane {

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace ordane
