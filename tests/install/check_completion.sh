#!/bin/bash
# check_completion.sh SCRIPT PROGRAM: the completion script loads in bash and registers a
# completion for PROGRAM that offers its options.
set -eu
script=$1 program=$2
bash -n "$script"
# The helpers bash-completion provides, reduced to what the scripts call.
_init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}; words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; }
_filedir() { COMPREPLY=(); }
source "$script"
registered=$(complete -p "$program")
function=$(sed -n 's/.*-F \([^ ]*\).*/\1/p' <<<"$registered")
COMP_WORDS=("$program" --ver)
COMP_CWORD=1
"$function"
[[ " ${COMPREPLY[*]} " == *" --version "* ]] || { echo "$program --ver<TAB> offers: ${COMPREPLY[*]}"; exit 1; }
