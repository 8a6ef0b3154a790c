#!/bin/bash
# Runs as root in a fresh Debian 12 chroot, from /root/package beside the .deb (package_test.sh
# puts both there): installs the package as a user would, checks what it put where and the
# version, and types two short texts in tmux, the second with the cues written to a WAV file.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

readonly kSession=typing
readonly kWaitSeconds=60
readonly kWavHeaderBytes=44

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cd /root/package
apt-get update
apt-get install -y ./scribomata_*.deb
apt-get install -y --no-install-recommends tmux

echo "== the installed files"
for file in /usr/lib/scribomata/scribomata /usr/lib/scribomata/101.wav \
  /usr/lib/scribomata/102.wav /usr/share/man/man1/scribomata.1.gz \
  /usr/share/doc/scribomata/copyright /usr/share/doc/scribomata/changelog.Debian.gz \
  /usr/bin/scribomata-clip /usr/share/metainfo/invalid.scribomata.scribomata.metainfo.xml \
  /usr/share/bash-completion/completions/scribomata \
  /usr/share/bash-completion/completions/scribomata-clip; do
  [ -f "$file" ] || fail "$file is not installed"
done
[ "$(readlink -f /usr/bin/scribomata)" = /usr/lib/scribomata/scribomata ] ||
  fail "/usr/bin/scribomata does not lead to /usr/lib/scribomata/scribomata"
# The program loads SDL2 by this name when it starts; the package's Depends must bring it.
ldconfig -p | grep -qF 'libSDL2-2.0.so.0 ' || fail "libSDL2-2.0.so.0 is not installed"

echo "== the window's frame on Wayland"
# SDL frames a window on Wayland through libdecor, whose plugin draws the title and the close
# button, and draws it through EGL; apt-get install brings what the packages recommend.
dpkg-query -W -f='${Recommends}' scribomata | grep -qF 'libdecor-0-plugin-1-cairo' ||
  fail "the package does not recommend libdecor's cairo plugin"
for package in libdecor-0-0 libdecor-0-plugin-1-cairo libegl1; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    fail "$package did not come with the package"
done
compgen -G '/usr/lib/*/libdecor/plugins-1/libdecor-cairo.so' >/dev/null ||
  fail "libdecor's cairo plugin is not where libdecor looks for it"

echo "== scribomata-clip, with the libsndfile the package's Depends bring"
dpkg-query -W -f='${Depends}' scribomata | grep -qE '(^|, )libsndfile1( |,|$)' ||
  fail "the package does not depend on libsndfile1"
scribomata-clip /usr/lib/scribomata/102.wav /root/clip.wav ||
  fail "scribomata-clip cannot make a clip of the program's own"
cmp -s /usr/lib/scribomata/102.wav /root/clip.wav ||
  fail "the clip of a clip of the program's own form differs from it"

echo "== scribomata --version"
version=$(dpkg-query -W -f='${Version}' scribomata)
printed=$(scribomata --version)
echo "$printed"
[ "$printed" = "scribomata ${version%-*}" ] ||
  fail "--version printed '$printed', the package is $version"

screen() { tmux capture-pane -p -t "$kSession"; }

# Waits until the session's screen shows the text.
wait_for() {
  local tries=$((kWaitSeconds * 10))
  while ! screen 2>/dev/null | grep -qF -- "$1"; do
    tries=$((tries - 1))
    if [ "$tries" -le 0 ]; then
      echo "--- the screen:" >&2
      screen >&2 || true
      fail "the screen did not show '$1'"
    fi
    sleep 0.1
  done
}

# Runs scribomata with the options given in a tmux session of 80 x 25 in /root/typing, and
# waits for its colour menu.
start_program() {
  rm -f /root/typing/status
  tmux -f /dev/null new-session -d -s "$kSession" -x 80 -y 25 -c /root/typing \
    "scribomata $*; echo \$? >/root/typing/status"
  wait_for "Text color from 1 to 15, L to load, ESC to exit"
}

# Waits for the program to end and checks its exit status.
wait_for_end() {
  local tries=$((kWaitSeconds * 10))
  while [ ! -s /root/typing/status ]; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "scribomata did not end"
    sleep 0.1
  done
  [ "$(cat /root/typing/status)" = 0 ] || fail "scribomata ended with $(cat /root/typing/status)"
}

# Esc saves the text and shows the viewer; Esc there leaves.
save_and_leave() {
  tmux send-keys -t "$kSession" Escape
  wait_for "Press R to reset, C to append, ESC to exit, Up/Down to scroll"
  tmux send-keys -t "$kSession" Escape
  wait_for_end
}

trap 'tmux kill-server 2>/dev/null || true' EXIT
mkdir -p /root/typing

echo "== typing in colour 2, sound through the audio device (there is none here)"
start_program
tmux send-keys -t "$kSession" 2
wait_for "Color 2. Write a text to continue."
tmux send-keys -t "$kSession" -l Hello
tmux send-keys -t "$kSession" Enter
tmux send-keys -t "$kSession" -l world
wait_for "world_"
save_and_leave
cmp /root/typing/PRINTCOL.TXT <(printf 'COLOR 2\r\nHello\r\nworld') ||
  fail "PRINTCOL.TXT does not hold the text typed"

echo "== typing in colour 3, the cues to a WAV file"
start_program --audio=wav:/root/typing/cues.wav
tmux send-keys -t "$kSession" 3
wait_for "Color 3. Write a text to continue."
tmux send-keys -t "$kSession" -l a
wait_for "a_"
save_and_leave
cmp /root/typing/PRINTCOL.001 <(printf 'COLOR 2\r\nHello\r\nworld') ||
  fail "the first text was not kept as PRINTCOL.001"
cmp /root/typing/PRINTCOL.TXT <(printf 'COLOR 3\r\na') ||
  fail "PRINTCOL.TXT does not hold the second text"
# Samples after the header: the key's clip was found beside the program and played.
cues_bytes=$(stat -c %s /root/typing/cues.wav)
[ "$cues_bytes" -gt "$kWavHeaderBytes" ] ||
  fail "cues.wav holds no samples ($cues_bytes bytes): the clip was not played"
echo "in_chroot: installed, version and both texts as typed; $cues_bytes bytes of cues"
