#!/usr/bin/env bash
# Runs a command beside a private Avahi daemon, so that discovery is tried against the real
# library and daemon while no mDNS packet leaves the machine:
#     tools/avahi-ns/run.sh COMMAND [ARGUMENTS...]
# Inside new network, mount and UTS namespaces: lo up and a veth pair whose two ends both stay
# in the namespace (Avahi serves no namespace whose only interface is lo), with multicast on and
# private addresses; a tmpfs over /run, so the system bus and the daemon's run folder are our
# own; a dbus-daemon --system with its own configuration and an avahi-daemon on one veth end
# (host name rec1, IPv4 only, no workstation record). The command runs with
# TORVO_AVAHI_NAMESPACE=1 and the bus's address; its exit status is the script's.
# Where the namespaces are refused or a daemon cannot start, the script prints
# "SKIPPED: <reason>" and exits 77.
set -euo pipefail

readonly kSkip=77
skip() {
    echo "SKIPPED: $*"
    exit "$kSkip"
}

if [ $# -lt 1 ]; then
    echo "usage: tools/avahi-ns/run.sh COMMAND [ARGUMENTS...]" >&2
    exit 2
fi

if [ "${TORVO_AVAHI_NS_INSIDE:-}" != 1 ]; then
    for tool in unshare ip dbus-daemon avahi-daemon avahi-publish; do
        command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/deps.sh discovery)"
    done
    user_map=()
    [ "$(id -u)" -eq 0 ] || user_map=(--map-root-user)
    if ! unshare --net --mount --uts "${user_map[@]}" true 2>/dev/null; then
        skip "unshare --net --mount --uts was refused here"
    fi
    export TORVO_AVAHI_NS_INSIDE=1
    exec unshare --net --mount --uts --fork "${user_map[@]}" bash "$0" "$@"
fi

# ---- inside the namespaces
hostname rec1
work=$(mktemp -d /tmp/torvo-avahi-ns.XXXXXX)
pids=()
finish() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap finish EXIT

ip link set lo up
ip link add torvo0 type veth peer name torvo1 || skip "a veth pair cannot be made here"
ip addr add 192.168.231.1/24 dev torvo0
ip addr add 192.168.231.2/24 dev torvo1
ip link set torvo0 multicast on up
ip link set torvo1 multicast on up
# Only ours and lo: whatever the daemon sends stays in the namespace.
links=$(ip -o link show | awk -F': ' '{ sub(/@.*/, "", $2); print $2 }' | sort | tr '\n' ' ')
[ "$links" = "lo torvo0 torvo1 " ] || skip "the namespace holds other interfaces: $links"

mount -t tmpfs -o mode=0755 torvo-run /run || skip "a tmpfs cannot be mounted over /run"
mkdir -p /run/dbus /run/avahi-daemon /run/user
chmod 0700 /run/user

cat >"$work/system.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/system.conf" --nofork --nopidfile >"$work/dbus.log" 2>&1 &
pids+=($!)
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket

cat >"$work/avahi-daemon.conf" <<CONF
[server]
host-name=rec1
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=torvo0
enable-dbus=yes
ratelimit-interval-usec=0
[wide-area]
enable-wide-area=no
[publish]
publish-workstation=no
publish-hinfo=no
publish-addresses=yes
publish-domain=no
[reflector]
enable-reflector=no
CONF

# A condition polled with a bound: up to 20 s in steps of 0.1 s.
wait_for() {
    local tries=200
    until "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}
bus_up() { [ -S /run/dbus/system_bus_socket ] && dbus-send --system --dest=org.freedesktop.DBus --print-reply \
    / org.freedesktop.DBus.GetId; }
wait_for bus_up || skip "dbus-daemon --system did not start: $(tr '\n' ' ' <"$work/dbus.log")"

avahi-daemon --file="$work/avahi-daemon.conf" --no-drop-root --no-chroot --no-rlimits --no-proc-title \
    >"$work/avahi.log" 2>&1 &
pids+=($!)
# State 2: the server runs, its host name established.
avahi_running() {
    dbus-send --system --dest=org.freedesktop.Avahi --print-reply / org.freedesktop.Avahi.Server.GetState |
        grep -q 'int32 2'
}
wait_for avahi_running || skip "avahi-daemon did not start: $(tail -5 "$work/avahi.log" | tr '\n' ' ')"

export TORVO_AVAHI_NAMESPACE=1
export XDG_RUNTIME_DIR=/run/user
status=0
"$@" || status=$?
exit "$status"
