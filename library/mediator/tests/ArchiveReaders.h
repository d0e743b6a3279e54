#pragma once
/*  ArchiveReaders.h: the independent readers the backup tests hold archives against: Python's
    zipfile (/usr/bin/python3), Info-ZIP's "unzip -t" and "zipinfo". Each runs as a child
    process on a file path; nothing here parses ZIP itself.  */
#include <juce_core/juce_core.h>

#include <string>

namespace backuptest
{
struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

inline ToolRun runTool (const juce::StringArray& args, int timeoutMs = 20000)
{
    ToolRun r;
    juce::ChildProcess child;
    if (! child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return r;
    r.output = child.readAllProcessOutput();
    if (! child.waitForProcessToFinish (timeoutMs))
    {
        child.kill();
        return r;
    }
    r.exitCode = int (child.getExitCode());
    return r;
}

/** Python's zipfile on the archive: "OK" when testzip found every CRC right, then one line per
    entry in central-directory order: name, CRC as 8 hex digits, size, method, the local
    header's version needed, flags and extra length, the version made by, the external
    attributes and the entry's bytes in hex; then "ZIP64" when the archive carries the ZIP64
    end locator. Anything Python refuses ends in a non-zero exit. */
inline ToolRun pythonListing (const juce::String& archive)
{
    static const char* script = R"PY(
import struct, sys, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path) as z:
    bad = z.testzip()
    print("OK" if bad is None else "BAD " + bad)
    raw = open(path, "rb").read()
    for i in z.infolist():
        h = raw[i.header_offset:i.header_offset + 30]
        sig, need, flags, method = struct.unpack("<IHHH", h[:10])
        extra = struct.unpack("<H", h[28:30])[0]
        assert sig == 0x04034b50
        print("%s|%08X|%d|%d|%d|%d|%d|%d|%d|%s" % (i.filename, i.CRC, i.file_size, i.compress_type, need, flags, extra,
                                                 i.create_version, i.external_attr, z.read(i).hex()))
    if raw.find(b"PK\x06\x07") >= 0:
        print("ZIP64")
)PY";
    return runTool ({ "/usr/bin/python3", "-c", script, archive });
}

inline juce::String hexOf (const juce::MemoryBlock& bytes)
{
    return juce::String::toHexString (bytes.getData(), int (bytes.getSize()), 0);
}

inline ToolRun unzipTest (const juce::String& archive) { return runTool ({ "unzip", "-t", archive }); }
inline ToolRun zipinfoVerbose (const juce::String& archive) { return runTool ({ "zipinfo", "-v", archive }); }
}
