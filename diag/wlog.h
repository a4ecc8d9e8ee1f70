#pragma once
// Write logs: every CPU-side store made during selected calls (the per-call
// log), and every store to an address range with an optional halt watch on
// a work-RAM byte (the address log). Both are off unless switched on.
#include <cstdint>

constexpr int kWlogNameMax = 79;
constexpr int kWlogPathMax = 511;
constexpr int kWlogDefaultMaxCalls = 3;
constexpr uint32_t kWlogDefaultCap = 2000000;
constexpr int kWlogHaltExitCode = 42;
constexpr int kWlogHaltSteps = 512;

// Per-call log.
void wlog_call_begin(const char* name);
void wlog_call_end();
void wlog_write(uint8_t bank, uint16_t address, uint16_t value, int width);
// Address log; tag is null for CPU-side stores.
void wlog_addr(uint8_t bank, uint16_t address, uint16_t value, int width, const char* tag);

// Reads the switches, opens the files and connects both logs to the console's
// stores and to the call stack. Safe to call again (tests): files are closed
// and the logs start over.
void wlog_install();
// Closes the files and disconnects the logs.
void wlog_shutdown();
// Whether each log is on (its file opened).
bool wlog_calls_on();
bool wlog_addr_on();
