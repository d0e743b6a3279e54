#pragma once
#include <functional>
#include <string>

/*  Helpers every test executable shares. Fixtures live in private temporary folders; files in
    the system's stored formats are also copied to $TV_TEST_ARTIFACTS/<test name>/ when that
    variable is set, so they can be inspected after a run.  */
namespace tvtest
{
/** A private folder (mkdtemp, mode 0700), removed with its contents at scope end. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const std::string& path() const noexcept { return root; }
    /** The path of a file inside the folder (not created). */
    std::string file (const std::string& name) const { return root + "/" + name; }

private:
    std::string root;
};

/** Copies the file at path into $TV_TEST_ARTIFACTS/<suite>.<test>/ when the variable is set.
    Does nothing otherwise. Call from inside a test body. */
void saveArtifact (const std::string& path);

/** The folder every test executable got as HOME (inside its own temporary folder). */
const std::string& testHome();

/** Asks condition every pollMs until it holds or timeoutMs have passed; true when it held. For
    waiting on other threads from a thread that need not run the message loop. */
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 5000, int pollMs = 2);

/** The same on the message thread: runs the message loop for sliceMs between the questions, so
    what other threads post to it is delivered meanwhile. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 2000, int sliceMs = 5);
}
