// Runs every benchmark in one process and prints each figure beside its reference.
// `--table-only` prints just the table (./bench.sh uses it); without it the usual Google
// Benchmark report comes first. Every other option goes to Google Benchmark.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Figure
{
    double secondsPerIteration = 0.0;
    double realSecondsPerIteration = 0.0;
    double frames = 1.0;
    int repetitions = 0;
    std::map<std::string, double> counters;

    double nsPerFrame() const { return secondsPerIteration * 1e9 / frames; }
};

// Keeps the CPU time of every benchmark, the median when runs are repeated, and forwards the
// runs to the console report unless only the table is wanted.
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    explicit CollectingReporter (bool tableOnly)
        : quiet (tableOnly)
    {
    }

    bool ReportContext (const Context& context) override { return quiet || ConsoleReporter::ReportContext (context); }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration;
            // The benchmark's name and arguments, without the options some add (min_time, repeats).
            const auto& name = run.run_name;
            auto& figure = figures[name.args.empty() ? name.function_name : name.function_name + "/" + name.args];
            if (median || (single && figure.repetitions == 0))
            {
                figure.secondsPerIteration =
                    run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier (run.time_unit);
                figure.realSecondsPerIteration =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier (run.time_unit);
                const auto frames = run.counters.find ("frames");
                figure.frames = frames != run.counters.end() ? frames->second.value : 1.0;
                figure.repetitions = median ? (int) run.repetitions : 1;
                for (const auto& [counter, value] : run.counters)
                    figure.counters[counter] = value.value;
            }
        }
        if (!quiet)
            ConsoleReporter::ReportRuns (runs);
    }

    const Figure* find (const std::string& name) const
    {
        const auto it = figures.find (name);
        return it != figures.end() && it->second.secondsPerIteration > 0.0 ? &it->second : nullptr;
    }

private:
    bool quiet;
    std::map<std::string, Figure> figures;
};

std::string cpuModel()
{
    std::ifstream cpuinfo ("/proc/cpuinfo");
    std::string line;
    while (std::getline (cpuinfo, line))
        if (line.rfind ("model name", 0) == 0)
            return line.substr (line.find (':') + 2);
    return "unknown CPU";
}

