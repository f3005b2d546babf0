// Stands in for the assembly cache tool: appends its command line after the program name, as one
// line, to "gacutil.log" beside itself, and exits with 0 (or the code in BW_GACUTIL_EXIT).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main() {
    const char* line = GetCommandLineA();
    // Past the program name, quoted or not.
    if (*line == '"') {
        line = std::strchr(line + 1, '"');
        line = line != nullptr ? line + 1 : "";
    } else {
        while (*line != '\0' && *line != ' ' && *line != '\t') ++line;
    }
    while (*line == ' ' || *line == '\t') ++line;

    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    if (length > 0 && length < sizeof(path)) {
        std::string log(path, length);
        log = log.substr(0, log.find_last_of('\\') + 1) + "gacutil.log";
        if (FILE* out = std::fopen(log.c_str(), "ab")) {
            std::fprintf(out, "%s\r\n", line);
            std::fclose(out);
        }
    }
    const char* code = std::getenv("BW_GACUTIL_EXIT");
    return code != nullptr ? std::atoi(code) : 0;
}
