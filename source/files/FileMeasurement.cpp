#include "FileMeasurement.h"

#include "analysis/AnalysisEngine.h"

#include <new>

namespace merlox::files
{

std::optional<FileMeasurement> measureDecoder (AudioFileDecoder& decoder, const std::string& name,
                                               const MeasureOptions& options, std::string& error)
{
    // Worker threads analyse files, where nothing may escape.
    try
    {
        const auto& info = decoder.info();
        const int channels = std::min (info.channels, 2);
        const int blockSize = juce::jlimit (1, 1 << 20, options.blockSize);
        juce::AudioBuffer<float> block (channels, blockSize);

        auto engine = std::make_unique<AnalysisEngine>();
        auto standard = std::make_shared<StandardLoudnessMeter>();
        engine->prepare (info.sampleRate);
        standard->prepare (info.sampleRate);

        FileMeasurement::Averages sums;
        sums.correlation = 0.0;
        const auto everySamples = std::max<long long> (1, (long long) (info.sampleRate / 10.0));
        long long nextAverage = everySamples;

        while (decoder.position() < info.samples)
        {
            if (options.cancel != nullptr && options.cancel->load (std::memory_order_relaxed))
            {
                error = kCancelled;
                return std::nullopt;
            }
            const int count = (int) std::min<long long> (blockSize, info.samples - decoder.position());
            block.clear();
            if (!decoder.readNext (block.getArrayOfWritePointers(), channels, count, error))
                return std::nullopt;
            // The final partial block is a view of the block's first samples.
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, count);
            engine->pushAudioBlock (view);
            standard->process (view.getArrayOfReadPointers(), channels, count);
            if (decoder.position() >= nextAverage)
            {
                nextAverage += everySamples;
                const auto now = engine->snapshot();
                if (now.hasSignal && now.momentaryLufs > -70.0f)
                {
                    for (size_t k = 0; k < sums.bandShare.size(); ++k)
                        sums.bandShare[k] += now.bandEnergy[k];
                    sums.width += now.stereoWidth;
                    sums.correlation += now.correlation;
                    sums.tilt += now.spectralTilt;
                    sums.crestDb += now.crestDb;
                    sums.punch += now.punch;
                    ++sums.count;
                }
            }
            if (options.afterBlock)
                options.afterBlock (standard->currentReading());
            if (options.progress)
                options.progress ((double) decoder.position() / (double) info.samples);
        }

        FileMeasurement m;
        m.name = name;
        m.source = info;
        m.reading = engine->snapshot();
        m.standard = standard->currentReading();
        if (sums.count > 0)
        {
            const double n = sums.count;
            for (auto& b : sums.bandShare)
                b /= n;
            sums.width /= n;
            sums.correlation /= n;
            sums.tilt /= n;
            sums.crestDb /= n;
            sums.punch /= n;
            m.averages = sums;
        }
        m.standardMeter = std::move (standard);
        return m;
    }
    catch (const std::bad_alloc&)
    {
        error = "not enough memory to analyse it";
        return std::nullopt;
    }
}

std::optional<FileMeasurement> measureFile (const juce::File& file, const MeasureOptions& options, std::string& error)
{
    try
    {
        auto decoder = AudioFileDecoder::open (file, error);
        if (decoder == nullptr)
            return std::nullopt;
        return measureDecoder (*decoder, file.getFileName().toStdString(), options, error);
    }
    catch (const std::bad_alloc&)
    {
        error = "not enough memory to analyse it";
        return std::nullopt;
    }
}

} // namespace merlox::files
