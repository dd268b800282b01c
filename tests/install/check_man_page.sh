#!/bin/sh
# check_man_page.sh PAGE PROGRAM [BINARY]: man formats PAGE without a warning, and the page names
# the program and holds the sections a reader looks for; its headings carry no stray quotes (a
# quote in a --help heading is roff syntax once help2man makes it a heading). With BINARY, every
# long option its --help lists is in the page.
set -eu
page=$1 program=$2 binary=${3:-}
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
if gzip -dc "$page" | grep -E '^\.S[HS] .*"' | grep -vqE '^\.S[HS] "[^"]*"$'; then
  echo "$page: a heading holds a quote that roff takes as syntax:"
  gzip -dc "$page" | grep -E '^\.S[HS] .*"'
  exit 1
fi
if [ -n "$binary" ]; then
  for option in $("$binary" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    printf '%s\n' "$text" | grep -qe "$option" || { echo "$page: $option of --help is missing"; exit 1; }
  done
fi
