#!/bin/sh
# The demonstration host run as a person runs it, its data folder held for good by another program
# (SQLite's exclusive lock, as a process in the middle of an exclusive transaction holds it): the
# library's start goes on from memory at its bound, one line says so, and the payment is made. The
# bound passes only if the clock the library bounds by moves while the customer waits at the
# splash, as it does in any host's application.
#
#   demo-host-with-a-held-folder.sh <demo-host> <database-holder>
set -u
demo=$1
holder=$2
work=$(mktemp -d) || exit 1
holderPid=
cleanUp() {
    if [ -n "$holderPid" ]; then
        kill -9 "$holderPid" 2>/dev/null
        wait "$holderPid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanUp EXIT
fail() {
    echo "FAIL: $*"
    for file in out err; do
        echo "--- standard $file:"
        cat "$work/$file" 2>/dev/null
    done
    exit 1
}

# An earlier run leaves what outlives it in the folder (the device's registration, its language).
"$demo" --data-dir "$work/data" >"$work/out" 2>"$work/err" || fail "the first run did not pay"
[ -f "$work/data/Kestrova.sqlite" ] || fail "the first run kept no database"

mkfifo "$work/ready" || exit 1
"$holder" "$work/data/Kestrova.sqlite" "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE" 3 forever \
    3>"$work/ready" &
holderPid=$!
[ "$(head -c 1 "$work/ready")" = x ] || fail "the other program took no lock"

# Each step's network wait (30 s) is far above the start's bound and the loopback's answers.
"$demo" --data-dir "$work/data" --timeout 30 >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
[ "$(tail -n 1 "$work/out")" = "status: VALID" ] || fail "the host was not paid"
grep -q "^# end: the host received a TransactionDetails$" "$work/out" || fail "no end"
# The library's lines on standard error: the one that names the folder, the cause and the cost.
lines=$(grep -c "^Kestrova" "$work/err")
[ "$lines" -eq 1 ] || fail "$lines lines of the library, not one"
grep -qF "Kestrova storage: the stores in $work/data were not read within 10 s (another process holds the database); what they hold is not used" \
    "$work/err" || fail "the line does not say what held the start"
echo "paid VALID with one line, the folder held"
