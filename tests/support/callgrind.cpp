#include "callgrind.h"

#include "test_support.h"

#include <fstream>

std::string callgrind_profile_path(const std::string& program, const std::string& work_dir)
{
    return work_dir + "/callgrind." + program.substr(program.find_last_of('/') + 1) + ".out";
}

std::map<std::string, long long> callgrind_call_counts(const std::string& program, const std::string& work_dir)
{
    std::map<std::string, long long> counts;
    const std::string out_file = callgrind_profile_path(program, work_dir);
    const program_run run = run_program(VALGRIND_COMMAND " --tool=callgrind --compress-strings=no --compress-pos=no"
                                        " --callgrind-out-file=" + out_file + " " + program + " >/dev/null 2>&1");
    if (run.exit_status != 0)
        return counts;

    std::ifstream in(out_file);
    std::string line;
    std::string callee;
    while (std::getline(in, line)) {
        if (line.rfind("cfn=", 0) == 0) {
            callee = line.substr(4);
        } else if (line.rfind("calls=", 0) == 0 && !callee.empty()) {
            counts[callee] += std::stoll(line.substr(6));
            callee.clear();
        }
    }
    return counts;
}

long long calls_to(const std::map<std::string, long long>& counts, const std::string& name)
{
    long long total = 0;
    for (const auto& [function, calls] : counts) {
        if (function.rfind(name, 0) != 0)
            continue;
        if (function.size() == name.size() || function[name.size()] == '(' || function[name.size()] == '<')
            total += calls;
    }
    return total;
}
