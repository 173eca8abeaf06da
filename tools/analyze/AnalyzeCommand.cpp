#include "AnalyzeCommand.h"

#include "AlbumCommand.h"
#include "HaloStateJson.h"
#include "ProgrammeMeter.h"
#include "ReportNumbers.h"
#include "TargetReport.h"
#include "analysis/AnalysisEngine.h"
#include "analysis/SampleRateRange.h"
#include "diagnostics/DeliveryTargetJson.h"
#include "diagnostics/DiagnosticInterpreter.h"
#include "diagnostics/EngineExchange.h"
#include "diagnostics/StandardLoudnessJson.h"
#include "files/AudioFileDecoder.h"
#include "files/FileMeasurement.h"
#include "files/ReferenceReport.h"
#include "processor/PluginSettings.h"
#include "processor/SettingsStore.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <new>

namespace merlox::analyze
{
namespace
{
constexpr int kMinBlockSize = 1;
constexpr int kMaxBlockSize = 1 << 20;
constexpr int kMaxJobs = kMostAlbumJobs;
constexpr double kDemoRate = 48000.0;
constexpr double kDemoSeconds = 12.0;

std::string formatted (const char* pattern, double value)
{
    if (!std::isfinite (value))
        return "n/a";
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), pattern, value);
    return buffer;
}

// Both meters of the plug-in, fed the same blocks as a host would feed them, and the corridor
// meter of the programme's scores, which reads the same audio in blocks of its own.
struct Meters
{
    ProgrammeMeter programme;
    // The corridor meter in the host's blocks, for the reading at the end; none when the host's
    // blocks are the programme meter's, whose meter then reads exactly the same.
    std::optional<AnalysisEngine> hostEngine;
    std::shared_ptr<StandardLoudnessMeter> standard = std::make_shared<StandardLoudnessMeter>();

    std::vector<LoudnessPoint>* series = nullptr;
    double nextPointSeconds = 0.1;

    Meters (double sampleRate, int channels, int blockSize, std::vector<LoudnessPoint>* keepSeries)
        : programme (sampleRate, channels)
        , series (keepSeries)
    {
        if (blockSize != programme.blockSamples())
            hostEngine.emplace().prepare (sampleRate);
        standard->prepare (sampleRate);
    }

    // The input for the final partial block is a view of the first samples of the block.
    void push (juce::AudioBuffer<float>& block, int numSamples)
    {
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), block.getNumChannels(), numSamples);
        if (hostEngine)
            hostEngine->pushAudioBlock (view);
        programme.push (view.getArrayOfWritePointers(), numSamples);
        standard->process (view.getArrayOfReadPointers(), view.getNumChannels(), numSamples);

        // The meter moves on every 100 ms: one point each time (blocks longer than that repeat
        // the reading at their end).
        if (series == nullptr)
            return;
        const auto& r = standard->currentReading();
        for (; nextPointSeconds <= r.measuredSeconds + 1e-9; nextPointSeconds += 0.1)
            series->push_back ({ nextPointSeconds, r.momentaryLufs, r.shortTermLufs, r.truePeakDbtp });
    }

    void finish (Analysis& analysis)
    {
        programme.finish();
        analysis.readingAtEnd = hostEngine ? hostEngine->snapshot() : programme.engine().snapshot();
        const auto& summary = programme.summary();
        analysis.reading = summary.programmeReading (analysis.readingAtEnd);
        analysis.programmeSnapshots = summary.snapshots();
        analysis.countedSnapshots = summary.countedSnapshots();
        analysis.countedSeconds = summary.countedSeconds();
        analysis.standard = standard->currentReading();
        analysis.standardMeter = standard;
    }
};
} // namespace

