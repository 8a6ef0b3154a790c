#!/usr/bin/env bash
# Builds the Debian package (scripts/build-package, lintian included), then installs it with
# `apt-get install ./scribomata_*.deb` into a fresh Debian 12 chroot, where in_chroot.sh checks
# the installed files, the version and a short typing session in tmux. The chroot needs root:
# run by another user, the package is built and checked and the test is skipped (status 77).
#
#   tests/package/package_test.sh [BUILD_DIR]        (BUILD_DIR: build-package by default)
#
# Each run unpacks the chroot afresh from a minimal Debian 12 (debootstrap --variant=minbase
# from the archive the host's apt uses, or SCRIBOMATA_DEBIAN_MIRROR) that is made once and kept
# as BUILD_DIR/debian-12-base.tar. The chroot's file systems are mounted in mount and PID
# namespaces of the test's own, so none of them outlives the test, whether it passes, fails or
# is killed; where that cannot be had (see choose_namespaces) they are unmounted on the way out,
# and a later run unmounts and removes what a killed one left.
set -euo pipefail
export LC_ALL=C
PATH=$PATH:/usr/sbin:/sbin

readonly kSkip=77
readonly kSuite=bookworm
readonly kChrootPath=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
# For the commands in the chroot (apt's downloads included); the test's own time limit is CTest's.
readonly kChrootSeconds=1800
here=$(cd "$(dirname "$0")" && pwd)
readonly here

say() { echo "package_test: $*" >&2; }

# Mount points at or below $1, the most recent first (the order to unmount them in).
mounts_under() {
  awk -v d="$1" '$5 == d || index($5, d "/") == 1 { print $5 }' /proc/self/mountinfo | tac
}

unmount_under() {
  local point
  while IFS= read -r point; do
    point=$(printf '%b' "$point") # mountinfo escapes blanks as octal
    umount -- "$point" 2>/dev/null || umount -l -- "$point" 2>/dev/null ||
      say "could not unmount $point"
  done < <(mounts_under "$1")
  [ -z "$(mounts_under "$1")" ]
}

