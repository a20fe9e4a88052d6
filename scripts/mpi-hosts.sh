#!/usr/bin/env bash
# Several hosts emulated on this machine for tamarisk-mpi: network
# namespaces on a bridge of their own, with addresses 10.77.0.1..N (the host
# mpirun runs on is 10.77.0.100), used only inside them; Open MPI starts its
# daemons there through a launcher agent in place of ssh (ip netns exec, each
# host with its own hostname and TMPDIR), TCP only; optionally every host's
# link delayed by vde_switch + wirefilter (the kernel may lack netem). Needs
# root (namespaces) and Open MPI; installs vde-switch and vde-wirefilter
# when a delay is asked for.
#
#   bash scripts/mpi-hosts.sh [-n HOSTS] [-d MS[+JITTER]] [-t SECONDS] -- PROGRAM ARGS...
#
# runs PROGRAM (e.g. build/release/tamarisk-mpi) as HOSTS ranks (default 4),
# one per host, from the current directory, ended after SECONDS (default
# 300), and removes every namespace, daemon and file it made, whatever
# happens. MPIRUN_EXTRA adds options to mpirun. Exits with the job's status.
#
# Sourced, it gives the pieces to a test: hosts_up, hosts_mpirun,
# hosts_down and hosts_link / hosts_block / hosts_rank_pids for faults.

# hosts_up N [DELAY]: makes the namespaces, the bridge, the agent and the
# hostfile under a new directory $hosts_dir. Returns 1 with a line on
# standard error when namespaces cannot be made here.
hosts_up() {
  hosts_count=$1
  local delay=${2:-} i a
  # Unique to the calling process (several sets may exist at once).
  hosts_prefix=tkh${BASHPID}x$RANDOM
  hosts_dir=$(mktemp -d /tmp/tamarisk-hosts.XXXXXX)
  hosts_made=()
  if ! ip netns add "${hosts_prefix}sw" 2>"$hosts_dir/err"; then
    echo "cannot make network namespaces here: $(head -n1 "$hosts_dir/err")" >&2
    rm -rf "$hosts_dir"
    hosts_dir=
    return 1
  fi
  hosts_made+=("${hosts_prefix}sw")
  local sw=${hosts_prefix}sw
  ip -n "$sw" link set lo up
  ip -n "$sw" link add br0 type bridge
  ip -n "$sw" link set br0 up
  for i in 0 $(seq 1 "$hosts_count"); do
    a=10.77.0.$i
    [ "$i" = 0 ] && a=10.77.0.100
    local ns=${hosts_prefix}h$i
    ip netns add "$ns"
    hosts_made+=("$ns")
    ip -n "$ns" link set lo up
    ip -n "$sw" link add "vh$i" type veth peer name eth0 netns "$ns"
    ip -n "$ns" addr add "$a/24" dev eth0
    ip -n "$ns" link set eth0 up
    ip -n "$sw" link set "vh$i" master br0
    ip -n "$sw" link set "vh$i" up
    mkdir -p "$hosts_dir/h$i"
  done
  # Static neighbours: no ARP stalls while the CPUs are busy or a link is
  # slow.
  local j mac
  for j in 0 $(seq 1 "$hosts_count"); do
    mac=$(ip -n "${hosts_prefix}h$j" -o link show eth0 | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p')
    a=10.77.0.$j
    [ "$j" = 0 ] && a=10.77.0.100
    for i in 0 $(seq 1 "$hosts_count"); do
      [ "$i" = "$j" ] || ip -n "${hosts_prefix}h$i" neigh replace "$a" lladdr "$mac" dev eth0 nud permanent
    done
  done
  if [ -n "$delay" ]; then
    for i in $(seq 1 "$hosts_count"); do hosts_delay_link "$i" "$delay" || return 1; done
  fi
  # The agent: Open MPI calls it as `agent HOST COMMAND...` where it would
  # call ssh. A file fail-hI makes host I's daemon die as it starts.
  cat >"$hosts_dir/agent" <<EOF
#!/bin/sh
host=\$1
shift
case \$host in 10.77.0.[0-9]*) ;; *) echo "agent: not a host of this set: \$host" >&2; exit 1 ;; esac
i=\${host#10.77.0.}
if [ -e "$hosts_dir/fail-h\$i" ]; then
  exec ip netns exec ${hosts_prefix}h\$i sh -c "\$* & kill -9 \\\$!; exit 1"
fi
exec ip netns exec ${hosts_prefix}h\$i unshare --uts sh -c "hostname h\$i; export TMPDIR=$hosts_dir/h\$i; \$*"
EOF
  chmod +x "$hosts_dir/agent"
  : >"$hosts_dir/hostfile"
  for i in $(seq 1 "$hosts_count"); do echo "10.77.0.$i slots=1" >>"$hosts_dir/hostfile"; done
}

