#!/usr/bin/env bash
# Validates the desktop files, installs into a staging folder, builds the .deb, unpacks
# it into a fresh folder and starts the unpacked program offscreen.
#   tests/packaging.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
id=org.quorvel.Quorvel

desktop-file-validate "$src/packaging/$id.desktop"
appstreamcli validate --no-net --pedantic "$src/packaging/$id.metainfo.xml"

cmake --install "$build" --prefix "$work/stage" >/dev/null
for file in bin/quorvel share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
            share/icons/hicolor/scalable/apps/$id.svg; do
  [ -f "$work/stage/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
[ -x "$work/stage/bin/quorvel" ] || { echo "bin/quorvel is not executable" >&2; exit 1; }

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/*.deb)
echo "built $(basename "$deb")"
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
case "$depends" in *libqt6widgets6*) ;; *) echo "the package does not depend on Qt Widgets" >&2; exit 1 ;; esac
dpkg-deb -x "$deb" "$work/root"
[ -f "$work/root/usr/share/applications/$id.desktop" ] || { echo "the package lacks its desktop entry" >&2; exit 1; }

# Started offscreen, it should still be running when stopped a second later.
status=0
QT_QPA_PLATFORM=offscreen timeout 1 "$work/root/usr/bin/quorvel" || status=$?
[ "$status" -eq 124 ] || { echo "the unpacked program exited with $status" >&2; exit 1; }
echo "the unpacked program started and ran"