# Ends the processes whose root directory lies at or below $1.
kill_rooted_in() {
  local proc root pids=() round
  for round in 1 2 3; do
    pids=()
    for proc in /proc/[0-9]*; do
      root=$(readlink -- "$proc/root" 2>/dev/null) || continue
      [[ $root == "$1" || $root == "$1"/* ]] && pids+=("${proc#/proc/}")
    done
    [ ${#pids[@]} -eq 0 ] && return 0
    kill -"$([ "$round" -eq 3 ] && echo KILL || echo TERM)" -- "${pids[@]}" 2>/dev/null || true
    sleep 1
  done
}

# Removes a scratch folder of ours, once nothing runs or is mounted in it.
remove_scratch() {
  [ -d "$1" ] || return 0
  kill_rooted_in "$1"
  if ! unmount_under "$1"; then
    say "something is still mounted under $1; leaving it in place"
    return 1
  fi
  rm -rf --one-file-system -- "$1"
}

# ---- the inner stage: mounts, the chroot's command, unmounts ----------------------------------
# `package_test.sh --inner ROOT MODE`: MODE ns when it is PID 1 of namespaces of its own, host
# when it mounts in the host's namespace.

mounted=()

mount_at() { # mount ARGS... TARGET
  mount "$@" || return 1
  mounted+=("${*: -1}")
}

mount_chroot() {
  local r=$1 node
  if [ "$inner_mode" = host ]; then
    # Nothing mounted below the root may show up in (or stay in) the host's other mounts.
    mount_at --bind "$r" "$r" && mount --make-private "$r" || return 1
  fi
  mount_at -t proc -o nosuid,nodev,noexec proc "$r/proc" || return 1
  # A /dev of its own with the host's basic nodes, so that nothing in the chroot changes the host's.
  mount_at -t tmpfs -o mode=755,nosuid,size=16m chroot-dev "$r/dev" || return 1
  for node in null zero full random urandom tty; do
    : >"$r/dev/$node" && mount_at --bind "/dev/$node" "$r/dev/$node" || return 1
  done
  ln -s /proc/self/fd "$r/dev/fd"
  ln -s /proc/self/fd/0 "$r/dev/stdin"
  ln -s /proc/self/fd/1 "$r/dev/stdout"
  ln -s /proc/self/fd/2 "$r/dev/stderr"
  mkdir -m 755 "$r/dev/pts"
  mkdir -m 1777 "$r/dev/shm"
  # tmux's pseudo-terminals: a devpts instance of the chroot's own.
  mount_at -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5,nosuid,noexec chroot-pts \
    "$r/dev/pts" || return 1
  ln -s pts/ptmx "$r/dev/ptmx"
  mount_at -t tmpfs -o mode=1777,nosuid,nodev chroot-shm "$r/dev/shm" || return 1
  mount_at -t tmpfs -o mode=1777,nosuid,nodev chroot-tmp "$r/tmp" || return 1
}

inner_cleanup() {
  local status=$? i
  trap - EXIT
  if [ "$inner_mode" = ns ]; then
    # PID 1 of its own namespace: -1 is every other process in it (tmux's server, say).
    kill -KILL -1 2>/dev/null || true
  else
    kill_rooted_in "$inner_root"
  fi
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -- "${mounted[i]}" 2>/dev/null || umount -l -- "${mounted[i]}" 2>/dev/null ||
      say "could not unmount ${mounted[i]}"
  done
  exit "$status"
}

inner() {
  inner_root=$1
  inner_mode=$2
  trap inner_cleanup EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  mount_chroot "$inner_root" || { say "could not mount the chroot's file systems"; exit 1; }
  local -a environment=(PATH="$kChrootPath" HOME=/root USER=root LOGNAME=root SHELL=/bin/bash
    LANG=C.UTF-8)
  local name
  for name in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
    [ -n "${!name:-}" ] && environment+=("$name=${!name}")
  done
  # In the background: a signal that waits for a command in the foreground reaches no trap.
  timeout --kill-after=30 "$kChrootSeconds" chroot "$inner_root" /usr/bin/env -i \
    "${environment[@]}" /bin/bash /root/package/in_chroot.sh </dev/null &
  local status=0
  wait $! || status=$?
  [ "$status" -eq 124 ] && say "the commands in the chroot took more than $kChrootSeconds s"
  exit "$status"
}

# ---- the outer stage ------------------------------------------------------------------------

# The archive the host's apt takes Debian 12 from.
host_mirror() {
  if [ -n "${SCRIBOMATA_DEBIAN_MIRROR:-}" ]; then
    echo "$SCRIBOMATA_DEBIAN_MIRROR"
    return
  fi
  local mirror
  # shellcheck disable=SC2016 # apt's own fields, not the shell's
  mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
    awk -v s="$kSuite" '$2 == s && $1 ~ /^(https?|ftp|file):/ { print $1; exit }')
  echo "${mirror:-http://deb.debian.org/debian/}"
}

# The host's apt proxy, for debootstrap's own downloads.
export_apt_proxy() {
  local http="" https=""
  eval "$(apt-config shell http Acquire::http::Proxy https Acquire::https::Proxy)"
  if [ -n "$http" ] && [ "$http" != DIRECT ]; then export http_proxy=$http; fi
  if [ -n "$https" ] && [ "$https" != DIRECT ]; then export https_proxy=$https; fi
}

make_base() {
  local mirror folder status=0
  mirror=$(host_mirror)
  folder=$(mktemp -d "$build/base.XXXXXX")
  say "making the Debian 12 base: debootstrap --variant=minbase $kSuite from $mirror"
  (
    export_apt_proxy
    # In a mount namespace of its own where there is one, so that debootstrap's mounts in the
    # target end with it.
    "${mount_namespace[@]}" debootstrap --variant=minbase "$kSuite" "$folder/root" "$mirror"
  ) >"$build/debootstrap.log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    rm -rf "$folder/root/var/lib/apt/lists/"* "$folder/root/var/cache/apt/"*.bin
    tar --numeric-owner -cpf "$base.part" -C "$folder/root" --exclude='./dev/*' \
      --exclude='./proc/*' --exclude='./sys/*' --exclude='./tmp/*' --exclude='./run/*' . &&
      mv -f "$base.part" "$base" || status=$?
  else
    tail -n 30 "$build/debootstrap.log" >&2
    say "debootstrap failed (the whole log: $build/debootstrap.log)"
  fi
  remove_scratch "$folder" || true
  return "$status"
}

# The host's apt sources, their keyrings and its network settings, so that apt in the chroot
# reaches the archive the way the host's does.
copy_apt_settings() {
  local r=$1 file keyring
  rm -f "$r/etc/apt/sources.list" "$r"/etc/apt/sources.list.d/*
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && cp -- "$file" "$r${file}"
  done
  for file in /etc/apt/apt.conf /etc/apt/apt.conf.d/*; do
    [ -f "$file" ] && grep -qiE 'acquire|proxy' -- "$file" && cp -- "$file" "$r${file}"
  done
  while IFS= read -r keyring; do
    if [ -f "$keyring" ] && [ ! -e "$r$keyring" ]; then
      mkdir -p -- "$r$(dirname "$keyring")" && cp -- "$keyring" "$r$keyring"
    fi
  done < <(cat -- "$r"/etc/apt/sources.list "$r"/etc/apt/sources.list.d/* 2>/dev/null |
    grep -oiE '^signed-by:[[:space:]]*/[^[:space:]]+|signed-by=/[^],[:space:]]+' |
    sed -E 's/^[^/]*//')
  cp -L -- /etc/resolv.conf "$r/etc/resolv.conf"
}

