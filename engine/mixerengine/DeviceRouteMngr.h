#pragma once
#include <array>

/*  DeviceRouteMngr: which device channels each engine terminal uses (11 input and 3 output
    terminals, a left and a right device index each, -1 for none), and the buffers those indexes
    name in the current callback. Output terminal n belongs to output device n. Assignments are
    written by the control side without a lock; binding and reading the terminals happen on the
    audio thread under the engine lock. */
class DeviceRouteMngr
{
public:
    static constexpr int NUM_INPUTS = 11;
    static constexpr int NUM_OUTPUTS = 3;

    struct DeviceTerminal
    {
        float* left = nullptr;
        float* right = nullptr;
        int number = 0;
    };

    /** The process-wide table. */
    static DeviceRouteMngr& getInstance();

    /** Nothing to set up; answers 0. */
    int initialise() noexcept { return 0; }
    /** Every assignment -1; terminals unbound (numbered 11 for inputs and 3 for outputs). */
    void reset() noexcept;

    /** -1 (with a trace line) for a side other than 0 or 1 or a terminal out of range. */
    int getInputDeviceTerminal (int terminal, int side) const;
    int getOutputDeviceTerminal (int terminal, int side) const;
    /** Always 0; a bad side or terminal changes nothing. */
    int setInputDeviceTerminal (int terminal, int side, int index);
    int setOutputDeviceTerminal (int terminal, int side, int index);

    /** Audio thread: binds each terminal's sides to the callback's channel buffers. A side whose
        index is -1, not below count, or names a null buffer gets no buffer. */
    void bindInputTerminals (const float* const* buffers, int count) noexcept;
    void bindOutputTerminals (float* const* buffers, int count) noexcept;

    /** The bound terminal; an unbound one for a number out of range. */
    DeviceTerminal getInputTerminal (int n) const noexcept;
    DeviceTerminal getOutputTerminal (int n) const noexcept;

private:
    struct Assignment
    {
        int left = -1;
        int right = -1;
    };
    std::array<Assignment, NUM_INPUTS> inputAssignments {};
    std::array<Assignment, NUM_OUTPUTS> outputAssignments {};
    std::array<DeviceTerminal, NUM_INPUTS> inputTerminals {};
    std::array<DeviceTerminal, NUM_OUTPUTS> outputTerminals {};
};
