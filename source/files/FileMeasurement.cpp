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
