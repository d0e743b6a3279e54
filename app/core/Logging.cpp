#include "app/core/Logging.h"

#include "app/core/LogManager.h"

#include <juce_events/juce_events.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace
{
constexpr int CHANNEL_BUFFER = 1024;
constexpr int TRACE_BUFFER = 1040;

// Formats into a fixed buffer; a longer text is cut to fit. Returns the stored length.
template <size_t N>
int formatInto (char (&buffer)[N], const char* format, va_list args)
{
    buffer[0] = 0;
    if (format == nullptr)
        return 0;
    const int n = std::vsnprintf (buffer, N, format, args);
    if (n < 0)
    {
        buffer[0] = 0;
        return 0;
    }
    return n < (int) N ? n : (int) N - 1;
}

std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}

std::function<void (const char*)>& sinkFunction()
{
    static std::function<void (const char*)> f;
    return f;
}

// The trace socket, made by the first open and closed at shutdown with the other singletons.
class UdpTrace : public juce::DeletedAtShutdown
{
public:
    JUCE_DECLARE_SINGLETON (UdpTrace, false)
    ~UdpTrace() override { clearSingletonInstance(); }

    std::unique_ptr<juce::DatagramSocket> socket;   // guarded by mutex
    juce::String host;
    int port = 0;
    std::mutex mutex;

private:
    UdpTrace() = default;
};

JUCE_IMPLEMENT_SINGLETON (UdpTrace)

// Formats into a buffer of N bytes and logs the text to channel, when a manager exists.
// Without a manager no channel exists: the line would go to the dummy channel. Not creating
// one here also keeps late logging during shutdown from resurrecting the manager.
template <size_t N>
void logFormatted (int32_t channel, const char* format, va_list args)
{
    char buffer[N];
    formatInto (buffer, format, args);
    if (auto* manager = LogManager::getInstanceWithoutCreating())
        manager->getLogger (channel).log (juce::String::fromUTF8 (buffer));
}

// Channel number of "djengine", looked up once for the life of the process.
int32_t engineChannel()
{
    static const int32_t channel = [] {
        auto* manager = LogManager::getInstanceWithoutCreating();   // no manager: no channels either
        return manager != nullptr ? manager->findLoggerIndex ("djengine") : -1;
    }();
    return channel;
}
}

void logToChannel (int32_t channel, const char* format, ...)
{
    va_list args;
    va_start (args, format);
    logFormatted<CHANNEL_BUFFER> (channel, format, args);
    va_end (args);
}

void engineTrace (const char* format, ...)
{
    const auto channel = engineChannel();
    if (channel < 0)
        return;   // no such channel: the dummy channel would write nothing anyway
    va_list args;
    va_start (args, format);
    logFormatted<TRACE_BUFFER> (channel, format, args);
    va_end (args);
}

void setDebugOutputSink (std::function<void (const char*)> sink)
{
    const std::lock_guard<std::mutex> lock (sinkMutex());
    sinkFunction() = std::move (sink);
}

void debugPrint (const char* text)
{
    if (text == nullptr)
        return;
    const std::lock_guard<std::mutex> lock (sinkMutex());
    if (sinkFunction())
    {
        sinkFunction() (text);
        return;
    }
    std::fputs (text, stderr);
    std::fputc ('\n', stderr);
}

void debugPrintf (const char* format, ...)
{
    char buffer[TRACE_BUFFER];
    va_list args;
    va_start (args, format);
    formatInto (buffer, format, args);
    va_end (args);
    debugPrint (buffer);
}

void releaseTrace (const char*, ...)
{
}

bool openUdpTrace (const UdpTraceSettings& settings)
{
    auto& trace = *UdpTrace::getInstance();
    const std::lock_guard<std::mutex> lock (trace.mutex);
    if (trace.socket != nullptr)
        return true;

    auto socket = std::make_unique<juce::DatagramSocket> (false);
    if (! socket->bindToPort (settings.localPort))
        return false;
    // Aim: the destination must resolve to an address we can send to.
    if (settings.destinationHost.isEmpty() || settings.destinationPort <= 0 || settings.destinationPort > 65535
        || juce::IPAddress (settings.destinationHost).isNull())
        return false;

    trace.socket = std::move (socket);
    trace.host = settings.destinationHost;
    trace.port = settings.destinationPort;
    return true;
}

int sendUdpTrace (const char* format, ...)
{
    char buffer[TRACE_BUFFER + 1];   // room for the line feed after a full text
    va_list args;
    va_start (args, format);
    int length = 0;
    {
        char text[TRACE_BUFFER];
        length = formatInto (text, format, args);
        std::memcpy (buffer, text, (size_t) length);
    }
    va_end (args);

    auto* instance = UdpTrace::getInstanceWithoutCreating();
    if (instance == nullptr)
        return length;
    auto& trace = *instance;
    const std::lock_guard<std::mutex> lock (trace.mutex);
    if (trace.socket == nullptr)
        return length;
    buffer[length] = '\n';
    return trace.socket->write (trace.host, trace.port, buffer, length + 1);
}

void closeUdpTrace()
{
    auto* trace = UdpTrace::getInstanceWithoutCreating();
    if (trace == nullptr)
        return;
    const std::lock_guard<std::mutex> lock (trace->mutex);
    trace->socket.reset();
}
