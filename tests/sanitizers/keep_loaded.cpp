// keep_loaded.cpp - linked into the test binaries of the sanitizer build only:
// no library is ever unloaded there. Mesa unloads its driver with the last GLX
// connection of a process, and with it the only pointers to the driver's
// one-time allocations; LeakSanitizer, which checks at exit, would report
// those as leaks from an unknown module, where no suppression can name them.
#include <dlfcn.h>

extern "C" int dlclose(void *) {
    return 0;
}
