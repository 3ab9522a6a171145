#!/usr/bin/env bash
# The one list of Debian packages that the build, the tests and the run command need.
# Installs only what is missing; usage: deps.sh [group...] (default group: base).
# ccache and lld only make builds faster (cmake/BuildSpeed.cmake); the build does without them.
set -euo pipefail

declare -A groups
groups[base]="g++ cmake ninja-build pkgconf git ccache lld libgtest-dev libgmock-dev libbenchmark-dev
              python3 tzdata clang-format
              libsqlite3-dev sqlite3 libsodium-dev
              libssl-dev openssl iproute2
              libopenal-dev libasound2
              ffmpeg libavcodec-dev libavutil-dev libavformat-dev
              qt6-base-dev xvfb xauth fonts-dejavu-core fonts-ipafont-gothic libswscale-dev
              fdisk libxerces-c-dev libxml2-utils file strace
              python3-fonttools desktop-file-utils libglib2.0-bin dbus xdotool x11-utils
              libpng-dev libturbojpeg0-dev libjpeg62-turbo-dev pngcheck jpeginfo
              gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
              libavahi-compat-libdnssd1 nodejs"
# QtWebEngine for the map panel's browser (TORVO_WITH_WEBENGINE); run.sh and test.sh --full
# install it, .ci/run does not.
groups[map]="qt6-webengine-dev libjs-leaflet"
# clang for the thread-safety check (tests/thread-safety) and the fuzz preset.
groups[fuzz]="clang-14 libclang-rt-14-dev"
# Avahi for the discovery run inside a private network namespace (tools/avahi-ns/run.sh), which
# starts its own daemon; the system's is masked before it is installed (below).
groups[discovery]="avahi-daemon avahi-utils"

selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=(base)

wanted=()
for group in "${selected[@]}"; do
    if [ -z "${groups[$group]+set}" ]; then
        echo "deps.sh: unknown package group '$group' (known: ${!groups[*]})" >&2
        exit 2
    fi
    # shellcheck disable=SC2206
    wanted+=(${groups[$group]})
done

missing=()
for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps.sh: installing ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "deps.sh: not root and no sudo; install ${missing[*]} by hand" >&2; exit 1; }
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# An installed Avahi daemon would announce the host on the real network; under systemd it is
# masked first, so that installing it starts nothing.
if [ -d /run/systemd/system ] && [[ " ${missing[*]} " == *" avahi-daemon "* ]]; then
    "${sudo[@]}" systemctl mask avahi-daemon.service avahi-daemon.socket
fi
if ! "${sudo[@]}" apt-get update -q ||
   ! "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; then
    echo "deps.sh: could not install ${missing[*]}; check the network and the apt sources" >&2
    exit 1
fi
