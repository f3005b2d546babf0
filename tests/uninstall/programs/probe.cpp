// Stands in for the programs an installation log names. It exits with the code given as its
// first argument (0 without one). When the environment names a report file in BW_PROBE_OUT it
// writes its working folder and its arguments there, one per line, as its very last act, so
// the report's presence shows that the program has ended. An argument "sleep=N" makes it wait N
// milliseconds first.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "sleep=", 6) == 0) Sleep(std::atoi(argv[i] + 6));
    }
    char report[MAX_PATH] = "";
    if (GetEnvironmentVariableA("BW_PROBE_OUT", report, sizeof(report)) > 0) {
        if (FILE* out = std::fopen(report, "w")) {
            char cwd[MAX_PATH] = "";
            GetCurrentDirectoryA(sizeof(cwd), cwd);
            std::fprintf(out, "cwd=%s\n", cwd);
            for (int i = 1; i < argc; ++i) std::fprintf(out, "arg%d=%s\n", i, argv[i]);
            std::fclose(out);
        }
    }
    return argc > 1 ? static_cast<int>(std::strtoul(argv[1], nullptr, 10)) : 0;
}
