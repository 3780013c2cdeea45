#!/usr/bin/env bash
# The installer, silently, in a fresh Wine prefix: the files, the Start-menu entry, the
# entry in Apps & features and the firewall rule are there after an install and gone
# after the uninstall. Wine cannot enforce firewall rules; a stand-in for netsh.exe
# (NETSH_RECORDER, loaded in place of Wine's own) records the commands the installer gives it.
#   installer.sh SETUP NETSH_RECORDER
set -euo pipefail
setup=$1 recorder=$2
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d;netsh.exe=n"
unset WINEPATH
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "installer: $*" >&2; exit 1; }

wineboot -i >/dev/null 2>&1 || true
wineserver -w
for folder in system32 syswow64; do
  [ -d "$WINEPREFIX/drive_c/windows/$folder" ] && cp "$recorder" "$WINEPREFIX/drive_c/windows/$folder/netsh.exe"
done

dir="$WINEPREFIX/drive_c/Program Files/Quorvel"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quorvel.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel'
log="$WINEPREFIX/drive_c/netsh.log"
rule='name="Quorvel" dir=in action=allow protocol=UDP localport=34567 profile=private,domain program="C:\Program Files\Quorvel\quorvel.exe"'

wine "$setup" /S
wineserver -w
for file in quorvel.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll LICENSE.txt uninstall.exe; do
  [ -f "$dir/$file" ] || fail "not installed: $file"
done
[ -f "$shortcut" ] || fail "no Start-menu entry"
wine reg query "$key" /v DisplayName 2>/dev/null | grep -q Quorvel || fail "no entry in Apps & features"
wine reg query "$key" /v UninstallString 2>/dev/null | grep -qi 'uninstall.exe' || fail "the entry names no uninstaller"
tr -d '\r' <"$log" | grep -qF "advfirewall firewall add rule $rule" || fail "no firewall rule was added: $(cat "$log")"
echo "installer: installed, with its Start-menu entry, its entry in Apps & features and its firewall rule"

: >"$log"
wine "$dir/uninstall.exe" /S
wineserver -w
for _ in $(seq 1 50); do [ -e "$dir" ] || break; sleep 0.1; done # the uninstaller finishes from a copy of itself
[ ! -e "$dir" ] || fail "left behind: $(cd "$dir" && find . -type f | tr '\n' ' ')"
[ ! -f "$shortcut" ] || fail "the Start-menu entry is left"
! wine reg query "$key" >/dev/null 2>&1 || fail "the entry in Apps & features is left"
tr -d '\r' <"$log" | grep -qF 'advfirewall firewall delete rule name="Quorvel"' || fail "the firewall rule was not removed: $(cat "$log")"
echo "installer: uninstalled, and nothing of it is left"
