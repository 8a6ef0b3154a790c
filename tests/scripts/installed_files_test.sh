#!/usr/bin/env bash
# What `cmake --install` puts where for the desktop: the AppStream metadata, which
# `appstreamcli validate --no-net` passes, named by its ID and tied to the installed desktop
# entry (validate-tree finds the entry its launchable names), and the bash completions, which
# bash-completion loads by the command's name.
# Usage: installed_files_test.sh BUILD_DIR (built: the install takes what the build made)
set -uo pipefail

build=$1
readonly kMetainfoId=invalid.scribomata.scribomata
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
if ! DESTDIR=$root cmake --install "$build" --prefix /usr >"$root.log" 2>&1; then
  cat "$root.log"
  rm -f "$root.log"
  echo "FAIL: cmake --install $build failed"
  exit 1
fi
rm -f "$root.log"

metainfo=$root/usr/share/metainfo/$kMetainfoId.metainfo.xml
if [ ! -f "$metainfo" ]; then
  fail "share/metainfo/$kMetainfoId.metainfo.xml is not installed"
else
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate refuses the metadata"
  appstreamcli validate-tree --no-net "$root/usr" ||
    fail "appstreamcli validate-tree refuses the installed tree"
  grep -qF "<id>$kMetainfoId</id>" "$metainfo" || fail "the metadata's ID is not its file's name"
  desktop_id=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
  desktop=$root/usr/share/applications/$desktop_id
  if [ -z "$desktop_id" ] || [ ! -f "$desktop" ]; then
    fail "the metadata's launchable '$desktop_id' is no installed desktop entry"
  else
    name=$(sed -n 's/^Name=//p' "$desktop")
    grep -qF "<name>$name</name>" "$metainfo" || fail "the metadata's name is not the entry's '$name'"
  fi
  for binary in $(sed -n 's|.*<binary>\(.*\)</binary>.*|\1|p' "$metainfo"); do
    [ -x "$root/usr/bin/$binary" ] || fail "the metadata provides $binary, which is not installed"
  done
fi

for command in scribomata scribomata-clip; do
  file=$root/usr/share/bash-completion/completions/$command
  if [ ! -f "$file" ]; then
    fail "share/bash-completion/completions/$command is not installed"
    continue
  fi
  [ "$(stat -c %a "$file")" = 644 ] || fail "$file has mode $(stat -c %a "$file"), not 644"
  [ "$(head -c 2 "$file")" != '#!' ] || fail "$file begins with #!, as a program would"
  # shellcheck disable=SC2016 # for the inner shell
  bash -c 'source /usr/share/bash-completion/bash_completion && source "$1" && complete -p "$2"' \
    _ "$file" "$command" >/dev/null 2>&1 || fail "$file does not complete $command"
done

[ "$failures" -eq 0 ] || exit 1
echo "installed: $kMetainfoId.metainfo.xml (valid) and the completions of scribomata and scribomata-clip"