std::string usageText()
{
    return "usage: merlox-analyze [--block N] [--json | --context | --csv] [--plot OUT.png] [--jobs N]\n"
           "                      [--target ID] [FILE... | FOLDER]\n"
           "       merlox-analyze --target list\n"
           "       merlox-analyze --ask QUESTION [--provider ollama|openai|compatible] [--endpoint URL]\n"
           "                      [--model NAME] [FILE]\n"
           "  Plays an audio file (WAV, AIFF, FLAC, Ogg Vorbis, MP3, Opus) through MERLOX's analysis engine\n"
           "  and its EBU R 128 meter and prints its reading, with the scores and the status of the\n"
           "  whole programme. Without FILE it analyses a built-in demo signal.\n"
           "  --block N   block size in samples, 1 to 1048576 (default 512)\n"
           "  --jobs N    files of an album analysed at once, 1 to 64 (default: one for each CPU the\n"
           "              process may run on)\n"
           "  --json      print the reading as JSON\n"
           "  --context   print the context JSON that the chat assistant receives for the reading\n"
           "  Several files, or a folder (its audio files, by name), print one table with a line\n"
           "  for the album; --csv prints that table as CSV, --json one document per file and line.\n"
           "  --plot OUT.png  draw the file's loudness over time into a PNG picture\n"
           "  --target ID measure against a delivery target (spotify, apple-music, youtube, amazon-music,\n"
           "              tidal, deezer, ebu-r128, atsc-a85, podcast, none): gain, what the service does,\n"
           "              true-peak headroom and verdict in the report, album columns, JSON and CSV\n"
           "  --target list  print the targets with their figures\n"
           "  --ask QUESTION  send the question with the file's context document to the assistant and\n"
           "              print its answer as it arrives; the route comes from the settings file unless\n"
           "              --provider, --endpoint or --model say otherwise. Exits 3 when the route or the\n"
           "              answer fails.\n"
           "  --reference FILE [--weight N]  compare the mix with a reference file (repeatable; each\n"
           "              weighted 0 to 100 in the blend, default 100): level-match gain, band, width,\n"
           "              correlation, PLR and true-peak differences and a match figure, in text or --json\n"
           "  --help      show this text\n";
}

std::optional<Options> parseArguments (const std::vector<std::string>& args, std::string& error)
{
    Options options;
    for (size_t k = 0; k < args.size(); ++k)
    {
        const auto& arg = args[k];
        if (arg == "--json")
            options.json = true;
        else if (arg == "--context")
            options.context = true;
        else if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--block" || arg.rfind ("--block=", 0) == 0 || arg == "--jobs" || arg.rfind ("--jobs=", 0) == 0)
        {
            const bool block = arg.rfind ("--block", 0) == 0;
            const std::string name = block ? "--block" : "--jobs";
            std::string value;
            if (arg == name)
            {
                if (k + 1 >= args.size())
                {
                    error = name + " needs a value";
                    return std::nullopt;
                }
                value = args[++k];
            }
            else
            {
                value = arg.substr (name.size() + 1);
            }

            const long lowest = block ? kMinBlockSize : 1;
            const long highest = block ? kMaxBlockSize : kMaxJobs;
            char* end = nullptr;
            const long parsed = std::strtol (value.c_str(), &end, 10);
            if (value.empty() || end == nullptr || *end != '\0' || parsed < lowest || parsed > highest
                || !std::isdigit ((unsigned char) value.front()))
            {
                error = name + " takes a whole number from " + std::to_string (lowest) + " to "
                        + std::to_string (highest) + ", not '" + value + "'";
                return std::nullopt;
            }
            (block ? options.blockSize : options.jobs) = (int) parsed;
        }
        else if (arg == "--csv")
            options.csv = true;
        else if (arg == "--reference" || arg == "--weight")
        {
            if (k + 1 >= args.size())
            {
                error = arg + " needs a value";
                return std::nullopt;
            }
            const auto& value = args[++k];
            if (arg == "--reference")
                options.references.push_back ({ value, 100.0 });
            else
            {
                char* end = nullptr;
                const double weight = std::strtod (value.c_str(), &end);
                if (options.references.empty())
                {
                    error = "--weight follows the --reference it weights";
                    return std::nullopt;
                }
                if (value.empty() || end == nullptr || *end != '\0' || !(weight >= 0.0 && weight <= 100.0))
                {
                    error = "--weight takes a number from 0 to 100, not '" + value + "'";
                    return std::nullopt;
                }
                options.references.back().weight = weight;
            }
        }
        else if (takeTargetOption (args, k, options.target, error))
        {
            if (!error.empty())
                return std::nullopt;
        }
        else if (arg == "--ask" || arg == "--provider" || arg == "--endpoint" || arg == "--model")
        {
            if (k + 1 >= args.size())
            {
                error = arg + " needs a value";
                return std::nullopt;
            }
            const auto& value = args[++k];
            if (arg == "--ask")
                options.question = value;
            else if (arg == "--provider")
                options.provider = value;
            else if (arg == "--endpoint")
                options.endpoint = value;
            else
                options.model = value;
        }
        else if (arg == "--plot" || arg.rfind ("--plot=", 0) == 0)
        {
            if (arg == "--plot" && k + 1 >= args.size())
            {
                error = "--plot needs the path of the picture to write";
                return std::nullopt;
            }
            options.plotPath = arg == "--plot" ? args[++k] : arg.substr (7);
            if (options.plotPath.empty())
            {
                error = "--plot needs the path of the picture to write";
                return std::nullopt;
            }
        }
        else if (arg.size() > 1 && arg[0] == '-')
        {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        }
        else
            options.files.push_back (arg);
    }
    if (options.json && options.context)
    {
        error = "--json and --context cannot be combined";
        return std::nullopt;
    }
    if (options.csv && (options.json || options.context))
    {
        error = "--csv cannot be combined with --json or --context";
        return std::nullopt;
    }
    if (!options.plotPath.empty() && (options.files.size() > 1 || options.csv))
    {
        error = "--plot takes one file";
        return std::nullopt;
    }
    if (!options.question && (!options.provider.empty() || !options.endpoint.empty() || !options.model.empty()))
    {
        error = "--provider, --endpoint and --model go with --ask";
        return std::nullopt;
    }
    if (!options.references.empty()
        && (options.csv || options.context || options.question || !options.plotPath.empty()
            || options.files.size() > 1))
    {
        error = "--reference takes one mix file and cannot be combined with --csv, --context, --ask or --plot";
        return std::nullopt;
    }
    if (options.question)
    {
        if (options.question->find_first_not_of (" \t\r\n") == std::string::npos)
            error = "--ask needs a question";
        else if (options.json || options.context || options.csv || !options.plotPath.empty())
            error = "--ask cannot be combined with --json, --context, --csv or --plot";
        else if (options.files.size() > 1)
            error = "--ask takes one file";
        else if (!options.provider.empty() && options.provider != "ollama" && options.provider != "openai"
                 && options.provider != "compatible")
            error = "--provider is ollama, openai or compatible, not '" + options.provider + "'";
        if (!error.empty())
            return std::nullopt;
    }
    return options;
}

