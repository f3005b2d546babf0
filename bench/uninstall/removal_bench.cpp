// The removal worker against a bare loop of the same Win32 calls on the same tree.
//
//   scripts/wine-test --template build-uninstall/wine/template
//                     build-uninstall/bench/removal_bench.exe [folders] [files per folder]
//                     [values] [rounds] [chunks] [report]
//
// Each round makes 20,000 files in 200 folders and 5,000 registry values in 50 keys, then
// removes them either
//   (w) through the worker, silently, from a log naming every file (CopyFiles), value (AddReg,
//       type 0) and folder (CreateDirs), or
//   (b) by a plain loop of the calls the worker makes: per file GetFileAttributesA,
//       SetFileAttributesA, DeleteFileA; per value RegOpenKeyExA, RegDeleteValueA, RegCloseKey;
//       per folder RemoveDirectoryA, deepest first.
// "Whole": the full tree at once, best of the rounds for each, the two taking turns in going
// first. "Paired": the same amounts split into chunks (20 by default), worker and bare loop
// alternating chunk by chunk on twin trees, so that a shared machine's slow spells fall on both
// alike. The goal is (w) <= 1.3 x (b). The log is loaded before (w) starts; its load time is
// shown apart. With "report" as the sixth argument the worker also keeps the report of
// "/log=FILE" and writes it as the run ends, inside the time measured; the paired part then
// sets the worker with the report against the worker without it, chunk by chunk on twin trees
// (the report's cost: goal <= 1.10).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/kvInstallLog.h"
#include "engine/kvRemoval.h"
#include "engine/kvReport.h"
#include "engine/kvUninstallState.h"
#include "support/kvRegistry.h"

namespace {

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

struct TTree {
    std::string Root;
    std::vector<std::string> Folders;
    std::vector<std::string> Files;
    std::vector<std::string> Keys;  // subkey paths under HKCU
    std::vector<std::string> Values;
    size_t ValuesPerKey = 0;
};

const char* const kBenchKey = "Software\\Tarnwick Bench";

TTree Plan(const std::string& root, int folders, int files, int values) {
    TTree tree;
    tree.Root = root;
    char name[64];
    for (int f = 0; f < folders; ++f) {
        std::snprintf(name, sizeof(name), "folder%03d\\", f);
        tree.Folders.push_back(root + name);
        for (int i = 0; i < files; ++i) {
            std::snprintf(name, sizeof(name), "file%04d.dat", i);
            tree.Files.push_back(tree.Folders.back() + name);
        }
    }
    const int keys = std::max(1, values / 100);
    tree.ValuesPerKey = static_cast<size_t>(values / keys);
    for (int k = 0; k < keys; ++k) {
        std::snprintf(name, sizeof(name), "\\key%02d", k);
        tree.Keys.push_back(std::string(kBenchKey) + name);
    }
    for (size_t v = 0; v < tree.ValuesPerKey; ++v) {
        std::snprintf(name, sizeof(name), "value%04u", static_cast<unsigned>(v));
        tree.Values.push_back(name);
    }
    return tree;
}

void Make(const TTree& tree) {
    CreateDirectoryA(tree.Root.c_str(), nullptr);
    for (const std::string& folder : tree.Folders) CreateDirectoryA(folder.c_str(), nullptr);
    for (const std::string& file : tree.Files) {
        HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(h, "data", 4, &written, nullptr);
        CloseHandle(h);
    }
    for (const std::string& key : tree.Keys) {
        HKEY h = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h,
                        nullptr);
        const DWORD one = 1;
        for (const std::string& value : tree.Values)
            RegSetValueExA(h, value.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
        RegCloseKey(h);
    }
}

std::string Log(const TTree& tree) {
    std::string log = "[Strings]\r\nAppID=TarnwickBench\r\n10=Deleting %s\r\n[AddReg]\r\n";
    for (const std::string& key : tree.Keys)
        for (const std::string& value : tree.Values)
            log += "HKCU\\" + key + "\\" + value + "=0\r\n";
    log += "[CopyFiles]\r\n";
    for (const std::string& file : tree.Files) log += file + "=1\r\n";
    log += "[CreateDirs]\r\n" + tree.Root + "=1\r\n";
    for (const std::string& folder : tree.Folders) log += folder + "=1\r\n";
    return log;
}

double Bare(const TTree& tree) {
    const double start = Now();
    for (const std::string& key : tree.Keys) {
        for (const std::string& value : tree.Values) {
            HKEY h = nullptr;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, &h) ==
                ERROR_SUCCESS) {
                RegDeleteValueA(h, value.c_str());
                RegCloseKey(h);
            }
        }
    }
    for (const std::string& file : tree.Files) {
        if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(file.c_str());
    }
    for (auto folder = tree.Folders.rbegin(); folder != tree.Folders.rend(); ++folder)
        RemoveDirectoryA(folder->c_str());
    RemoveDirectoryA(tree.Root.c_str());
    return Now() - start;
}

bool Gone(const TTree& tree) {
    return GetFileAttributesA(tree.Root.c_str()) == INVALID_FILE_ATTRIBUTES;
}

const char* const kLogFile = "C:\\bench-install.log";
const char* const kReportFile = "C:\\bench-report.txt";
bool g_Report = false;

