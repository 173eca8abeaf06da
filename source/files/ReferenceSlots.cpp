#include "ReferenceSlots.h"

namespace merlox::files
{

juce::String ReferenceSlots::View::statusText() const
{
    switch (state)
    {
    case State::empty:
        return {};
    case State::analysing:
        return "analysing " + juce::String ((int) std::floor (progress * 100.0)) + " %";
    case State::ready:
        return name;
    case State::failed:
        return "cannot read: " + reason;
    case State::missing:
        return "missing: " + name;
    }
    return {};
}

ReferenceSlots::ReferenceSlots()
    : worker ([this] { run(); })
{
}

ReferenceSlots::~ReferenceSlots()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        for (auto& job : jobs)
            if (job != nullptr)
                job->cancel = true;
    }
    wake.notify_all();
    worker.join();
}

bool ReferenceSlots::isUsablePath (const juce::String& path)
{
    // A project's path names a file and nothing else: absolute, of a sane length, without
    // control characters.
    if (path.isEmpty() || path.length() > 4096 || !juce::File::isAbsolutePath (path))
        return false;
    for (auto p = path.getCharPointer(); !p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

void ReferenceSlots::pick (int slot, const juce::String& path)
{
    if (slot < 0 || slot >= slotCount)
        return;
    std::unique_lock<std::mutex> guard (lock);
    if (jobs[(size_t) slot] != nullptr)
        jobs[(size_t) slot]->cancel = true;
    jobs[(size_t) slot] = nullptr;

    View v;
    if (path.isNotEmpty())
    {
        const bool usable = isUsablePath (path);
        const juce::File file = usable ? juce::File (path) : juce::File();
        v.path = usable ? path : juce::String();
        v.name = usable ? file.getFileName() : path.substring (0, 120);
        if (usable && file.existsAsFile())
        {
            v.state = View::State::analysing;
            auto job = std::make_shared<Job>();
            job->slot = slot;
            job->file = file;
            jobs[(size_t) slot] = job;
            queue.push_back (std::move (job));
        }
        else
            v.state = View::State::missing;
    }
    slots[(size_t) slot] = std::move (v);
    ++changes;
    guard.unlock();
    wake.notify_all();
}

void ReferenceSlots::clear (int slot)
{
    pick (slot, {});
}

ReferenceSlots::View ReferenceSlots::view (int slot) const
{
    std::lock_guard<std::mutex> guard (lock);
    if (slot < 0 || slot >= slotCount)
        return {};
    View v = slots[(size_t) slot];
    if (v.state == View::State::analysing && jobs[(size_t) slot] != nullptr)
        v.progress = jobs[(size_t) slot]->permille.load() / 1000.0;
    return v;
}

void ReferenceSlots::setWeight (int slot, double weight)
{
    if (slot < 0 || slot >= kReferenceSlots)
        return;
    std::lock_guard<std::mutex> guard (lock);
    const double held = std::isfinite (weight) ? juce::jlimit (0.0, 100.0, weight) : 0.0;
    if (mixerWeights[(size_t) slot] != held)
    {
        mixerWeights[(size_t) slot] = held;
        ++changes;
    }
}

std::array<double, kReferenceSlots> ReferenceSlots::weights() const
{
    std::lock_guard<std::mutex> guard (lock);
    return mixerWeights;
}

std::optional<ReferenceProfile> ReferenceSlots::blended() const
{
    std::lock_guard<std::mutex> guard (lock);
    std::array<const ReferenceProfile*, kReferenceSlots> profiles{};
    for (int i = 0; i < kReferenceSlots; ++i)
        profiles[(size_t) i] = slots[(size_t) i].profile.get();
    return blendProfiles (profiles, mixerWeights);
}

void ReferenceSlots::run()
{
    for (;;)
    {
        std::shared_ptr<Job> job;
        int block = 512;
        {
            std::unique_lock<std::mutex> guard (lock);
            wake.wait (guard, [this] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            job = std::move (queue.front());
            queue.pop_front();
            block = blockSize;
        }
        if (job->cancel)
            continue;

        MeasureOptions options;
        options.blockSize = block;
        options.cancel = &job->cancel;
        options.progress = [this, &job] (double done)
        {
            const int permille = (int) (done * 1000.0);
            // Whole percent steps are what the slot shows.
            if (permille / 10 != job->permille.load() / 10)
            {
                job->permille = permille;
                ++changes;
            }
        };
        std::string error;
        auto measured = measureFile (job->file, options, error);

        std::lock_guard<std::mutex> guard (lock);
        if (jobs[(size_t) job->slot] != job)
            continue; // picked again meanwhile
        jobs[(size_t) job->slot] = nullptr;
        auto& v = slots[(size_t) job->slot];
        if (measured)
        {
            v.profile = std::make_shared<const ReferenceProfile> (profileOf (*measured));
            // The profile and the reading stay; the meter's programme history does not.
            measured->standardMeter = nullptr;
            v.measurement = std::make_shared<const FileMeasurement> (std::move (*measured));
            v.state = View::State::ready;
        }
        else
        {
            v.state = View::State::failed;
            v.reason = error;
        }
        ++changes;
    }
}

} // namespace merlox::files
