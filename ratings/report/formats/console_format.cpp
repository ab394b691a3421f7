/*
 * Registers the console format, whose header and report both take the style of their stream.
 */
#include "console.h"
#include "renderers.h"

namespace {

void write_header(std::ostream& out, const machine_facts& facts, const suite_results& planned)
{
    write_console_header(out, facts, planned, style_of(out));
}

const renderer_registration row(1, {"console", write_header, write_console_report});

}  // namespace
