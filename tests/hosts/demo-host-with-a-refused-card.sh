#!/bin/sh
# The demonstration host run as a person runs it, against a gateway that refuses every card
# payment (the simulator as its own program, answering the card's exchange with an HTTP error):
# no gateway page opens, the transcript says so and shows the screen the customer is left with
# (the toast once, not the ticking screen over and over), and the host ends by itself with exit
# status 3 a few seconds later. The entry's time-out is far below what the host took when it waited
# for an end that could not come.
#
#   demo-host-with-a-refused-card.sh <demo-host> <gateway-sim>
set -u
demo=$1
simulator=$2
work=$(mktemp -d) || exit 1
simPid=
cleanUp() {
    if [ -n "$simPid" ]; then
        kill "$simPid" 2>/dev/null
        wait "$simPid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanUp EXIT
fail() {
    echo "FAIL: $*"
    for file in out err sim; do
        echo "--- $file:"
        cat "$work/$file" 2>/dev/null
    done
    exit 1
}

"$simulator" --state-dir "$work/state" --http-error transact=500 >"$work/sim" 2>&1 &
simPid=$!
# It prints its addresses once it serves (its first run makes its certificate authority).
tries=0
until grep -q "^ca-certificate " "$work/sim" 2>/dev/null; do
    kill -0 "$simPid" 2>/dev/null || fail "the simulator did not start"
    tries=$((tries + 1))
    [ "$tries" -le 300 ] || fail "the simulator printed no addresses"
    sleep 0.1
done
address() { sed -n "s/^$1 *//p" "$work/sim"; }

KESTROVA_STORE_PASSWORD=kestrovatest@sim "$demo" --path new-card --store-id kestrovatest \
    --sandbox-host "$(address sandbox)" --live-payment-host "$(address live-payment)" \
    --live-customer-host "$(address live-customer)" --result-page "$(address result-page)" \
    --trust-anchor "$(address ca-certificate)" --data-dir "$work/data" \
    >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 3 ] || fail "exit status $status, not 3 (stuck)"
grep -q "^# stuck: no gateway page$" "$work/out" || fail "the transcript does not say where it stuck"
[ "$(tail -n 1 "$work/out")" = "# end: stuck (the customer is left with the screen above)" ] ||
    fail "the transcript does not end with its end"
# What the customer reads of the refusal, once.
toasts=$(grep -c '^  toast: "The data couldn’t be read because it isn’t in the correct format\."$' \
    "$work/out")
[ "$toasts" -eq 1 ] || fail "the refusal's toast written $toasts times"
# After it says where it stuck, the screen is written once more at most (only what changed on it
# besides its countdown).
screens=$(sed -n '/^# stuck: /,$p' "$work/out" | grep -c '^\[')
[ "$screens" -le 1 ] || fail "the screen written $screens times after the step that stuck"
grep -q "^demo-host: no gateway page$" "$work/err" || fail "standard error does not say where"
echo "a refused card ends stuck with its toast once"
