#!/usr/bin/env bash
# Sources the generated bash completion script in a real bash and asks it to
# complete partial command lines, as the shell does on TAB.
set -u
prog=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ln -s "$prog" "$dir/qz-setup"
export PATH="$dir:$PATH"
source <(qz-setup completion bash) || { echo "script did not source"; exit 1; }

fails=0
# expect LINE EXPECTED... : completes LINE (cursor at its end) and compares.
expect() {
    local line=$1; shift
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -r -a COMP_WORDS <<< "$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    COMPREPLY=()
    __qz_setup_complete
    local got="${COMPREPLY[*]}" want="$*"
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$line' completed to '$got', want '$want'"
        fails=$((fails + 1))
    fi
}

expect "qz-setup ins" install
expect "qz-setup un" uninstall uninstallgui
expect "qz-setup uninstall --pu" --purge
expect "qz-setup install --acc" --access
expect "qz-setup install --access " local network
expect "qz-setup install --access=ne" network
expect "qz-setup completion " bash fish powershell zsh
expect "qz-setup -S vers" version
expect "qz-setup bogus" ""

if (( fails )); then exit 1; fi
echo "bash completion: all cases passed"
