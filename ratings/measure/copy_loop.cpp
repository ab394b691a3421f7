/*
 * Times units of work back to back, sorts them into windows of equal length, and turns the totals
 * into text and back. The loop's end test looks at the unit just finished, so at least one unit
 * runs. The check comes once, after the loop, and its message goes last in the text because it may
 * have any length.
 */
#include "copy_loop.h"

#include "timed_unit.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

copy_windows measure_windows(const workload_hooks& hooks, copy_clock::time_point start, copy_clock::duration window,
                             int count)
{
    copy_windows windows;
    windows.seconds.assign(static_cast<std::size_t>(count), 0.0);
    windows.units.assign(static_cast<std::size_t>(count), 0);
    const copy_clock::time_point end = start + window * count;
    for (;;) {
        const timed_unit unit = time_one_unit(hooks);
        // Units begun before start are only warm-up. Testing begin against end also keeps k below
        // count.
        if (unit.begin >= start && unit.begin < end && unit.end <= end) {
            // Whole windows since start: with windows of 2 s, a unit begun 5 s after start gets k
            // = 2.
            const auto k = static_cast<std::size_t>((unit.begin - start) / window);
            windows.seconds[k] += unit.seconds();
            ++windows.units[k];
        }
        if (unit.end >= end)
            break;
    }
    windows.problem = hooks.check();
    return windows;
}

std::string encode_windows(const copy_windows& windows)
{
    std::string text = "windows " + std::to_string(windows.seconds.size()) + "\n";
    char line[128];
    for (std::size_t k = 0; k < windows.seconds.size(); ++k) {
        std::snprintf(line, sizeof line, "%a %lld\n", windows.seconds[k], windows.units[k]);
        text += line;
    }
    return text + "check " + windows.problem;
}

bool decode_windows(const std::string& text, copy_windows& windows)
{
    std::istringstream in(text);
    std::string word;
    std::size_t count = 0;
    if (!(in >> word >> count) || word != "windows" || count > 1000000)
        return false;
    windows.seconds.assign(count, 0.0);
    windows.units.assign(count, 0);
    for (std::size_t k = 0; k < count; ++k) {
        std::string seconds;
        if (!(in >> seconds >> windows.units[k]))
            return false;
        char* end = nullptr;
        windows.seconds[k] = std::strtod(seconds.c_str(), &end);
        if (*end != '\0')
            return false;
    }
    in.ignore(1);
    if (!(in >> word) || word != "check")
        return false;
    // Skips just the one space after check, so that the problem's own spaces and line breaks
    // arrive as sent.
    in.ignore(1);
    std::getline(in, windows.problem, '\0');
    return true;
}
