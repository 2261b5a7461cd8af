#!/bin/sh
# Runs molvane-cli with the arguments given, and puts its --help into the
# shape help2man reads: "Usage:" with each further form on an "or:" line of
# its own, a heading before the commands, the options and the notes, and two
# spaces between an entry and its text. The program's own help stays as it is.
# Usage: help2man-input.sh MOLVANE_CLI ARGS...
set -e
cli=$1
shift
[ "$1" = "--help" ] || exec "$cli" "$@"
"$cli" --help | awk '
  NR == 1 { sub(/^usage: /, "Usage: "); line = $0; next }
  section == 0 && /^                       / { sub(/^ +/, " "); line = line $0; next }
  section == 0 && /^       molvane-cli/ { print line; sub(/^ +/, "  or:  "); line = $0; next }
  section == 0 && /^$/ { print line; print ""; print "Commands:"; section = 1; next }
  section == 1 && /^$/ { print ""; print "Options:"; section = 2; next }
  section == 2 && /^$/ { print ""; print "Notes:"; section = 3; next }
  /^  [^ ]/ && substr($0, 15, 1) != " " && substr($0, 16, 1) == " " && substr($0, 17, 1) != " " {
    $0 = substr($0, 1, 16) " " substr($0, 17)
  }
  { print }
'
