#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace merlox::files
{

// Readers beyond JUCE's own, from the system's libraries where the build has them. Each takes
// the stream when it opens it and returns nullptr (leaving the stream to the caller) otherwise.
#if MERLOX_HAVE_MPG123
// MP3 (MPEG-1/2/2.5 layers I to III) through libmpg123, with the exact length of what the file
// holds (the whole stream is scanned), and `declaredSamples` set to the length its Xing/Info
// header declares (0 when it has none).
std::unique_ptr<juce::AudioFormatReader> openMpg123 (juce::InputStream* stream, long long& declaredSamples);
#endif
#if MERLOX_HAVE_OPUSFILE
// Ogg Opus through libopusfile, at 48 kHz.
std::unique_ptr<juce::AudioFormatReader> openOpus (juce::InputStream* stream);
#endif

} // namespace merlox::files
