// Display tree costs. Prints `figure` lines: the dispatch cost as a ratio to calling the same
// std::functions directly (the goal is at most 4×), and one hit test among 1,000 objects.
#include "display/Shape.h"
#include "display/Stage.h"
#include "model/EventDispatcher.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using quillo::Event;

// The listener count comes from Arg, so this runs as dispatchTo/1 and dispatchTo/10. Listeners
// only bump a counter, which leaves the dispatcher's own work as nearly all of the measured time.
void dispatchTo(benchmark::State& state)
{
    quillo::EventDispatcher dispatcher;
    // Holds what addEventListener returns for the whole timed loop. Being declared after the
    // dispatcher, it is destroyed before it.
    quillo::Subscriptions subs;
    long sink = 0;
    for (int i = 0; i < state.range(0); ++i)
        subs += dispatcher.addEventListener("tick", [&sink](const Event&) { benchmark::DoNotOptimize(++sink); });
    const Event event("tick");
    for (auto _ : state)
        dispatcher.dispatchEvent(event);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(dispatchTo)->Arg(1)->Arg(10);

// The baseline for dispatchTo: the same lambda body in plain std::functions. Keep the bodies and
// the Arg values equal in both, since main divides the two times pair by pair.
void callDirectly(benchmark::State& state)
{
    long sink = 0;
    std::vector<std::function<void(const Event&)>> handlers;
    for (int i = 0; i < state.range(0); ++i)
        handlers.emplace_back([&sink](const Event&) { benchmark::DoNotOptimize(++sink); });
    const Event event("tick");
    for (auto _ : state) {
        for (const auto& handler : handlers)
            handler(event);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(callDirectly)->Arg(1)->Arg(10);

// 10 clips of 100 boxes each; the point lies only on the bottom-most box, so the search
// visits every object.
void hitTest1000(benchmark::State& state)
{
    // Boxes start at 100 and the last column ends at 820 + 40, plus a clip offset of at most 45,
    // so 905. All of them fit on the stage and none covers the point (5, 5).
    auto stage = std::make_shared<quillo::Stage>(1000, 1000);
    for (int c = 0; c < 10; ++c) {
        auto clip = std::make_shared<quillo::Container>();
        clip->setPosition(c * 5, c * 5);
        for (int i = 0; i < 100; ++i) {
            auto box = std::make_shared<quillo::Shape>();
            box->graphics().beginFill(0x336699);
            box->graphics().drawRect(0, 0, 40, 40);
            box->setPosition(100 + (i % 10) * 80, 100 + (i / 10) * 80);
            clip->addChild(box);
        }
        stage->addChild(clip);
    }
    auto target = std::make_shared<quillo::Shape>();
    target->graphics().beginFill(0xFF0000);
    target->graphics().drawRect(0, 0, 10, 10);
    // Index 0 puts the target beneath the ten clips. It spans 0 to 10 on both axes, so it contains
    // (5, 5).
    stage->addChildAt(target, 0);
    for (auto _ : state) {
        auto hit = stage->hitTest({ 5, 5 });
        benchmark::DoNotOptimize(hit.get());
    }
}
BENCHMARK(hitTest1000)->Unit(benchmark::kMicrosecond);

// Prints the usual console table and also keeps each time by benchmark name, so main can compute
// ratios after the run.
class FigureReporter final : public benchmark::ConsoleReporter {
public:
    // Without colours, so that the figure lines start at the beginning of a line.
    FigureReporter()
        : ConsoleReporter(OO_None)
    {
    }
    // GetAdjustedRealTime answers in the run's own unit, so it is scaled to nanoseconds:
    // hitTest1000 reporting 12 µs is stored as 12 * 1e3 = 12000. A name reported twice keeps its
    // last value.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime()
                * (run.time_unit == benchmark::kMicrosecond        ? 1e3
                        : run.time_unit == benchmark::kMillisecond ? 1e6
                                                                   : 1);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanoseconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& ns = reporter.nanoseconds;
    auto figure = [](const char* name, double value, const char* unit) { std::printf("figure %s %.3f %s\n", name, value, unit); };
    // A benchmark filter on the command line can leave either one out. Without these checks
    // operator[] would insert 0 and the ratio would divide by it.
    if (ns.count("dispatchTo/1") && ns.count("callDirectly/1")) {
        figure("display_dispatch_1_listener", ns["dispatchTo/1"], "ns");
        figure("display_dispatch_1_listener_vs_direct", ns["dispatchTo/1"] / ns["callDirectly/1"], "x");
    }
    if (ns.count("dispatchTo/10") && ns.count("callDirectly/10")) {
        figure("display_dispatch_10_listeners", ns["dispatchTo/10"], "ns");
        figure("display_dispatch_10_listeners_vs_direct", ns["dispatchTo/10"] / ns["callDirectly/10"], "x");
    }
    if (ns.count("hitTest1000"))
        figure("display_hit_test_1000_objects", ns["hitTest1000"] / 1e3, "us");
    benchmark::Shutdown();
    return 0;
}