# Stops the inner stage: TERM lets it unmount and end what runs in the chroot; KILL follows
# when it does not end in time (with namespaces, that too takes every mount and process along).
stop_inner() {
  local target=$inner_pid child="" tries
  kill -0 "$inner_pid" 2>/dev/null || return 0
  if [ "$inner_mode" = ns ]; then
    # unshare ignores TERM while it waits: the inner stage is its child, PID 1 of the namespace.
    read -r child _ 2>/dev/null <"/proc/$inner_pid/task/$inner_pid/children" || true
    target=${child:-$inner_pid}
  fi
  kill -TERM "$target" 2>/dev/null || true
  for ((tries = 0; tries < 300; tries++)); do
    kill -0 "$inner_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$target" "$inner_pid" 2>/dev/null || true
  wait "$inner_pid" 2>/dev/null || true
}

outer_cleanup() {
  local status=$?
  trap - EXIT
  trap '' INT TERM HUP
  [ -n "${inner_pid:-}" ] && stop_inner
  if [ -n "${scratch:-}" ]; then
    remove_scratch "$scratch" || status=1
  fi
  exit "$status"
}

# How the chroot's mounts are kept from the host: sets inner_mode (ns or host) and
# mount_namespace, the command that runs another in a mount namespace of its own. Private
# propagation fails where the root itself is no mount point (in a chroot, as in a CI job run
# in one): the namespace then keeps its mounts' propagation, and the unmounting on the way out
# is what removes any copies they left in the peers of the chroot's mount.
choose_namespaces() {
  local propagation
  for propagation in private unchanged; do
    if unshare --mount --pid --fork --propagation "$propagation" true 2>/dev/null; then
      inner_mode=ns
      mount_namespace=(unshare --mount --propagation "$propagation" --)
      launcher=(unshare --mount --pid --fork --kill-child --propagation "$propagation" --)
      [ "$propagation" = private ] ||
        say "the root is no mount point here: the namespaces keep the propagation of the mounts"
      return
    fi
  done
  say "no namespaces of our own here: mounting in the host's, unmounted on the way out"
  inner_mode=host
  mount_namespace=()
  launcher=()
}

main() {
  build=${1:-$here/../../build-package}
  mkdir -p "$build"
  build=$(cd "$build" && pwd)
  base=$build/debian-12-base.tar

  "$here/../../scripts/build-package" "$build" | tee "$build/build-package.log"
  local deb
  deb=$(tail -n 1 "$build/build-package.log")

  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the package is built and passes lintian; installing it in a chroot needs root"
    exit $kSkip
  fi
  local tool
  for tool in debootstrap unshare chroot mount; do
    if ! command -v "$tool" >/dev/null; then
      say "$tool is missing; scripts/install-deps package installs it"
      exit 1
    fi
  done

  choose_namespaces
  # Scratch folders of runs that were killed.
  local old
  for old in "$build"/chroot.*; do
    [ -d "$old" ] && { remove_scratch "$old" || exit 1; }
  done
  [ -f "$base" ] || make_base || exit 1

  trap outer_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  scratch=$(mktemp -d "$build/chroot.XXXXXX")
  local r=$scratch/root
  mkdir "$r"
  tar --numeric-owner -xpf "$base" -C "$r"
  copy_apt_settings "$r"
  tr -d '-' </proc/sys/kernel/random/uuid >"$r/etc/machine-id"
  mkdir -m 700 "$r/root/package"
  cp -- "$deb" "$here/in_chroot.sh" "$r/root/package/"

  # In the background, so that a signal to this script reaches its trap at once.
  "${launcher[@]}" bash "$0" --inner "$r" "$inner_mode" &
  inner_pid=$!
  local status=0
  wait "$inner_pid" || status=$?
  inner_pid=
  if [ "$status" -eq 0 ]; then
    echo "package_test: the package installs and runs in a fresh Debian 12"
  else
    say "the test in the chroot failed (status $status)"
  fi
  return "$status"
}

if [ "${1:-}" = --inner ]; then
  shift
  inner "$@"
else
  main "$@"
fi
