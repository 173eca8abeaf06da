#include "CredentialStore.h"

namespace merlox
{
namespace
{
// Used where no platform backend is built: the key then lives only in memory.
class UnavailableCredentialStore : public CredentialStore
{
public:
    Lookup readApiKey() override { return {}; }
    bool writeApiKey (const juce::String&) override { return false; }
    bool clearApiKey() override { return false; }
};
} // namespace

std::unique_ptr<CredentialStore> CredentialStore::createForPlatform()
{
    return std::make_unique<UnavailableCredentialStore>();
}

} // namespace merlox
