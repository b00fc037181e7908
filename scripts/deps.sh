# shellcheck shell=bash
# Debian packages the build, the tests and the program need; sourced by scripts/run and scripts/test.
ZK_RUN_PACKAGES="cmake ninja-build g++ qt6-base-dev qt6-qpa-plugins libjpeg62-turbo-dev zlib1g-dev libx11-dev libxcb1-dev libxi-dev libxfixes-dev
  fonts-ipafont-gothic xvfb xauth x11-apps x11-utils libgl-dev qt6-translations-l10n"
# shellcheck disable=SC2034  # read by the scripts that source this file
ZK_TEST_PACKAGES="$ZK_RUN_PACKAGES clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libgif-dev libjpeg-turbo-progs libgsf-1-dev libgsf-bin openbox libxtst-dev dbus
  shellcheck clang-format-14 imagemagick desktop-file-utils appstream x11-xkb-utils"

zk_install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # Another install may hold the package manager's lock: wait for it instead of failing.
  local wait=(-o DPkg::Lock::Timeout=900)
  $sudo apt-get "${wait[@]}" update -q || true
  $sudo apt-get "${wait[@]}" install -y -q --no-install-recommends "${missing[@]}"
}
