#!/bin/bash
# check_folio_zip_completion.sh SCRIPT FOLIO_ZIP: what folio-zip's completion offers on a command
# line, with the real folio-zip listing a real archive: names with blanks come quoted, a name
# holding shell syntax is offered and never run, the short commands get their long forms' options
# and an archive comment does not disturb the names.
set -eu
script=$1 folio_zip=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/folio-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
PATH=$(cd "$(dirname "$folio_zip")" && pwd):$PATH
# The helpers bash-completion provides, reduced to what the script calls.
_init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}; words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; }
_filedir() { COMPREPLY=(); }
source "$script"
cd "$work"

python3 - "$work/names.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.comment = b'--------\nName'
    for name in ['b c.txt', 'docs/two words.txt', 'plain.txt', '$(touch pwned).txt']:
        z.writestr(name, 'x')
PY

fail() { echo "check_folio_zip_completion: $*"; exit 1; }
# complete WORD...: the words of the line, the last one being completed.
complete_line() {
    COMP_WORDS=(folio-zip "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _folio_zip || true
}
expect() {  # expect "WHAT" WORD...: the completion offers exactly WHAT (entries joined by "|")
    local want=$1; shift
    complete_line "$@"
    local got
    got=$(IFS='|'; echo "${COMPREPLY[*]}")
    [[ $got == "$want" ]] || fail "folio-zip $* <TAB> offers [$got], not [$want]"
}
offers() {  # offers OPTION WORD...: the completion offers OPTION among others
    local option=$1; shift
    complete_line "$@"
    [[ " ${COMPREPLY[*]} " == *" $option "* ]] || fail "folio-zip $* <TAB> offers [${COMPREPLY[*]}], not $option"
}

expect 'b\ c.txt' list names.zip b
expect 'docs/two\ words.txt' x names.zip 'docs/t'
expect 'b\ c.txt' t names.zip 'b\ '
expect 'b c.txt' extract names.zip "'b"
expect '\$\(touch\ pwned\).txt' l names.zip '$'
[[ ! -e $work/pwned ]] || fail "completing a name ran the command it holds"
expect 'plain.txt' list names.zip p
offers --exclude l names.zip --ex
offers --jobs t names.zip --j
offers --directory x names.zip --d
offers --code-page x names.zip --co
echo "check_folio_zip_completion: all cases passed"
