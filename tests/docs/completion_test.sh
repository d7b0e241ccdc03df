#!/usr/bin/env bash
# The bash completion made from plm-order --help, loaded as bash-completion loads it: after a
# dash it offers exactly the options that --help lists, after an option that takes a FILE and
# in the place of the structure file it offers file names, after one that takes another
# argument (ID, N) nothing, after --name= of an optional argument its words, and it narrows to a
# prefix.
#
#   completion_test.sh COMPLETION_FILE PLM_ORDER
set -uo pipefail

completion=$(realpath "$1")
plm_order=$(realpath "$2")
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Completes the words given, the last one being the word under the cursor.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _plm_order 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

# shellcheck source=/dev/null
source "$completion" || {
  echo "FAIL: $completion does not load"
  exit 1
}
if [[ $(complete -p plm-order 2>/dev/null) != *"_plm_order"* ]]; then
  fail "the completion is not registered for plm-order"
fi

# The options as --help lists them: the first word of each line that starts with blanks and a
# dash, and any aliases after ", ".
help_options=$("$plm_order" --help | grep -E '^[[:space:]]+-' |
  sed -E 's/^[[:space:]]+//; s/(--?[A-Za-z0-9-]+)(\[=[^]]*\]| [A-Z][A-Z0-9_]*)?(, )?/\1\n/g' |
  grep -E '^--?[A-Za-z0-9-]+$' | sort -u)
if [[ -z $help_options ]]; then
  fail "no option found in $plm_order --help"
fi

got=$(complete_words plm-order -)
if [[ $got != "$help_options" ]]; then
  fail "after '-' the completion offers:"$'\n'"$got"$'\n'"but --help lists:"$'\n'"$help_options"
fi

got=$(complete_words plm-order --dot)
expected=$(printf '%s\n' "$help_options" | grep -E '^--dot' | sort)
if [[ $got != "$expected" || -z $expected ]]; then
  fail "'--dot' completes to [$got], expected [$expected]"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/structure.plm" "$scratch/-out.dot"
cd "$scratch" || exit 1

# Every option whose --help line shows FILE after it takes a file name, even one that starts
# with a dash, where an option would be offered otherwise.
file_options=$("$plm_order" --help | grep -oE '^[[:space:]]+--[a-z-]+ FILE' | awk '{print $1}')
for option in $file_options; do
  got=$(complete_words plm-order --explain "$option" -o)
  if [[ $got != "-out.dot" ]]; then
    fail "after $option the completion offers [$got], not the file -out.dot"
  fi
  # $option=FILE, as bash splits it: the option, "=", the value.
  got=$(complete_words plm-order "$option" = -o)
  if [[ $got != "-out.dot" ]]; then
    fail "after $option= the completion offers [$got], not the file -out.dot"
  fi
done
if [[ -z $file_options ]]; then
  fail "--help shows no option that takes a FILE"
fi

# An option whose --help line shows an upper-case argument other than FILE takes a value that
# no file name or option completes.
value_options=$("$plm_order" --help | grep -oE '^[[:space:]]+--[a-z-]+ [A-Z][A-Z0-9_]*' |
  grep -vE ' FILE$' | awk '{print $1}')
for option in $value_options; do
  got=$(complete_words plm-order "$option" "")
  if [[ -n $got ]]; then
    fail "after $option the completion offers [$got], not nothing"
  fi
  got=$(complete_words plm-order "$option" = -o)
  if [[ -n $got ]]; then
    fail "after $option= the completion offers [$got], not nothing"
  fi
done
if [[ -z $value_options ]]; then
  fail "--help shows no option that takes a value other than a FILE"
fi

# An optional argument, "--name[=WORD]", is given after = only: there its words are offered;
# after --name and a space comes a file or an option, as after an option without argument.
optional_options=$("$plm_order" --help | grep -oE '^[[:space:]]+--[a-z-]+\[=[a-z|]+\]' |
  sed -E 's/^[[:space:]]+//')
for entry in $optional_options; do
  option=${entry%%\[*}
  words=$(sed -E 's/.*\[=(.*)\]/\1/; s/\|/\n/g' <<<"$entry" | sort)
  got=$(complete_words plm-order "$option" =)
  if [[ $got != "$words" ]]; then
    fail "after $option= the completion offers [$got], not [$words]"
  fi
  got=$(complete_words plm-order "$option" = "${words:0:1}")
  expected=$(grep -E "^${words:0:1}" <<<"$words")
  if [[ $got != "$expected" ]]; then
    fail "after $option=${words:0:1} the completion offers [$got], not [$expected]"
  fi
  got=$(complete_words plm-order "$option" st)
  if [[ $got != "structure.plm" ]]; then
    fail "after $option and a space the completion offers [$got], not structure.plm"
  fi
  got=$(complete_words plm-order "$option" --js)
  if [[ $got != "--json" ]]; then
    fail "after $option and a space the completion offers [$got], not --json"
  fi
done
if [[ -z $optional_options ]]; then
  fail "--help shows no option with an optional argument"
fi

got=$(complete_words plm-order --explain st)
if [[ $got != "structure.plm" ]]; then
  fail "in the place of FILE the completion offers [$got], not structure.plm"
fi

# An option that takes no argument is followed by a file or another option, not by nothing.
got=$(complete_words plm-order --json s)
if [[ $got != "structure.plm" ]]; then
  fail "after --json the completion offers [$got], not structure.plm"
fi

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "completion: $(printf '%s\n' "$help_options" | wc -l) options, file arguments of:" $file_options \
  "; other values of:" $value_options "; optional arguments:" $optional_options
