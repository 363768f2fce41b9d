#!/bin/sh
# Installs into a temporary prefix and uses the installation as a user would:
# every file in its place, man pages that render without a warning and
# document every option the programs' --help lists, GNU habits of all three
# programs, and the installed zub finding its show from another folder: the
# current folder first, then the user's data folder, then the installation.
#   install_test.sh BUILD_DIR PROJECT_VERSION
set -eu
build=$1
version=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zub-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "install_test: $*" >&2
  exit 1
}

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/zub bin/zubpack bin/zubgen share/zub/we_rule.zub share/zub/video.avi \
  share/man/man1/zub.1 share/man/man1/zubpack.1 share/man/man1/zubgen.1 \
  share/applications/zub.desktop share/icons/hicolor/128x128/apps/zub.png lib/zub/zub_ffmpeg.so; do
  [ -s "$prefix/$file" ] || fail "the installation lacks $file"
done

# The icon is the picture its folder promises.
size=$(ffprobe -v error -show_entries stream=width,height -of csv=p=0 \
  "$prefix/share/icons/hicolor/128x128/apps/zub.png")
[ "$size" = "128,128" ] || fail "the icon is $size, not 128,128"
# The desktop entry is valid and starts programs that were installed.
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/zub.desktop" || fail "desktop entry invalid"
fi
grep '^Exec=' "$prefix/share/applications/zub.desktop" | sed 's/^Exec=\([^ ]*\).*/\1/' |
  while read -r program; do
    [ -x "$prefix/bin/$program" ] || fail "the desktop entry starts '$program', not installed"
  done

for program in zub zubpack zubgen; do
  installed=$prefix/bin/$program
  # Help to stdout with exit 0; the version of the project; bad options exit 2.
  "$installed" --help >"$tmp/help" 2>"$tmp/err" || fail "$program --help failed"
  [ -s "$tmp/help" ] && [ ! -s "$tmp/err" ] || fail "$program --help: not on stdout alone"
  [ "$("$installed" -V)" = "$program $version" ] || fail "$program -V: $("$installed" -V)"
  [ "$("$installed" --version)" = "$program $version" ] || fail "$program --version"
  code=0
  "$installed" --no-such-option >"$tmp/out" 2>"$tmp/err" || code=$?
  [ "$code" = 2 ] || fail "$program --no-such-option exits $code, not 2"
  grep -q -- "--no-such-option" "$tmp/err" || fail "$program does not name the bad option"

  # The man page renders without a warning and says what --help says.
  MANWIDTH=2000 man --warnings -l "$prefix/share/man/man1/$program.1" >"$tmp/man" 2>"$tmp/err" ||
    fail "man cannot render $program.1"
  [ ! -s "$tmp/err" ] || fail "$program.1: $(cat "$tmp/err")"
  grep -q "^NAME" "$tmp/man" || fail "$program.1 has no NAME section"
  for option in $(grep -o -- '--[a-z][a-z-]*' "$tmp/help" | sort -u); do
    grep -q -- "$option" "$tmp/man" || fail "$program.1 does not document $option"
  done
done

# The installed zub plays its show from anywhere: a picture from a folder
# without a show, with a home of its own.
home=$tmp/home
work=$tmp/work
mkdir -p "$home" "$work"
run_zub() {
  (cd "$work" && env -u XDG_DATA_HOME HOME="$home" "$@" >"$tmp/out" 2>"$tmp/err")
}
run_zub "$prefix/bin/zub" --shot 1000 f.png || fail "installed zub --shot: $(cat "$tmp/err")"
[ ! -s "$tmp/err" ] || fail "installed zub --shot said: $(cat "$tmp/err")"
size=$(ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$work/f.png")
[ "$size" = "640,480" ] || fail "the shot is $size, not 640,480"

# Which show wins: a broken one in each place in turn shows where zub looked.
expect_broken() {
  code=0
  run_zub "$@" --shot 1000 g.png || code=$?
  [ "$code" = 1 ] || fail "zub with a broken show at $where exits $code, not 1"
  grep -q "$where" "$tmp/err" || fail "zub did not read $where: $(cat "$tmp/err")"
}
mkdir -p "$home/.local/share/zub" "$tmp/xdg/zub"
echo "no show" >"$home/.local/share/zub/we_rule.zub"
where=$home/.local/share/zub/we_rule.zub
expect_broken "$prefix/bin/zub"
echo "no show" >"$tmp/xdg/zub/we_rule.zub"
where=$tmp/xdg/zub/we_rule.zub
expect_broken env XDG_DATA_HOME="$tmp/xdg" "$prefix/bin/zub"
echo "no show" >"$work/we_rule.zub"
where="'we_rule.zub'"
expect_broken env XDG_DATA_HOME="$tmp/xdg" "$prefix/bin/zub"

# No show anywhere: the message lists every place and names --data.
mkdir -p "$tmp/lonely/bin"
cp "$prefix/bin/zub" "$tmp/lonely/bin/zub"
rm "$work/we_rule.zub" "$home/.local/share/zub/we_rule.zub"
code=0
run_zub "$tmp/lonely/bin/zub" --shot 1000 h.png || code=$?
[ "$code" = 1 ] || fail "zub without a show exits $code, not 1"
for place in "./we_rule.zub" "$home/.local/share/zub/we_rule.zub" \
  "$tmp/lonely/share/zub/we_rule.zub" "--data"; do
  grep -q -- "$place" "$tmp/err" || fail "the message lacks $place: $(cat "$tmp/err")"
done
[ ! -e "$work/h.png" ] || fail "a shot was written without a show"
echo "install_test: ok"
