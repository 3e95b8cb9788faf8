#!/usr/bin/env python3
"""Mutation run of the payment result's decision and reading.

Applies each one-line change of the ledger's decision (`PaymentLedger::decide` and what it calls:
the window's start, the ownership of a not-paid word, the outcome) and of the library's reading
(`readingOf` and its order check) to a copy of the source, builds the ledger's tests against that
copy alone (a small binary: the two sources, the tests, GoogleTest), runs them, and prints which
changes a test catches. Every change that alters behaviour must be caught; the few that cannot
alter it are listed as such, with why.

    python3 scripts/mutate-payment-decision.py            # all changes, a table on stdout
    python3 scripts/mutate-payment-decision.py D12 R6     # only those

Not run by CI (about a minute). Needs g++ and GoogleTest (libgtest-dev). Exits 1 when a change
that alters behaviour passes every test.
"""

import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LEDGER = "src/kestrova/core/PaymentLedger.cpp"
READING = "src/kestrova/core/PaymentReadingOf.cpp"
TESTS = ["tests/kestrova/core/PaymentLedgerModelTest.cpp", "tests/kestrova/core/PaymentLedgerTest.cpp",
         "tests/kestrova/core/PaymentReadingOrderTest.cpp"]
SOURCES = [LEDGER, READING, "src/kestrova/host/PaymentReading.cpp"]

