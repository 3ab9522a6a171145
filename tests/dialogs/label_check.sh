#!/usr/bin/env bash
# label_check.sh GALLERY: every gallery window (each connection mode, each setup tab) in English
# and in Japanese, checked by the gallery for a label or button whose text is wider than its
# control in the font really used. The template's "Tahoma" is not installed on the test
# machines, so a wider stand-in (DejaVu Sans, IPAGothic for Japanese) measures every text.
set -euo pipefail
gallery=$1
failed=0
check() {
    if ! "$gallery" "$@" --check-labels; then
        echo "clipped texts in: $*" >&2
        failed=1
    fi
}
language() {
    while IFS=$'\t' read -r name _; do
        case $name in
            connection) for mode in 0 1 2; do check connection --mode "$mode" --language "$1"; done ;;
            setup) for tab in 0 1 2 3; do check setup --tab "$tab" --language "$1"; done ;;
            *) check "$name" --language "$1" ;;
        esac
    done < <("$gallery" --list)
    return $failed
}
# The two languages side by side: each window starts its own process.
language 1033 & english=$!
language 1041 || failed=1
wait $english || failed=1
exit $failed
