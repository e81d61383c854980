/* SPDX-License-Identifier: MIT */
// auxprivate.h - the auxiliary layer's process-wide state, defined in aux.cpp.
// Internal to the library: it lives in the namespace capsheet::aux, so that
// none of these names meets a program's own; its own tests read it directly.
#ifndef CAPSHEET_AUX_PRIVATE_H
#define CAPSHEET_AUX_PRIVATE_H

#include <array>

#include "aux.h"

namespace capsheet::aux {

struct AuxKeyEntry {
    int key;             // key code as the event loop delivers it
    AuxKeyCallback func; // called with no arguments
};

struct AuxMouseEntry {
    int button;            // button bits compared for equality with (buttons & bit)
    AuxMouseCallback func; // called with the dispatch's event record
};

constexpr int kKeyTableCapacity = 200;
constexpr int kMouseTableCapacity = 20;

using AuxMouseTable = std::array<AuxMouseEntry, kMouseTableCapacity>;

extern unsigned int displayModeType; // last auxInitDisplayMode, plus DOUBLE after a fallback
extern bool displayModeFellBack; // DOUBLE in displayModeType is a fallback's, until auxCloseWindow
extern std::array<AuxKeyEntry, kKeyTableCapacity> keyTable;
extern int keyTableCount;
extern AuxMouseTable mouseDownTable;
extern int mouseDownTableCount;
extern AuxMouseTable mouseUpTable;
extern int mouseUpTableCount;
extern AuxMouseTable mouseLocTable;
extern int mouseLocTableCount;

// The whole layer as in a fresh process: the mode copy and the four tables.
// For the tests and the fuzz target; a program never needs it.
void ResetAux();

} // namespace capsheet::aux

#endif // CAPSHEET_AUX_PRIVATE_H
