/*
 * Frees engine strings held by EngineText, and writes an in-memory byte image to a temporary file
 * so it can be saved as a test artifact.
 */
#include "cellar/engine/tests/StorageTestSupport.h"

#include "cellar/engine/edb_heap.h"
#include "platform/testing/TestSupport.h"

#include <cstdlib>
#include <fstream>

namespace storagetest
{
EngineText::~EngineText() { edb_heap_Free (const_cast<uint8_t*> (p)); }

void saveBytesArtifact (const std::string& name, const Bytes& bytes)
{
    const char* dest = std::getenv ("TV_TEST_ARTIFACTS");
    // With the variable unset or empty, nothing is written.
    if (dest == nullptr || *dest == 0) return;
    const tvtest::TempFolder dir;
    const auto path = dir.file (name);
    std::ofstream (path, std::ios::binary).write (reinterpret_cast<const char*> (bytes.data()), std::streamsize (bytes.size()));
    // Runs while dir still exists, before the temporary folder goes away at return.
    tvtest::saveArtifact (path);
}
}
