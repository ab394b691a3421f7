#pragma once

// What the ports without a C library share (common/port/freestanding/):
// the C runtime routines the programs call (c_runtime.cpp), the x87 set-up
// as a pre-initialiser (x87_precision.cpp), and this.

namespace freestanding {

// Runs the pre-initialisers, then every static initialiser. x87_precision.cpp
// registers a pre-initialiser, so that every static initialiser (the
// clock's start reading among them) already runs with the programs' x87
// control word.
void run_static_initialisers();

}  // namespace freestanding