void printTable (const CollectingReporter& r)
{
    const auto* anyEngine = r.find ("engine/pushAudioBlock/512");
    const int runs = anyEngine != nullptr ? anyEngine->repetitions : 1;
    if (runs > 1)
        std::printf ("\nMERLOX benchmarks: CPU time, median of %d runs\n", runs);
    else
        std::printf ("\nMERLOX benchmarks: CPU time, one run\n");
    std::printf ("Machine: %s, %u cores\n", cpuModel().c_str(), std::thread::hardware_concurrency());

    std::printf ("\nAudio thread: AnalysisEngine::pushAudioBlock, stereo at 48 kHz, ns per frame\n");
    std::printf ("  %6s %9s %12s %7s %22s %7s\n", "block", "MERLOX", "libebur128", "ratio", "libebur128+true peak",
                 "ratio");
    for (const int block : { 64, 512, 4096 })
    {
        const auto named = [block] (const char* benchmark)
        {
            std::string name (benchmark);
            name.append (1, '/').append (std::to_string (block));
            return name;
        };
        const auto* ours = r.find (named ("engine/pushAudioBlock"));
        const auto* ref = r.find (named ("reference/libebur128"));
        const auto* refTp = r.find (named ("reference/libebur128+true_peak"));
        if (ours == nullptr || ref == nullptr || refTp == nullptr)
            continue;
        std::printf ("  %6d %9.2f %12.2f %7.2f %22.2f %7.2f%s\n", block, ours->nsPerFrame(), ref->nsPerFrame(),
                     ours->nsPerFrame() / ref->nsPerFrame(), refTp->nsPerFrame(),
                     ours->nsPerFrame() / refTp->nsPerFrame(), block == 512 ? "   target: ratio <= 0.50" : "");
    }

    const auto* meter = r.find ("standard/process/512");
    const auto* withEngine = r.find ("engine+standard/512");
    const auto* fullReference = r.find ("reference/libebur128+true_peak/512");
    if (meter != nullptr && withEngine != nullptr && fullReference != nullptr)
    {
        std::printf ("\nAudio thread: engine + standard meter (M, S, I, LRA, sample and true peak), stereo at 48 kHz, "
                     "ns per frame\n");
        std::printf ("  %6s %12s %14s %22s %7s\n", "block", "meter alone", "engine+meter", "libebur128+true peak",
                     "ratio");
        for (const int block : { 64, 512 })
        {
            const auto size = std::to_string (block);
            const auto* alone = r.find ("standard/process/" + size);
            const auto* both = r.find ("engine+standard/" + size);
            const auto* reference = r.find ("reference/libebur128+true_peak/" + size);
            if (alone != nullptr && both != nullptr && reference != nullptr)
                std::printf ("  %6d %12.2f %14.2f %22.2f %7.2f   target: ratio <= 0.25\n", block, alone->nsPerFrame(),
                             both->nsPerFrame(), reference->nsPerFrame(), both->nsPerFrame() / reference->nsPerFrame());
        }
        const auto* small = r.find ("standard/process/64");
        const auto* large = r.find ("standard/process/4096");
        if (small != nullptr && large != nullptr)
            std::printf ("  meter alone in blocks of 64: %.2f, of 4096: %.2f\n", small->nsPerFrame(),
                         large->nsPerFrame());
    }

    if (const auto* process = r.find ("plugin/processBlock_A+B/512"))
    {
        constexpr double budgetSeconds = 512.0 / 48000.0;
        const double share = process->secondsPerIteration / budgetSeconds;
        std::printf ("\nAudio thread: processBlock, Mix A and Mix B, 512 samples at 48 kHz\n");
        std::printf ("  %.2f us per block, budget %.0f us: %.3f %% of real time   target: <= 0.2 %%\n",
                     process->secondsPerIteration * 1e6, budgetSeconds * 1e6, 100.0 * share);
        std::printf ("  %.0f instances fit in 1 %% of one core\n", 0.01 / share);
    }

    const auto* tail = r.find ("denormal/processBlock_tail_into_silence");
    const auto* steady = r.find ("denormal/processBlock_steady_noise");
    if (tail != nullptr && steady != nullptr)
    {
        std::printf ("\nAudio thread: processBlock, Mix A and Mix B, while a tail decays into silence\n");
        std::printf ("  tail %.2f ns per frame, steady noise %.2f ns per frame: %.2f x   target: <= 1.5 x\n",
                     tail->nsPerFrame(), steady->nsPerFrame(), tail->nsPerFrame() / steady->nsPerFrame());
    }

    const char* const modes[] = { "Analyze", "Reference", "Compare" };
    struct Window
    {
        const char* name;
        const char* shown;
        const char* target;
    };
    if (const auto* refresh = r.find ("plugin/snapshots+interpreter_update"))
    {
        const double perSecond = refresh->secondsPerIteration * 30.0;
        std::printf ("\nMessage thread, window open: 30 refreshes per second, share of one core   target: <= 15 %%\n");
        std::printf ("  two snapshots + interpreter update (full history)  %7.3f ms per refresh: %5.2f %%\n",
                     refresh->secondsPerIteration * 1e3, 100.0 * perSecond);
        const Window windows[] = { { "1280x760", "1280 x 760", "<= 1.0 ms" },
                                   { "1700x1040", "1700 x 1040", "< 1.5 ms" },
                                   { "1280x760_scale2", "1280 x 760, scale 2", "< 3 ms" } };
        for (const auto& window : windows)
            for (int mode = 0; mode < 3; ++mode)
                if (const auto* whole = r.find (std::string ("editor/timerCallback+paint_") + window.name + "/"
                                                + std::to_string (mode)))
                    std::printf ("  timerCallback + paint, %-19s, %-9s %7.3f ms per refresh: %5.2f %%   target: %s\n",
                                 window.shown, modes[mode], whole->secondsPerIteration * 1e3,
                                 100.0 * whole->secondsPerIteration * 30.0, window.target);
        // A refresh that finds nothing changed paints nothing; its reference is the whole refresh
        // in the same mode.
        const auto* idle = r.find ("editor/idle_refresh_1280x760");
        const auto* whole = r.find ("editor/timerCallback+paint_1280x760/0");
        if (idle != nullptr && whole != nullptr)
            std::printf (
                "  idle refresh (nothing changed), 1280 x 760, Analyze %7.4f ms per refresh: %5.3f %%, %.4f of "
                "the whole refresh   target: <= 0.05 ms\n",
                idle->secondsPerIteration * 1e3, 100.0 * idle->secondsPerIteration * 30.0,
                idle->secondsPerIteration / whole->secondsPerIteration);
    }

    // What bounds the whole refresh: the pixels every whole paint copies, the live figures it
    // draws over them, and what repainting only the changed tiles would cost.
    const Window floors[] = { { "1280/760/1", "1280 x 760", "" },
                              { "1700/1040/1", "1700 x 1040", "" },
                              { "1280/760/2", "1280 x 760, scale 2", "" } };
    bool floorHeader = false;
    for (const auto& window : floors)
    {
        const auto* copy = r.find (std::string ("editor/backdrop_copy/") + window.name);
        if (copy == nullptr)
            continue;
        if (!floorHeader)
            std::printf ("\nMessage thread: what a whole paint costs at least, software renderer\n");
        floorHeader = true;
        std::printf ("  %-19s copy of the kept backdrop %6.3f ms; live layer alone:", window.shown,
                     copy->secondsPerIteration * 1e3);
        for (int mode = 0; mode < 3; ++mode)
            if (const auto* live =
                    r.find (std::string ("editor/live_layer/") + window.name + "/" + std::to_string (mode)))
                std::printf (" %s %.3f ms%s", modes[mode], live->secondsPerIteration * 1e3, mode < 2 ? "," : "");
        std::printf ("\n");
    }
    for (int mode = 0; mode < 3; ++mode)
    {
        const auto clipped = [&] (int clip) {
            return r.find ("editor/paint_clipped_to_changes_1280x760/" + std::to_string (mode) + "/"
                           + std::to_string (clip));
        };
        const auto *tiles = clipped (0), *bounds = clipped (1), *whole = clipped (2);
        if (tiles == nullptr || bounds == nullptr || whole == nullptr)
            continue;
        if (mode == 0)
            std::printf ("  1280 x 760, paint clipped to the 16-pixel tiles changed in 1/30 s of programme:\n");
        std::printf ("    %-9s %5.1f %% of the window in %2.0f rectangles %6.3f ms; their bounds (%4.1f %%) %6.3f ms; "
                     "unclipped %6.3f ms\n",
                     modes[mode], 100.0 * tiles->counters.at ("clip_share"), tiles->counters.at ("clip_rectangles"),
                     tiles->secondsPerIteration * 1e3, 100.0 * bounds->counters.at ("clip_share"),
                     bounds->secondsPerIteration * 1e3, whole->secondsPerIteration * 1e3);
    }

    bool paintHeader = false;
    for (int mode = 0; mode < 3; ++mode)
    {
        const auto* paint = r.find ("editor/paint_1280x760/" + std::to_string (mode));
        if (paint == nullptr)
            continue;
        if (!paintHeader)
            std::printf ("\nMessage thread: the window's paint, 1280 x 760, software renderer, 30 per second\n");
        paintHeader = true;
        std::printf ("  %-9s %.2f ms per paint: %.1f %% of one core   target: < 10 ms\n", modes[mode],
                     paint->secondsPerIteration * 1e3, 100.0 * paint->secondsPerIteration * 30.0);
    }

    // Wall-clock time: the album's threads work while the one that waits for them does not.
    const auto* albumOne = r.find ("album/1");
    const auto* albumAll = r.find ("album/0");
    if (albumOne != nullptr && albumAll != nullptr && albumOne->realSecondsPerIteration > 0.0
        && albumAll->realSecondsPerIteration > 0.0)
    {
        const double seconds = albumOne->counters.at ("audio_seconds");
        const double one = seconds / albumOne->realSecondsPerIteration;
        const double all = seconds / albumAll->realSecondsPerIteration;
        std::printf ("\nmerlox-analyze album: %.0f files of 20 s (24-bit stereo WAV at 48 kHz), blocks of 512, wall "
                     "clock\n",
                     seconds / 20.0);
        std::printf ("  1 thread: %.0f x real time; %.0f threads (one per CPU the process may use): %.0f x real time, "
                     "%.2f x one thread\n",
                     one, albumAll->counters.at ("threads"), all, all / one);
    }

    const auto* clock = r.find ("floor/integer_add_chain");
    const auto* add = r.find ("floor/float_add_chain");
    const auto* mul = r.find ("floor/float_multiply_chain");
    const auto* kw = r.find ("floor/k_weighting_recurrences/512");
    const auto* engine = r.find ("engine/pushAudioBlock/512");
    if (add != nullptr && mul != nullptr && kw != nullptr && engine != nullptr)
    {
        // The chain is timed in nanoseconds, which need no clock. Transposed direct form II:
        // y = b0 x + z1, z1 = (b1 x + z2) - a1 y, where b1 x + z2 is ready before y. From one
        // output to the next: a1 y, the subtraction, then + z1: a multiply and two adds.
        const double addNs = add->nsPerFrame();
        const double mulNs = mul->nsPerFrame();
        const double chainNs = mulNs + 2.0 * addNs;
        std::printf ("\nFloor: the recursive filters' dependency chain\n");
        std::printf ("  dependent float add %.3f ns, multiply %.3f ns\n", addNs, mulNs);
        if (clock != nullptr)
        {
            // A dependent register add takes one cycle on every x86 core; a float add takes two
            // or more. A clock that makes it faster, or one beyond any core's, means the add
            // chain did not run one add per cycle, and the cycle figures would mislead.
            const double cycleNs = clock->nsPerFrame();
            const double ghz = 1.0 / cycleNs;
            if (addNs / cycleNs >= 1.5 && ghz <= 7.0)
                std::printf ("  clock %.2f GHz (a dependent register add chain): add %.1f cycles, multiply %.1f "
                             "cycles\n",
                             ghz, addNs / cycleNs, mulNs / cycleNs);
            else
                std::printf ("  the register add chain reads %.2f GHz, which does not hold: no cycle figures\n", ghz);
        }
        std::printf ("  biquad chain per sample (multiply + 2 adds): %.2f ns per frame\n", chainNs);
        std::printf ("  K-weighting alone, stage after stage (Biquad::process): %.2f ns per frame\n", kw->nsPerFrame());
        std::printf ("  the engine at 512: %.2f ns per frame, %.2f x the chain\n", engine->nsPerFrame(),
                     engine->nsPerFrame() / chainNs);
    }
}
} // namespace

int main (int argc, char** argv)
{
    bool tableOnly = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--table-only") == 0)
            tableOnly = true;
        else
            args.push_back (argv[i]);
    }
    int count = (int) args.size();
    benchmark::Initialize (&count, args.data());
    if (benchmark::ReportUnrecognizedArguments (count, args.data()))
        return 1;

    CollectingReporter reporter (tableOnly);
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    printTable (reporter);
    return 0;
}
