/*
 * Supplies the real file system as one function-local static SystemVolume, which asks the target's
 * parent directory for free space and hands contents replacement to the platform helper.
 */
#include "analysis/files/AnalysisVolume.h"

#include "platform/FileReplace.h"

namespace analyzer
{
namespace
{
class SystemVolume final : public AnalysisVolume
{
public:
    int64_t bytesFree (const juce::File& file) const override
    {
        return file.getParentDirectory().getBytesFreeOnVolume();
    }

    bool replaceContents (const juce::File& file, const void* data, size_t size) const override
    {
        return platform::replaceFileContents (file.getFullPathName().toStdString(), data, size);
    }
};
}

const AnalysisVolume& AnalysisVolume::system()
{
    static const SystemVolume volume;
    return volume;
}
}
