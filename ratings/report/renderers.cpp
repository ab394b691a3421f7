#include "renderers.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

std::vector<std::pair<int, renderer>>& registered()
{
    static std::vector<std::pair<int, renderer>> all;
    return all;
}

}  // namespace

renderer_registration::renderer_registration(int rank, const renderer& r)
{
    registered().emplace_back(rank, r);
}

const std::vector<renderer>& renderers()
{
    static const std::vector<renderer> table = [] {
        std::vector<std::pair<int, renderer>> ranked = registered();
        std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : std::strcmp(a.second.format, b.second.format) < 0;
        });
        std::vector<renderer> in_order;
        for (const auto& entry : ranked)
            in_order.push_back(entry.second);
        return in_order;
    }();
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