# (name, file, the line as it stands (stripped, exact), the line after the change, equivalent:
# why it cannot change behaviour, or None)
MUTANTS = [
    # ---- decide ----
    ("D1", LEDGER, "if (entries_[i].held()) held.push_back(i + 1);",
     "if (!entries_[i].held()) held.push_back(i + 1);", None),
    ("D2", LEDGER, "if (word == GatewayWord::paid || word == GatewayWord::other) {",
     "if (word == GatewayWord::paid) {", None),
    ("D3", LEDGER, "if (word == GatewayWord::paid || word == GatewayWord::other) {",
     "if (word == GatewayWord::other) {", None),
    ("D4", LEDGER, "if (word == GatewayWord::paid || word == GatewayWord::other) {",
     "if (word != GatewayWord::paid || word == GatewayWord::other) {", None),
    ("D5", LEDGER, "if (word == GatewayWord::paid) decision.settles = held;",
     "if (false) decision.settles = held;", None),
    ("D6", LEDGER, "if (word == GatewayWord::notPaid) {", "if (word != GatewayWord::notPaid) {",
     None),
    ("D7", LEDGER, "if (word == GatewayWord::notPaid) {", "if (true) {", None),
    ("D8", LEDGER, "if (ownWord(entries_[request - 1])) decision.settles.push_back(request);",
     "if (true) decision.settles.push_back(request);", None),
    ("D9", LEDGER, "if (ownWord(entries_[request - 1])) decision.settles.push_back(request);",
     "if (!ownWord(entries_[request - 1])) decision.settles.push_back(request);", None),
    ("D10", LEDGER, "if (decision.settles.size() == held.size()) {",
     "if (decision.settles.size() != held.size()) {", None),
    ("D11", LEDGER, "if (decision.settles.size() == held.size()) {", "if (held.empty()) {", None),
    ("D12", LEDGER, "if (!windowEndsAt_ || now >= *windowEndsAt_) {", "if (!windowEndsAt_) {",
     None),
    ("D13", LEDGER, "if (!windowEndsAt_ || now >= *windowEndsAt_) {",
     "if (!windowEndsAt_ || now < *windowEndsAt_) {", None),
    ("D14", LEDGER, "if (!windowEndsAt_ || now >= *windowEndsAt_) {",
     "if (!windowEndsAt_ || now > *windowEndsAt_) {", None),
    ("D15", LEDGER, "decision.windowSpent = true;", "decision.windowSpent = false;", None),
    ("D16", LEDGER, "decision.outcome = outcomeOf(word, false, true);",
     "decision.outcome = outcomeOf(word, true, true);", None),
    ("D17", LEDGER, "decision.outcome = outcomeOf(word, false, true);",
     "decision.outcome = outcomeOf(word, false, false);", None),
    ("D18", LEDGER, "decision.outcome = Outcome::askAgain;",
     "decision.outcome = Outcome::nothingYet;", None),
    ("D19", LEDGER,
     "decision.askAfter = std::min(kAskAgainSeconds[std::min(askedAgain_, 2)], *windowEndsAt_ - now);",
     "decision.askAfter = kAskAgainSeconds[std::min(askedAgain_, 2)];", None),
    ("D20", LEDGER,
     "decision.askAfter = std::min(kAskAgainSeconds[std::min(askedAgain_, 2)], *windowEndsAt_ - now);",
     "decision.askAfter = std::min(kAskAgainSeconds[std::min(askedAgain_, 1)], *windowEndsAt_ - now);",
     None),
    # ---- the outcome ----
    ("O1", LEDGER, "if (purpose_ == Purpose::ending || !saysNotPaid(word)) return Outcome::tellHost;",
     "if (purpose_ == Purpose::ending) return Outcome::tellHost;", None),
    ("O2", LEDGER, "if (purpose_ == Purpose::ending || !saysNotPaid(word)) return Outcome::tellHost;",
     "if (!saysNotPaid(word)) return Outcome::tellHost;", None),
    ("O3", LEDGER, "if (purpose_ == Purpose::ending || !saysNotPaid(word)) return Outcome::tellHost;",
     "if (purpose_ != Purpose::ending || !saysNotPaid(word)) return Outcome::tellHost;", None),
    ("O4", LEDGER, "if (purpose_ == Purpose::ending || !saysNotPaid(word)) return Outcome::tellHost;",
     "if (purpose_ == Purpose::ending || !saysNotPaid(word)) return Outcome::goOn;", None),
    ("O5", LEDGER, "if (purpose_ == Purpose::closedPage) {", "if (purpose_ != Purpose::closedPage) {",
     None),
    ("O6", LEDGER, "return final ? Outcome::noPaymentMade : Outcome::nothingYet;",
     "return final ? Outcome::nothingYet : Outcome::noPaymentMade;", None),
    ("O7", LEDGER, "return final ? Outcome::noPaymentMade : Outcome::nothingYet;",
     "return Outcome::nothingYet;", None),
    ("O8", LEDGER, "return final || (windowSpent && once_) ? Outcome::goOn : Outcome::nothingYet;",
     "return final ? Outcome::goOn : Outcome::nothingYet;", None),
    ("O9", LEDGER, "return final || (windowSpent && once_) ? Outcome::goOn : Outcome::nothingYet;",
     "return final || windowSpent ? Outcome::goOn : Outcome::nothingYet;", None),
    ("O10", LEDGER, "return final || (windowSpent && once_) ? Outcome::goOn : Outcome::nothingYet;",
     "return final || once_ ? Outcome::goOn : Outcome::nothingYet;",
     "a road's check with once_ set has no window, so every answer of it that is not final comes "
     "with the window spent"),
    ("O11", LEDGER, "return final || (windowSpent && once_) ? Outcome::goOn : Outcome::nothingYet;",
     "return (windowSpent && once_) ? Outcome::goOn : Outcome::nothingYet;", None),
    ("O12", LEDGER, "return final || (windowSpent && once_) ? Outcome::goOn : Outcome::nothingYet;",
     "return final || (windowSpent && once_) ? Outcome::nothingYet : Outcome::goOn;", None),
    # ---- whose word a not-paid word is ----
    ("W1", LEDGER, "if (other.sentAt > entry.sentAt) return false;",
     "if (other.sentAt < entry.sentAt) return false;", None),
    ("W2", LEDGER, "if (other.sentAt > entry.sentAt) return false;", "",
     "a later request is held (refused next) or was answered after this one went, so no word "
     "heard before this one went can follow its answer: the clearing test refuses it too"),
    ("W3", LEDGER, "if (!other.answeredAt) return false;", "", None),
    ("W4", LEDGER, "if (!other.answeredAt) return false;", "if (other.answeredAt) return false;",
     None),
    ("W5", LEDGER, "return h.word == GatewayWord::noAttempt && h.at > *other.answeredAt &&",
     "return h.at > *other.answeredAt &&", None),
    ("W6", LEDGER, "return h.word == GatewayWord::noAttempt && h.at > *other.answeredAt &&",
     "return h.word != GatewayWord::noAttempt && h.at > *other.answeredAt &&", None),
    ("W7", LEDGER, "return h.word == GatewayWord::noAttempt && h.at > *other.answeredAt &&",
     "return h.word == GatewayWord::noAttempt && h.at < *other.answeredAt &&", None),
    ("W8", LEDGER, "return h.word == GatewayWord::noAttempt && h.at > *other.answeredAt &&",
     "return h.word == GatewayWord::noAttempt &&", None),
    ("W9", LEDGER, "h.at < entry.sentAt;", "h.at > entry.sentAt;", None),
    ("W10", LEDGER, "h.at < entry.sentAt;", "true;", None),
    ("W11", LEDGER, "if (!cleared) return false;", "", None),
    ("W12", LEDGER, "if (!cleared) return false;", "if (cleared) return false;", None),
    # ---- the window ----
    ("C1", LEDGER, "once_ = held() && windowSpent_ && purpose != Purpose::ending;",
     "once_ = held() && windowSpent_;", None),
    ("C2", LEDGER, "once_ = held() && windowSpent_ && purpose != Purpose::ending;",
     "once_ = held() && windowSpent_ && purpose == Purpose::ending;", None),
    ("C3", LEDGER, "once_ = held() && windowSpent_ && purpose != Purpose::ending;",
     "once_ = held() && purpose != Purpose::ending;", None),
    ("C4", LEDGER, "once_ = held() && windowSpent_ && purpose != Purpose::ending;",
     "once_ = windowSpent_ && purpose != Purpose::ending;",
     "with nothing held every word settles what is out (none), so neither the window nor once_ "
     "is read"),
    ("C5", LEDGER, "if (held() && !once_) windowEndsAt_ = now + kAskingWindowSeconds;",
     "if (!once_) windowEndsAt_ = now + kAskingWindowSeconds;",
     "a window opened with nothing held is never read: every word settles what is out (none)"),
    ("C6", LEDGER, "if (held() && !once_) windowEndsAt_ = now + kAskingWindowSeconds;",
     "if (held() && once_) windowEndsAt_ = now + kAskingWindowSeconds;", None),
    ("C7", LEDGER, "if (held() && !once_) windowEndsAt_ = now + kAskingWindowSeconds;", "", None),
    ("E1", LEDGER, "if (!once_) return;", "",
     "without once_ the check already has the same window from the same start, or nothing held"),
    ("E2", LEDGER, "if (!once_) return;", "if (once_) return;", None),
    ("E3", LEDGER, "windowEndsAt_ = checkBeganAt_ + kAskingWindowSeconds;", "", None),
    # ---- the reading ----
    ("R1", READING, 'if (!details) return {Paid::notKnown, "the gateway\'s answer could not be had"};',
     'if (details) return {Paid::notKnown, "the gateway\'s answer could not be had"};', None),
    ("R2", READING, "if (!other.empty()) {", "if (other.empty()) {", None),
    ("R3", READING, "if (!other.empty()) {", "if (false) {", None),
    ("R4", READING, "if (wordOf(details->status) == GatewayWord::paid) {",
     "if (wordOf(details->status) != GatewayWord::paid) {", None),
    ("R5", READING, 'return {Paid::paid, "the gateway holds the order paid"};',
     'return {Paid::notKnown, "the gateway holds the order paid"};', None),
    ("R6", READING, "if (ledger.held()) {", "if (!ledger.held()) {", None),
    ("R7", READING, "if (ledger.held()) {", "if (false) {", None),
    ("R8", READING, "if (finalNotPaid(status)) {", "if (!finalNotPaid(status)) {", None),
    ("R9", READING, "if (finalNotPaid(status)) {", "if (true) {", None),
    ("R10", READING,
     'return {Paid::notPaid, "the gateway\'s word is final and no request of the library is out"};',
     'return {Paid::notKnown, "the gateway\'s word is final and no request of the library is out"};',
     None),
    ("R11", READING, 'return {Paid::notKnown, "the gateway has not recorded a result of the order"};',
     'return {Paid::notPaid, "the gateway has not recorded a result of the order"};', None),
    ("R12", READING, 'if (details.tran_id != order.tranId) return "another tran_id";',
     'if (details.tran_id == order.tranId) return "another tran_id";', None),
    ("R13", READING, 'if (details.tran_id != order.tranId) return "another tran_id";', "", None),
    ("R14", READING, 'if (details.currency_type != order.currency) return "another currency";',
     'if (details.currency_type == order.currency) return "another currency";', None),
    ("R15", READING, 'if (details.currency_type != order.currency) return "another currency";', "",
     None),
    ("R16", READING, 'if (!wanted || hundredths(details.currency_amount.value_or("")) != wanted) {',
     "if (!wanted) {", None),
    ("R17", READING, 'if (!wanted || hundredths(details.currency_amount.value_or("")) != wanted) {',
     'if (!wanted || hundredths(details.currency_amount.value_or("")) == wanted) {', None),
    ("R18", READING, 'return status == "FAILED" || status == "CANCELLED" || status == "EXPIRED";',
     'return status == "CANCELLED" || status == "EXPIRED";', None),
    ("R19", READING, 'return status == "FAILED" || status == "CANCELLED" || status == "EXPIRED";',
     'return status == "FAILED" || status == "EXPIRED";', None),
    ("R20", READING, 'return status == "FAILED" || status == "CANCELLED" || status == "EXPIRED";',
     'return status == "FAILED" || status == "CANCELLED";', None),
    ("R21", READING, "if (fraction[i] != '0') return std::nullopt;", "", None),
    ("R22", READING, "if (entry.held()) oldest = std::min(oldest, entry.sentTime);",
     "if (!entry.held()) oldest = std::min(oldest, entry.sentTime);", None),
]

