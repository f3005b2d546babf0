// Loading a large installation log with TkvIniFile against the plain reading of the same file.
//
//   scripts/wine-test --template build-uninstall/wine/template
//                     build-uninstall/bench/install_log_bench.exe [lines] [rounds]
//
// Generates a log of about 10 MB with 200,000 lines in many sections, then times, best of
// several rounds:
//   (a)  reading the file whole into memory and splitting it at CR into a list of lines;
//   (a') the same split into views of the buffer (no line copies);
//   (b)  loading it with TkvIniFile (read-only, all four options);
//   (c)  reading every section's lines in file order;
//   (d)  ReadString of the key of every 50th line.
// The requirement is (b) <= 4 x (a).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kvIniFile/kvIniFile.h"

namespace {

// Seconds from the high-resolution performance counter. The start point is arbitrary, so only
// differences between two calls mean anything. The counter frequency is fetched once, on the first
// call, and kept in the static.
double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The order matters: MakeLog picks the entry at component % 8, and LineOf tests the same index, so
// index 1 must stay AddReg and index 3 AddIni for section names and line shapes to agree.
const char* const Kinds[] = {"CopyFiles", "AddReg",     "CreateDirs",  "AddIni",
                             "Shortcuts", "RegServers", "SharedFiles", "DataFiles"};

// Each shape contains an '=', which the keyed lookup in main needs to cut the key out. Kind 1,
// component 1, i 0 gives HKLM\Software\Harbor\C0001\Value00000=1,data 0.
std::string LineOf(int kind, int component, int i) {
    char buffer[256];
    switch (kind) {
        case 1:
            std::snprintf(buffer, sizeof buffer,
                          "HKLM\\Software\\Harbor\\C%04d\\Value%05d=1,data %d", component, i, i);
            break;
        case 3:
            std::snprintf(buffer, sizeof buffer,
                          "C:\\Windows\\hb%03d.ini,Section%d,Key%05d=value %d", component, i % 7, i,
                          i);
            break;
        default:
            std::snprintf(buffer, sizeof buffer,
                          "C:\\Program Files\\Harbor Notes\\C%04d\\file%05d.dll = 1", component, i);
            break;
    }
    return buffer;
}

// Builds the log in memory from two fixed sections and then numbered ones, cycling through Kinds.
// The fixed head is written whatever the value of lines, so a very small request still yields it.
std::string MakeLog(int lines, int& sectionCount) {
    std::string log = "; Harbor Notes setup log\r\n[Strings]\r\nAppID=HarborNotes\r\n";
    for (int i = 1; i <= 20; ++i) log += std::to_string(i) + "=Status text %s||line two\r\n";
    log += "[Display]\r\nDialogFont=Tahoma,8\r\nProgressColor=$00FF00\r\n";
    int written = 25;
    const int perSection = 200;
    sectionCount = 2;
    for (int component = 0; written < lines; ++component) {
        int kind = component % 8;
        log += "[" + std::string(Kinds[kind]) + ".Component" + std::to_string(component) + "]\r\n";
        ++written;
        ++sectionCount;
        // Both limits are tested, so the last section may be short. With 200,000 lines, 199,975
        // remain at 201 per section, header included: 994 full sections, then one with 180 lines,
        // and sectionCount ends at 997.
        for (int i = 0; i < perSection && written < lines; ++i, ++written) {
            log += LineOf(kind, component, i);
            log += "\r\n";
        }
    }
    return log;
}

bool ReadWhole(const std::string& path, std::string& content) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD size = GetFileSize(file, nullptr);
    content.resize(size);
    DWORD read = 0;
    BOOL ok = ReadFile(file, content.data(), size, &read, nullptr);
    CloseHandle(file);
    // Trims the buffer to the bytes actually delivered, so no zero padding is split as if it were
    // text.
    content.resize(read);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int lines = argc > 1 ? std::atoi(argv[1]) : 200000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    SYSTEM_INFO system;
    GetSystemInfo(&system);

    int sectionCount = 0;
    std::string log = MakeLog(lines, sectionCount);
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // GetTempPathA returns a path ending in a backslash, so the name is appended directly.
    std::string path = std::string(temp) + "bench_install.log";
    {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(file, log.data(), static_cast<DWORD>(log.size()), &written, nullptr);
        // The handle was opened without sharing, so it must be closed before the timed readers can
        // open the file.
        CloseHandle(file);
    }
    std::printf("log: %s, %.2f MB, %d lines, %d sections; %lu processors\n", path.c_str(),
                log.size() / 1048576.0, lines, sectionCount, system.dwNumberOfProcessors);

