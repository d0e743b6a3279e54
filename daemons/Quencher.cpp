/*  Quencher: tells a running Signpost to exit.

    It asks the stream transport to connect to the service "kill daemon" (on the host given
    as the first argument, else on this machine). The transport's look-up of that name makes
    Signpost answer and exit; the connection that follows fails, as it must. The exit status
    is always 0, whether or not a Signpost was running.  */
#include "cellar/transport/edb_stream.h"

#include <cstdio>

int main (int argc, char** argv)
{
    char target[256];
    const int length = argc < 2 ? std::snprintf (target, sizeof (target), "kill daemon")
                                : std::snprintf (target, sizeof (target), "%s:kill daemon", argv[1]);
    if (length < 0 || length >= (int) sizeof (target))
        return 0;   // a host name that does not fit is not sent
    edb_stream_ConnectionPair pair { nullptr, nullptr };
    if (edb_stream_Connect (target, nullptr, &pair) == 1)
        edb_stream_Disconnect (pair);
    return 0;
}
