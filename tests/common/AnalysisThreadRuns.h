#pragma once

#include <dirent.h>
#include <fstream>
#include <string>

// How many times the kernel has put this process's analysis threads on a CPU
// so far, summed over all of them: the third figure of each one's schedstat.
inline long long analysisThreadRuns()
{
    long long total = 0;
    if (DIR* tasks = opendir ("/proc/self/task"))
    {
        while (const dirent* entry = readdir (tasks))
        {
            const std::string task = std::string ("/proc/self/task/") + entry->d_name;
            std::string name;
            std::getline (std::ifstream (task + "/comm"), name);
            if (name != "KLA_FFT_Thread")
                continue;
            long long runNs = 0, waitNs = 0, runs = 0;
            std::ifstream (task + "/schedstat") >> runNs >> waitNs >> runs;
            total += runs;
        }
        closedir (tasks);
    }
    return total;
}
