#!/usr/bin/env bash
# "Bytewell --report month" against "vnstat -m" on the same days, in one run:
# 1 and 10 years of traffic ending today, four sessions a day in Bytewell's
# log, and the same days (with their months and years) in a vnStat database
# of one interface. Each command runs RUNS times, the five interleaved (with
# "bytewell --version", the program's start-up alone), as
# whole processes (start-up included, output to /dev/null); the medians and
# the ratios are printed.
#
#   bench/monitor/report_vs_vnstat.sh [program folder] [runs]
#
# Needs sqlite3 and vnstat (installed from Debian when missing; only its
# command and a daemon run of a few seconds, to make its database, are used).
set -euo pipefail
program=${1:-build/Bytewell}
runs=${2:-200}
root=$(cd "$(dirname "$0")/../.." && pwd)
[[ $program = /* ]] || program="$root/$program"

if ! command -v vnstat >/dev/null || ! command -v sqlite3 >/dev/null; then
    echo "installing vnstat and sqlite3" >&2
    flock /tmp/apt.lock apt-get install -y vnstat sqlite3 >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/vnstat/db"
today=$(date +%F)

# vnStat makes its database itself; its daemon runs a moment for that.
printf 'DatabaseDir "%s"\n' "$work/vnstat/db" >"$work/vnstat/vnstat.conf"
vnstatd --config "$work/vnstat/vnstat.conf" -n --alwaysadd >/dev/null 2>&1 &
daemon=$!
for _ in $(seq 200); do
    sqlite3 "$work/vnstat/db/vnstat.db" "SELECT count(*) FROM interface" >/dev/null 2>&1 && break
    sleep 0.1
done
kill "$daemon"
wait "$daemon" || true

for years in 1 10; do
    bw="$work/bw$years"
    mkdir -p "$bw"
    # A portable folder: the program with its own database beside it.
    cp "$program/Bytewell" "$bw/"
    cp "$root/build/delivery/Bytewell.mdb" "$bw/" 2>/dev/null || cp "$program/Bytewell.mdb" "$bw/"
    days=$((years * 365))
    sqlite3 "$bw/Bytewell.mdb" "DELETE FROM Log;
        WITH RECURSIVE d(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM d WHERE n < $days * 4 - 1)
        INSERT INTO Log SELECT
            datetime('$today', '-' || ($days - 1 - n / 4) || ' days', '+' || ((n % 4) * 6) || ' hours', '+5 minutes'),
            datetime('$today', '-' || ($days - 1 - n / 4) || ' days', '+' || ((n % 4) * 6) || ' hours', '+5 hours'),
            150000 + (n * 7919) % 90000, 2500000 + (n * 104729) % 900000, 41.6667
        FROM d;"

    vn="$work/vn$years"
    mkdir -p "$vn/db"
    cp "$work/vnstat/db/vnstat.db" "$vn/db/"
    printf 'DatabaseDir "%s"\n' "$vn/db" >"$vn/vnstat.conf"
    sqlite3 "$vn/db/vnstat.db" "ATTACH '$bw/Bytewell.mdb' AS bw;
        DELETE FROM fiveminute; DELETE FROM hour; DELETE FROM day; DELETE FROM month;
        DELETE FROM year; DELETE FROM top; DELETE FROM interface;
        INSERT INTO interface VALUES (1, 'bw0', NULL, 1,
            (SELECT min(DateAndTimeStart) FROM bw.Log), datetime('now', 'localtime'), 0, 0,
            (SELECT sum(BytesRcvd) FROM bw.Log), (SELECT sum(BytesSent) FROM bw.Log));
        INSERT INTO day (interface, date, rx, tx) SELECT 1, date(DateAndTimeStart),
            sum(BytesRcvd), sum(BytesSent) FROM bw.Log GROUP BY 2;
        INSERT INTO month (interface, date, rx, tx) SELECT 1, strftime('%Y-%m-01', DateAndTimeStart),
            sum(BytesRcvd), sum(BytesSent) FROM bw.Log GROUP BY 2;
        INSERT INTO year (interface, date, rx, tx) SELECT 1, strftime('%Y-01-01', DateAndTimeStart),
            sum(BytesRcvd), sum(BytesSent) FROM bw.Log GROUP BY 2;"

    # Both show the same twelve months (vnStat shows none for an interface
    # it made today: "Not enough data available yet").
    month=$(date +%Y-%m)
    shown=$("$bw/Bytewell" --report month)
    grep -q "^${month:5:2}/${month:0:4} " <<<"$shown" ||
        { echo "Bytewell shows no $month: $shown" >&2; exit 1; }
    shown=$(vnstat --config "$vn/vnstat.conf" -m -i bw0)
    grep -q "^ *$month " <<<"$shown" || { echo "vnStat shows no $month: $shown" >&2; exit 1; }
done

python3 - "$runs" "$work" <<'EOF'
import os, statistics, subprocess, sys, time
runs, work = int(sys.argv[1]), sys.argv[2]
commands = {
    "bytewell --report month, 1 year": [f"{work}/bw1/Bytewell", "--report", "month"],
    "bytewell --report month, 10 years": [f"{work}/bw10/Bytewell", "--report", "month"],
    "vnstat -m, 1 year": ["vnstat", "--config", f"{work}/vn1/vnstat.conf", "-m", "-i", "bw0"],
    "vnstat -m, 10 years": ["vnstat", "--config", f"{work}/vn10/vnstat.conf", "-m", "-i", "bw0"],
    # The program's start-up alone, reading no database: the floor of the above.
    "bytewell --version": [f"{work}/bw1/Bytewell", "--version"],
}
times = {name: [] for name in commands}
with open(os.devnull, "w") as null:
    for _ in range(runs):
        for name, argv in commands.items():
            start = time.perf_counter_ns()
            subprocess.run(argv, stdout=null, check=True)
            times[name].append((time.perf_counter_ns() - start) / 1e6)
median = {name: statistics.median(t) for name, t in times.items()}
for name, value in median.items():
    print(f"{name:36s} {value:7.2f} ms median of {runs}")
for years in ("1 year", "10 years"):
    ratio = median[f"bytewell --report month, {years}"] / median[f"vnstat -m, {years}"]
    print(f"ratio bytewell / vnstat, {years:8s}    {ratio:5.2f}")
ratio = median["bytewell --report month, 10 years"] / median["bytewell --report month, 1 year"]
print(f"ratio bytewell 10 years / 1 year     {ratio:5.2f}")
EOF
