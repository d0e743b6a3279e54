/*
 * Keeps, for each engine terminal, the device channel indexes of its left and right sides, and
 * turns them into buffer pointers on the audio side. The setters check the terminal and side but
 * store any index. The bind calls then resolve every index against the callback's buffer array
 * through pick. Readers get the resulting terminals by value.
 */
#include "engine/mixerengine/DeviceRouteMngr.h"

#include "app/core/Logging.h"

namespace
{
// Returns the buffer at index, or nullptr for a missing array or an index outside 0..count-1, so
// an unassigned side (-1) or a channel the device lacks binds to nothing.
template <typename Buffer>
Buffer pick (Buffer const* buffers, int count, int index) noexcept
{
    if (buffers == nullptr || index < 0 || index >= count)
        return nullptr;
    return buffers[index];
}
}

DeviceRouteMngr& DeviceRouteMngr::getInstance()
{
    // A function-local static is built once, on the first call, even when several threads call at
    // once.
    static DeviceRouteMngr table;
    return table;
}

void DeviceRouteMngr::reset() noexcept
{
    for (auto& a : inputAssignments)
        a = Assignment {};
    for (auto& a : outputAssignments)
        a = Assignment {};
    // An unbound terminal is numbered NUM_INPUTS or NUM_OUTPUTS, one past the last real number,
    // which is also what the range-checked getters return.
    for (auto& t : inputTerminals)
        t = DeviceTerminal { nullptr, nullptr, NUM_INPUTS };
    for (auto& t : outputTerminals)
        t = DeviceTerminal { nullptr, nullptr, NUM_OUTPUTS };
}

int DeviceRouteMngr::getInputDeviceTerminal (int terminal, int side) const
{
    if ((side != 0 && side != 1) || terminal < 0 || terminal >= NUM_INPUTS)
    {
        engineTrace ("[Err] DeviceRouteMngr::getInputDeviceTerminal");
        return -1;
    }
    const auto& a = inputAssignments[(size_t) terminal];
    return side == 0 ? a.left : a.right;
}

int DeviceRouteMngr::getOutputDeviceTerminal (int terminal, int side) const
{
    if ((side != 0 && side != 1) || terminal < 0 || terminal >= NUM_OUTPUTS)
    {
        engineTrace ("[Err] DeviceRouteMngr::getOutputDeviceTerminal");
        return -1;
    }
    const auto& a = outputAssignments[(size_t) terminal];
    return side == 0 ? a.left : a.right;
}

int DeviceRouteMngr::setInputDeviceTerminal (int terminal, int side, int index)
{
    if ((side != 0 && side != 1) || terminal < 0 || terminal >= NUM_INPUTS)
    {
        engineTrace ("[Err] DeviceRouteMngr::setInputDeviceTerminal");
        return 0;
    }
    // The index is not checked here; when binding, pick treats an out-of-range index as no buffer.
    auto& a = inputAssignments[(size_t) terminal];
    (side == 0 ? a.left : a.right) = index;
    return 0;
}

int DeviceRouteMngr::setOutputDeviceTerminal (int terminal, int side, int index)
{
    if ((side != 0 && side != 1) || terminal < 0 || terminal >= NUM_OUTPUTS)
    {
        engineTrace ("[Err] DeviceRouteMngr::setOutputDeviceTerminal");
        return 0;
    }
    auto& a = outputAssignments[(size_t) terminal];
    (side == 0 ? a.left : a.right) = index;
    return 0;
}

void DeviceRouteMngr::bindInputTerminals (const float* const* buffers, int count) noexcept
{
    for (int n = 0; n < NUM_INPUTS; ++n)
    {
        const auto& a = inputAssignments[(size_t) n];
        // Input terminals are read-only views of the device's input channels.
        inputTerminals[(size_t) n] = DeviceTerminal { const_cast<float*> (pick (buffers, count, a.left)),
                                                      const_cast<float*> (pick (buffers, count, a.right)), n };
    }
}

void DeviceRouteMngr::bindOutputTerminals (float* const* buffers, int count) noexcept
{
    for (int n = 0; n < NUM_OUTPUTS; ++n)
    {
        const auto& a = outputAssignments[(size_t) n];
        // Rebinding all terminals on each call picks up changed assignments and the buffers of the
        // current callback.
        outputTerminals[(size_t) n] = DeviceTerminal { pick (buffers, count, a.left), pick (buffers, count, a.right), n };
    }
}

DeviceRouteMngr::DeviceTerminal DeviceRouteMngr::getInputTerminal (int n) const noexcept
{
    // The terminal is returned by value, so a later bind does not change a copy already taken.
    if (n < 0 || n >= NUM_INPUTS)
        return DeviceTerminal { nullptr, nullptr, NUM_INPUTS };
    return inputTerminals[(size_t) n];
}

DeviceRouteMngr::DeviceTerminal DeviceRouteMngr::getOutputTerminal (int n) const noexcept
{
    if (n < 0 || n >= NUM_OUTPUTS)
        return DeviceTerminal { nullptr, nullptr, NUM_OUTPUTS };
    return outputTerminals[(size_t) n];
}
