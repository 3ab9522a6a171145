#!/usr/bin/env bash
# The compiler launcher of the precompiled headers' holders (cmake/BuildSpeed.cmake):
#     pch-sum.sh <source root> <recipe> <launcher...> -- <compiler> <arguments...>
# runs the launcher and compiler as given, then writes <output>.sum beside a precompiled header
# it made. ccache (pch_external_checksum) keys the units that use the header on that file instead
# of the header's own bytes. g++ 12 writes a few bytes of uninitialised memory into every .gch, so
# two compiles of one header never give the same bytes: keyed on them, a unit built against one
# tree's copy could not hit an entry made against another's (a clean clone's, or the same tree's
# after the cache's entry for the header was replaced). The sum is taken from what the header is
# made of: the compiler, its arguments with the source root's path left out, and every file the
# compile read, from its dependency file (the header's preprocessed text where there is none).
# <recipe> is this script's own digest: the build puts it on the holders' command lines, so that a
# changed recipe makes them again in every tree, and every tree's sums agree with a clean clone's.
set -euo pipefail
root=$1
recipe=$2
shift 2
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

compiler=$1
shift
depfile=
previous=
for argument in "$@"; do
    [ "$previous" = "-MF" ] && depfile=$argument
    previous=$argument
done

sum="$output.sum"
if [ -n "$depfile" ] && [ -s "$depfile" ]; then
    # The files the header was made of, as the compile's dependency file lists them (ccache
    # restores it with a hit): each file's digest and its name without the source root. Reading
    # them costs milliseconds; preprocessing the header again cost seconds a header.
    {
        printf '%s\n' "$recipe"
        "$compiler" -v 2>&1 | tail -n 1
        printf '%s\n' "${@//"$root"/}"
        sed -e 's/\\$//' "$depfile" | tr ' ' '\n' | sed -e '1,/:$/d' -e '/^$/d' |
            xargs -d '\n' sha256sum | sed -e "s#${root}##g"
    } | sha256sum | cut -d' ' -f1 >"$sum.tmp"
    mv -f "$sum.tmp" "$sum"
    exit 0
fi

# No dependency file: the same compile, preprocessing only, with no object, no dependency file
# and no line markers (they name the tree's absolute paths).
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

{
    printf '%s\n' "$recipe"
    "$compiler" -v 2>&1 | tail -n 1
    printf '%s\n' "${preprocess[@]//"$root"/}"
    "$compiler" "${preprocess[@]}" -E -P
} | sha256sum | cut -d' ' -f1 >"$sum.tmp"
mv -f "$sum.tmp" "$sum"