std::optional<Analysis> analyseFile (const std::string& path, int blockSize, std::string& error,
                                     const FileProgress& progress, bool keepLoudnessSeries)
{
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));

    // An album analyses its files on worker threads, where nothing may escape.
    try
    {
        // The decoder the plug-in's reference slots use: it reads every format by content and
        // refuses a cut file before any time goes into it.
        auto decoder = files::AudioFileDecoder::open (file, error);
        if (decoder == nullptr)
            return std::nullopt;
        const auto& info = decoder->info();

        // Like the plug-in, only the first two channels are measured.
        const int channels = std::min (info.channels, 2);
        juce::AudioBuffer<float> block (channels, blockSize);
        Analysis analysis;
        analysis.source = { file.getFileName().toStdString(), info.sampleRate, info.channels, info.samples };
        Meters meters (info.sampleRate, channels, blockSize, keepLoudnessSeries ? &analysis.loudnessSeries : nullptr);

        while (decoder->position() < info.samples)
        {
            const int count = (int) std::min<long long> (blockSize, info.samples - decoder->position());
            block.clear();
            if (!decoder->readNext (block.getArrayOfWritePointers(), channels, count, error))
                return std::nullopt;
            meters.push (block, count);
            if (progress)
                progress ((double) decoder->position() / (double) info.samples);
        }

        meters.finish (analysis);
        return analysis;
    }
    catch (const std::bad_alloc&)
    {
        error = "not enough memory to analyse it";
        return std::nullopt;
    }
}

