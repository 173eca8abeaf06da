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
// with their sums and maxima per group of ten steps (100 ms), so the momentary window (40
// steps), the short-term window (300 steps) and the true peak of the last 3 s are exact sums and
// maxima over whole steps, read after every step.
class LoudnessGrid
{
public:
    static constexpr int kStepsPerSecond = 100;
    static constexpr int kStepsPerGatingStep = 10; // 100 ms
    static constexpr int kMomentarySteps = 40;     // 400 ms
    static constexpr int kShortTermSteps = 300;    // 3 s
    static constexpr int kSteps = kShortTermSteps;

    // Allocates the rings; not on the audio thread.
    void prepare (double sampleRate)
    {
        rate = sampleRate;
        energies.assign ((size_t) kSteps, 0.0);
        peaks.assign ((size_t) kSteps, 0.0f);
        groupEnergies.assign ((size_t) kGroups, 0.0);
        groupPeaks.assign ((size_t) kGroups, 0.0f);
        clear();
    }

    void clear() noexcept
    {
        std::fill (energies.begin(), energies.end(), 0.0);
        std::fill (peaks.begin(), peaks.end(), 0.0f);
        std::fill (groupEnergies.begin(), groupEnergies.end(), 0.0);
        std::fill (groupPeaks.begin(), groupPeaks.end(), 0.0f);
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
        const auto slot = (size_t) (completed % kSteps);
        energies[slot] = energy;
        peaks[slot] = truePeak;
        const auto group = (size_t) ((completed / kStepsPerGatingStep) % kGroups);
        if (completed % kStepsPerGatingStep == 0)
        {
            groupEnergies[group] = 0.0;
            groupPeaks[group] = 0.0f;
        }
        groupEnergies[group] += energy;
        groupPeaks[group] = std::max (groupPeaks[group], truePeak);
        ++completed;
    }

    int64_t completedSteps() const noexcept { return completed; }

    // The mean square over the last `steps` steps (a multiple of 10); steps from before the
    // programme began count as silence of their nominal length.
    double meanSquare (int steps) const noexcept
    {
        double sum = 0.0;
        visitWindow (
            steps, [&sum, this] (size_t step) { sum += energies[step]; },
            [&sum, this] (size_t group) { sum += groupEnergies[group]; });
        const auto samples = endOf (completed) - endOf (completed - steps);
        return samples > 0 ? sum / (double) samples : 0.0;
    }

    // The largest true peak over the last `steps` steps (a multiple of 10).
    float truePeak (int steps) const noexcept
    {
        float peak = 0.0f;
        visitWindow (
            steps, [&peak, this] (size_t step) { peak = std::max (peak, peaks[step]); },
            [&peak, this] (size_t group) { peak = std::max (peak, groupPeaks[group]); });
        return peak;
    }

private:
    static constexpr int kGroups = kSteps / kStepsPerGatingStep;

    // The window of the last `steps` steps as whole groups of ten (their sums kept as they fill)
    // and single steps at its two ends: at most 30 groups and 10 steps instead of 300 steps.
    // Steps from before the programme began are left out (they add nothing).
    template <typename Step, typename Group>
    void visitWindow (int steps, Step step, Group group) const noexcept
    {
        const int64_t from = std::max<int64_t> (0, completed - std::min (steps, kSteps)), to = completed;
        int64_t k = from;
        for (; k < to && k % kStepsPerGatingStep != 0; ++k)
            step ((size_t) (k % kSteps));
        for (; k + kStepsPerGatingStep <= to; k += kStepsPerGatingStep)
            group ((size_t) ((k / kStepsPerGatingStep) % kGroups));
        for (; k < to; ++k)
            step ((size_t) (k % kSteps));
    }

    double rate = 48000.0;
    std::vector<double> energies, groupEnergies;
    std::vector<float> peaks, groupPeaks;
    int64_t completed = 0;
};

} // namespace merlox