CXX = os.environ.get("CXX", "g++")
FLAGS = ["-std=c++20", "-O1", "-w", "-I" + os.path.join(ROOT, "src")]


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def compile_object(source, out):
    result = run([CXX, *FLAGS, "-c", source, "-o", out])
    if result.returncode != 0:
        raise RuntimeError(result.stdout)


def mutate(text, old, new):
    lines = text.split("\n")
    found = [i for i, line in enumerate(lines) if line.strip() == old]
    if len(found) != 1:
        raise RuntimeError(f"{len(found)} lines read: {old}")
    i = found[0]
    indent = lines[i][: len(lines[i]) - len(lines[i].lstrip())]
    lines[i] = indent + new if new else ""
    return "\n".join(lines)


def main():
    chosen = set(sys.argv[1:])
    work = tempfile.mkdtemp(prefix="kestrova-mutants-")
    try:
        objects = {}
        for path in SOURCES + TESTS:
            objects[path] = os.path.join(work, os.path.basename(path) + ".o")
            compile_object(os.path.join(ROOT, path), objects[path])

        def binary_with(path=None, text=None):
            objs = dict(objects)
            if path:
                copy = os.path.join(work, "mutant_" + os.path.basename(path))
                with open(copy, "w") as f:
                    f.write(text)
                objs[path] = copy + ".o"
                compile_object(copy, objs[path])
            out = os.path.join(work, "ledger_tests")
            result = run([CXX, *objs.values(), "-o", out, "-lgtest", "-lgtest_main", "-pthread"])
            if result.returncode != 0:
                raise RuntimeError(result.stdout)
            return out

        baseline = run([binary_with(), "--gtest_brief=1"], timeout=30)
        if baseline.returncode != 0:
            print(baseline.stdout)
            print("the tests fail on the source as it stands")
            return 1
        sources = {p: open(os.path.join(ROOT, p)).read() for p in (LEDGER, READING)}
        missed = []
        print(f"{'change':6} {'file':22} {'result':10} line")
        for name, path, old, new, equivalent in MUTANTS:
            if chosen and name not in chosen:
                continue
            try:
                text = mutate(sources[path], old, new)
                result = run([binary_with(path, text), "--gtest_brief=1"], timeout=30)
                failed = [line.split("] ")[-1].split(" (")[0]
                          for line in result.stdout.splitlines() if line.startswith("[  FAILED  ]")
                          and "listed below" not in line and " tests," not in line]
                caught = result.returncode != 0
                verdict = "caught" if caught else ("same" if equivalent else "MISSED")
                by = ", ".join(sorted(set(t.split(".")[-1][:40] for t in failed))) if caught else ""
                if result.returncode < 0 or (caught and not failed):
                    by = "the binary died" if result.returncode < 0 else "a test"
            except subprocess.TimeoutExpired:
                verdict, by = "caught", "ran past 30 s"
            if verdict == "MISSED":
                missed.append(name)
            shown = (new or "(line removed)")
            print(f"{name:6} {os.path.basename(path):22} {verdict:10} {old}  ->  {shown}")
            if by:
                print(f"{'':41}by {by}")
            if verdict == "same":
                print(f"{'':41}no change of behaviour: {equivalent}")
        print(f"\n{len(missed)} changes that alter behaviour passed every test"
              + (": " + ", ".join(missed) if missed else ""))
        return 1 if missed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
