#pragma once
// Test hooks of the device simulator library (libUsbInterface.so), beside its regular entry points.
// A test resolves them from the same loaded module the program uses.
//
// Environment read when the library is first called and on usbsim_reload():
//   QS_USBSIM_DEVICES  JSON devices file; without it, one keyboard and one mouse-family device
//   QS_USBSIM_STATE    JSON file with every device's properties and memory, written after each change
//   QS_USBSIM_INPUT    FIFO (created when missing) whose lines become device input (sim_input_reader.h)
//   QS_USBSIM_LOG      file that gets one line per call: "<entry> <arguments> => <result>"
//   QS_USBSIM_FAIL     comma-separated entry point names that fail without effect
//   QS_USBSIM_HOLD     a file; while it exists, command writes (dcW1WriteAddress) wait before they start
//                      (the file "<it>.waiting" exists while one waits)
//   QS_USBSIM_TRANSFER_MS  how long each transfer to or from a device takes, the library's lock held

#include <cstdint>

extern "C" {

// Stops the input reader, forgets registrations, counters and failures, and reads the environment again.
void usbsim_reload(void);
// Calls made to an entry point since the last reload.
int usbsim_call_count(const char* entry);
// Entry points that fail from now on (comma-separated; empty or null clears).
void usbsim_set_fail(const char* entries);
// Only the given call (1-based, counted since the last reload) of the entry point fails; 0 clears.
void usbsim_set_fail_call(const char* entry, int call);
// The count the device list reports (negative: the real one).
void usbsim_set_reported_count(int count);
// The read channels of the last DeviceData call.
int usbsim_read_channel_count(void);
// Copies the channel's path as UTF-8 with a terminator; the path's length, or -1 for a bad index or a
// buffer too small.
int usbsim_read_channel_path(int index, char* utf8, int capacity);
uint32_t usbsim_read_channel_id(int index);
// Queues one input line as if written to the FIFO; 0 when the reader cannot run.
int usbsim_push_input(const char* line);
// Input lines handed to the read callback / refused since the last reload.
int usbsim_delivered_count(void);
int usbsim_rejected_count(void);
}
