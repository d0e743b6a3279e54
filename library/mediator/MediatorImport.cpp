#include "library/mediator/MediatorImport.h"

namespace db
{
MediatorImport::MediatorImport (DatabaseMediator& m) : mediator (m) {}
MediatorImport::~MediatorImport() = default;
bool MediatorImport::ensureImportedLibraryLoaded (int32_t kind) { return kind == 3 || kind == 4; }
void MediatorImport::addImportResult (const juce::String&, const juce::String&, int32_t, int32_t) {}
}
