#pragma once
// Opening, writing and closing a HID device by the path SetupAPI gave ("\\?\hid#...#hidraw3#{...}"): the
// handle holds the hidraw node under $QS_DEV_ROOT and the top-level collection the path names. Only HID
// interface paths open; the node name is checked, so a path cannot reach any other file.

#include "platform/hid/setupapi.h"

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x01;
constexpr DWORD FILE_SHARE_WRITE = 0x02;
constexpr DWORD OPEN_EXISTING = 3;

// Returns INVALID_HANDLE_VALUE with the last error set on failure.
HANDLE CreateFileA(PCSTR fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// A write of one whole output report (as long as the collection's longest, when it declares any).
BOOL WriteFile(HANDLE file, const void* buffer, DWORD numberOfBytesToWrite, DWORD* numberOfBytesWritten,
               void* overlapped);
BOOL CloseHandle(HANDLE object);

namespace qs_hid {
// Linux only: the kernel hands every input report of a device to each open hidraw node of it. These
// let a writer see what its output became. A handle whose node is not a character device (a file
// standing in for one) has no input: nothing is discarded and the wait succeeds at once.
//
// Drops the input reports waiting on the handle's node; true when there was any.
bool DiscardInput(HANDLE file);
// Waits up to timeoutMs for an input report equal to `report` (identifier byte first), skipping others.
// FALSE on timeout or error.
BOOL AwaitInputReport(HANDLE file, const void* report, DWORD length, int timeoutMs);
}  // namespace qs_hid