    // Start values far above any real time in seconds, so the first round replaces them. Keeping
    // the minimum filters out rounds slowed by other activity.
    double bestRead = 1e9, bestViews = 1e9, bestLoad = 1e9, bestSections = 1e9, bestKeys = 1e9;
    // Gathers sizes from every step and is printed at the end, so the compiler cannot drop the
    // measured work as unused.
    size_t check = 0;
    for (int round = 0; round < rounds; ++round) {
        double t0 = Now();
        {
            // The inner block destroys the buffer and list before t1 is taken, so (a) includes
            // freeing them. The (a') block does the same.
            std::string content;
            ReadWhole(path, content);
            TStrings split;
            size_t start = 0;
            // Cuts at CR only, so each LF stays at the front of the next piece: "a\r\nb\r\n" gives
            // "a", "\nb" and "\n".
            while (start < content.size()) {
                size_t cr = content.find('\r', start);
                if (cr == std::string::npos) cr = content.size();
                split.emplace_back(content, start, cr - start);
                start = cr + 1;
            }
            check += split.size();
        }
        double t1 = Now();
        {
            std::string content;
            ReadWhole(path, content);
            std::vector<std::string_view> split;
            // The pieces point into content, which must stay alive and unchanged while they are
            // used.
            std::string_view all(content);
            size_t start = 0;
            while (start < all.size()) {
                size_t cr = all.find('\r', start);
                if (cr == std::string_view::npos) cr = all.size();
                split.push_back(all.substr(start, cr - start));
                start = cr + 1;
            }
            check += split.size();
        }
        double t2 = Now();
        // Declared outside a block because (c) and (d) read from it, so its destruction falls
        // outside the timings.
        TkvIniFile ini(path, true);
        double t3 = Now();
        TStrings names;
        ini.ReadSections(names);
        TStrings sample;
        for (const std::string& name : names) {
            const TStrings* body = ini.SectionLines(name);
            for (size_t i = 0; i < body->size(); ++i) {
                check += (*body)[i].size();
                if (i % 50 == 0) sample.push_back(name + "\n" + (*body)[i]);
            }
        }
        double t4 = Now();
        for (const std::string& entry : sample) {
            size_t nl = entry.find('\n');
            // The search starts after the section name. For "AddReg.Component1\nHKLM..." nl is 17,
            // and the key runs from position 18 up to the first '='.
            size_t eq = entry.find('=', nl);
            std::string value =
                ini.ReadString(entry.substr(0, nl), entry.substr(nl + 1, eq - nl - 1), "?");
            // No generated value is "?", so getting the default back means the key was not found.
            if (value == "?") std::printf("lookup failed: %s\n", entry.c_str());
            check += value.size();
        }
        double t5 = Now();
        bestRead = std::min(bestRead, t1 - t0);
        bestViews = std::min(bestViews, t2 - t1);
        bestLoad = std::min(bestLoad, t3 - t2);
        bestSections = std::min(bestSections, t4 - t3);
        bestKeys = std::min(bestKeys, t5 - t4);
        if (round == 0) std::printf("sampled keys: %zu\n", sample.size());
    }
    std::printf("(a)  read whole + split at CR into lines: %8.1f ms\n", bestRead * 1000);
    std::printf("(a') read whole + split at CR into views: %8.1f ms\n", bestViews * 1000);
    std::printf("(b)  TkvIniFile load:                     %8.1f ms  = %.2f x (a), %.2f x (a')\n",
                bestLoad * 1000, bestLoad / bestRead, bestLoad / bestViews);
    std::printf("(c)  every section's lines:               %8.1f ms\n", bestSections * 1000);
    std::printf("(d)  ReadString of every 50th key:        %8.1f ms\n", bestKeys * 1000);
    std::printf("requirement (b) <= 4 x (a): %s   [checksum %zu]\n",
                bestLoad <= 4 * bestRead ? "met" : "NOT met", check);
    DeleteFileA(path.c_str());
    // The exit code repeats the printed verdict for calling scripts. Both times come from the same
    // run, so the ratio depends less on the machine than a fixed limit would.
    return bestLoad <= 4 * bestRead ? 0 : 1;
}
