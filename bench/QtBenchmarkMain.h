#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace tarnwick::bench {

// The benchmarks named on the command line, with a QApplication on the offscreen platform unless
// the environment names another.
inline int runQtBenchmarks(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace tarnwick::bench
