#!/usr/bin/env bash
# What the command line's parser and the window's list are compiled from holds no system
# socket header (the compiler's own account, -M), and no header outside src/net names
# one: plain records and limits come without the socket API.
#   tests/headers.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
native='(sys/socket|netinet/[a-z_]*|arpa/inet|netdb|winsock2|ws2tcpip)\.h'
for file in src/command/CommandLine.cpp src/app/FoundCopiesModel.cpp src/app/FoundCopiesWindow.cpp; do
  command=$(jq -r --arg f "$src/$file" '.[] | select(.file == $f) | .command' "$build/compile_commands.json")
  [ -n "$command" ] || { echo "headers: $file is not in $build/compile_commands.json" >&2; exit 1; }
  # The same command, asked only what it reads.
  dependencies=$(cd "$(jq -r --arg f "$src/$file" '.[] | select(.file == $f) | .directory' "$build/compile_commands.json")" &&
    eval "$(sed -E 's/ -o [^ ]+ / -M /' <<<"$command")")
  if found=$(grep -oE "[^ ]*$native" <<<"$dependencies"); then
    echo "headers: $file reads socket headers: $(echo $found)" >&2
    exit 1
  fi
done
if found=$(grep -rlE "#include <$native>" "$src/src" --include='*.h' | grep -v "^$src/src/net/SocketApi.h$"); then
  echo "headers: headers outside src/net's socket API include the system's socket headers: $(echo $found)" >&2
  exit 1
fi
