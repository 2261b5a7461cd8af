#!/usr/bin/env bash
# The bash completion of molvane-cli against the program's own --help: every
# command and every option it lists completes, each command offers only the
# options that go with it, and --order completes to its three values.
# Usage: check_completion.sh BASH_COMPLETION COMPLETION_FILE MOLVANE_CLI
set -uo pipefail
# shellcheck disable=SC1090
source "$1" || exit 1
# shellcheck disable=SC1090
source "$2" || exit 1
cli=$3
failures=0

# The completions of a command line whose last word is being completed, one a
# line, sorted. The words are split as bash splits them ("--order=v" is
# "--order" "=" "v").
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE=$(sed 's/ = /=/g; s/ =$/=/' <<<"$*")
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _molvane_cli molvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() { # WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected [$(tr '\n' ' ' <<<"$2")], got [$(tr '\n' ' ' <<<"$3")]"
    failures=$((failures + 1))
  fi
}

has() { # WHAT WORD LIST
  grep -qx -- "$2" <<<"$3" || {
    echo "FAIL: $1: $2 is not offered"
    failures=$((failures + 1))
  }
}

help=$(MOLVANE_LANG=en "$cli" --help) || {
  echo "FAIL: $cli --help"
  exit 1
}
commands=$(sed -n 's/^  \([a-z][a-z-]*\)\( .*\)\{0,1\}$/\1/p' <<<"$help" | sort)
[ "$(wc -l <<<"$commands")" -ge 5 ] || {
  echo "FAIL: found no commands in --help: $commands"
  exit 1
}

expect "all commands" "$commands" "$(complete_words molvane-cli '')"
expect "molvane-cli du" "$(printf 'dump\ndump-many')" "$(complete_words molvane-cli du)"
expect "an option before the command" "$(printf 'dump\ndump-many')" "$(complete_words molvane-cli --json du)"
expect "--order's values" "$(printf 'n64\nv64\nz64')" "$(complete_words molvane-cli dump x.z64 --order '')"
expect "--order=v" "v64" "$(complete_words molvane-cli dump x.z64 --order = v)"
expect "--passes's values" "$(printf '1\n2')" "$(complete_words molvane-cli dump x --passes '')"

# Each option of --help is offered with every command its text says it goes
# with ("with dump: ..."), or with all commands when it names none, and not
# with a command it does not go with.
while read -r option; do
  # An option too long for the column has its text on the next line.
  line=$(grep -m1 -A1 -e "^  $option " -e "^  $option\$" <<<"$help" | tr '\n' ' ')
  with=$(sed -n 's/^  --[a-z-]*\( [A-Z]*\)\{0,1\}  *with \([a-z-]*\):.*/\2/p' <<<"$line")
  for command in $commands; do
    offered=$(complete_words molvane-cli "$command" x --)
    if [ -z "$with" ] || [ "$with" = "$command" ]; then
      has "molvane-cli $command --" "$option" "$offered"
    else
      ! grep -qx -- "$option" <<<"$offered" || {
        echo "FAIL: molvane-cli $command -- offers $option, which goes with $with"
        failures=$((failures + 1))
      }
    fi
  done
done < <(sed -n 's/^  \(--[a-z-]*\).*/\1/p' <<<"$help" | grep -v -e '^--dat$' -e '^--device$')
# The two whose texts name no command but that go with some.
for command in info dump verify; do has "molvane-cli $command --" --dat "$(complete_words molvane-cli "$command" --)"; done
for command in info dump flash compare; do
  has "molvane-cli $command --" --device "$(complete_words molvane-cli "$command" --)"
done
for word in --help --version; do has "molvane-cli --" "$word" "$(complete_words molvane-cli --)"; done

if [ "$failures" -ne 0 ]; then
  echo "$failures completion check(s) failed"
  exit 1
fi
echo "completion: all checks passed"
