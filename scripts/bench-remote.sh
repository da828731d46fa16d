# Remote serial ports for the benchmarks, sourced by bench.sh and bench-multi.sh
# (they set $build and $work): free TCP ports of 127.0.0.1, ser2net in front of
# pseudo-terminals, and whether the built companion can serve a unit over RFC 2217
# itself.

# N ports of 127.0.0.1 that nothing listens on, all different (held at once while
# they are picked).
free_ports() {
    python3 - "$1" <<'EOF'
import socket, sys
held = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in held:
    s.bind(('127.0.0.1', 0))
print(' '.join(str(s.getsockname()[1]) for s in held))
EOF
}

# Waits until something listens on each port (read from the socket table: a
# connection made to find out would open the unit's terminal on the server).
wait_listening() {
    local p
    for p in "$@"; do
        for _ in $(seq 100); do
            ss -Hltn "sport = :$p" | grep -q . && break
            sleep 0.1
        done
        ss -Hltn "sport = :$p" | grep -q . || return 1
    done
}

ser2net_program() {
    command -v ser2net || { [ -x /usr/sbin/ser2net ] && echo /usr/sbin/ser2net; } || true
}

# The companion serves its unit as an RFC 2217 server (vtr900sim --rfc2217).
sim_serves_rfc2217() {
    "$build/vtr900sim" --help 2>&1 | grep -q -- --rfc2217
}

# start_ser2net DEVICE...: one ser2net on 127.0.0.1 with one RFC 2217 port in front
# of each device, in the configuration the README shows (no-delay on the server's
# side, every byte passed on as it comes). Sets ser2net_pid and ser2net_ports.
ser2net_pid=
ser2net_ports=()
start_ser2net() {
    local conf="$work/ser2net.yaml" i=0 dev
    read -r -a ser2net_ports <<<"$(free_ports $#)"
    printf '%%YAML 1.1\n---\n' >"$conf"
    for dev in "$@"; do
        cat >>"$conf" <<EOF
connection: &unit$((i + 1))
  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1,${ser2net_ports[$i]}
  connector: serialdev,$dev,19200n81,local
  options:
    kickolduser: true
    chardelay: false
EOF
        i=$((i + 1))
    done
    "$(ser2net_program)" -d -u -c "$conf" -P "$work/ser2net.pid" >"$work/ser2net.out" 2>&1 &
    ser2net_pid=$!
    wait_listening "${ser2net_ports[@]}" || {
        echo "ser2net does not listen: $(cat "$work/ser2net.out")" >&2
        return 1
    }
}
stop_ser2net() {
    [ -n "$ser2net_pid" ] || return 0
    kill "$ser2net_pid" 2>/dev/null || true
    wait "$ser2net_pid" 2>/dev/null || true
    ser2net_pid=
}