Analysis analyseDemo (int blockSize, bool keepLoudnessSeries)
{
    // A small stereo groove: a decaying low kick on every beat, a bass line and a wider,
    // brighter pad, at 120 beats per minute, swelling slowly, mastered as a record would be:
    // through a soft limiter whose ceiling of 0.8 (-1.9 dBFS) keeps its true peak under -1 dBTP.
    const auto total = (long long) (kDemoSeconds * kDemoRate);
    juce::AudioBuffer<float> block (2, blockSize);
    Analysis analysis;
    Meters meters (kDemoRate, 2, blockSize, keepLoudnessSeries ? &analysis.loudnessSeries : nullptr);
    juce::Random noise (2024);
    const double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double ceiling = 0.8;
    const auto master = [] (double x) { return ceiling * std::tanh (x / ceiling); };

    for (long long position = 0; position < total; position += blockSize)
    {
        const int count = (int) std::min<long long> (blockSize, total - position);
        for (int i = 0; i < count; ++i)
        {
            const double t = (double) (position + i) / kDemoRate;
            const double beat = std::fmod (t, 0.5);
            const double kick =
                0.55 * std::exp (-beat * 18.0) * std::sin (twoPi * (48.0 + 90.0 * std::exp (-beat * 30.0)) * beat);
            const double bass = 0.22 * std::sin (twoPi * 55.0 * t) * (0.6 + 0.4 * std::cos (twoPi * 2.0 * t));
            const double pad = 0.12 * std::sin (twoPi * 440.0 * t) + 0.06 * std::sin (twoPi * 1320.0 * t + 0.3);
            const double air = 0.05 * (noise.nextFloat() * 2.0f - 1.0f);
            const double side = 0.08 * std::sin (twoPi * 660.0 * t);
            const double swell = 1.4 + 0.3 * std::sin (twoPi * t / 6.0);
            block.setSample (0, i, (float) master (swell * (kick + bass + pad + air + side)));
            block.setSample (1, i, (float) master (swell * (kick + bass + pad + air - side)));
        }
        meters.push (block, count);
    }

    analysis.source = { "built-in demo signal", kDemoRate, 2, total };
    meters.finish (analysis);
    return analysis;
}

LoudnessPlotData plotDataOf (const Analysis& a)
{
    LoudnessPlotData data;
    data.title = a.source.name;
    data.durationSeconds = a.source.sampleRate > 0.0 ? (double) a.source.samples / a.source.sampleRate : 0.0;
    data.points = a.loudnessSeries;
    data.final = a.standard;
    return data;
}

std::string formatReport (const Analysis& a, int blockSize)
{
    const auto& s = a.reading;
    const auto& src = a.source;
    std::string r;
    r += "MERLOX analysis of " + src.name + "\n";
    r += "  " + formatted ("%.0f", src.sampleRate) + " Hz, " + std::to_string (src.channels) + " channel"
         + (src.channels == 1 ? "" : "s") + ", " + formatted ("%.2f", (double) src.samples / src.sampleRate)
         + " s, blocks of " + std::to_string (blockSize) + " samples\n\n";

    auto line = [&r] (const char* label, const std::string& value, const char* unit)
    {
        char buffer[128];
        std::snprintf (buffer, sizeof (buffer), *unit != '\0' ? "  %-20s %8s %s\n" : "  %-20s %8s%s\n", label,
                       value.c_str(), unit);
        r += buffer;
    };

    const auto& e = a.standard;
    r += "EBU R 128\n";
    line ("Integrated", formatted ("%.1f", e.integratedLufs), "LUFS");
    line ("Loudness range", formatted ("%.1f", e.loudnessRangeLu), "LU");
    line ("Momentary max", formatted ("%.1f", e.momentaryMaxLufs), "LUFS");
    line ("Short-term max", formatted ("%.1f", e.shortTermMaxLufs), "LUFS");
    line ("True peak max", formatted ("%.1f", e.truePeakMaxDbtp), "dBTP");
    line ("Sample peak max", formatted ("%.1f", e.samplePeakMaxDbfs), "dBFS");
    line ("PLR", formatted ("%.1f", e.plrLu), "LU");
    line ("PSR lowest", formatted ("%.1f", e.psrMinLu), "LU");
    // The corridor meter's figures are its smoothed values after the last block (its peaks are
    // no maxima); the scores and the status are those of the whole programme.
    r += "Corridor loudness at the end (smoothed; behind the scores)\n";
    line ("Integrated", formatted ("%.1f", s.integratedLufs), "LUFS");
    line ("Short-term", formatted ("%.1f", s.shortTermLufs), "LUFS");
    line ("Momentary", formatted ("%.1f", s.momentaryLufs), "LUFS");
    line ("Loudness range", formatted ("%.1f", s.lra), "LU");
    r += "Corridor peaks at the end (smoothed, not maxima; behind the scores)\n";
    line ("Sample peak", formatted ("%.1f", s.samplePeakDbfs), "dBFS");
    line ("True peak", formatted ("%.1f", s.truePeakDbtp), "dBTP");
    line ("Crest", formatted ("%.1f", s.crestDb), "dB");
    r += "Image and motion at the end (smoothed)\n";
    line ("Width", formatted ("%.3f", s.stereoWidth), "");
    line ("Correlation", formatted ("%.3f", s.correlation), "");
    line ("Tilt", formatted ("%.3f", s.spectralTilt), "");
    line ("Punch", formatted ("%.3f", s.punch), "");
    r += "Scores of the programme (" + s.poolLabel + "; "
         + (a.countedSeconds > 0 ? "median of its " + std::to_string (a.countedSeconds) + " s with signal"
                                 : std::string ("no second with signal"))
         + ")\n";
    line ("Tone", percent (s.toneScore01), "%");
    line ("Width", percent (s.widthScore01), "%");
    line ("Loudness", percent (s.loudnessScore01), "%");
    line ("Punch", percent (s.punchScore01), "%");
    line ("Overall", percent (s.overallScore01), "%");
    r += "\nStatus: " + s.statusTitle + "\n  " + s.statusDetail + "\n";
    return r;
}

