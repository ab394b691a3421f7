#pragma once

#include <string>

// What a ratings binary is: the project's version, the compiler that built
// it and the flags its kernels were compiled with. --version, the table and
// the JSON context all show the same text.

const char* project_version();
std::string compiler_name();
const char* kernel_flags();

// Answers --version or --help wherever it stands among the arguments. Returns
// the exit status when it did (0, or 1 when the text could not be written),
// and -1 when neither was given and the run goes on.
int answer_about_options(int argc, char** argv);

// Records the project's version in the context of every output format.
void add_version_context();
