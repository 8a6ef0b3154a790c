#!/usr/bin/env bash
# The bash completions of scribomata and scribomata-clip, run through bash-completion's own
# functions as bash runs them: the line split into COMP_WORDS at COMP_WORDBREAKS, as bash splits
# it, the cursor at its end, the function that `complete -p` names called, COMPREPLY checked.
# Every option the program's --help names is completed, and every value --help gives for
# --audio (and --aspect, where the program has it).
# Usage: bash_completion_test.sh COMPLETIONS_DIR PATH/TO/scribomata
set -uo pipefail

completions=$(cd "$1" && pwd)
program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
readonly bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -f "$bash_completion" ]; then
  echo "FAIL: $bash_completion is missing (scripts/install-deps test installs bash-completion)"
  exit 1
fi
# shellcheck disable=SC1090 # the files are the test's subject
source "$bash_completion"
# shellcheck disable=SC1090,SC1091
source "$completions/scribomata" && source "$completions/scribomata-clip"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Splits $1 as bash splits a line for completion: at blanks, and at every other character of
# COMP_WORDBREAKS, a run of which is a word of its own; a backslash keeps the character after
# it in the word. The last word is the cursor's, empty after a blank.
split_line() {
  local line=$1 word="" char breaks=${COMP_WORDBREAKS//[[:space:]]/} i in_breaks=false
  words_of_line=()
  for ((i = 0; i < ${#line}; i++)); do
    char=${line:i:1}
    if [[ $char == '\' ]]; then
      if [ "$in_breaks" = true ]; then
        words_of_line+=("$word")
        word=""
      fi
      word+=${line:i:2}
      i=$((i + 1))
      in_breaks=false
    elif [[ $char == [[:space:]] ]]; then
      [ -n "$word" ] && words_of_line+=("$word")
      word=""
      in_breaks=false
    elif [[ $breaks == *"$char"* ]]; then
      if [ "$in_breaks" = false ] && [ -n "$word" ]; then
        words_of_line+=("$word")
        word=""
      fi
      word+=$char
      in_breaks=true
    else
      if [ "$in_breaks" = true ]; then
        words_of_line+=("$word")
        word=""
      fi
      word+=$char
      in_breaks=false
    fi
  done
  words_of_line+=("$word")
}

# Completes LINE (the cursor at its end): the replies, sorted, one a line.
complete_line() {
  local line=$1 command function
  command=${line%% *}
  function=$(complete -p "$command" 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  if [ -z "$function" ]; then
    echo "(no completion function for $command)"
    return
  fi
  split_line "$line"
  COMP_WORDS=("${words_of_line[@]}")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  # compopt works only while bash itself completes: it complains and does nothing here.
  "$function" "$command" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect LINE REPLY...: the replies are exactly these.
expect() {
  local line=$1 got wanted
  shift
  got=$(complete_line "$line")
  wanted=$(printf '%s\n' "$@" | sort)
  [ "$got" = "$wanted" ] || fail "'$line' completes to [${got//$'\n'/ }], not [${wanted//$'\n'/ }]"
}

# expect_among LINE REPLY...: these replies are there (others may be too).
expect_among() {
  local line=$1 got reply
  shift
  got=$(complete_line "$line")
  for reply in "$@"; do
    grep -qxF -- "$reply" <<<"$got" || fail "'$line' does not complete to '$reply' (it gives [${got//$'\n'/ }])"
  done
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/files" "$scratch/bin" "$scratch/silent"
cd "$scratch/files" || exit 1
mkdir clips recordings
touch key.flac return.MP3 notes.txt out.wav recordings/typed.ogg

help=$("$program" --help)
# The options --help names, where they start its option lines or stand in its usage.
mapfile -t options < <(grep -E '^(Usage:| )' <<<"$help" | grep -oE -- '(^|[[ |])--?[a-zA-Z][-a-z]*' |
  grep -oE -- '--?[a-zA-Z][-a-z]*' | sort -u)
[ ${#options[@]} -gt 0 ] || fail "no options found in the output of --help"
offered=$(complete_line "scribomata -")
for option in "${options[@]}"; do
  grep -qE -- "^$option=?\$" <<<"$offered" || fail "the option $option is not completed"
done
# And none that the program does not have.
for option in $offered; do
  [ "$option" = -- ] || printf '%s\n' "${options[@]}" | grep -qxF -- "${option%=}" ||
    fail "$option is completed, but --help does not name it"
done
# The values --help gives for an option, in its usage ([--audio=auto|none|wav:FILE]) and where
# an option line starts with it, as the completion offers them (wav:FILE as wav:); not those
# its prose names.
values_in_help() {
  {
    grep -oE -- "\[--$1=[^]]+\]" <<<"$help" | sed -E 's/^\[--[a-z]+=//; s/\]$//' | tr '|' '\n'
    grep -oE -- "^ +--$1=[^ ]+" <<<"$help" | sed -E 's/^ +--[a-z]+=//'
  } | sed -E 's/^([a-z]+:).*/\1/' | grep -vE '^[A-Z]' | sort -u
}
mapfile -t audio_values < <(values_in_help audio)
[ ${#audio_values[@]} -ge 3 ] || fail "--help names too few values of --audio: ${audio_values[*]}"

for form in "scribomata --audio=" "scribomata --audio "; do
  expect "$form" "${audio_values[@]}"
  expect "${form}w" wav:
  expect "${form}wav:k" key.flac
  expect "${form}wav:rec" recordings
  expect "${form}wav:recordings/" recordings/typed.ogg
done
# The outputs come from the program's own --audio=list (here a stand-in that names two).
printf '#!/bin/sh\n[ "$1" = --audio=list ] && printf "Built-in Audio\\nHDMI: Monitor\\n"\n' \
  >"$scratch/bin/scribomata"
printf '#!/bin/sh\n' >"$scratch/silent/scribomata"
chmod +x "$scratch/bin/scribomata" "$scratch/silent/scribomata"
for form in "scribomata --audio=device:" "scribomata --audio device:"; do
  PATH=$scratch/bin:$PATH expect "$form" 'Built-in\ Audio' 'HDMI:\ Monitor'
  PATH=$scratch/bin:$PATH expect "${form}B" 'Built-in\ Audio'
  PATH=$scratch/bin:$PATH expect "${form}HDMI:" '\ Monitor'
  PATH=$scratch/bin:$PATH expect "${form}Built-in\\ A" 'Built-in\ Audio'
done
PATH=$scratch/silent:$PATH expect "scribomata --audio=device:"

if grep -q -- '--aspect' <<<"$help"; then
  mapfile -t aspect_values < <(values_in_help aspect)
  expect "scribomata --aspect=" "${aspect_values[@]}"
  expect "scribomata --aspect " "${aspect_values[@]}"
fi
for form in "scribomata --clips=" "scribomata --clips "; do
  expect "$form" clips recordings
  expect "${form}c" clips
done
expect "scribomata --card=" 220,1 none
expect "scribomata --card n" none
expect "scribomata --window=" no yes
expect "scribomata --fullscreen=n" no
# Joined only: a word of its own is no value of theirs.
expect "scribomata --window n"
expect "scribomata --text=k" key.flac
expect "scribomata --volume=" 
expect "scribomata --help "
expect "scribomata -- -"
expect "scribomata --text "
expect "scribomata --loud=-"
expect "scribomata --text=out.wav -"
[ "$(complete_line "scribomata ")" = "$offered" ] || fail "'scribomata ' does not offer the options"
expect_among "scribomata --card=none --a" --audio=
expect_among "scribomata --au" --audio=

expect "scribomata-clip -" --help --version -V -h
# A sound file, by what the names of sound files end with, or a directory on the way to one;
# then the clip.
expect "scribomata-clip " clips key.flac out.wav recordings return.MP3
expect "scribomata-clip recordings/" recordings/typed.ogg
expect "scribomata-clip key.flac " clips out.wav recordings
expect "scribomata-clip -- key.flac o" out.wav
expect "scribomata-clip key.flac out.wav "

[ "$failures" -eq 0 ] || exit 1
echo "bash completion: the options ${options[*]} and their values complete"
