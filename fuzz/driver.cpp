// A small mutation fuzzer with libFuzzer's entry point and command line:
//   fuzz_x [-max_total_time=SECONDS] [-seed=N] [CORPUS_DIR | FILE]...
// Seeds run first; then random mutations of them (or of the empty input) run until the time
// limit. A crash is whatever the sanitizers report. The input being run is written to
// ./fuzz-last-input every 1000 runs, and the seed is printed, so a failure can be replayed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Input = std::vector<std::uint8_t>;

Input read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Input(std::istreambuf_iterator<char>(in), {});
}

void run_one(const Input& input) { LLVMFuzzerTestOneInput(input.data(), input.size()); }

// Bytes that matter to text parsers: separators, quotes, escapes, digits, high bytes.
constexpr std::uint8_t kInteresting[] = {'\n', '\r', ' ', '\t', ':', '/', '@', '[', ']', '%',
                                         '"', '\'', '\\', '=', ',', ';', '-', '+', '0', '9',
                                         '#', '|', '.', 0x00, 0x7F, 0x80, 0xC3, 0xE2, 0xFF};

Input mutate(const Input& base, const std::vector<Input>& pool, std::mt19937_64& rng) {
  Input out = base;
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    const std::size_t pos = out.empty() ? 0 : rng() % (out.size() + 1);
    switch (rng() % 6) {
      case 0:
        if (!out.empty()) out[pos % out.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        if (!out.empty()) out[pos % out.size()] = static_cast<std::uint8_t>(rng());
        break;
      case 2:
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(pos),
                   kInteresting[rng() % sizeof kInteresting]);
        break;
      case 3:
        if (!out.empty()) {
          const std::size_t at = pos % out.size();
          const std::size_t n = std::min<std::size_t>(1 + rng() % 8, out.size() - at);
          out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
                    out.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        break;
      case 4:
        if (!pool.empty()) {
          const Input& other = pool[rng() % pool.size()];
          if (!other.empty()) {
            const std::size_t from = rng() % other.size();
            const std::size_t n = std::min<std::size_t>(1 + rng() % 32, other.size() - from);
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(pos),
                       other.begin() + static_cast<std::ptrdiff_t>(from),
                       other.begin() + static_cast<std::ptrdiff_t>(from + n));
          }
        }
        break;
      default:
        if (!out.empty()) {  // duplicate a run
          const std::size_t at = pos % out.size();
          const std::size_t n = std::min<std::size_t>(1 + rng() % 16, out.size() - at);
          Input run(out.begin() + static_cast<std::ptrdiff_t>(at),
                    out.begin() + static_cast<std::ptrdiff_t>(at + n));
          out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
        }
        break;
    }
  }
  if (out.size() > 65536) out.resize(65536);
  return out;
}

void save_last(const Input& input) {
  std::ofstream out("fuzz-last-input", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::uint64_t seed = std::random_device{}();
  std::vector<Input> pool;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("-max_total_time=", 0) == 0) {
      seconds = std::atof(arg.c_str() + 16);
    } else if (arg.rfind("-seed=", 0) == 0) {
      seed = std::strtoull(arg.c_str() + 6, nullptr, 10);
    } else if (arg.rfind("-", 0) == 0) {
      continue;  // other libFuzzer flags are accepted and ignored
    } else if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg)) {
        if (entry.is_regular_file()) pool.push_back(read_all(entry.path()));
      }
    } else if (std::filesystem::exists(arg)) {
      pool.push_back(read_all(arg));
    }
  }
  for (const Input& input : pool) {
    save_last(input);
    run_one(input);
  }
  if (pool.empty()) pool.emplace_back();

  std::mt19937_64 rng(seed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    Input input = mutate(pool[rng() % pool.size()], pool, rng);
    if (runs % 1000 == 0) save_last(input);
    run_one(input);
    // Keep a bounded pool of grown inputs so that mutations compound.
    if (rng() % 64 == 0) {
      if (pool.size() < 4096) {
        pool.push_back(std::move(input));
      } else {
        pool[rng() % pool.size()] = std::move(input);
      }
    }
    ++runs;
  }
  std::printf("fuzz: %llu runs in %.0f s (seed %llu), no crash\n",
              static_cast<unsigned long long>(runs), seconds, static_cast<unsigned long long>(seed));
  return 0;
}
