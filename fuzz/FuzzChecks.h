#pragma once
// Properties every fuzz target checks on what a reader returns; a violation aborts, which libFuzzer reports.
#include "TavrelinKit/AttributedString.h"

#include <cstdio>
#include <cstdlib>

inline void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "violated: %s\n", what);
        std::abort();
    }
}

inline void checkRuns(const AttributedString &s)
{
    qsizetype next = 0;
    for (qsizetype i = 0; i < s.runs().size(); ++i) {
        const AttributedString::Run &run = s.runs()[i];
        require(run.start == next, "runs are contiguous");
        require(run.length > 0, "runs are not empty");
        require(i == 0 || !(s.runs()[i - 1].attributes == run.attributes), "neighbouring runs differ");
        next += run.length;
    }
    require(next == s.length(), "runs cover the text");
}
