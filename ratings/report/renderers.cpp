/*
 * Gathers the output formats that register themselves from their own sources and serves them as
 * one table by rank, for lookup by name and for listing in a sentence.
 */
#include "renderers.h"

#include "registry.h"

namespace {

registry<renderer>& registered()
{
    // Constructed on first use, so a registration that runs during static initialisation finds it
    // ready.
    static registry<renderer> all;
    return all;
}

}  // namespace

renderer_registration::renderer_registration(int rank, const renderer& r)
{
    registered().add(rank, r);
}

const std::vector<renderer>& renderers()
{
    // Sorted once, at the first call; a format registered later would be missing.
    static const std::vector<renderer> table = registered().in_order([](const renderer& r) { return r.format; });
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
