#!/usr/bin/env bash
# Builds the Debian package (build-package/tarvela_VERSION_amd64.deb) and checks it: its file
# list, its control data, the desktop entry, the AppStream metadata and the man pages.
#   scripts/package.sh        then, as root: apt install ./build-package/tarvela_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build-package -j"$(nproc)" --target tarvela tarvela-cli
(cd build-package && cpack -G DEB >/dev/null)
deb=$(ls build-package/tarvela_*_amd64.deb)
echo "== $deb"

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/tarvela ./usr/bin/tarvela-cli ./usr/share/applications/org.tarvela.Tarvela.desktop \
         ./usr/share/icons/hicolor/scalable/apps/org.tarvela.Tarvela.svg \
         ./usr/share/metainfo/org.tarvela.Tarvela.metainfo.xml \
         ./usr/share/man/man1/tarvela.1 ./usr/share/man/man1/tarvela-cli.1 \
         ./usr/lib/systemd/user/tarvela-agent.service ./usr/share/doc/tarvela/openapi.json; do
  grep -qx "$f" <<<"$files" || { echo "missing in the package: $f" >&2; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Package)" = tarvela ] || { echo "wrong package name" >&2; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
for p in libfbclient2 firebird3.0-server-core libqt6widgets6 libqt6printsupport6 qt6-qpa-plugins \
         qt6-translations-l10n libxlsxwriter4 libzip4 libpugixml1v5 libexpat1 libfreexl1 libserialport0 libzint2.11 libmicrohttpd12 fonts-liberation; do
  grep -qw "$p" <<<"$depends" || { echo "Depends lacks $p" >&2; exit 1; }
done
# The user unit as systemd reads it, its program where the package puts it.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
mkdir "$unpacked/check"
sed "s#/usr/bin/tarvela-cli#$unpacked/usr/bin/tarvela-cli#" "$unpacked/usr/lib/systemd/user/tarvela-agent.service" \
  >"$unpacked/check/tarvela-agent.service"
systemd-analyze verify --man=no "$unpacked/check/tarvela-agent.service"
desktop-file-validate packaging/org.tarvela.Tarvela.desktop
appstreamcli validate --no-net packaging/org.tarvela.Tarvela.metainfo.xml
for m in packaging/tarvela.1 packaging/tarvela-cli.1; do
  warnings=$(groff -man -Tutf8 -ww -z "$m" 2>&1)
  [ -z "$warnings" ] || { echo "$m: $warnings" >&2; exit 1; }
  MANWIDTH=80 man -l "$m" >/dev/null
done
echo "package checked: $deb"