std::string formatJson (const Analysis& a, int blockSize)
{
    std::string out = "{\"source\":{\"name\":" + jsonQuoted (a.source.name) + ",\"sample_rate\":"
                      + formatted ("%.0f", a.source.sampleRate) + ",\"channels\":" + std::to_string (a.source.channels)
                      + ",\"samples\":" + std::to_string (a.source.samples)
                      + ",\"block_size\":" + std::to_string (blockSize) + "},\"reading\":" + haloStateToJson (a.reading)
                      + ",\"programme\":{\"snapshots\":" + std::to_string (a.programmeSnapshots)
                      + ",\"counted_snapshots\":" + std::to_string (a.countedSnapshots) + ",\"counted_seconds\":"
                      + std::to_string (a.countedSeconds) + "},\"reading_at_end\":" + haloStateToJson (a.readingAtEnd)
                      + ",\"ebu_r128\":" + standardLoudnessJson (a.standard) + "}\n";
    return out;
}

std::string formatContext (const Analysis& a)
{
    // The same route a fresh install starts with; no key is involved for a local route.
    const PluginSettings defaults;
    DiagnosticInterpreter interpreter;
    const auto presentation =
        interpreter.update (a.reading, defaults.aiProvider, defaults.apiEndpoint, {}, defaults.aiModel);
    return withStandardLoudness (presentation.contextJson.toStdString(), a.standard) + "\n";
}

int askAboutAnalysis (const Options& options, const Analysis& analysis, std::string& err, const TextSink& answer)
{
    // The settings file gives what the options leave out; the key is asked of the credential
    // store only for the routes that send one.
    auto settings = SettingsStore (std::make_shared<InMemoryCredentialStore>()).loadAssistantSettings ({});
    if (!options.provider.empty())
        settings.aiProvider = juce::String (options.provider);
    if (!options.endpoint.empty())
        settings.apiEndpoint = juce::String (options.endpoint);
    if (!options.model.empty())
        settings.aiModel = juce::String (options.model);
    if (settings.aiProvider != "ollama")
        settings.apiKey = SettingsStore (CredentialStore::createForPlatform()).loadAssistantSettings ({}).apiKey;

    DiagnosticInterpreter interpreter;
    const auto presentation = interpreter.update (analysis.reading, settings.aiProvider, settings.apiEndpoint,
                                                  settings.apiKey, settings.aiModel);
    const auto context =
        withDeliveryTarget (withStandardLoudness (presentation.contextJson.toStdString(), analysis.standard),
                            targetNamed (options.target), analysis.standard);

    std::string reason;
    const auto route =
        engine::resolve ({ settings.aiProvider, settings.apiEndpoint, settings.apiKey, settings.aiModel }, reason);
    settings.apiKey = {};
    if (!route)
    {
        err += "merlox-analyze: AI route unavailable (" + reason + ")\n";
        return 3;
    }

    const engine::Timeouts bounds;
    const auto noStop = [] { return false; };
    const auto health = engine::checkHealth (*route, bounds.health, noStop);
    if (!health.ready)
    {
        err += "merlox-analyze: AI route unavailable (" + health.reason + ")\n";
        return 3;
    }

    std::size_t written = 0;
    const auto outcome = engine::ask (*route, *options.question, context, bounds.question, noStop,
                                      [&] (const std::string& soFar)
                                      {
                                          answer (soFar.substr (written));
                                          written = soFar.size();
                                      });
    if (written > 0)
        answer ("\n");
    if (!outcome.complete || outcome.text.empty())
    {
        err += "merlox-analyze: AI answer failed (" + (outcome.complete ? std::string ("empty answer") : outcome.reason)
               + ")\n";
        return 3;
    }
    return 0;
}

