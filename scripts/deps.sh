#!/usr/bin/env bash
# Installs what the suite needs to build, run and test on Debian 12.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
  libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libqrencode-dev libzint-dev libfreexl-dev libxlsxwriter-dev libminizip-dev
  libfreetype-dev libfontconfig-dev
  clang libclang-rt-14-dev
  xvfb xauth fonts-dejavu-core fonts-wqy-zenhei zbar-tools
  python3 python3-pyftpdlib python3-openpyxl python3-xlwt lpc21isp socat iputils-ping locales
  poppler-utils qt6-translations-l10n
  libgsf-1-dev python3-xlrd qt6-multimedia-dev fonts-lohit-deva
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
