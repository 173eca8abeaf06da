#pragma once

#include "files/FileMeasurement.h"
#include "files/ReferenceProfile.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace merlox::files
{

// The files a project picks: REF 1 to REF 5, COMPARE FILE and CHAT FILE, each analysed on one
// background thread of its own (never the audio thread, never holding up the message thread).
// Only profiles are kept, never audio. Any thread may pick, clear and look; the destructor
// cancels what runs and joins the thread before anything it touches goes away.
class ReferenceSlots
{
public:
    enum Slot
    {
        ref1 = 0,
        compareFile = kReferenceSlots,
        chatFile,
        slotCount
    };

    struct View
    {
        enum class State
        {
            empty,
            analysing,
            ready,
            failed,
            missing
        } state = State::empty;
        double progress = 0.0; // 0..1 while analysing
        juce::String path, name, reason;
        std::shared_ptr<const FileMeasurement> measurement; // when ready
        std::shared_ptr<const ReferenceProfile> profile;    // when ready

        // "analysing 40 %", "cannot read: <reason>", "missing: NAME", the file's name, or empty.
        juce::String statusText() const;
    };

    ReferenceSlots();
    ~ReferenceSlots();

    // Analyses the file at `path` for the slot, cancelling what the slot was analysing. A path
    // that is no absolute path of an existing file leaves the slot "missing: NAME" (or empty for
    // an empty path). The path is only ever opened as an audio file.
    void pick (int slot, const juce::String& path);
    void clear (int slot);

    View view (int slot) const;
    // Changes with every pick, progress step and result: a reader compares it to see whether
    // to look again.
    uint32_t generation() const noexcept { return changes.load(); }

    // The REF slots' mixer weights, 0..100 (held there).
    void setWeight (int slot, double weight);
    std::array<double, kReferenceSlots> weights() const;

    // The blended profile of the REF slots that are ready.
    std::optional<ReferenceProfile> blended() const;

    // How long each block of the measurement is (tests make it small to see progress).
    int blockSize = 512;

    static bool isUsablePath (const juce::String& path);

private:
    struct Job
    {
        int slot = 0;
        juce::File file;
        std::atomic<bool> cancel{ false };
        std::atomic<int> permille{ 0 };
    };

    void run();

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> queue;
    std::array<View, slotCount> slots;
    std::array<std::shared_ptr<Job>, slotCount> jobs; // the job behind each slot's present pick
    std::array<double, kReferenceSlots> mixerWeights{ 80.0, 55.0, 55.0, 55.0, 55.0 };
    std::atomic<uint32_t> changes{ 0 };
    bool stopping = false;
    std::thread worker;
};

} // namespace merlox::files
