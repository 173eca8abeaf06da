#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace merlox
{

// The standard meter's time grid: steps of 10 ms, step k ending at sample round(k rate / 100)
// (so that ten steps are exactly the 100 ms of the gating blocks at every rate that is a whole
// number of hertz per ten, and drift by no more than half a sample at any other). The last
// kSteps steps' K-weighted energies and true peaks are kept in a ring sized once by prepare(),
// so the momentary window (40 steps), the short-term window (300 steps) and the true peak of
// the last 3 s are exact sums and maxima over whole steps, read after every step.
class LoudnessGrid
{
public:
    static constexpr int kStepsPerSecond = 100;
    static constexpr int kStepsPerGatingStep = 10; // 100 ms
    static constexpr int kMomentarySteps = 40;     // 400 ms
    static constexpr int kShortTermSteps = 300;    // 3 s
    static constexpr int kSteps = kShortTermSteps;

    // Allocates the ring; not on the audio thread.
    void prepare (double sampleRate)
    {
        rate = sampleRate;
        energies.assign ((size_t) kSteps, 0.0);
        peaks.assign ((size_t) kSteps, 0.0f);
        clear();
    }

    void clear() noexcept
    {
        std::fill (energies.begin(), energies.end(), 0.0);
        std::fill (peaks.begin(), peaks.end(), 0.0f);
        next = 0;
        completed = 0;
    }

    // The sample at which step k ends (k may be negative: the steps before the programme began).
    int64_t endOf (int64_t step) const noexcept
    {
        return (int64_t) std::llround ((double) step * rate / kStepsPerSecond);
    }

    // The length of the step under way.
    int samplesInNextStep() const noexcept
    {
        return (int) std::max<int64_t> (1, endOf (completed + 1) - endOf (completed));
    }

    void complete (double energy, float truePeak) noexcept
    {
        energies[(size_t) next] = energy;
        peaks[(size_t) next] = truePeak;
        next = next + 1 == kSteps ? 0 : next + 1;
        ++completed;
    }

    int64_t completedSteps() const noexcept { return completed; }

    // The mean square over the last `steps` steps; steps from before the programme began count as
    // silence of their nominal length.
    double meanSquare (int steps) const noexcept
    {
        double sum = 0.0;
        forLast (steps, [&sum, this] (int from, int to) { sum += sumOf (from, to); });
        const auto samples = endOf (completed) - endOf (completed - steps);
        return samples > 0 ? sum / (double) samples : 0.0;
    }

    // The largest true peak over the last `steps` steps.
    float truePeak (int steps) const noexcept
    {
        float peak = 0.0f;
        forLast (steps, [&peak, this] (int from, int to) { peak = std::max (peak, maximumOf (from, to)); });
        return peak;
    }

private:
    // Calls visit(from, to) for the newest n slots, [next - n, next) around the ring, in at most
    // two runs.
    template <typename Visit>
    void forLast (int steps, Visit visit) const noexcept
    {
        const int n = (int) std::min<int64_t> (std::min (steps, kSteps), completed);
        const int start = next - n;
        visit (std::max (start, 0), next);
        if (start < 0)
            visit (kSteps + start, kSteps);
    }

    // Four independent sums (and maxima), so that the additions do not wait for one another:
    // the short-term window sums 300 values every 10 ms.
    double sumOf (int from, int to) const noexcept
    {
        double s[4]{};
        int i = from;
        for (; i + 4 <= to; i += 4)
            for (int k = 0; k < 4; ++k)
                s[k] += energies[(size_t) (i + k)];
        for (; i < to; ++i)
            s[0] += energies[(size_t) i];
        return (s[0] + s[1]) + (s[2] + s[3]);
    }

    float maximumOf (int from, int to) const noexcept
    {
        float m[4]{};
        int i = from;
        for (; i + 4 <= to; i += 4)
            for (int k = 0; k < 4; ++k)
                m[k] = std::max (m[k], peaks[(size_t) (i + k)]);
        for (; i < to; ++i)
            m[0] = std::max (m[0], peaks[(size_t) i]);
        return std::max (std::max (m[0], m[1]), std::max (m[2], m[3]));
    }

    double rate = 48000.0;
    std::vector<double> energies;
    std::vector<float> peaks;
    int next = 0;
    int64_t completed = 0;
};

} // namespace merlox
