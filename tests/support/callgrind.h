#pragma once

#include <map>
#include <string>

// Runs a program under valgrind's callgrind, which counts every call that
// reaches a function exactly, and returns the number of calls per function
// (demangled names as callgrind prints them, such as "dgefa(double*, int, int, int*, int&)").
// A function that was inlined or removed receives no calls. Empty when the
// run failed.
std::map<std::string, long long> callgrind_call_counts(const std::string& program, const std::string& work_dir);

// Where callgrind_call_counts leaves the profile of a program: one file per
// program, so that tests of several programs can run at once.
std::string callgrind_profile_path(const std::string& program, const std::string& work_dir);

// The total of the calls to every function whose name starts with prefix
// followed by '(' or '<' (any overload or instantiation), or equals it.
long long calls_to(const std::map<std::string, long long>& counts, const std::string& name);
