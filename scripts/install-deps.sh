#!/usr/bin/env bash
# Installs what the loader needs to build and test on Debian/Ubuntu.
set -euo pipefail
pkgs=(cmake g++ make qt6-base-dev qt6-serialport-dev libgl-dev libgtest-dev libgmock-dev ccache
    clang-format git)
pkgs+=(dpkg-dev file lintian) # the Debian package and its checks: scripts/ci-package.sh
pkgs+=(qt6-translations-l10n) # Qt's own texts (dialog and box buttons) in the operator's language
pkgs+=(stm32flash)    # an independent client of the simulated ARM bootloader (tests/arm)
pkgs+=(clang libclang-rt-14-dev) # the libFuzzer targets: scripts/fuzz.sh
pkgs+=(libgensio-dev pkg-config) # remote serial ports (rfc2217://): comms/puerto_rfc2217
pkgs+=(libwrap0-dev)   # named by libgensio.pc (-lwrap) but not pulled in by libgensio-dev
pkgs+=(ser2net)        # a real network serial server for the remote-port tests
pkgs+=(libssl-dev)     # rfc2217+tls://: the server certificate's host name check
pkgs+=(openssl)        # the TLS tests make their certificates with its command line
pkgs+=(python3-jsonschema) # the tests check every --json report against docs/report-schema.json
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
