#pragma once
/*  LibraryModules.h: plugs the library procedure modules into the database start and close.  */
namespace cellar::proc
{
/** Registers the hooks of the library's procedure modules (idempotent). */
void registerLibraryModules() noexcept;
}
