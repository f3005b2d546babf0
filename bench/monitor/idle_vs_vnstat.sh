#!/bin/bash
# Bytewell idle against vnStat's daemon, side by side in one run on the same
# interfaces: the windowed monitor hidden in a tray (Xvfb + trayer), the
# headless monitor, vnstatd with its default intervals and vnstatd at its
# fastest (PollInterval and UpdateInterval 2 s, SaveInterval and
# OfflineSaveInterval 1 min; each with its own config and database folder,
# not the system service) and, for scale, a bare program
# that only wakes twice a second as the monitor's tick does, and a bare
# counter that also reads the kernel's counters as the tick does (one
# netlink statistics dump): what any monitor that samples every 500 ms costs
# at the least. The bare counter runs three times over: on this shared
# machine one copy's cost varies by a fifth from window to window, so each
# window's figure for the bare counter is the median of the three copies.
#
#   bench/monitor/idle_vs_vnstat.sh [program folder] [minutes] [sample seconds]
#
# Defaults: build/Bytewell, 6 minutes, 5-second samples, after a 30-second
# warm-up. CPU is each process's run time from its threads' schedstat (also
# /proc/<pid>/stat's utime+stime, in clock ticks); memory is PSS and USS
# (private memory: Private_Clean + Private_Dirty) from smaps_rollup. Two
# monitors side by side share the pages of their libraries, which PSS splits
# between them and USS leaves out. The ratios are taken over 60-second
# windows and printed as min, median and max. Raw samples: idle_vs_vnstat.csv.
set -euo pipefail

source_folder=$(realpath "${1:-build/Bytewell}")
minutes=${2:-6}
interval=${3:-5}
warmup=30

if [[ $# -lt 4 ]]; then
    if ! command -v vnstatd >/dev/null; then
        echo "installing vnstat (its daemon only runs here, as our own process)" >&2
        flock /tmp/apt.lock apt-get install -y vnstat >/dev/null
    fi
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cp -a "$source_folder"/. "$work/windowed"
    cp -a "$source_folder"/. "$work/headless"
    mkdir -p "$work/home" "$work/vnstat/db" "$work/vnstat-fast/db"
    exec xvfb-run -a -s "-screen 0 1280x800x24" env HOME="$work/home" bash "$0" "$work" \
        "$minutes" "$interval" inside
fi

work=$source_folder
# The interfaces vnStat counts by default: all but loopback. Bytewell gets
# the same selection ("Adapter<position>" rows, positions in ifindex order).
mapfile -t names < <(ip -o link show | awk -F': ' '{ print $1 " " $2 }' | sort -n | awk '{ print $2 }' | sed 's/@.*//')
for folder in windowed headless; do
    python3 - "$work/$folder/Bytewell.mdb" "${names[@]}" <<'EOF'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("delete from settings where settingname like 'Adapter%'")
for position, name in enumerate(sys.argv[2:]):
    if name != "lo":
        db.execute("insert into settings values (?, ?)", ("Adapter%d" % position, name))
db.commit()
EOF
done
cat >"$work/vnstat/vnstat.conf" <<EOF
DatabaseDir "$work/vnstat/db"
PidFile "$work/vnstat/vnstat.pid"
UseLogging 0
EOF
cat >"$work/vnstat-fast/vnstat.conf" <<EOF
DatabaseDir "$work/vnstat-fast/db"
PidFile "$work/vnstat-fast/vnstat.pid"
UseLogging 0
PollInterval 2
UpdateInterval 2
SaveInterval 1
OfflineSaveInterval 1
EOF

# The floor: nothing but a wake-up every 500 ms.
cc -O2 -x c -o "$work/floor" - <<'EOF'
#include <poll.h>
int main(void) { for (;;) poll(0, 0, 500); }
EOF

# The counting floor: the wake-up and the kernel's counters, nothing else.
cc -O2 -x c -o "$work/counter" - <<'EOF'
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
static char reply[65536];
int main(void) {
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    struct sockaddr_nl kernel = { .nl_family = AF_NETLINK };
    struct { struct nlmsghdr header; struct if_stats_msg stats; } request;
    unsigned sequence = 0;
    for (;;) {
        poll(0, 0, 500);
        memset(&request, 0, sizeof request);
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof request.stats);
        request.header.nlmsg_type = RTM_GETSTATS;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = ++sequence;
        request.stats.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
        sendto(fd, &request, request.header.nlmsg_len, 0, (struct sockaddr*)&kernel, sizeof kernel);
        for (int done = 0; !done;) {
            int length = recv(fd, reply, sizeof reply, 0);
            if (length <= 0) break;
            for (struct nlmsghdr* h = (struct nlmsghdr*)reply; NLMSG_OK(h, length); h = NLMSG_NEXT(h, length))
                if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) done = 1;
        }
    }
}
EOF

trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel --height 24 &
trayer_pid=$!
sleep 1
vnstatd --config "$work/vnstat/vnstat.conf" -n --alwaysadd >"$work/vnstat/out.log" 2>&1 &
vnstat_pid=$!
vnstatd --config "$work/vnstat-fast/vnstat.conf" -n --alwaysadd >"$work/vnstat-fast/out.log" 2>&1 &
fast_pid=$!
"$work/windowed/Bytewell" &
windowed_pid=$!
"$work/headless/Bytewell" --headless &
headless_pid=$!
"$work/floor" &
floor_pid=$!
"$work/counter" &
counter_pid=$!
"$work/counter" &
counter2_pid=$!
"$work/counter" &
counter3_pid=$!
pids=($windowed_pid $headless_pid $vnstat_pid $fast_pid $floor_pid $counter_pid $counter2_pid $counter3_pid)
trap 'kill -TERM ${pids[*]} 2>/dev/null || true; wait ${pids[*]} 2>/dev/null || true; kill $trayer_pid 2>/dev/null || true' EXIT

sleep "$warmup"
for pid in "${pids[@]}"; do kill -0 "$pid" || { echo "process $pid did not keep running" >&2; exit 1; }; done
grep -c libQt6Gui "/proc/$headless_pid/maps" >/dev/null && echo "warning: the headless monitor maps libQt6Gui" >&2

ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s }'; }
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
pss() { awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup"; }
uss() { awk '/^Private_(Clean|Dirty):/ { s += $2 } END { print s }' "/proc/$1/smaps_rollup"; }

out=idle_vs_vnstat.csv
echo "seconds,windowed_ns,headless_ns,vnstatd_ns,floor_ns,counter_ns,windowed_ticks,headless_ticks,vnstatd_ticks,windowed_pss_kb,headless_pss_kb,vnstatd_pss_kb,vnstatd_fast_ns,vnstatd_fast_pss_kb,windowed_uss_kb,headless_uss_kb,vnstatd_uss_kb,vnstatd_fast_uss_kb,counter2_ns,counter3_ns" >"$out"
start=$(date +%s.%N)
samples=$((minutes * 60 / interval))
for ((i = 0; i <= samples; i++)); do
    now=$(date +%s.%N)
    echo "$(echo "$now - $start" | bc),$(ns $windowed_pid),$(ns $headless_pid),$(ns $vnstat_pid),$(ns $floor_pid),$(ns $counter_pid),$(ticks $windowed_pid),$(ticks $headless_pid),$(ticks $vnstat_pid),$(pss $windowed_pid),$(pss $headless_pid),$(pss $vnstat_pid),$(ns $fast_pid),$(pss $fast_pid),$(uss $windowed_pid),$(uss $headless_pid),$(uss $vnstat_pid),$(uss $fast_pid),$(ns $counter2_pid),$(ns $counter3_pid)" >>"$out"
    ((i < samples)) && sleep "$interval"
done

awk -F, -v step="$interval" '
function sort(a, n,    i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t } }
function stats(name, a, n, unit, fmt) { sort(a, n); printf "%-34s min " fmt "  median " fmt "  max " fmt " %s\n", name, a[1], a[int((n + 1) / 2)], a[n], unit }
function median3(a, b, c) { return a > b ? (b > c ? b : (a > c ? c : a)) : (a > c ? a : (b > c ? c : b)) }
NR > 1 { k++; t[k] = $1; w[k] = $2; h[k] = $3; v[k] = $4; f[k] = $5; c[k] = $6; wp[k] = $10; hp[k] = $11; vp[k] = $12
    x[k] = $13; xp[k] = $14; wu[k] = $15; hu[k] = $16; vu[k] = $17; xu[k] = $18; c2[k] = $19; c3[k] = $20 }
