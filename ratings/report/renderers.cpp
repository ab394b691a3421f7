#include "renderers.h"

#include "benchmark_format.h"
#include "console.h"

const std::vector<renderer>& renderers()
{
    static const std::vector<renderer> table = {
        {"console", write_console_header, write_console_report},
        {"json", nullptr, write_benchmark_json},
        {"csv", nullptr, write_benchmark_csv},
    };
    return table;
}

const renderer* renderer_named(const std::string& format)
{
    for (const renderer& r : renderers())
        if (format == r.format)
            return &r;
    return nullptr;
}

std::string format_names()
{
    const std::vector<renderer>& table = renderers();
    std::string names;
    for (std::size_t k = 0; k < table.size(); ++k)
        names += (k == 0 ? "" : k + 1 == table.size() ? " or " : ", ") + std::string(table[k].format);
    return names;
}
