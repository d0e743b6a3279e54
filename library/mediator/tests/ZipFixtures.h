#pragma once
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

/*  Fixture helpers of the mediator tests: archives are made at test time by the system's
    Python (its zipfile module, plus byte patches for hostile cases) or by the zip tool.  */
namespace ziptest
{
/** Runs the Python program text with the arguments; true when it exited with 0. The output is
    added to the test's failure text. */
inline bool runPython (const juce::String& program, const juce::StringArray& args)
{
    const auto script = juce::File::createTempFile (".py");
    script.replaceWithText (program);
    juce::StringArray command { "/usr/bin/python3", script.getFullPathName() };
    command.addArray (args);
    juce::ChildProcess child;
    if (! child.start (command))
    {
        script.deleteFile();
        ADD_FAILURE() << "python3 did not start";
        return false;
    }
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (30000);
    script.deleteFile();
    const auto code = child.getExitCode();
    if (code != 0)
        ADD_FAILURE() << "python3 failed: " << output;
    return code == 0;
}

/** Runs a command in folder; true when it exited with 0. */
inline bool runIn (const juce::File& folder, const juce::StringArray& command)
{
    juce::StringArray full { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder.getFullPathName() };
    full.addArray (command);
    juce::ChildProcess child;
    if (! child.start (full))
        return false;
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (30000);
    if (child.getExitCode() != 0)
        ADD_FAILURE() << command.joinIntoString (" ") << ": " << output;
    return child.getExitCode() == 0;
}

/** Every file and folder below folder, hidden ones included, as paths relative to it, sorted. */
inline juce::StringArray listTree (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        names.add (f.getRelativePathFrom (folder));
    names.sort (false);
    return names;
}
}