END {
    per = int(60 / step)
    for (i = 1; i + per <= k; i += per) {
        n++
        s = (t[i + per] - t[i]) * 1e3
        cw[n] = (w[i + per] - w[i]) / s; ch[n] = (h[i + per] - h[i]) / s
        cv[n] = (v[i + per] - v[i]) / s; cf[n] = (f[i + per] - f[i]) / s
        cc[n] = median3(c[i + per] - c[i], c2[i + per] - c2[i], c3[i + per] - c3[i]) / s
        rw[n] = cv[n] > 0 ? cw[n] / cv[n] : 0; rh[n] = cv[n] > 0 ? ch[n] / cv[n] : 0
        rf[n] = cv[n] > 0 ? cf[n] / cv[n] : 0; rc[n] = cv[n] > 0 ? cc[n] / cv[n] : 0
        rwc[n] = cc[n] > 0 ? cw[n] / cc[n] : 0; rhc[n] = cc[n] > 0 ? ch[n] / cc[n] : 0
        cx[n] = (x[i + per] - x[i]) / s
        rwx[n] = cx[n] > 0 ? cw[n] / cx[n] : 0; rhx[n] = cx[n] > 0 ? ch[n] / cx[n] : 0
        rwf[n] = cf[n] > 0 ? cw[n] / cf[n] : 0
    }
    printf "%d windows of 60 s (CPU in microseconds of run time per second)\n", n
    stats("windowed in the tray, CPU", cw, n, "us/s", "%7.1f")
    stats("headless, CPU", ch, n, "us/s", "%7.1f")
    stats("vnstatd, CPU", cv, n, "us/s", "%7.1f")
    stats("vnstatd fastest, CPU", cx, n, "us/s", "%7.1f")
    stats("bare 2 Hz wake-up, CPU", cf, n, "us/s", "%7.1f")
    stats("bare 2 Hz counter, CPU", cc, n, "us/s", "%7.1f")
    stats("ratio windowed / vnstatd", rw, n, "", "%7.2f")
    stats("ratio headless / vnstatd", rh, n, "", "%7.2f")
    stats("ratio windowed / vnstatd fastest", rwx, n, "", "%7.2f")
    stats("ratio headless / vnstatd fastest", rhx, n, "", "%7.2f")
    stats("ratio bare 2 Hz wake-up / vnstatd", rf, n, "", "%7.2f")
    stats("ratio bare 2 Hz counter / vnstatd", rc, n, "", "%7.2f")
    stats("ratio windowed / bare counter", rwc, n, "", "%7.2f")
    stats("ratio headless / bare counter", rhc, n, "", "%7.2f")
    stats("ratio windowed / bare wake-up", rwf, n, "", "%7.2f")
    stats("PSS windowed", wp, k, "KB", "%7d")
    stats("PSS headless", hp, k, "KB", "%7d")
    stats("PSS vnstatd", vp, k, "KB", "%7d")
    stats("PSS vnstatd fastest", xp, k, "KB", "%7d")
    stats("USS windowed", wu, k, "KB", "%7d")
    stats("USS headless", hu, k, "KB", "%7d")
    stats("USS vnstatd", vu, k, "KB", "%7d")
    stats("USS vnstatd fastest", xu, k, "KB", "%7d")
    for (i = 1; i <= k; i++) { pw[i] = vp[i] > 0 ? wp[i] / vp[i] : 0; ph[i] = vp[i] > 0 ? hp[i] / vp[i] : 0 }
    stats("PSS ratio windowed / vnstatd", pw, k, "", "%7.2f")
    stats("PSS ratio headless / vnstatd", ph, k, "", "%7.2f")
    for (i = 1; i <= k; i++) { uw[i] = vu[i] > 0 ? wu[i] / vu[i] : 0; uh[i] = vu[i] > 0 ? hu[i] / vu[i] : 0 }
    stats("USS ratio windowed / vnstatd", uw, k, "", "%7.2f")
    stats("USS ratio headless / vnstatd", uh, k, "", "%7.2f")
}' "$out"
