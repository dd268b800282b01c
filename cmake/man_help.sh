#!/bin/sh
# Runs the program in FOLIO_MAN_PROGRAM with the arguments given (help2man asks for --help and
# --version) and writes the further usage lines of a multi-line "Usage:" block as "or:" lines,
# the form help2man turns into a synopsis.
"$FOLIO_MAN_PROGRAM" "$@" | sed 's/^       \(folio-[a-z]* \)/   or: \1/'
