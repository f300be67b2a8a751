#pragma once
// Brisolt is built with hidden visibility: only what carries BRISOLT_EXPORT is part of the
// library's interface. The same attribute serves the library and its callers on ELF.
#if defined(__GNUC__)
#define BRISOLT_EXPORT __attribute__((visibility("default")))
#else
#define BRISOLT_EXPORT
#endif
