#!/bin/sh
# Packages the benchmarks need beyond those of the build (scripts/setup.sh):
# the peer receivers and decoders the figures are compared with, sox to
# convert the side tone for them, tmux for the CPU figures, and what fldigi
# needs to run headless in the audio benchmark (a virtual X display, a
# PulseAudio server and paplay to play the files to it), and gnuplot to draw
# the audio benchmark's curves.
set -eu

packages="libcw-dev multimon-ng morse2ascii sox tmux fldigi xvfb pulseaudio pulseaudio-utils gnuplot-nox"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
