#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a user who cannot
# write there: the desktop files validate, the program starts from the
# installed files, makes its database in the user's data folder from the
# delivered copy and counts into it; a portable folder keeps its own database.
#
#   install_test.sh BUILD_FOLDER
#
# As root the program runs as the unprivileged user "bwtest" (made when
# missing); as anybody else as that user, with the prefix made read-only.
set -euo pipefail
build=$1
source "$(dirname "$0")/run_as_user.sh"

work=$(mktemp -d /tmp/bytewell-install.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
prefix=$work/prefix
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

echo "== the installed files"
# The windows module, in the multiarch folder where there is one.
multiarch=$(gcc -print-multiarch 2>/dev/null || true)
module=lib/${multiarch:+$multiarch/}bytewell/Bytewell-windows.so
for f in bin/bytewell "$module" \
  share/bytewell/Bytewell.mdb share/bytewell/Bytewell.html \
  share/bytewell/30Percent.wav share/bytewell/15Percent.wav \
  share/applications/bytewell.desktop \
  share/icons/hicolor/scalable/apps/bytewell.svg \
  share/icons/hicolor/16x16/apps/bytewell.png share/icons/hicolor/48x48/apps/bytewell.png \
  share/icons/hicolor/256x256/apps/bytewell.png \
  share/metainfo/example.bytewell.Bytewell.metainfo.xml \
  share/man/man1/bytewell.1.gz share/doc/bytewell/copyright share/doc/bytewell/changelog.gz \
  lib/systemd/user/bytewell-headless.service; do
  [ -s "$prefix/$f" ] || fail "$f is not installed"
done
# Nothing of the build folder goes along: the delivered database is the
# build's pristine one, without a row of anybody's traffic.
rows=$(sqlite3 "$prefix/share/bytewell/Bytewell.mdb" "SELECT count(*) FROM Log")
[ "$rows" = 0 ] || fail "the delivered database holds $rows Log rows"

echo "== desktop entry and AppStream metainfo"
desktop-file-validate "$prefix/share/applications/bytewell.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net \
  "$prefix/share/metainfo/example.bytewell.Bytewell.metainfo.xml" || fail "appstreamcli validate"
grep -qx 'Exec=bytewell' "$prefix/share/applications/bytewell.desktop" || fail "Exec"
grep -qx 'Icon=bytewell' "$prefix/share/applications/bytewell.desktop" || fail "Icon"
grep -qx 'Categories=Network;Monitor;' "$prefix/share/applications/bytewell.desktop" ||
  fail "Categories"
unit=$prefix/lib/systemd/user/bytewell-headless.service
grep -qx "ExecStart=$prefix/bin/bytewell --headless" "$unit" || fail "the user unit's ExecStart"
# A start beside another counting monitor is not restarted every RestartSec.
grep -qx "RestartPreventExitStatus=3" "$unit" || fail "the user unit restarts on exit status 3"
! grep -q "^After=.*network" "$unit" || fail "the user unit waits for a network target"
if command -v systemd-analyze >/dev/null; then
  # It reads the unit as a user manager would, also where none runs; a
  # setting it cannot parse is only said, so anything said is a failure.
  mkdir -m 700 "$work/runtime"
  verify=$(XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify --user "$unit" 2>&1) &&
    [ -z "$verify" ] || fail "systemd-analyze verify: $verify"
fi
manual=$work/bytewell.1
zcat "$prefix/share/man/man1/bytewell.1.gz" >"$manual" || fail "the manual page is no gzip file"
# Every option the program names is in the manual page.
for option in $("$prefix/bin/bytewell" --help | grep -oE -- '--[a-z]+' | sort -u); do
  grep -qF -- "\\-\\-${option#--}" "$manual" || fail "the manual page lacks $option"
done
# So is every exit status it names.
for status in $("$prefix/bin/bytewell" --help |
  sed -n '/^Exit status:/,/^$/p' | grep -oE '(^|[ ,])[0-9]+ (when|for)' | grep -oE '[0-9]+'); do
  sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$manual" |
    grep -qx "\.B $status" || fail "the manual page lacks the exit status $status"
done
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/bytewell.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page: $warnings"
fi

echo "== copyright and changelog"
# The copyright file in the machine-readable format; the changelog's latest
# entry is the version the program says it is.
head -n 1 "$prefix/share/doc/bytewell/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
for field in Upstream-Name Files Copyright License; do
  grep -q "^$field: " "$prefix/share/doc/bytewell/copyright" || fail "the copyright lacks $field"
done
top=$(zcat "$prefix/share/doc/bytewell/changelog.gz" | head -n 1)
program_version=$("$prefix/bin/bytewell" --version | cut -d' ' -f2)
[[ "$top" == "bytewell ($program_version) "* ]] || fail "the changelog begins with: $top"

echo "== a user who cannot write the prefix"
prepare_user "$work"
home=$work/home
[ "$(run_as_user "$home" sh -c "touch '$prefix/share/bytewell/x' 2>/dev/null && echo yes || echo no")" = no ] ||
  fail "the user can write the prefix"

version=$(run_as_user "$home" "$prefix/bin/bytewell" --version)
[ "$version" = "Bytewell 1.3 (Build 04)" ] || fail "--version said: $version"

database=$home/.local/share/Bytewell/Bytewell.mdb
help=$(run_as_user "$home" "$prefix/bin/bytewell" --help)
grep -qxF "Database: $database" <<<"$help" || fail "--help names another database: $help"
[ ! -e "$database" ] || fail "--help made the database"

# wait_for SECONDS COMMAND...: waits until the command succeeds, trying it
# every tenth of a second; fails when the time is up.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# Ticks loopback in the user's database, as the user does in the options'
# Adapters list: every interface but loopback counts otherwise, and the runs
# below count the traffic the test sends over loopback.
# $1: the database; made first, as any command of the program makes it.
count_loopback() {
  local db=$1
  shift
  [ -s "$db" ] || run_as_user "$home" "$@" --report day >/dev/null ||
    fail "$*: --report did not make the database"
  run_as_user "$home" sqlite3 "$db" \
    "DELETE FROM settings WHERE settingname LIKE 'Adapter%';
     INSERT INTO settings (settingname, Settingvalue) VALUES ('Adapter0', 'lo');" ||
    fail "$db: loopback not ticked"
}

# Counts a run of the installed program: the run's marker, then the session
# saved when SIGTERM ends it, carrying the traffic sent over the loopback
# meanwhile.
# $1: the database it should count into, the rest: the command.
count_run() {
  local db=$1
  shift
  # The rows of this run come after the last one there now.
  local last=0
  [ -s "$db" ] && last=$(sqlite3 -readonly "$db" "SELECT coalesce(max(rowid), 0) FROM Log")
  # Started by exec, so that the signal reaches the program itself.
  as_user "$home"
  (cd / && exec "${AS_USER[@]}" "$@") >"$work/run.out" 2>&1 &
  local pid=$!
  pids+=("$pid")
  running() { kill -0 "$pid" 2>/dev/null; }
  # What the run has counted as received: the sessions it saved (another
  # test's interface that goes away ends a session) and the running one, as
  # its journal keeps it.
  # Read only, never made: a file the test made would be no database of the
  # user's.
  peek() { [ -s "$db" ] && sqlite3 -readonly "$db" "$1" 2>/dev/null; }
  counted() {
    peek "SELECT (SELECT coalesce(sum(BytesRcvd), 0) FROM Log WHERE rowid > $last)
      + (SELECT coalesce(sum(CAST(RecvTotal - RecvBase AS INTEGER)), 0) FROM SessionJournal)"
  }
  # The journal is written at the session's first sample, which takes the
  # counters' baselines: traffic sent after it is counted.
  journal_begun() {
    ! running || [ -n "$(peek "SELECT 1 FROM SessionJournal")" ]
  }
  # Rewritten at least every 30 seconds while the session runs.
  traffic_counted() { ! running || [ "$(counted)" -ge 140000 ] 2>/dev/null; }
  wait_for 60 journal_begun || fail "$*: no first sample in a minute"
  for _ in $(seq 100); do
    head -c 1400 /dev/zero >/dev/udp/127.0.0.1/9 || true
  done
  wait_for 90 traffic_counted || fail "$*: the traffic is not counted after 90 s"
  running || fail "$* ended by itself: $(cat "$work/run.out")"
  kill -TERM "$pid" 2>/dev/null || true
  local status=0
  wait "$pid" || status=$?
  [ "$status" = 0 ] || fail "$* ended with $status: $(cat "$work/run.out")"
  local rows moved
  rows=$(peek "SELECT count(*) FROM Log WHERE rowid > $last")
  moved=$(peek "SELECT coalesce(sum(BytesRcvd), 0) FROM Log WHERE rowid > $last")
  # The save takes the place of the run's marker.
  [ "${rows:-0}" -ge 1 ] || fail "$*: no session saved"
  [ -z "$(peek "SELECT 1 FROM SessionJournal")" ] || fail "$*: the journal is left"
  [ "${moved:-0}" -ge 140000 ] || fail "$*: the run saved $moved bytes received, not the traffic sent"
  echo "$*: $rows row(s), $moved bytes received"
}

count_loopback "$database" "$prefix/bin/bytewell"
count_run "$database" env QT_QPA_PLATFORM=offscreen "$prefix/bin/bytewell" --headless
[ -f "$database" ] || fail "no database in the user's data folder"
[ "$(stat -c %U "$database")" = "$(stat -c %U "$home")" ] || fail "the database is not the user's"
# The user's files are the user's alone, and so are the folders made for them.
# (The journal is there between the commits that keep it.)
for f in "$database" "$database-journal" "$database.lock" "$home/.local/share/Bytewell" \
  "$home/.local/share" "$home/.local"; do
  [ "$f" = "$database-journal" ] && [ ! -e "$f" ] && continue
  mode=$(stat -c %a "$f" 2>/dev/null) || mode=missing
  case $mode in 600 | 700) ;; *) fail "$f: mode $mode, not the user's alone" ;; esac
