#!/usr/bin/env bash
# The path monitor on a real kernel network: inside a network namespace of its own (nothing in it reaches the
# machine's network) a veth pair gets an address and a default route, then loses the route again.
probe=$1
if ! command -v ip >/dev/null || ! unshare -r -n true 2>/dev/null; then
    echo "SKIP: network namespaces (unshare -r -n) or ip are not available here"
    exit 77
fi
exec unshare -r -n bash -s "$probe" <<'INNER'
set -u
probe=$1
failed=0
out=$(mktemp)
trap 'kill $pid 2>/dev/null; rm -f "$out"' EXIT
check() { if "${@:2}"; then echo "ok - $1"; else echo "not ok - $1"; failed=1; fi; }
last() { grep "^$1 " "$out" | tail -n 1 | cut -d' ' -f2; }
# Waits for the monitor's newest line to read the status; prints how long that took.
wait_status() {
    local who=$1 want=$2 start=$(date +%s%N)
    for _ in $(seq 100); do
        if [ "$(last "$who")" = "$want" ]; then
            echo "# $who $want after $((($(date +%s%N) - start) / 1000000)) ms"
            return 0
        fi
        sleep 0.05
    done
    return 1
}

"$probe" >"$out" 2>/dev/null &
pid=$!
check "a fresh namespace is unsatisfied" wait_status all unsatisfied
check "and so is Wi-Fi" wait_status wifi unsatisfied

ip link add veth0 type veth peer name veth1
ip link set veth1 up
ip link set veth0 up
ip addr add 192.0.2.2/24 dev veth0
ip route add default via 192.0.2.1 dev veth0
check "a veth with a default route satisfies the path" wait_status all satisfied
check "a monitor requiring Wi-Fi stays unsatisfied" test "$(last wifi)" = unsatisfied
check "the namespace holds no link to the outside" \
    test "$(ip -o link show | awk -F': ' '{print $2}' | sed 's/@.*//' | sort | tr '\n' ' ')" = "lo veth0 veth1 "

ip route del default
check "without the default route it is unsatisfied again" wait_status all unsatisfied
check "Wi-Fi never became satisfied" test -z "$(grep '^wifi satisfied' "$out")"
exit $failed
INNER
