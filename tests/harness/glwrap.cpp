// SPDX-License-Identifier: MIT
// glwrap.cpp - the __wrap_ side of the linker's --wrap for the GL and GLX calls
// of libtk/gl_calls.def that no injection steers: each is recorded in the
// sequence and passed through. Linked only into test binaries that ask for
// WRAP_GL; see glxwrap.h.
#include "glxwrap.h"

#include <GL/gl.h>

#define CAPSHEET_GLX_INJECTED(type, name, parameters, arguments)
#define CAPSHEET_GL_COUNTED(type, name, parameters, arguments)                                     \
    extern "C" type __real_##name parameters;                                                      \
    extern "C" type __wrap_##name parameters {                                                     \
        harness::glx::RecordCall(#name);                                                           \
        return __real_##name arguments;                                                            \
    }
#include "gl_calls.def"
