/* SPDX-License-Identifier: MIT */
/*
 * keep_loaded.c - linked into the programs of the sanitizer build that the
 * suite runs (test binaries, example programs): no library is ever unloaded
 * there. Mesa unloads its driver with the last GLX connection of a process,
 * and with it the only pointers to the driver's one-time allocations;
 * LeakSanitizer, which checks at exit, would report those as leaks from an
 * unknown module, where no suppression can name them. The program must also
 * export the symbol (--export-dynamic-symbol=dlclose) for Mesa to call it.
 */
#include <dlfcn.h>

int dlclose(void *handle) {
    (void)handle;
    return 0;
}
