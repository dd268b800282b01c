#!/bin/sh
# check_man_page.sh PAGE PROGRAM: man formats PAGE without a warning, and the page names the
# program and holds the sections a reader looks for.
set -eu
page=$1 program=$2
if ! command -v man >/dev/null; then
  echo "man is not installed; skipping"
  exit 0
fi
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>"$errors" | col -b)
if [ -s "$errors" ]; then
  echo "man reported for $page:"; cat "$errors"; exit 1
fi
for section in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
  printf '%s\n' "$text" | grep -q "^$section" || { echo "$page: no $section section"; exit 1; }
done
printf '%s\n' "$text" | grep -q "^ *$program  *- " || { echo "$page: the NAME line does not name $program"; exit 1; }
printf '%s\n' "$text" | grep -q -- "--version" || { echo "$page: the options are missing"; exit 1; }
