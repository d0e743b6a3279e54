#pragma once
#include "engine/mixerengine/AbstractOutputDevice.h"
#include "engine/mixerengine/LinkMonitor.h"
#include "engine/mixerengine/PeakLimiter.h"

namespace mixerengine
{
/** The master output (device 0): writes the master bus, converted to the device rate (or to the
    link's rate while the link monitor is on), into output terminal 0 as 32-bit floats without
    clipping. The master limiter runs over every block but its result is not what is sent: the
    bus reaches the output unchanged. With the link monitor on but not configured it is silent. */
class MasterOut : public AbstractOutputDevice
{
public:
    explicit MasterOut (DeviceRouteMngr& terminals);
    ~MasterOut() override;

    void process (unsigned engineFrames, unsigned deviceFrames) noexcept override;
    /** Engine frames for the next device block; 0 (and a silent block) when that is more than
        the buffers hold or the link monitor is on but not configured. */
    unsigned getInputFrames (unsigned deviceFrames) noexcept override;

    bool isLinkMonitorOn() const noexcept { return linkMonitor.isOn(); }
    void startLinkMonitor() noexcept { linkMonitor.setOn (true); }
    void stopLinkMonitor() noexcept;
    void resetLinkMonitor() noexcept { linkMonitor.reset(); }
    /** Configures the link monitor, then the limiter (1.0, 4 ms, 20 ms), then the link converter;
        answers the engine frames a link block needs. Engine lock held. */
    unsigned configureLinkMonitor (unsigned linkRate, unsigned block);

    LinkMonitor& getLinkMonitor() noexcept { return linkMonitor; }
    PeakLimiter& getLimiter() noexcept { return limiter; }

private:
    LinkMonitor linkMonitor;
    ResamplerState linkConverter;
    PeakLimiter limiter;
    unsigned granted = 0; // engine frames the converter will read at the next process
};
}
