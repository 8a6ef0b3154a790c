#!/usr/bin/env bash
# scripts/install-deps run by a user who is not root, with one package missing: without sudo
# it names the package and the command to run as root, and fails; with sudo it installs
# through it. The package list comes from a stand-in dpkg-query, so this machine's own
# packages do not matter. Usage: install_deps_test.sh PATH/TO/install-deps
set -euo pipefail

readonly kSkip=77
readonly kMissing=libvterm-dev
readonly kInstall="apt-get install -y --no-install-recommends $kMissing"

# As root, the script runs as nobody; the copy and the stand-ins live where nobody can read them.
runner=()
if [ "$(id -u)" -eq 0 ]; then
  runner=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -m 755 "$work/bin"
install -m 755 "$1" "$work/install-deps"
: >"$work/sudo.log"
chmod 666 "$work/sudo.log"
if ! "${runner[@]}" test -r "$work/install-deps"; then
  echo "SKIP: cannot run the script as a user who is not root"
  exit $kSkip
fi

# Only what the script needs is on its PATH: sudo is there only where a case puts it.
for tool in bash id grep; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
cat >"$work/bin/dpkg-query" <<EOF
#!/bin/sh
for package; do :; done
[ "\$package" = $kMissing ] && exit 1
printf 'install ok installed'
EOF
cat >"$work/sudo" <<EOF
#!/bin/sh
echo "\$*" >>"$work/sudo.log"
EOF
chmod 755 "$work/bin/dpkg-query" "$work/sudo"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs the copy as the other user; sets status, and out and err to the files written.
run_script() {
  status=0
  "${runner[@]}" env -i PATH="$work/bin" "$work/install-deps" >"$work/out" 2>"$work/err" ||
    status=$?
}

run_script
[ "$status" -eq 1 ] || fail "without sudo: status $status, wanted 1"
grep -qF "missing: $kMissing" "$work/err" || fail "without sudo: the missing package not named"
grep -qF "apt-get update && $kInstall" "$work/err" ||
  fail "without sudo: no command to run as root"
grep -q 'command not found' "$work/err" "$work/out" && fail "without sudo: a command was not found"
echo "--- without sudo, standard error:"
cat "$work/err"

ln -s "$work/sudo" "$work/bin/sudo"
run_script
[ "$status" -eq 0 ] || fail "with sudo: status $status, wanted 0"
grep -qxF "apt-get update" "$work/sudo.log" || fail "with sudo: no apt-get update through sudo"
grep -qxF "$kInstall" "$work/sudo.log" || fail "with sudo: no install of $kMissing through sudo"

if [ "$failures" -ne 0 ]; then
  echo "--- standard error of the last run:"
  cat "$work/err"
  exit 1
fi
echo "install-deps: both cases passed"
