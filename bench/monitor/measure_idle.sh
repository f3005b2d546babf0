#!/bin/bash
# The whole program sitting in the tray with its window hidden: CPU share of
# one core and resident memory over time.
#
#   bench/monitor/measure_idle.sh [program folder] [minutes] [sample seconds]
#
# The program folder (default build/Bytewell) is copied to a temporary folder
# first, so the run writes into a copy of the delivered database. The program
# runs under Xvfb with trayer as the notification area and is ended with
# SIGTERM (its orderly shutdown) at the end. Samples go to idle_samples.csv in
# the current folder: seconds, CPU seconds (from /proc/<pid>/stat), CPU
# nanoseconds (sum of the threads' schedstat), VmRSS in KB.
set -euo pipefail

source_folder=$(realpath "${1:-build/Bytewell}")
minutes=${2:-10}
interval=${3:-10}
warmup=20

if [[ $# -lt 4 ]]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cp -a "$source_folder"/. "$work/program"
    mkdir -p "$work/home"
    exec xvfb-run -a -s "-screen 0 1280x800x24" env HOME="$work/home" bash "$0" "$work/program" "$minutes" \
        "$interval" inside
fi

trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel --height 24 &
trayer_pid=$!
sleep 1
"$source_folder/Bytewell" &
pid=$!
trap 'kill -TERM $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; kill $trayer_pid 2>/dev/null || true' EXIT

ticks=$(getconf CLK_TCK)
cpu_seconds() { awk -v t="$ticks" '{ printf "%.3f", ($14 + $15) / t }' "/proc/$pid/stat"; }
cpu_ns() { cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s }'; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }

sleep "$warmup"
kill -0 "$pid" || { echo "Bytewell did not keep running" >&2; exit 1; }
out=idle_samples.csv
echo "seconds,cpu_s,cpu_ns,rss_kb" >"$out"
start=$(date +%s.%N)
end_at=$(echo "$start + $minutes * 60" | bc)
while :; do
    now=$(date +%s.%N)
    echo "$(echo "$now - $start" | bc),$(cpu_seconds),$(cpu_ns),$(rss_kb)" >>"$out"
    (($(echo "$now >= $end_at" | bc))) && break
    sleep "$interval"
done

awk -F, -v warm="$warmup" 'NR == 2 { t0 = $1; c0 = $2; n0 = $3; r0 = $4; rmin = $4; rmax = $4 }
NR > 1 {
    t = $1; c = $2; n = $3; r = $4
    if (r < rmin) rmin = r
    if (r > rmax) rmax = r
    k++; sx += t; sy += r; sxx += t * t; sxy += t * r
}
END {
    span = t - t0
    slope = (k * sxy - sx * sy) / (k * sxx - sx * sx)
    printf "measured %.0f s after a %d s warm-up, %d samples\n", span, warm, k
    printf "CPU: %.3f s by /proc stat = %.4f %% of one core; %.1f ms by schedstat = %.4f %%\n",
        c - c0, 100 * (c - c0) / span, (n - n0) / 1e6, 100 * (n - n0) / 1e9 / span
    printf "RSS: first %d KB, last %d KB, min %d KB, max %d KB, fitted slope %.1f KB per hour\n",
        r0, r, rmin, rmax, slope * 3600
}' "$out"
