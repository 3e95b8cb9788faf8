#pragma once
// Time for a driven UI, kept apart as in mock-time task environments: waiting never moves the
// manual clock, and only `advance` (or a stay in the background) does.
//
//     automation::runUntil([&] { return done; });   // pumps the main queue, waits for the network
//     automation::advance(1);                        // one second passes; due timers fire in order
//
// "Idle" means: no main-queue work, no URL-session task open, no image being decoded (unless a
// test holds the decoder), and no timed work (one-shot timer, delayed block, animation end) whose
// time has come. Timed work still to come, a repeating timer
// above all, never keeps a run from being idle; nor does a load whose request a server holds on
// purpose, when the server says so (`setHeldLoads`): it waits for the test, not for the wall.

#include <functional>

namespace kestrova::platform::automation {

// Pumps the main queue (running work that is due now) and waits for the network until
// `condition` holds or `limitSeconds` of real time pass; returns whether it held. The manual clock
// does not move.
bool runUntil(const std::function<bool()>& condition, double limitSeconds = 30);
// Nothing runnable on the main queue, none promised to it, and no load open but the held ones.
bool isIdle();
// The loads whose request a server holds until the test lets it go (a test's simulator names
// them by their connection's local port), which `isIdle` does not wait for; none: every open load
// is waited for. Set by whoever runs that server, for as long as it runs (a reset leaves it).
void setHeldLoads(std::function<bool(int localPort)> held);
// `runUntil(isIdle)`.
bool runUntilIdle(double limitSeconds = 30);
// Moves the manual clock forward, firing due timed work in time order and running the main queue
// after each firing.
// With the steady clock, lets `seconds` of real time pass while running the loop.
void advance(double seconds);

// Spends `seconds` in the background in the platform's order: will-resign-active,
// did-enter-background, the clock moves (nothing runs meanwhile), will-enter-foreground,
// did-become-active; then what fell due runs (a repeating timer once, coalesced). With the steady
// clock only the notifications are posted.
void spendTimeInBackground(double seconds);

}  // namespace kestrova::platform::automation
