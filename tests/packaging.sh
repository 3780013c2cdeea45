#!/usr/bin/env bash
# Validates the desktop files, installs into a staging folder, builds the two .debs (the
# command, the desktop part), unpacks them into fresh folders and starts the unpacked
# program: alone headless and asked for a window, and offscreen with its window part.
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
for file in bin/quorvel libexec/quorvel/quorvel-window share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
            share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/48x48/apps/$id.png \
            share/icons/hicolor/256x256/apps/$id.png share/man/man1/quorvel.1.gz lib/systemd/system/quorvel.service; do
  [ -f "$work/stage/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
[ -x "$work/stage/bin/quorvel" ] || { echo "bin/quorvel is not executable" >&2; exit 1; }

# The manual page reads without warnings and says what a user must know.
warnings=$(MANWIDTH=80 man --warnings -l "$work/stage/share/man/man1/quorvel.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "the manual page has warnings: $warnings" >&2; exit 1; }
page=$(MANWIDTH=200 man -l "$work/stage/share/man/man1/quorvel.1.gz" 2>/dev/null)
for section in SYNOPSIS OPTIONS FILES "EXIT STATUS" EXAMPLES --headless --log-budget --help --version --discover --json --watch --every ieee-data \
               34567 ipplz myip "systemctl enable"; do
  grep -q -- "$section" <<<"$page" || { echo "the manual page does not mention $section" >&2; exit 1; }
done

# The service: clean to systemd, and hardened as a network-facing daemon should be.
unit=$work/unit/quorvel.service
mkdir -p "$work/unit"
sed "s#/usr/bin/quorvel#$work/stage/bin/quorvel#" "$work/stage/lib/systemd/system/quorvel.service" >"$unit"
MANPATH=$work/stage/share/man SYSTEMD_LOG_LEVEL=warning systemd-analyze verify "$unit"
exposure=$(systemd-analyze security --offline=true "$unit" 2>&1 | sed -n 's/.*Overall exposure level for quorvel.service: \([0-9.]*\) \([A-Z]*\).*/\1 \2/p')
echo "service exposure: $exposure"
case "${exposure#* }" in
  SAFE|OK) ;;
  *) echo "the service is exposed: ${exposure:-no score}" >&2; exit 1 ;;
esac

# Packaged as a distributor would, naming a real maintainer.
(cd "$work" && QUORVEL_MAINTAINER="Quorvel Test Packager <packager@example.org>" \
   cpack --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null)
version=$(sed -n 's/^project(Quorvel VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
arch=$(dpkg --print-architecture)
command_deb=$work/deb/quorvel_${version}_$arch.deb
desktop_deb=$work/deb/quorvel-desktop_${version}_$arch.deb
for deb in "$command_deb" "$desktop_deb"; do
  [ -f "$deb" ] || { echo "cpack did not make $(basename "$deb"): $(ls "$work/deb")" >&2; exit 1; }
  echo "built $(basename "$deb"): Depends: $(dpkg-deb --field "$deb" Depends)"
done

# The command needs Qt Core and nothing of a desktop, Recommends included.
for field in Depends Recommends; do
  value=$(dpkg-deb --field "$command_deb" $field)
  case "$value" in
    *libqt6gui*|*libqt6widgets*|*qpa*|*wayland*|*libx11*|*libxcb*|*libgl*|*icon-theme*)
      echo "the command's package brings a desktop: $field: $value" >&2; exit 1 ;;
  esac
done
case "$(dpkg-deb --field "$command_deb" Depends)" in *libqt6core6*) ;; *) echo "the command does not depend on Qt Core" >&2; exit 1 ;; esac
case "$(dpkg-deb --field "$command_deb" Recommends)" in *ieee-data*avahi-daemon*) ;; *) echo "the command does not recommend ieee-data and avahi-daemon" >&2; exit 1 ;; esac
dpkg-deb --field "$command_deb" Depends | grep -q 'libavahi-client3' || { echo "the command does not depend on the avahi client library" >&2; exit 1; }
# The service's account: the unit runs as it, the package makes it as sysusers.d says.
grep -qx 'User=quorvel' "$work/stage/lib/systemd/system/quorvel.service" || { echo "the service runs as no fixed account" >&2; exit 1; }
dpkg-deb --ctrl-tarfile "$command_deb" | tar -xO ./postinst | grep -q 'systemd-sysusers quorvel.conf' ||
  { echo "the command's package does not make the service's account" >&2; exit 1; }
# The desktop part: the same version of the command, Qt Widgets and a platform plugin.
depends=$(dpkg-deb --field "$desktop_deb" Depends)
for wanted in "quorvel (= $version)" libqt6widgets6 qt6-qpa-plugins; do
  case "$depends" in *"$wanted"*) ;; *) echo "the desktop package does not depend on $wanted" >&2; exit 1 ;; esac
