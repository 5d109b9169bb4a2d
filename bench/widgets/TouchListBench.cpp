// A touch list of user rows in a 480 × 800 view, with 100 rows and with 10 000:
//   - one tick of the list while it glides after a flick (spring-back and glide, indicator);
//   - one frame of the stage drawn by the Qt renderer into a picture, the list scrolled.
// Headline figures: each cost (the fastest of 7 repetitions), and the 10 000-row cost against
// the 100-row one (goal ≤ 1.2×).
#include "widgets/TouchList.h"
#include "widgets/TouchListItemRenderer.h"

#include "display/Stage.h"
#include "qt/QtRenderer.h"
#include "qt/QtTextMetrics.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quillo;

// Timers whose ticks the benchmark fires by hand, one period at a time.
class SteppedTimers final : public Timers {
public:
    std::unique_ptr<TickSource> every(double, std::function<void()> tick) override
    {
        m_ticks.push_back(std::move(tick));
        return std::make_unique<TickSource>();
    }
    double now() const override { return 0; }
    void step()
    {
        for (auto& tick : m_ticks)
            tick();
    }

private:
    std::vector<std::function<void()>> m_ticks;
};

struct ListScene {
    explicit ListScene(int rows)
    {
        stage->addChild(list);
        for (int i = 0; i < rows; ++i) {
            auto row = std::make_shared<TouchListItemRenderer>();
            row->setUsername("user " + std::to_string(i));
            row->setRoomname("room " + std::to_string(i % 9));
            row->setOwner("owner");
            row->setDescription(i % 4 ? "a room" : "");
            row->setOnlinestatus(i % 3 == 0 ? "off" : i % 3 == 1 ? "true" : "false");
            row->setPrivatchat(i % 5 == 0 ? "true" : "false");
            row->setItemHeight(96);
            list->addListItem(row);
        }
    }
    // A flick of `step` pixels in its last move (negative: upwards).
    void flick(double step)
    {
        stage->pointerDown(240, 400);
        stage->pointerMove(240, 400 + (step < 0 ? -60 : 60));
        stage->pointerMove(240, 400 + (step < 0 ? -60 : 60) + step);
        stage->pointerUp(240, 400 + (step < 0 ? -60 : 60) + step);
    }

    SteppedTimers timers;
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(480, 800);
    std::shared_ptr<TouchList> list = std::make_shared<TouchList>(timers, 480, 800);
};

void listTick(benchmark::State& state)
{
    ListScene scene(static_cast<int>(state.range(0)));
    double direction = -1;
    int sinceFlick = 0;
    scene.flick(-300);
    for (auto _ : state) {
        if (++sinceFlick == 40) {
            state.PauseTiming();
            direction = -direction;
            scene.flick(300 * direction);
            sinceFlick = 0;
            state.ResumeTiming();
        }
        scene.timers.step();
        benchmark::DoNotOptimize(scene.list->scrollPosition());
    }
}

void listFrame(benchmark::State& state)
{
    ListScene scene(static_cast<int>(state.range(0)));
    scene.flick(-300);
    for (int i = 0; i < 20; ++i)
        scene.timers.step();
    auto metrics = std::make_shared<QtTextMetrics>();
    setTextMetrics(metrics);
    QtRenderer renderer(metrics);
    for (auto _ : state) {
        QImage picture = renderer.renderToImage(*scene.stage);
        benchmark::DoNotOptimize(picture.constBits());
    }
    setTextMetrics(nullptr);
}

// The machine is shared: each figure is the fastest of several repetitions, the one least
// disturbed by other work.
double fastest(const std::vector<double>& times)
{
    return *std::min_element(times.begin(), times.end());
}

BENCHMARK(listTick)->Arg(100)->Arg(10000)->Repetitions(7)->ComputeStatistics("min", fastest)->ReportAggregatesOnly(true);
BENCHMARK(listFrame)
    ->Arg(100)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly(true);

// The console report, keeping each run's time per iteration for the figures.
class FigureReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.aggregate_name == "min")
                nanoseconds[run.run_name.function_name + "/" + run.run_name.args]
                    = run.GetAdjustedRealTime() * toNanoseconds(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    static double toNanoseconds(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kNanosecond:
            return 1;
        case benchmark::kMicrosecond:
            return 1e3;
        case benchmark::kMillisecond:
            return 1e6;
        default:
            return 1e9;
        }
    }
    std::map<std::string, double> nanoseconds;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto figure = [&](const char* name, const std::string& small, const std::string& large, double scale, const char* unit) {
        auto a = reporter.nanoseconds.find(small), b = reporter.nanoseconds.find(large);
        if (a == reporter.nanoseconds.end() || b == reporter.nanoseconds.end())
            return;
        std::printf("figure widgets_%s_100_rows %.3f %s\n", name, a->second / scale, unit);
        std::printf("figure widgets_%s_10000_rows %.3f %s\n", name, b->second / scale, unit);
        std::printf("figure widgets_%s_ratio_10000_to_100 %.3f x\n", name, b->second / a->second);
    };
    figure("list_tick", "listTick/100", "listTick/10000", 1, "ns");
    figure("list_frame", "listFrame/100", "listFrame/10000", 1e3, "us");
    return 0;
}
