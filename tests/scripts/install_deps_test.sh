#!/usr/bin/env bash
# scripts/install-deps run by a user who is not root, with one package missing, for each set:
# without sudo it names the package and the command to run as root, and fails; with sudo it
# installs through it; a set that does not need the package leaves the machine alone. The
# package list comes from a stand-in dpkg-query, so this machine's own packages do not matter.
# Usage: install_deps_test.sh PATH/TO/install-deps
set -euo pipefail

readonly kSkip=77

# The sets given, the one package missing, and whether those sets need it.
readonly cases=(
  "|libvterm-dev|needed"
  "build|libsdl2-dev|needed"
  "build|libvterm-dev|not needed"
  "build|clang|not needed"
  "test|libvterm-dev|needed"
  "test|libclang-rt-14-dev|not needed"
  "bench|libbenchmark-dev|needed"
  "bench|libgtest-dev|not needed"
  "fuzz|libclang-rt-14-dev|needed"
  "package|lintian|needed"
  "build package|debootstrap|needed"
  "build run|libsdl2-dev|unknown set"
)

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
read -r missing <"$work/missing"
[ "\$package" = "\$missing" ] && exit 1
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

# Runs the copy as the other user with the sets in $sets; sets status, and out and err to the
# files written.
run_script() {
  local -a words
  read -ra words <<<"$sets"
  : >"$work/sudo.log"
  chmod 666 "$work/sudo.log"
  status=0
  "${runner[@]}" env -i PATH="$work/bin" "$work/install-deps" "${words[@]}" >"$work/out" \
    2>"$work/err" || status=$?
}

for entry in "${cases[@]}"; do
  IFS='|' read -r sets missing expected <<<"$entry"
  name="sets '${sets:-every set}', $missing missing"
  install="apt-get install -y --no-install-recommends $missing"
  printf '%s\n' "$missing" >"$work/missing"
  chmod 644 "$work/missing"

  rm -f "$work/bin/sudo"
  run_script
  case $expected in
    needed)
      [ "$status" -eq 1 ] || fail "$name, without sudo: status $status, wanted 1"
      grep -qF "missing: $missing" "$work/err" || fail "$name, without sudo: the package not named"
      grep -qF "apt-get update && $install" "$work/err" ||
        fail "$name, without sudo: no command to run as root"
      ;;
    "not needed")
      [ "$status" -eq 0 ] || fail "$name, without sudo: status $status, wanted 0"
      [ ! -s "$work/err" ] || fail "$name, without sudo: a message for a package not needed"
      ;;
    "unknown set")
      [ "$status" -eq 2 ] || fail "$name: status $status, wanted 2"
      grep -qF "unknown set 'run'" "$work/err" || fail "$name: the unknown set not named"
      ;;
  esac
  grep -q 'command not found' "$work/err" "$work/out" && fail "$name: a command was not found"

  ln -s "$work/sudo" "$work/bin/sudo"
  run_script
  case $expected in
    needed)
      [ "$status" -eq 0 ] || fail "$name, with sudo: status $status, wanted 0"
      grep -qxF "apt-get update" "$work/sudo.log" || fail "$name, with sudo: no apt-get update"
      grep -qxF "$install" "$work/sudo.log" || fail "$name, with sudo: no install through sudo"
      ;;
    *)
      [ ! -s "$work/sudo.log" ] || fail "$name, with sudo: sudo was called"
      ;;
  esac
done

if [ "$failures" -ne 0 ]; then
  echo "--- standard error of the last run:"
  cat "$work/err"
  exit 1
fi
echo "install-deps: all ${#cases[@]} cases passed"
