// What every fuzzer needs: LLVM's reader of fuzz input as typed values, and
// the check that turns a broken invariant into a crash.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

// A broken invariant: report it and abort, which the fuzzer records as a crash.
#define ZO_FUZZ_CHECK(cond, what)                                                                  \
    do                                                                                             \
    {                                                                                              \
        if (!(cond))                                                                               \
        {                                                                                          \
            fprintf(stderr, "%s:%d: %s (%s)\n", __FILE__, __LINE__, what, #cond);                  \
            abort();                                                                               \
        }                                                                                          \
    } while (0)
