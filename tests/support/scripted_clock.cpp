// A stand-in for the benchmark clock, linked into test builds of the
// programs in place of the real one. SCRIPTED_CLOCK_TICKS holds the readings
// it returns, one per call, as comma-separated tick counts; once the list is
// used up the last value repeats. Unset or empty, every reading is 0.

#include "bench_clock.h"

#include <cstdlib>
#include <vector>

namespace {

std::vector<std::uint32_t> load_script()
{
    std::vector<std::uint32_t> ticks;
    const char* text = std::getenv("SCRIPTED_CLOCK_TICKS");
    while (text != nullptr && *text != '\0') {
        char* end = nullptr;
        ticks.push_back(static_cast<std::uint32_t>(std::strtoul(text, &end, 10)));
        text = (*end == ',') ? end + 1 : nullptr;
    }
    return ticks;
}

}  // namespace

std::uint32_t bench_clock_ticks()
{
    static const std::vector<std::uint32_t> script = load_script();
    static std::size_t next = 0;
    if (script.empty())
        return 0;
    const std::uint32_t reading = script[next < script.size() ? next : script.size() - 1];
    ++next;
    return reading;
}
