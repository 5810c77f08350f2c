#!/usr/bin/env bash
# Installs every Debian package that building, running, testing and benchmarking Ordane needs.
# Idempotent: packages already present are left alone, and the package lists are refreshed at
# most once, only when something is missing.
set -euo pipefail

packages=(
  # toolchain, and what packaging needs: the icon's PNGs are rendered from its SVG, and the
  # Debian package's dependencies are read by dpkg-shlibdeps
  build-essential cmake ninja-build ccache pkg-config librsvg2-bin dpkg-dev file
  # fuzzing: libFuzzer comes with clang 16, which has std::expected with libc++ only
  clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev
  # libraries
  libgit2-dev libssh-dev libcurl4-openssl-dev libssl-dev libidn2-dev zlib1g-dev
  nlohmann-json3-dev libfmt-dev qt6-base-dev libpng-dev
  # fonts the window draws with
  fonts-inter fonts-jetbrains-mono fonts-dejavu-core fonts-symbola fontconfig
  # tests: the git oracle and the real peers
  libgtest-dev libgmock-dev git openssh-server openssh-client lighttpd lighttpd-mod-openssl
  # hooks, signing and filter drivers as git runs them: OpenPGP and X.509 signers, Git LFS
  gnupg gpgsm git-lfs
  openssl python3 xvfb xauth xdotool x11-utils x11-apps
  # the accessibility test: a session bus, the accessibility bus and a reader
  dbus at-spi2-core gir1.2-atspi-2.0 python3-gi
  # the window under a Wayland compositor: Qt's Wayland platform, a headless weston, and the
  # compositor's headers for the test's input module
  qt6-wayland weston libweston-10-dev libwayland-dev
  # the installed files checked as the desktop checks them: launcher entry, AppStream
  # metainfo, manual page, shell completion
  desktop-file-utils appstream man-db bash-completion
  # benchmarks
  libbenchmark-dev time curl hyperfine
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

echo "install-deps: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
