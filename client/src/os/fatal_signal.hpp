// Fatal signals (invalid memory access, abort, arithmetic and illegal-instruction faults) reach the panic
// report too: the closest the process gets to a panic when our own code breaks below the language level.
#pragma once

namespace velkrin::client::os {

// Called inside the signal handler with the signal's number and a short name; it may only do
// async-signal-safe work (raw writes, no locks, no heap).
using FatalSignalReport = void (*)(int signal, const char* name);

// Installs handlers for the fatal signals, once per process. Each handler calls `report`, then puts back the
// handler that was installed before it and raises the signal again, so the previous behaviour (by default, the
// process ends with that signal) follows the report.
void install_fatal_signal_handlers(FatalSignalReport report);

} // namespace velkrin::client::os