done
[ ! -e "$prefix/bin/Bytewell.mdb" ] || fail "a database appeared beside the program"

# The windowed program, from its module in the library folder, counts into
# the same database; the trace goes beside it.
count_run "$database" env QT_QPA_PLATFORM=offscreen "$prefix/bin/bytewell" /debug
grep -q ": Init Done" "$home/.local/share/Bytewell/bytewell.log" ||
  fail "the trace is not in the data folder"
[ "$(stat -c %a "$home/.local/share/Bytewell/bytewell.log")" = 600 ] ||
  fail "the trace is readable by others"

echo "== XDG_DATA_HOME"
elsewhere=$home/data
run_as_user "$home" env XDG_DATA_HOME="$elsewhere" "$prefix/bin/bytewell" --report day >/dev/null ||
  fail "--report with XDG_DATA_HOME"
[ -f "$elsewhere/Bytewell/Bytewell.mdb" ] || fail "XDG_DATA_HOME is not followed"

echo "== a portable folder"
portable=$home/Portable
run_as_user "$home" mkdir "$portable"
run_as_user "$home" cp "$prefix/bin/bytewell" "$prefix/$module" \
  "$prefix/share/bytewell/Bytewell.mdb" "$prefix/share/bytewell/Bytewell.html" "$portable/"
run_as_user "$home" chmod u+w "$portable/Bytewell.mdb"
help=$(run_as_user "$home" "$portable/bytewell" --help)
grep -qxF "Database: $portable/Bytewell.mdb" <<<"$help" || fail "portable --help: $help"
before=$(sqlite3 -readonly "$database" "SELECT count(*) FROM Log")
count_loopback "$portable/Bytewell.mdb" "$portable/bytewell"
count_run "$portable/Bytewell.mdb" env QT_QPA_PLATFORM=offscreen "$portable/bytewell" --headless
[ "$(sqlite3 -readonly "$database" "SELECT count(*) FROM Log")" = "$before" ] ||
  fail "the portable run wrote to the user's data folder"
# The copy came readable by everyone; the monitor that counts into it keeps
# it, its journal and its lock the user's.
for f in "$portable/Bytewell.mdb" "$portable/Bytewell.mdb-journal" "$portable/Bytewell.mdb.lock"; do
  [ "$f" = "$portable/Bytewell.mdb-journal" ] && [ ! -e "$f" ] && continue
  [ "$(stat -c %a "$f" 2>/dev/null)" = 600 ] || fail "$f is not the user's alone"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all install checks passed"