done
recommends=$(dpkg-deb --field "$desktop_deb" Recommends)
for wanted in qt6-wayland hicolor-icon-theme; do
  case "$recommends" in *"$wanted"*) ;; *) echo "the desktop package does not recommend $wanted" >&2; exit 1 ;; esac
done

# Each package holds its own part: the command alone in one root, both in another.
dpkg-deb -x "$command_deb" "$work/server"
dpkg-deb -x "$command_deb" "$work/root"
dpkg-deb -x "$desktop_deb" "$work/root"
for file in usr/bin/quorvel usr/share/man/man1/quorvel.1.gz usr/lib/systemd/system/quorvel.service \
            usr/lib/sysusers.d/quorvel.conf; do
  [ -f "$work/server/$file" ] || { echo "the command's package lacks $file" >&2; exit 1; }
done
for file in usr/libexec/quorvel/quorvel-window usr/share/applications/$id.desktop usr/share/icons; do
  [ ! -e "$work/server/$file" ] || { echo "the command's package holds $file" >&2; exit 1; }
  [ -e "$work/root/$file" ] || { echo "the desktop package lacks $file" >&2; exit 1; }
done
for package in quorvel quorvel-desktop; do
  doc=$work/root/usr/share/doc/$package
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" &&
    grep -q '^License: Expat' "$doc/copyright" || { echo "$package lacks its machine-readable copyright file" >&2; exit 1; }
  zcat "$doc/changelog.gz" | grep -q '^ -- Quorvel Test Packager <packager@example.org>' ||
    { echo "the changelog of $package does not name the maintainer" >&2; exit 1; }
done

# What Debian would say of them. Errors and warnings fail; informational tags are fine.
# Accepted: none. (Seen as information only: the unit ships without an init.d script,
# which a systemd-only daemon needs none of, and .comment sections that cpack's strip keeps.)
for deb in "$command_deb" "$desktop_deb"; do
  lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges' || true
  lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || { echo "lintian found errors or warnings in $(basename "$deb") (above)" >&2; exit 1; }
done

# Release hardening as Debian's own binaries have it. Control-flow protection is not
# asked: Debian's start-up files lack its marking, so no binary linked here shows it.
hardening-check --nocfprotection "$work/root/usr/bin/quorvel" "$work/root/usr/libexec/quorvel/quorvel-window"

# The command alone, asked for a window, names the package that has it.
message=$(QT_QPA_PLATFORM=offscreen "$work/server/usr/bin/quorvel" 2>&1) && { echo "the command alone opened a window" >&2; exit 1; }
case "$message" in *"install the package quorvel-desktop"*) ;; *) echo "the command alone said: $message" >&2; exit 1 ;; esac

# With both, the command opens the window offscreen: it holds its port and has its stop
# handler in place (its window part is up), and then stops on SIGTERM with status 0.
# Waits while process $pid runs and CHECK fails: up to 10 s, longer where
# scripts/slow-copies holds the copy back.
wait_for_start() { # CHECK...
  for _ in $(seq $((100 * 100 / ${QUORVEL_COPY_CPU_PERCENT:-100}))); do
    "$@" || ! kill -0 $pid 2>/dev/null && return
    sleep 0.1
  done
}
QT_QPA_PLATFORM=offscreen "$src/tests/tools/run-copy.sh" "$work/root/usr/bin/quorvel" 2>"$work/window.err" &
pid=$!
up() {
  local caught
  grep -q '^ *[0-9]*: [0-9A-F]*:8707 ' /proc/net/udp &&
    caught=$(awk '/^SigCgt:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) && (( 0x$caught & 1 << (15 - 1) ))
}
wait_for_start up
up || { echo "the unpacked program's window never came up" >&2; cat "$work/window.err" >&2; kill -KILL $pid 2>/dev/null; exit 1; }
kill -TERM $pid
status=0
wait $pid || status=$?
[ "$status" -eq 0 ] || { echo "the unpacked program exited with $status" >&2; cat "$work/window.err" >&2; exit 1; }
echo "the unpacked program started and ran"

# Headless, it needs no display and loads no platform plugin.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM QT_DEBUG_PLUGINS=1 \
  "$src/tests/tools/run-copy.sh" "$work/root/usr/bin/quorvel" --headless >"$work/headless.out" 2>"$work/headless.err" &
pid=$!
first_lines() { [ "$(wc -l <"$work/headless.out")" -ge 2 ]; }
wait_for_start first_lines
kill -TERM $pid 2>/dev/null || true
status=0
wait $pid || status=$?
[ "$status" -eq 0 ] || { echo "the unpacked program exited with $status headless" >&2; cat "$work/headless.err" >&2; exit 1; }
if grep -qi 'platforms' "$work/headless.err"; then echo "headless, a platform plugin was looked for" >&2; exit 1; fi
[ "$(head -2 "$work/headless.out")" = "Here be packets!
Active on host: 0.0.0.0:34567" ] || { echo "headless start-up lines are wrong" >&2; cat "$work/headless.out" >&2; exit 1; }
echo "the unpacked program ran headless without a display"
