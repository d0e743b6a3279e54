#pragma once
#include "app/core/PrintfLike.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

/*  Free diagnostics functions of the main program.
    - logToChannel: printf-style line to a LogManager channel.
    - engineTrace: printf-style line to the channel "djengine", looked up on the first call.
    - debugPrint/debugPrintf: the debugger output (standard error here); trace points use
      "%s - %d" with a Class::method name and a number.
    - releaseTrace: the silent trace sink.
    - openUdpTrace/sendUdpTrace/closeUdpTrace: one trace line per UDP datagram.
    Texts are cut to their fixed buffers (1024 bytes for channels, 1040 for the rest).
    Any thread; none of these may be called from the audio callback.  */

/** Formats into 1024 bytes and writes the line to LogManager's channel with that number. */
void logToChannel (int32_t channel, const char* format, ...) TV_PRINTF_LIKE(2, 3);

/** Formats into 1040 bytes and writes it to the channel "djengine" (looked up once, on the
    first call; a channel added later is not seen). */
void engineTrace (const char* format, ...) TV_PRINTF_LIKE(1, 2);

/** Passes the text to the debugger output. */
void debugPrint (const char* text);

/** Formats into 1040 bytes (longer texts are cut) and calls debugPrint. */
void debugPrintf (const char* format, ...) TV_PRINTF_LIKE(1, 2);

/** Does nothing. */
void releaseTrace (const char* format, ...) TV_PRINTF_LIKE(1, 2);

/** Where debugPrint sends its text: standard error by default. A test may install its own
    sink (an empty function restores the default). Any thread. */
void setDebugOutputSink (std::function<void (const char*)> sink);

/** Default address of the UDP trace: from local port 10000 to 127.0.0.1 port 10000. */
struct UdpTraceSettings
{
    juce::String destinationHost = "127.0.0.1";
    int destinationPort = 10000;
    int localPort = 10000;   // 0 picks a free port
};

/** When no trace socket exists, makes one bound to the local port and aimed at the destination;
    when binding or aiming fails the socket is deleted again and tracing stays off.
    @returns true when the trace socket exists afterwards. */
bool openUdpTrace (const UdpTraceSettings& settings = {});

/** Formats into 1040 bytes; when the trace socket exists sends the text and a line feed (no
    NUL) as one datagram. @returns the bytes sent, or the formatted length without a socket. */
int sendUdpTrace (const char* format, ...) TV_PRINTF_LIKE(1, 2);

/** Deletes the trace socket. */
void closeUdpTrace();