# hosts_delay_link I MS[+JITTER]: a hub between host I's link and the
# bridge, and wirefilter delaying both directions through it.
hosts_delay_link() {
  local i=$1 ms=$2 sw=${hosts_prefix}sw d=$hosts_dir/link$1
  mkdir -p "$d"
  ip -n "$sw" tuntap add "ta$i" mode tap
  ip -n "$sw" tuntap add "tb$i" mode tap
  ip -n "$sw" link add "bh$i" type bridge
  ip -n "$sw" link set "vh$i" nomaster
  ip -n "$sw" link set "vh$i" master "bh$i"
  ip -n "$sw" link set "ta$i" master "bh$i"
  ip -n "$sw" link set "tb$i" master br0
  local l
  for l in "bh$i" "ta$i" "tb$i"; do ip -n "$sw" link set "$l" up; done
  # The daemons keep no descriptor of the caller's open (a pipe would stay
  # open for as long as they live).
  ip netns exec "$sw" vde_switch --daemon --hub --tap "ta$i" --sock "$d/sock" --pidfile "$d/switch.pid" \
    </dev/null >"$d/switch.log" 2>&1 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-
  local k
  for k in $(seq 50); do [ -e "$d/sock/ctl" ] && break; sleep 0.1; done
  ip netns exec "$sw" setsid -f sh -c "echo \$\$ >'$d/filter.pid'; sleep infinity | wirefilter -v '$d/sock:tap://tb$i' -d '$ms'" \
    </dev/null >"$d/filter.log" 2>&1 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-
}

# hosts_mpirun SECONDS ARGS...: mpirun from the launcher's namespace, one
# rank per host, ended SECONDS later (killed 5 s after that).
hosts_mpirun() {
  local seconds=$1
  shift
  local root=()
  [ "$(id -u)" -eq 0 ] && root=(--allow-run-as-root)
  # Keep-alive probes of the daemons' connections after 5 s of silence:
  # a lost host is noticed in about 15 s instead of minutes.
  # shellcheck disable=SC2086
  local np=(-np "$hosts_count")
  [ "${1:-}" = -np ] && np=()
  ip netns exec "${hosts_prefix}h0" timeout -k 5 "$seconds" mpirun "${root[@]}" "${np[@]}" \
    --hostfile "$hosts_dir/hostfile" --map-by node --bind-to none \
    --mca plm_rsh_agent "$hosts_dir/agent" --mca plm_rsh_no_tree_spawn 1 \
    --mca btl tcp,self --mca btl_tcp_if_include 10.77.0.0/24 --mca oob_tcp_if_include 10.77.0.0/24 \
    --mca oob_tcp_keepalive_time 5 --mca oob_tcp_keepalive_intvl 3 --mca oob_tcp_keepalive_probes 3 \
    --mca orte_startup_timeout 20000 ${MPIRUN_EXTRA:-} "$@"
}

# hosts_link I up|down: host I's link to the bridge.
hosts_link() { ip -n "${hosts_prefix}sw" link set "vh$1" "$2"; }

# hosts_block I drop|reset: every packet host I sends or receives dropped,
# or every TCP segment answered with a reset.
hosts_block() {
  local verdict=drop
  [ "$2" = reset ] && verdict="meta l4proto tcp reject with tcp reset"
  ip netns exec "${hosts_prefix}h$1" nft -f - <<EOF
table inet fault {
  chain in { type filter hook input priority 0; policy accept; iif lo accept; $verdict; drop; }
  chain out { type filter hook output priority 0; policy accept; oif lo accept; $verdict; drop; }
}
EOF
}

# hosts_rank_pids I NAME: the pids of processes called NAME on host I.
hosts_rank_pids() {
  local p
  for p in $(ip netns pids "${hosts_prefix}h$1"); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = "$2" ] && echo "$p"
  done
  return 0
}

# hosts_down: ends whatever still runs in the namespaces, the delay daemons,
# and removes the namespaces and the directory. Safe to call twice.
hosts_down() {
  [ -n "${hosts_dir:-}" ] || return 0
  local f ns p
  for f in "$hosts_dir"/link*/filter.pid; do
    [ -e "$f" ] && pkill -KILL -s "$(cat "$f")" 2>/dev/null
  done
  for f in "$hosts_dir"/link*/switch.pid; do
    [ -e "$f" ] && kill -KILL "$(cat "$f")" 2>/dev/null
  done
  for ns in "${hosts_made[@]}"; do
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$p" 2>/dev/null; done
  done
  sleep 0.2
  for ns in "${hosts_made[@]}"; do ip netns del "$ns" 2>/dev/null; done
  rm -rf "$hosts_dir"
  hosts_dir=
  hosts_made=()
}

# hosts_down_of PID: removes the namespaces (and ends what runs in them) of
# every set made by process PID, which may have ended without hosts_down.
hosts_down_of() {
  local ns p
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep "^tkh$1x"); do
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$p" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
  done
  return 0
}

hosts_main() {
  local n=4 delay= seconds=300
  while [ $# -gt 0 ]; do
    case $1 in
      -n) n=$2; shift 2 ;;
      -d) delay=$2; shift 2 ;;
      -t) seconds=$2; shift 2 ;;
      --) shift; break ;;
      *) echo "usage: mpi-hosts.sh [-n HOSTS] [-d MS[+JITTER]] [-t SECONDS] -- PROGRAM ARGS..." >&2; return 2 ;;
    esac
  done
  if [ $# -eq 0 ]; then
    echo "usage: mpi-hosts.sh [-n HOSTS] [-d MS[+JITTER]] [-t SECONDS] -- PROGRAM ARGS..." >&2
    return 2
  fi
  source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
  need_packages iproute2 util-linux openmpi-bin
  [ -n "$delay" ] && need_packages vde-switch vde-wirefilter
  trap hosts_down EXIT
  trap 'exit 130' INT TERM
  hosts_up "$n" "$delay" || return 1
  local status=0
  hosts_mpirun "$seconds" "$@" || status=$?
  return $status
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -uo pipefail
  hosts_main "$@"
  exit $?
fi
