// The cost of one more message in a conversation of n messages, for n = 10, 1,000 and 10,000:
// the chat board as it runs (the message arrives as an event, is appended, and the board is
// laid out again with a new scroller), and beside it the straightforward way, one text field
// whose whole markup is set again for every message. Each figure is the mean over the
// messages n … n + 15 (one page of the board's areas), measured anew on a fresh conversation in
// every iteration. Prints `figure` lines, among them the ratio of the 10,000th to the 10th.

#include "display/Stage.h"
#include "display/TextField.h"
#include "model/QuilloEvent.h"
#include "room/ChatArea.h"
#include "room/ChatLine.h"
#include "room/QuilloChatBoard.h"
#include "support/client/FakePlatform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

using quillo::QuilloEvent;
using quillo::Record;
using Clock = std::chrono::steady_clock;

constexpr int kWindow = static_cast<int>(quillo::ChatArea::kLinesPerPage);

std::string message(long i)
{
    return "message number " + std::to_string(i) + " with a few words in it";
}

QuilloEvent received(long i)
{
    return QuilloEvent(QuilloEvent::RECEIVE_MESSAGE,
        Record { { "fromUser", "bob" }, { "msg", message(i) }, { "msgMode", "public" }, { "spracheFrom", "ENGLISH" },
            { "spracheFromKZ", "en" }, { "spracheTo", "ENGLISH" }, { "spracheToKZ", "en" } });
}

void boardAppend(benchmark::State& state)
{
    const long n = state.range(0);
    quillo::test::FakePlatform fake(480, 800);
    for (auto _ : state) {
        auto user = std::make_shared<quillo::QuilloUser>("7", "anna");
        auto board = std::make_shared<quillo::QuilloChatBoard>(user, fake.platform());
        fake.stage->addChild(board);
        for (long i = 1; i < n; ++i)
            board->dispatchEvent(received(i));
        auto start = Clock::now();
        for (long i = n; i < n + kWindow; ++i)
            board->dispatchEvent(received(i));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count() / kWindow);
        fake.stage->removeChild(*board);
    }
}
BENCHMARK(boardAppend)->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(12)->Unit(benchmark::kMicrosecond);

void wholeMarkupAppend(benchmark::State& state)
{
    const long n = state.range(0);
    for (auto _ : state) {
        quillo::TextField field;
        field.setMultiline(true);
        field.setWordWrap(true);
        field.setWidth(470);
        std::string markup;
        for (long i = 1; i < n; ++i)
            markup += quillo::chatLineMarkup({ "bob", message(i) }) + "<br>";
        auto start = Clock::now();
        for (long i = n; i < n + kWindow; ++i) {
            markup += quillo::chatLineMarkup({ "bob", message(i) }) + "<br>";
            field.setHtmlText(markup);
            benchmark::DoNotOptimize(field.textHeight());
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count() / kWindow);
    }
}
BENCHMARK(wholeMarkupAppend)->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(6)->Unit(benchmark::kMicrosecond);

class FigureReporter final : public benchmark::ConsoleReporter {
public:
    FigureReporter()
        : ConsoleReporter(OO_None)
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            double scale = run.time_unit == benchmark::kMicrosecond ? 1e-3 : run.time_unit == benchmark::kMillisecond ? 1 : 1e-6;
            milliseconds[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime() * scale;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> milliseconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& ms = reporter.milliseconds;
    auto figure = [](const std::string& name, double value, const char* unit) {
        std::printf("figure %s %.3f %s\n", name.c_str(), value, unit);
    };
    for (const char* kind : { "boardAppend", "wholeMarkupAppend" }) {
        std::string prefix = std::string(kind) == "boardAppend" ? "chat_append" : "chat_whole_markup_append";
        for (const char* n : { "10", "1000", "10000" }) {
            std::string key = std::string(kind) + "/" + n;
            if (ms.count(key))
                figure(prefix + "_" + n + "_messages", ms[key] * 1e3, "us");
        }
        std::string first = std::string(kind) + "/10", last = std::string(kind) + "/10000";
        if (ms.count(first) && ms.count(last) && ms[first] > 0)
            figure(prefix + "_10000_vs_10", ms[last] / ms[first], "x");
    }
    if (ms.count("boardAppend/10000") && ms.count("wholeMarkupAppend/10000") && ms["boardAppend/10000"] > 0)
        figure("chat_append_10000_whole_markup_vs_board", ms["wholeMarkupAppend/10000"] / ms["boardAppend/10000"], "x");
    benchmark::Shutdown();
    return 0;
}
