/*
 * Checks that a registry lists its entries by rank and then by name, whatever order they were
 * added in. Three permutations of the same five entries are each put into a new registry, and
 * listed() copies out the names that in_order() yields. Each list must equal one expected
 * sequence.
 */
#include "registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct named {
    const char* name;
};

const char* name_of(const named& n) { return n.name; }

std::vector<std::string> listed(const registry<named>& r)
{
    std::vector<std::string> names;
    for (const named& n : r.in_order(name_of))
        names.push_back(n.name);
    return names;
}

// Registrations run in whatever order the linker puts the sources in: the
// list must not follow it.
TEST(Registry, ListsByRankThenNameWhateverTheOrderOfRegistration)
{
    const std::vector<std::string> expected = {"b/double", "b/single", "a", "c/double", "c/single"};
    const std::vector<std::vector<std::pair<int, const char*>>> orders = {
        {{1, "b/double"}, {1, "b/single"}, {2, "a"}, {3, "c/double"}, {3, "c/single"}},
        {{3, "c/single"}, {3, "c/double"}, {2, "a"}, {1, "b/single"}, {1, "b/double"}},
        {{2, "a"}, {3, "c/single"}, {1, "b/single"}, {3, "c/double"}, {1, "b/double"}},
    };
    for (const auto& order : orders) {
        registry<named> r;
        // In the expected list b/double precedes b/single within rank 1, and both precede a, whose
        // rank is 2.
        for (const auto& entry : order)
            r.add(entry.first, {entry.second});
        EXPECT_EQ(listed(r), expected) << "registered first: " << order[0].second;
    }
}

}  // namespace
