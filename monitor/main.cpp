#include <cstdio>
#include <cstring>

#include "monitor/Version.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("torvo2 %s\n", torvo2::kVersion);
        return 0;
    }
    std::fprintf(stderr, "usage: torvo2 --version\n");
    return 2;
}
