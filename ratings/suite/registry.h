#pragma once

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

// Records that their own sources register at static initialisation, each
// with a rank: listed by rank, and those of one rank by name, whatever
// order the linker runs the registrations in.
template <typename Record>
class registry {
public:
    void add(int rank, const Record& record) { entries_.emplace_back(rank, record); }

    // name_of(record): the name that orders the records of one rank.
    template <typename NameOf>
    std::vector<Record> in_order(NameOf name_of) const
    {
        std::vector<std::pair<int, Record>> ranked = entries_;
        std::sort(ranked.begin(), ranked.end(), [&](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : std::strcmp(name_of(a.second), name_of(b.second)) < 0;
        });
        std::vector<Record> records;
        for (const auto& entry : ranked)
            records.push_back(entry.second);
        return records;
    }

private:
    std::vector<std::pair<int, Record>> entries_;
};
