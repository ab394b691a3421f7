/*
 * Registers write_benchmark_json as the json format, with no header writer.
 */
#include "benchmark_format.h"
#include "renderers.h"

namespace {

const renderer_registration row(2, {"json", nullptr, write_benchmark_json});

}  // namespace
