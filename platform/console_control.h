// The console control events of a terminal program: SIGINT, SIGTERM and SIGHUP, and the wait
// for a line typed on standard input.
#pragma once

#include <functional>

// Blocks the three signals in the calling thread and every thread it starts later: call it
// first in main, before any thread exists.
void blockConsoleSignals();
// Runs handler on a thread of its own each time one of the three signals arrives.
void installConsoleControlHandler(std::function<void()> handler);

// Waits for one line, or the end, of standard input, or until wakeConsoleWait() is called.
void waitForConsoleLine();
// Ends waitForConsoleLine early; safe from any thread.
void wakeConsoleWait();
