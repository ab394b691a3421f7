#include "console.h"
#include "renderers.h"

namespace {

const renderer_registration row(1, {"console", write_console_header, write_console_report});

}  // namespace