// Removes a made tree through the worker, silently; the log is written and loaded first.
double Worker(const TTree& tree, const std::string& logText, double* loadTime = nullptr) {
    HANDLE h = CreateFileA(kLogFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, logText.data(), static_cast<DWORD>(logText.size()), &written, nullptr);
    CloseHandle(h);
    TUninstallState& u = Uninstaller();
    const double loadStart = Now();
    u.Log = OpenInstallLog(kLogFile);
    if (loadTime) *loadTime = Now() - loadStart;
    u.LogFile = kLogFile;
    u.Silent = true;
    u.UninstallKey = "HKCU\\Software\\Tarnwick Bench\\Entry";
    u.Report.Clear();
    u.Report.Enabled = g_Report;
    const double start = Now();
    const bool removed = RunRemoval();
    if (g_Report) {
        TReportHeader header;
        GetLocalTime(&header.When);
        std::string error;
        if (!WriteReportFile(kReportFile, FormatReport(u.Report, header, 0, ""), true, error))
            std::printf("report not written: %s\n", error.c_str());
        u.Report.Clear();
    }
    const double elapsed = Now() - start;
    u.Log.reset();
    if (!removed || !Gone(tree)) std::printf("worker left the tree (%d)\n", removed);
    return elapsed;
}

double TimeBare(const TTree& tree) {
    const double elapsed = Bare(tree);
    if (!Gone(tree)) std::printf("bare loop left the tree\n");
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const int folders = argc > 1 ? std::atoi(argv[1]) : 200;
    const int files = argc > 2 ? std::atoi(argv[2]) : 100;
    const int values = argc > 3 ? std::atoi(argv[3]) : 5000;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
    const int chunks = argc > 5 ? std::atoi(argv[5]) : 20;
    g_Report = argc > 6 && std::string(argv[6]) == "report";
    const TTree tree = Plan("C:\\bench\\", folders, files, values);
    const std::string logText = Log(tree);
    std::printf("%zu files in %zu folders, %zu registry values in %zu keys, log %.2f MB%s\n",
                tree.Files.size(), tree.Folders.size(), tree.Keys.size() * tree.Values.size(),
                tree.Keys.size(), logText.size() / 1048576.0, g_Report ? ", with the report" : "");

    // Whole: the full tree at once, best of the rounds, the two taking turns in going first.
    double bestWorker = 1e30;
    double bestBare = 1e30;
    double bestLoad = 1e30;
    for (int round = 0; round < rounds; ++round) {
        double bare = 0;
        double worker = 0;
        for (int turn = 0; turn < 2; ++turn) {
            Make(tree);
            if ((turn == 0) == (round % 2 == 0)) {
                bare = TimeBare(tree);
            } else {
                double load = 0;
                worker = Worker(tree, logText, &load);
                bestLoad = std::min(bestLoad, load);
            }
        }
        bestBare = std::min(bestBare, bare);
        bestWorker = std::min(bestWorker, worker);
        std::printf("whole, round %d: worker %.1f ms, bare loop %.1f ms, ratio %.2f\n", round + 1,
                    worker * 1000, bare * 1000, worker / bare);
        std::fflush(stdout);
    }
    std::printf(
        "whole, best: worker %.1f ms, bare loop %.1f ms, ratio %.2f (goal <= 1.30); "
        "log load %.1f ms\n",
        bestWorker * 1000, bestBare * 1000, bestWorker / bestBare, bestLoad * 1000);

    // Paired: the same amount in chunks, worker and bare loop alternating chunk by chunk on twin
    // trees made beforehand, so that the machine's slow and fast spells fall on both alike.
    if (chunks > 0 && g_Report) {
        const TTree part = Plan("C:\\bench\\", folders / chunks, files, values / chunks);
        TTree twin = Plan("C:\\bench-twin\\", folders / chunks, files, values / chunks);
        for (std::string& key : twin.Keys) key += "-twin";
        const std::string partLog = Log(part);
        const std::string twinLog = Log(twin);
        double plain = 0;
        double reported = 0;
        for (int c = 0; c < chunks; ++c) {
            Make(part);
            Make(twin);
            for (int turn = 0; turn < 2; ++turn) {
                g_Report = (turn == 0) == (c % 2 == 0);
                if (g_Report) {
                    reported += Worker(twin, twinLog);
                } else {
                    plain += Worker(part, partLog);
                }
            }
        }
        g_Report = true;
        std::printf(
            "paired, %d chunks of %zu files and %zu values: worker with the report %.1f ms, "
            "without %.1f ms, ratio %.3f (goal <= 1.10)\n",
            chunks, part.Files.size(), part.Keys.size() * part.Values.size(), reported * 1000,
            plain * 1000, reported / plain);
    } else if (chunks > 0) {
        const TTree part = Plan("C:\\bench\\", folders / chunks, files, values / chunks);
        const TTree twin = Plan("C:\\bench-twin\\", folders / chunks, files, values / chunks);
        // The twin's values live in keys of their own.
        TTree twinValues = twin;
        for (std::string& key : twinValues.Keys) key += "-twin";
        const std::string partLog = Log(part);
        double worker = 0;
        double bare = 0;
        for (int c = 0; c < chunks; ++c) {
            Make(part);
            Make(twinValues);
            if (c % 2 == 0) {
                worker += Worker(part, partLog);
                bare += TimeBare(twinValues);
            } else {
                bare += TimeBare(twinValues);
                worker += Worker(part, partLog);
            }
        }
        std::printf(
            "paired, %d chunks of %zu files and %zu values: worker %.1f ms, bare loop "
            "%.1f ms, ratio %.2f\n",
            chunks, part.Files.size(), part.Keys.size() * part.Values.size(), worker * 1000,
            bare * 1000, worker / bare);
    }
    RegDeleteKey(std::string("HKCU\\") + kBenchKey, true);
    return 0;
}
