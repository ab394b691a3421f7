#pragma once

// Address-space randomisation gives the workloads' code, data and stack new
// addresses in every process, and the integer workload's speed follows the
// addresses: on the development machine its rating moved by up to 4% from
// one run to the next, every repetition of a run alike, and did not move
// with randomisation off. So the runner rates one fixed layout, as the
// kernels' code placement is pinned by their build.

// On Linux, restarts the program once, with the same arguments, with
// randomisation off; returns when it is off already or cannot be turned off
// (then the run goes on as it is). Does nothing elsewhere.
void use_fixed_address_layout(char** argv);

// "fixed" or "randomised" for this process, "unknown" where it cannot tell.
const char* address_layout();
