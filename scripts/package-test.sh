#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine with apt, runs the
# installed program (version, a decode, the manual page, and the demo station
# in tmux when tmux is there) and removes the package again. Safe to run
# again; any failure stops it with a message and a non-zero status.
#
#   scripts/package-test.sh            build the package from this tree and test it
#   scripts/package-test.sh FILE.deb   test a package built elsewhere (for a fresh machine)
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "== $*"; }
fail() {
  echo "package-test: FAILED: $*" >&2
  exit 1
}

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if [ $# -ge 1 ]; then
  deb=$(readlink -f "$1")
  [ -f "$deb" ] || fail "no package $1"
else
  bash scripts/setup.sh
  build=${SKEDOLA_PACKAGE_BUILD:-build-package}
  say "build the package in $build"
  # Only the program: no tests, no benchmarks, and cpack must not build them.
  log=$(mktemp)
  {
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSKEDOLA_TESTS=OFF \
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON &&
      cmake --build "$build" --target skedola -j "$(nproc 2>/dev/null || echo 2)" &&
      rm -f "$build"/skedola_*.deb &&
      (cd "$build" && cpack -G DEB)
  } >"$log" 2>&1 || {
    cat "$log" >&2
    fail "building the package"
  }
  rm -f "$log"
  shopt -s nullglob
  debs=("$build"/skedola_*.deb)
  shopt -u nullglob
  [ ${#debs[@]} -eq 1 ] || fail "cpack made ${#debs[@]} packages in $build"
  deb=$(readlink -f "${debs[0]}")
fi
say "package $deb"

version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
contents=$(dpkg-deb -c "$deb")
echo "Version: $version"
echo "Depends: $depends"
# The package names alone, one a line.
depends_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/[ :(].*//' | sort -u)
depends_on() { grep -qxF -- "$1" <<<"$depends_names"; }
for lib in libc6 libncursesw6 libportaudio2 libstdc++6; do
  depends_on "$lib" || fail "Depends lacks $lib"
done
for file in ./usr/bin/skedola ./usr/share/man/man1/skedola.1.gz; do
  grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done

installed() { dpkg-query -W -f='${Status}' skedola 2>/dev/null | grep -q "install ok installed"; }
remove() { if installed; then $sudo apt-get purge -y -qq skedola >/dev/null; fi; }
remove  # a run that failed before may have left it
trap 'remove' EXIT

say "install"
if ! $sudo apt-get install -y -qq --no-install-recommends "$deb" >/dev/null; then
  # A fresh machine may have no package lists yet.
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "$deb" >/dev/null || fail "apt-get cannot install $deb"
fi
installed || fail "skedola is not installed after apt-get install"
[ "$(command -v skedola)" = /usr/bin/skedola ] || fail "skedola is not /usr/bin/skedola"

say "every library the program links comes from a package it depends on"
ldd_out=$(ldd /usr/bin/skedola)
if grep -q "not found" <<<"$ldd_out"; then fail "missing libraries: $ldd_out"; fi
if command -v readelf >/dev/null; then
  # The libraries named in the program itself; theirs are their packages' concern.
  for soname in $(readelf -d /usr/bin/skedola | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    lib=$(awk -v n="$soname" '$1 == n && $2 == "=>" {print $3}' <<<"$ldd_out")
    [ -n "$lib" ] || fail "ldd does not show where $soname comes from"
    real=$(readlink -f "$lib")
    owner=""
    for candidate in "$lib" "$real" "${lib#/usr}" "${real#/usr}" "/usr$lib" "/usr$real"; do
      owner=$(dpkg -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1) && [ -n "$owner" ] && break
    done
    [ -n "$owner" ] || fail "no package owns $lib"
    depends_on "$owner" || fail "$soname is from $owner, which Depends does not name"
    echo "$soname: $owner"
  done
else
  echo "no readelf here: only checked that every library is found"
fi

say "run"
out=$(skedola --version) || fail "skedola --version failed"
echo "$out"
grep -qx "skedola $version" <<<"$out" || fail "--version says '$out', the package is $version"

work=$(mktemp -d)
trap 'remove; rm -rf "$work"' EXIT
skedola --encode "CQ DE QZ9QZ" >"$work/cq.timeline" || fail "skedola --encode failed"
decoded=$(skedola --decode "$work/cq.timeline") || fail "skedola --decode failed"
echo "decoded: $decoded"
[ "$(echo "$decoded" | tr -s ' ' | sed 's/^ //;s/ $//')" = "CQ DE QZ9QZ" ] || fail "--decode gave '$decoded'"
set +e
skedola --decode "$work/missing.timeline" >/dev/null 2>&1
status=$?
set -e
[ $status -eq 2 ] || fail "--decode of a missing file exits $status, not 2"

say "manual page"
page=/usr/share/man/man1/skedola.1.gz
if [ ! -f "$page" ] && grep -qs "path-exclude=/usr/share/man" /etc/dpkg/dpkg.cfg.d/*; then
  echo "dpkg is set to leave manual pages out on this machine; the package holds $page"
elif command -v man >/dev/null; then
  found=$(man -w skedola) || fail "man -w skedola finds no page"
  [ "$found" = "$page" ] || fail "man -w skedola gives $found, not $page"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings skedola 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page has faults: $warnings"
  echo "$found"
else
  [ -f "$page" ] || fail "$page is not installed"
  gzip -t "$page" || fail "$page is not a good gzip file"
  echo "$page (no man here to read it)"
fi

if command -v tmux >/dev/null; then
  say "the installed station in a terminal"
  sock="skedola-package-$$"
  tm() { LC_ALL=C.UTF-8 tmux -u -f /dev/null -L "$sock" "$@"; }
  trap 'tm kill-server 2>/dev/null || true; remove; rm -rf "$work"' EXIT
  cat >"$work/run.sh" <<EOF
cd '$work'
TERM=xterm-256color LC_ALL=C.UTF-8 skedola --demo
echo "EXIT=\$?"
sleep 600
EOF
  tm new-session -d -s station -x 80 -y 25 "sh $work/run.sh"
  # Polls with a generous limit: a loaded machine may be slow to start it.
  wait_for() {
    for _ in $(seq 300); do
      if tm capture-pane -p -t station | grep -qF -- "$1"; then return 0; fi
      sleep 0.1
    done
    tm capture-pane -p -t station >&2 || true
    fail "the screen never showed '$1'"
  }
  wait_for "*** HELP ***"
  tm send-keys -t station Space
  wait_for "SYNCHRO: AUTO F"
  tm send-keys -t station Escape
  wait_for "Do you really want to quit ?"
  tm send-keys -t station Y
  wait_for "EXIT="
  screen=$(tm capture-pane -p -t station)
  grep -q "EXIT=0" <<<"$screen" || fail "the station ended with: $screen"
  grep -q "73 de Vek - QZ9QZ!" <<<"$screen" || fail "no farewell: $screen"
  tm kill-server
fi

say "remove"
remove
installed && fail "skedola is still installed after apt-get purge"
[ ! -e /usr/bin/skedola ] || fail "/usr/bin/skedola is left after the purge"
echo "package-test: OK ($deb)"
