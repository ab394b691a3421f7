#pragma once

#include "copy_processes.h"
#include "throughput.h"
#include "workload.h"

#include <string>

// In a copy: units back to back from start until the first unit that ends
// after the interval of count windows, so that every copy keeps the machine
// loaded for the whole common interval. A unit counts in the window in which
// it started, if it started inside the interval and ended before its end.
copy_windows measure_windows(const workload_hooks& hooks, copy_clock::time_point start, copy_clock::duration window,
                             int count);

// What a copy sends back to the runner, and its reading; the seconds go in
// hexadecimal so that they arrive bit for bit. decode_windows is false for
// text that encode_windows did not make.
std::string encode_windows(const copy_windows& windows);
bool decode_windows(const std::string& text, copy_windows& windows);
