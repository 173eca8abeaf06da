#pragma once

#include "analysis/HaloState.h"
#include "analysis/StandardLoudnessMeter.h"
#include "files/AudioFileDecoder.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace merlox::files
{

// Both meters of the plug-in after a whole file has played through them.
struct FileMeasurement
{
    std::string name; // the file's name, without its folder
    AudioFileInfo source;
    HaloState reading;                // the corridor meter behind the scores
    StandardLoudnessReading standard; // the EBU R 128 meter
    // The engine's image and balance averaged over the programme (every 100 ms with signal), where
    // `reading` holds the engine's state at the file's end.
    struct Averages
    {
        std::array<double, kBandCount> bandShare{}; // each band's share of the total, as the engine gives it
        double width = 0.0, correlation = 1.0, tilt = 0.0, crestDb = 0.0, punch = 0.0;
        int count = 0;
    } averages;
    // The meter itself, whose programme an album adds to its own.
    std::shared_ptr<const StandardLoudnessMeter> standardMeter;
};

struct MeasureOptions
{
    int blockSize = 512;
    // The share of the file done so far (0..1), after each block.
    std::function<void (double)> progress;
    // Checked before each block: set, the measurement stops with the reason "cancelled".
    const std::atomic<bool>* cancel = nullptr;
    // The standard meter's reading after each block, for a loudness series.
    std::function<void (const StandardLoudnessReading&)> afterBlock;
};

inline constexpr const char* kCancelled = "cancelled";

// Plays a file through the analysis engine and the standard meter block by block, as a host
// would play it (the first two channels, like the plug-in). nullopt with a one-line `error`
// when the file cannot be read, is cut or damaged, or the measurement was cancelled.
std::optional<FileMeasurement> measureFile (const juce::File& file, const MeasureOptions& options, std::string& error);
std::optional<FileMeasurement> measureDecoder (AudioFileDecoder& decoder, const std::string& name,
                                               const MeasureOptions& options, std::string& error);

} // namespace merlox::files
