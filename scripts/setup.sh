#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again.
set -euo pipefail
packages=(build-essential cmake pkg-config libncurses-dev libgtest-dev libgmock-dev
          portaudio19-dev libfftw3-dev tmux clang libclang-rt-dev locales
          tlf  # tlf: a real logger keying through --cw-server in the tests
          cwdaemon  # the loggers' reference daemon: its replies beside the station's in the tests
          libhamlib-utils  # rigctld: the dummy rig of the dial-frequency tests
          pulseaudio pulseaudio-utils libasound2-plugins)  # a sound server of its own for the live audio test
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
