#pragma once
// For a fuzzer that reads outside JSON with Qt; included by one of its sources. Qt 5.15's JSON reader
// loses the earlier value of a repeated key when that value is an array or an object
// ({"a":[{}],"a":0}): that leak is in Qt, not in what is fuzzed, and is suppressed by the reader's
// name only. Qt has no frame pointers: the full unwinder finds the reader's frame, on every allocation,
// which is slow: such a fuzzer is declared with LEAK_PASS and fuzzes without it.

extern "C" const char* __lsan_default_suppressions() { return "leak:QJsonDocument::fromJson\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
