#!/usr/bin/env bash
# The compiler launcher of the precompiled headers' holders (cmake/BuildSpeed.cmake):
#     pch-sum.sh <source root> <launcher...> -- <compiler> <arguments...>
# runs the launcher and compiler as given, then writes <output>.sum beside a precompiled header
# it made. ccache (pch_external_checksum) keys the units that use the header on that file instead
# of the header's own bytes. g++ 12 writes a few bytes of uninitialised memory into every .gch, so
# two compiles of one header never give the same bytes: keyed on them, a unit built against one
# tree's copy could not hit an entry made against another's (a clean clone's, or the same tree's
# after the cache's entry for the header was replaced). The sum is taken from what the header is
# made of: the compiler, its arguments with the source root's path left out, and the header's
# preprocessed text.
set -euo pipefail
root=$1
shift
launcher=()
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
    launcher+=("$1")
    shift
done
[ "$#" -gt 0 ] && shift
"${launcher[@]}" "$@"

output=
previous=
for argument in "$@"; do
    [ "$previous" = "-o" ] && output=$argument
    previous=$argument
done
case "$output" in
    *.gch) ;;
    *) exit 0 ;;
esac

# The same compile, preprocessing only: no object, no dependency file, no line markers (they
# name the tree's absolute paths).
compiler=$1
shift
preprocess=()
skip=false
for argument in "$@"; do
    if $skip; then
        skip=false
        continue
    fi
    case "$argument" in
        -o | -MF | -MT | -MQ) skip=true ;;
        -MD | -MMD | -c) ;;
        *) preprocess+=("$argument") ;;
    esac
done

sum="$output.sum"
{
    "$compiler" -v 2>&1 | tail -n 1
    printf '%s\n' "${preprocess[@]//"$root"/}"
    "$compiler" "${preprocess[@]}" -E -P
} | sha256sum | cut -d' ' -f1 >"$sum.tmp"
mv -f "$sum.tmp" "$sum"
