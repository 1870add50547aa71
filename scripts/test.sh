#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite: in the normal build
# (run as root: once more as an ordinary user), in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer where any report fails the run, and each fuzz target briefly.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh

jobs=$(nproc)
# The shared-database tests run a Firebird server of their own: the server from Debian's package,
# unpacked into the build folder, never installed or started as a service.
fbserver=$root/build/fbserver
if [ ! -x "$fbserver/usr/sbin/firebird" ]; then
  debs=$(mktemp -d)
  chmod 755 "$debs"
  if (cd "$debs" && apt-get download firebird3.0-server >/dev/null); then
    mkdir -p "$fbserver"
    dpkg-deb -x "$debs"/firebird3.0-server_*.deb "$fbserver"
  else
    echo "firebird3.0-server could not be downloaded: the shared-database tests will skip" >&2
  fi
  rm -rf "$debs"
fi
export TARVELA_TEST_FBSERVER=$fbserver
# Widgets are tested on Qt's offscreen platform: no display is needed.
export QT_QPA_PLATFORM=offscreen

echo "== Normal build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 300

# Root is exempt from what every shop's user meets (exclusive ports, lock folders, file
# modes), so when run as root the suite runs once more as an ordinary user with no groups.
if [ "$(id -u)" -eq 0 ]; then
  user=tarvela-tester
  echo "== Normal build, as the ordinary user $user"
  id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$user"
  home=$(getent passwd "$user" | cut -d: -f6)
  # As on a machine where root ran a Firebird program first: the engine's shared lock folder
  # exists and belongs to root.
  [ -e /tmp/firebird ] || install -d -m 0770 /tmp/firebird
  as_user() { runuser -u "$user" -- env -u XDG_RUNTIME_DIR HOME="$home" "$@"; }
  # A clone under a closed folder (/root) is opened for passing through (o+x, no listing)
  # for this pass only.
  reopened=()
  dir=$root
  while [ "$dir" != / ]; do
    dir=$(dirname "$dir")
    if [ "$(( 0$(stat -c %a "$dir") & 01 ))" -eq 0 ]; then chmod o+x "$dir"; reopened+=("$dir"); fi
  done
  trap '[ ${#reopened[@]} -eq 0 ] || chmod o-x "${reopened[@]}"' EXIT
  # CTest keeps its logs in build/Testing; everything else the tests write is their own.
  install -d -o "$user" build/Testing
  chown -R "$user" build/Testing
  as_user ctest --test-dir build -j"$jobs" --output-on-failure --timeout 300
fi

echo "== Sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTARVELA_SANITIZE=ON
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
# use_tls=0: the leak checker of this compiler misreads the thread-local blocks of the
# Firebird engine plugin (loaded with dlopen) and crashes at exit; heap leaks are still found.
export LSAN_OPTIONS=suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0:use_tls=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 600

echo "== The Debian package, its file list, control data, desktop entry, metadata and man pages"
scripts/package.sh

echo "== Fuzz targets, briefly (scripts/fuzz.sh SECONDS runs them longer)"
scripts/fuzz.sh 30
