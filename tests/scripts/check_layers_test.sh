#!/usr/bin/env bash
# The layer check on the tree as it is (it must pass), then on copies of it with one include
# planted that breaks the rule (each must fail, naming the file and the line).
#
#   check_layers_test.sh CHECK_LAYERS SRC_DIR
set -uo pipefail
check=${1:?usage: check_layers_test.sh CHECK_LAYERS SRC_DIR}
src=${2:?usage: check_layers_test.sh CHECK_LAYERS SRC_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

if ! "$check" "$src" >"$scratch/out" 2>&1; then
  echo "FAIL: the tree breaks the layer rule:"
  cat "$scratch/out"
  failures=$((failures + 1))
fi

# File that gets the include | the include
planted=(
  "console/viewer.cpp|host/terminal/terminal_caps.h"
  "sound/playback.cpp|host/terminal/terminal_caps.h"
  "host/window/window_host.cpp|host/terminal/terminal_caps.h"
  "host/terminal/terminal_host.cpp|host/window/window_host.h"
  "host/audio/audio_output.cpp|host/window/window_host.h"
  "console/viewer.cpp|machine/machine.h"
  "sound/clip.cpp|console/viewer.h"
  "services/screen.cpp|console/viewer.h"
  "services/files.cpp|host/common/last_words.h"
  "machine/port_bus.cpp|services/runtime.h"
  "machine/port_bus.cpp|host/seam/host.h"
  "host/seam/key_queue.cpp|host/common/cp437.h"
  "host/common/last_words.cpp|services/screen.h"
  "host/common/last_words.cpp|host/terminal/terminal_caps.h"
  "host/terminal/terminal_host.cpp|options.h"
)
for entry in "${planted[@]}"; do
  IFS='|' read -r file include <<<"$entry"
  copy=$scratch/src
  rm -rf "$copy"
  cp -r "$src" "$copy"
  sed -i "1i #include \"$include\"" "$copy/$file"
  if "$check" "$copy" >"$scratch/out" 2>&1; then
    echo "FAIL: $file including $include passed the check"
    failures=$((failures + 1))
  elif ! grep -q "^src/$file:1: includes \"$include\"" "$scratch/out"; then
    echo "FAIL: $file including $include failed without naming it:"
    cat "$scratch/out"
    failures=$((failures + 1))
  fi
done

# What the rule allows across layers stays allowed.
allowed=(
  "console/viewer.cpp|sound/playback.h"
  "services/screen.cpp|host/seam/display.h"
  "services/screen.cpp|machine/machine.h"
  "host/terminal/terminal_host.cpp|host/common/last_words.h"
  "host/common/last_words.cpp|machine/clock.h"
)
for entry in "${allowed[@]}"; do
  IFS='|' read -r file include <<<"$entry"
  copy=$scratch/src
  rm -rf "$copy"
  cp -r "$src" "$copy"
  sed -i "1i #include \"$include\"" "$copy/$file"
  if ! "$check" "$copy" >"$scratch/out" 2>&1; then
    echo "FAIL: $file including $include was refused:"
    cat "$scratch/out"
    failures=$((failures + 1))
  fi
done

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "the layer check passes the tree and refuses every planted include"
