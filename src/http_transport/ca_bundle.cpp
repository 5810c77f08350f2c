#include "http_transport/ca_bundle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/unique_fd.hpp"
#include "http_transport/texts.hpp"

namespace ordane::http_transport {

Result<std::vector<norv_net::http::blocking_client::Certificate>> load_ca_bundle(
    const std::string& path, std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever. The
  // regular-file check below refuses it before anything is read.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return net_failure(texts::kBundleOpen);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return net_failure(texts::kBundleInspect);
  if (!S_ISREG(info.st_mode)) return net_failure(texts::kBundleNotRegular);

  // One byte past the limit is enough to know the bundle is too large.
  std::string bytes(max_bytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return net_failure(texts::kBundleRead);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > max_bytes) return net_failure(texts::kBundleTooLarge);
  bytes.resize(filled);

  auto certificates = norv_net::http::blocking_client::Certificate::from_pem_bundle(bytes);
  if (!certificates) return net_failure(texts::kBundleInvalid);
  if (certificates->empty()) return net_failure(texts::kBundleEmpty);
  return std::move(*certificates);
}

}  // namespace ordane::http_transport