int run (const std::vector<std::string>& args, std::string& out, std::string& err, const ProgressLine& progress,
         const TextSink& answer)
{
    std::string error;
    const auto options = parseArguments (args, error);
    if (!options)
    {
        err += "merlox-analyze: " + error + "\n" + usageText();
        return 2;
    }
    if (options->help)
    {
        out += usageText();
        return 0;
    }
    if (options->target == "list")
    {
        out += formatTargetList();
        return 0;
    }

    if (options->question && isAlbum (*options))
    {
        err += "merlox-analyze: --ask takes one file\n" + usageText();
        return 2;
    }
    // An album draws no picture; the option is refused rather than left unused.
    if (!options->plotPath.empty() && isAlbum (*options))
    {
        err += "merlox-analyze: --plot takes one file\n" + usageText();
        return 2;
    }
    if (isAlbum (*options))
        return runAlbum (*options, out, err, progress);

    const auto file = options->files.empty() ? std::string() : options->files.front();
    const bool plot = !options->plotPath.empty();
    std::optional<Analysis> analysis;
    if (file.empty())
        analysis = analyseDemo (options->blockSize, plot);
    else
        analysis = analyseFile (file, options->blockSize, error, {}, plot);

    if (!analysis)
    {
        err += "merlox-analyze: " + file + ": " + error + "\n";
        return 2;
    }

    if (plot)
    {
        const auto picture = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (options->plotPath));
        auto data = plotDataOf (*analysis);
        data.target = &targetNamed (options->target);
        if (!writeLoudnessPlot (data, picture, error))
        {
            err += "merlox-analyze: " + options->plotPath + ": " + error + "\n";
            return 2;
        }
    }

    if (options->question)
        return askAboutAnalysis (*options, *analysis, err,
                                 answer ? answer : TextSink ([&out] (const std::string& text) { out += text; }));

    const auto& target = targetNamed (options->target);
    if (!options->references.empty())
    {
        // Each reference measured as the mix is; one that cannot be read stops the comparison.
        std::vector<files::ReferenceEntry> entries;
        std::array<const files::ReferenceProfile*, files::kReferenceSlots> slots{};
        std::array<double, files::kReferenceSlots> weights{};
        std::vector<files::ReferenceProfile> profiles;
        profiles.reserve (options->references.size());
        int slot = 0;
        for (const auto& ref : options->references)
        {
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (ref.path));
            files::MeasureOptions measureOptions;
            measureOptions.blockSize = options->blockSize;
            const auto measured = files::measureFile (file, measureOptions, error);
            if (!measured)
            {
                err += "merlox-analyze: " + ref.path + ": " + error + "\n";
                return 2;
            }
            profiles.push_back (files::profileOf (*measured));
            entries.push_back ({ ++slot, ref.weight, measured->name, profiles.back() });
        }
        // The blend takes five slots, as the plug-in's mixer does; more references are compared
        // one by one but the blend is of the first five.
        for (size_t i = 0; i < profiles.size() && i < slots.size(); ++i)
        {
            slots[i] = &profiles[i];
            weights[i] = options->references[i].weight;
        }
        const auto blended = files::blendProfiles (slots, weights);
        // The mix's figures over its whole programme, as a reference's are.
        auto mix = files::profileOf (analysis->reading, analysis->standard, analysis->source.name);
        if (!file.empty())
        {
            files::MeasureOptions measureOptions;
            measureOptions.blockSize = options->blockSize;
            if (const auto whole = files::measureFile (
                    juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (file)), measureOptions, error))
                mix = files::profileOf (*whole);
        }
        if (options->json)
        {
            auto json = withDeliveryTarget (formatJson (*analysis, options->blockSize), target, analysis->standard);
            while (!json.empty() && (json.back() == '\n'))
                json.pop_back();
            out += withJsonMember (json, "references", files::referencesJson (mix, entries, blended, nullptr)) + "\n";
        }
        else
            out += formatReport (*analysis, options->blockSize) + formatTargetReport (target, analysis->standard) + "\n"
                   + files::referenceReport (mix, entries, blended);
        return 0;
    }

    if (options->context)
        out += withDeliveryTarget (formatContext (*analysis), target, analysis->standard);
    else if (options->json)
        out += withDeliveryTarget (formatJson (*analysis, options->blockSize), target, analysis->standard);
    else
        out += formatReport (*analysis, options->blockSize) + formatTargetReport (target, analysis->standard);
    return 0;
}

} // namespace merlox::analyze
