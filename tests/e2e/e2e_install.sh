#!/bin/bash
# Installs the build into a fresh prefix and checks what a user's system gets: both
# programs (they run from there), a manual page for each that man and groff format
# without a warning and that covers every control and option the program itself lists,
# a desktop entry that desktop-file-validate accepts and that starts the installed
# program, and the presets in share/vokari/presets, as in the repository, each taken by the
# installed vokari-render; a package's install (DESTDIR, prefix /usr) puts them in
# /usr/share/vokari/presets.
# usage: e2e_install.sh BUILD_DIR HAS_RENDER(0|1)
set -u
build=$1
has_render=$2
prefix=$(mktemp -d /tmp/vokari-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log" >&2; rm -f "$prefix.log"
  echo "FAIL: cmake --install" >&2
  exit 1
fi
rm -f "$prefix.log"

programs=(vokari)
[ "$has_render" = 1 ] && programs+=(vokari-render)

for prog in "${programs[@]}"; do
  bin=$prefix/bin/$prog
  [ -x "$bin" ] || { fail "$bin is not an installed program"; continue; }
  # The installed copy runs on its own (no path into the build tree).
  "$bin" --help >/dev/null 2>"$prefix/help.txt"
  status=$?
  [ $status = 0 ] || fail "$prog --help exited $status"
  [ -s "$prefix/help.txt" ] || fail "$prog --help printed nothing on standard error"

  page=$prefix/share/man/man1/$prog.1
  [ -f "$page" ] || { fail "no manual page $page"; continue; }
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $prog.1: $warnings"
  text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$prefix/man.err")
  status=$?
  [ $status = 0 ] && [ ! -s "$prefix/man.err" ] ||
    fail "man -l $prog.1 (exit $status): $(cat "$prefix/man.err")"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
    grep -q "^$section\$" <<<"$text" || fail "$prog.1 has no $section section"
  done
  # Every option the program's help names is documented (the page may say more).
  for option in $(grep -o -E -- '--[a-z][a-z-]*' "$prefix/help.txt" | sort -u); do
    grep -q -F -- "$option" <<<"$text" || fail "$prog.1 does not mention $option"
  done
  if [ "$prog" = vokari ]; then
    # Every key of the help text ("'p' - increase order") has its entry under CONTROLS.
    # The entry tags are the lines at the section's indent ("f, j", "= or +"), up to the
    # gap before their description.
    tags=$(sed -n '/^CONTROLS$/,/^[A-Z]/p' <<<"$text" |
      sed -n 's/^       \([^ ].*\)$/\1/p' | sed 's/   .*//; s/, / /g; s/ or / /g')
    for key in $(sed -n "s/^'\(.\)' - .*/\1/p" "$prefix/help.txt"); do
      grep -q -E "(^| )[$key]( |\$)" <<<"$tags" || fail "vokari.1 has no control entry for '$key'"
    done
    grep -q -E '^       253 \(-3\)' <<<"$text" || fail "vokari.1 does not give exit status 253"
  fi
  if [ "$prog" = vokari-render ]; then
    grep -q -E '^       2( |$)' <<<"$text" || fail "vokari-render.1 does not give exit status 2"
  fi
done

entry=$prefix/share/applications/vokari.desktop
if [ -f "$entry" ]; then
  out=$(desktop-file-validate "$entry" 2>&1)
  status=$?
  [ $status = 0 ] && [ -z "$out" ] || fail "desktop-file-validate (exit $status): $out"
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  [ -x "$prefix/bin/${exec_line%% *}" ] || fail "the desktop entry starts '$exec_line', not an installed program"
  grep -q '^Terminal=true$' "$entry" || fail "the desktop entry hides vokari's messages (no terminal)"
else
  fail "no desktop entry $entry"
fi

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
sox -n -r 22050 -c 1 -b 16 "$prefix/tone.wav" synth 0.5 sine 200 2>/dev/null
for name in talkbox robot choir; do
  preset=$prefix/share/vokari/presets/$name
  [ -f "$preset" ] || { fail "no preset $preset"; continue; }
  cmp -s "$preset" "$source_dir/presets/$name" || fail "$preset differs from presets/$name"
  [ "$has_render" = 1 ] || continue
  out=$("$prefix/bin/vokari-render" --quiet --preset="$preset" "$prefix/tone.wav" "$prefix/$name.wav" 2>&1)
  status=$?
  [ $status = 0 ] && [ -s "$prefix/$name.wav" ] || fail "vokari-render --preset=$preset (exit $status): $out"
done
# A package's install: everything under DESTDIR, the presets where Debian keeps a
# program's data.
dest=$(mktemp -d /tmp/vokari-destdir.XXXXXX)
if DESTDIR=$dest cmake --install "$build" --prefix /usr >"$dest.log" 2>&1; then
  for name in talkbox robot choir; do
    [ -f "$dest/usr/share/vokari/presets/$name" ] || fail "DESTDIR install: no $dest/usr/share/vokari/presets/$name"
  done
  stray=$(find "$dest" -mindepth 1 -maxdepth 1 ! -name usr)
  [ -z "$stray" ] || fail "DESTDIR install wrote outside DESTDIR/usr: $stray"
else
  fail "DESTDIR=$dest cmake --install --prefix /usr: $(cat "$dest.log")"
fi
rm -rf "$dest" "$dest.log"

[ $failures = 0 ] && echo "install check passed (${programs[*]})" >&2
exit $((failures > 0))
