#include "platform/Desktop.h"

#include "platform/RecordingDesktop.h"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace plat {

namespace {

// Never destroyed, as the backend is: a thread may still be inside a call when the process ends.
std::atomic<Desktop*> s_desktop{nullptr};
// A replaced desktop stays alive for the life of the process, as the installed one does: another thread may
// be inside one of its calls, or hold the reference desktop() gave it.
std::mutex s_retiredMutex;
auto* s_retired = new std::vector<std::unique_ptr<Desktop>>;  // guarded by s_retiredMutex

Desktop* recording()
{
    static RecordingDesktop* s_recording = new RecordingDesktop();
    return s_recording;
}

// The path as /proc/<pid>/maps shows it: the kernel writes a newline in a name as "\012".
std::string asShownInMaps(std::string_view path)
{
    std::string out;
    for (char c : path) {
        if (c == '\n')
            out += "\\012";
        else
            out += c;
    }
    return out;
}

// The pathname column of a maps line: what follows the address, permissions, offset, device and inode.
std::string_view pathOfMapsLine(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    size_t i = 0;
    for (int field = 0; field < 5; ++field) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        while (i < line.size() && line[i] != ' ')
            ++i;
    }
    while (i < line.size() && line[i] == ' ')
        ++i;
    return line.substr(i);
}

bool processMaps(const std::string& mapsPath, const std::string& wanted)
{
    FILE* file = std::fopen(mapsPath.c_str(), "re");
    if (!file)
        return false;  // gone, or not ours to read
    bool found = false;
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while (!found && (length = getline(&line, &capacity, file)) > 0)
        found = pathOfMapsLine({line, static_cast<size_t>(length)}) == wanted;
    std::free(line);
    std::fclose(file);
    return found;
}

}  // namespace

std::vector<int> Desktop::processesMapping(const std::string& path)
{
    std::vector<int> pids;
    if (path.empty())
        return pids;
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return pids;  // no such file: nobody maps it
    const std::string wanted = asShownInMaps(resolved);
    std::free(resolved);

    DIR* proc = opendir("/proc");
    if (!proc)
        return pids;
    while (dirent* entry = readdir(proc)) {
        std::string_view name = entry->d_name;
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (processMaps("/proc/" + std::string(name) + "/maps", wanted))
            pids.push_back(std::atoi(entry->d_name));
    }
    closedir(proc);
    std::sort(pids.begin(), pids.end());
    return pids;
}

Desktop& desktop()
{
    Desktop* d = s_desktop.load(std::memory_order_acquire);
    return d ? *d : *recording();
}

void setDesktop(std::unique_ptr<Desktop> d)
{
    Desktop* previous = s_desktop.exchange(d.release(), std::memory_order_acq_rel);
    if (previous) {
        std::lock_guard guard(s_retiredMutex);
        s_retired->emplace_back(previous);
    }
}

}  // namespace plat
