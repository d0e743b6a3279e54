#pragma once
#include "platform/ProcessLauncher.h"

#include <map>
#include <string>
#include <vector>

namespace platform
{
/** A launcher that starts nothing: it records launches and terminations and answers
    findProcessesNamed from a table the test fills. */
class FakeProcessLauncher : public ProcessLauncher
{
public:
    struct Launch { std::string path; std::vector<std::string> args; bool reap; };

    int32_t launch (const std::string& path, const std::vector<std::string>& args, bool reap) override
    {
        launches.push_back ({ path, args, reap });
        return launchResult;
    }
    int waitForExit (int32_t, int) override { return -1; }
    std::vector<int32_t> findProcessesNamed (const std::string& name) override
    {
        const auto it = running.find (name);
        return it == running.end() ? std::vector<int32_t>() : it->second;
    }
    bool terminate (int32_t pid) override { terminated.push_back (pid); return true; }

    std::vector<Launch> launches;
    std::vector<int32_t> terminated;
    std::map<std::string, std::vector<int32_t>> running; // exact names, as the real one folds case
    int32_t launchResult = 4242;
};
}
