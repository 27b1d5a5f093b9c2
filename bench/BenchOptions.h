// The command line every benchmark shares: --short for a quick run, as CI's smoke run uses.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

// True with --short; anything else prints the usage and exits with 2.
inline bool ParseShortRun(int argc, char** argv, const char* program) {
    bool shortRun = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            shortRun = true;
        } else {
            std::fprintf(stderr, "usage: %s [--short]\n", program);
            std::exit(2);
        }
    }
    return shortRun;
}
