// Blocks of any shape and content for pushAudioBlock: any channel count (none included), any
// block size (empty included), any sample values (NaN, infinities, denormals, values whose
// squares overflow), at any of the rates hosts run. Checked: nothing crashes, and once finite
// audio follows, no state that a snapshot shows holds a non-finite value and the candle
// counts and indices stay inside their rings.
#include "analysis/AnalysisEngine.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
void require (bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool finite (float v)
{
    return std::isfinite (v);
}

void requireFiniteSnapshot (const merlox::HaloState& s)
{
    std::vector<float> values{ s.spectralTilt,  s.stereoWidth,     s.punch,          s.loudnessNorm,
                               s.blockLufs,     s.momentaryLufs,   s.shortTermLufs,  s.integratedLufs,
                               s.lra,           s.samplePeakDbfs,  s.truePeakDbtp,   s.crestDb,
                               s.correlation,   s.transientMotion, s.liveCandleOpen, s.liveCandleHigh,
                               s.liveCandleLow, s.liveCandleClose, s.overallScore01, s.toneScore01,
                               s.widthScore01,  s.punchScore01,    s.loudnessScore01 };
    for (const auto* d : { &s.toneAlignment, &s.widthAlignment, &s.loudnessAlignment, &s.punchAlignment })
        values.insert (values.end(), { d->deviation, d->alignment, d->primaryMetric, d->secondaryMetric });
    values.insert (values.end(), s.bandEnergy.begin(), s.bandEnergy.end());
    values.insert (values.end(), s.waveform.begin(), s.waveform.end());
    for (const auto* row : { &s.sessionOpen, &s.sessionHigh, &s.sessionLow, &s.sessionClose, &s.minuteOpen,
                             &s.minuteHigh, &s.minuteLow, &s.minuteClose })
        values.insert (values.end(), row->begin(), row->end());
    for (const float v : values)
        require (finite (v));
    require (s.minuteCandleCount >= 0 && s.minuteCandleCount <= merlox::kCandleSlots);
    require (s.savedSessionCount >= 0 && s.savedSessionCount <= merlox::kCandleSlots);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);
    constexpr double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };

    merlox::AnalysisEngine engine;
    engine.prepare (input.PickValueInArray (rates));

    while (input.remaining_bytes() > 0)
    {
        const int channels = input.ConsumeIntegralInRange (0, 8);
        const int samples = input.ConsumeIntegralInRange (0, 8192);
        juce::AudioBuffer<float> block (channels, samples);
        block.clear();
        // Samples come from the input while it lasts; a short input repeats its last value, so a
        // few bytes can still make long blocks of extreme values.
        float value = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
            {
                if (input.remaining_bytes() >= sizeof (float))
                {
                    const auto bytes = input.ConsumeBytes<uint8_t> (sizeof (float));
                    std::memcpy (&value, bytes.data(), sizeof (float));
                }
                block.setSample (ch, i, value);
            }
        engine.pushAudioBlock (block);
        const auto shown = engine.snapshot();
        require (shown.minuteCandleCount >= 0 && shown.minuteCandleCount <= merlox::kCandleSlots);
    }

    // Half a second of a plain tone in ordinary blocks.
    const double rate = engine.getSampleRate();
    juce::AudioBuffer<float> tone (2, 512);
    double phase = 0.0;
    for (int done = 0; done < (int) (rate / 2); done += 512)
    {
        for (int i = 0; i < 512; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / rate)
            for (int ch = 0; ch < 2; ++ch)
                tone.setSample (ch, i, 0.3f * (float) std::sin (phase));
        engine.pushAudioBlock (tone);
    }
    requireFiniteSnapshot (engine.snapshot());
    return 0;
}
