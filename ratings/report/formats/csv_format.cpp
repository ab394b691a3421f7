/*
 * Registers write_benchmark_csv as the csv format, with no header writer.
 */
#include "benchmark_format.h"
#include "renderers.h"

namespace {

const renderer_registration row(3, {"csv", nullptr, write_benchmark_csv});

}  // namespace
