/*
 * Supplies the conversion-library instance that refuses every call: each entry point writes one
 * refusal line to the analysis log and the debugger output, then answers false or null. As a
 * result no DBH check ever asks for a rebuild or a read-back, and no converter or read-back object
 * is ever handed out.
 */
#include "library/mediator/MediatorOlderPlayersConverter.h"

#include "app/core/Logging.h"
#include "library/mediator/DatabaseMediator.h"

namespace db
{
namespace
{
class UnavailableConverter : public MediatorOlderPlayersConverter
{
public:
    explicit UnavailableConverter (DatabaseMediator& m) : mediator (m) {}

    bool CheckDbhFiles (const juce::String&, int32_t) override
    {
        refuse ("CheckDbhFiles");
        return false;
    }

    bool CheckEditedDbh (const juce::String&) override
    {
        refuse ("CheckEditedDbh");
        return false;
    }

    DbhConv* GetDbhConv (DbhConvCallback&, int32_t) override
    {
        refuse ("GetDbhConv");
        return nullptr;
    }

    DbhSync* GetDbhSync (DbhSyncCallback&) override
    {
        refuse ("GetDbhSync");
        return nullptr;
    }

    // Nothing was ever handed out, so there is nothing to give back.
    void DeleteDbhConv (DbhConv* converter) override { jassert (converter == nullptr); juce::ignoreUnused (converter); }
    // The Get calls here only return null, so null is the only pointer that can come back to
    // either Delete call.
    void DeleteDbhSync (DbhSync* sync) override { jassert (sync == nullptr); juce::ignoreUnused (sync); }

private:
    void refuse (const char* call)
    {
        const auto line = juce::String (call) + ": the older-player library is not available";
        mediator.logAnalysis (line);
        debugPrintf ("%s", line.toRawUTF8());
    }

    DatabaseMediator& mediator;
};
}

// The instance keeps a reference to the mediator for its logging, so the mediator must outlive it.
std::unique_ptr<MediatorOlderPlayersConverter> makeUnavailableOlderPlayersConverter (DatabaseMediator& mediator)
{
    return std::make_unique<UnavailableConverter> (mediator);
}
}
