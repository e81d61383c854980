// SPDX-License-Identifier: MIT
// translate_test.cpp - the input translation tables on their own: keysyms to
// key codes at every border of the delivered ranges, key state to modifier
// bits, X button numbers and held-button state to button bits. No server.
#include <gtest/gtest.h>

#include "harness/toolkit.h"

#include <X11/keysym.h>

#include <climits>
#include <set>

namespace {

struct KeyCase {
    KeySym keysym;
    int code;
};

const KeyCase kKeyCases[] = {
    // The named keys.
    {XK_Return, TK_KEY_RETURN},
    {XK_Escape, TK_KEY_ESCAPE},
    {XK_space, TK_KEY_SPACE},
    {XK_Left, TK_KEY_LEFT},
    {XK_Up, TK_KEY_UP},
    {XK_Right, TK_KEY_RIGHT},
    {XK_Down, TK_KEY_DOWN},
    // Digits and both letter ranges, with the keysym on each side.
    {0x2F, 0},
    {XK_0, 48},
    {XK_9, 57},
    {0x3A, 0},
    {0x40, 0},
    {XK_A, 65},
    {XK_Z, 90},
    {0x5B, 0},
    {0x60, 0},
    {XK_a, 97},
    {XK_z, 122},
    {0x7B, 0},
    // Printable keysyms whose values are the named keys' codes.
    {0x0D, 0},
    {0x1B, 0},
    {XK_percent, 0}, // 37, TK_KEY_LEFT's code
    {XK_ampersand, 0},
    {XK_apostrophe, 0},
    {XK_parenleft, 0}, // 40
    {XK_exclam, 0},
    {0x1F, 0},
    {0x7F, 0},
    {NoSymbol, 0},
    // Keys that are not delivered, some with a delivered value in their low byte.
    {XK_F1, 0},
    {XK_Tab, 0},
    {XK_BackSpace, 0},
    {XK_Delete, 0},
    {XK_Home, 0},
    {XK_Prior, 0},
    {XK_ISO_Left_Tab, 0}, // 0xFE20
    {XK_KP_Space, 0},     // 0xFF80
    {XK_KP_Enter, 0},
    {XK_KP_Left, 0},
    {XK_KP_0, 0},
    {XK_KP_9, 0},
    {0xFF30, 0},
    {0xFF41, 0},
    {0xFF61, 0},
    {XK_Aacute, 0},
    {XK_aacute, 0},
    {0x1000041, 0}, // the Unicode keysym of "A"
    {0x1000061, 0},
};

TEST(TranslateKeysym, TableBorders) {
    for (const KeyCase &c : kKeyCases) {
        SCOPED_TRACE(testing::Message() << "keysym 0x" << std::hex << c.keysym);
        EXPECT_EQ(TranslateKeysym(c.keysym), c.code);
    }
}

// Every keysym below 0x20000, and the Unicode block's ASCII part: only the 69
// keys of the table come through.
TEST(TranslateKeysym, NothingElseIsDelivered) {
    std::set<KeySym> expected;
    for (const KeyCase &c : kKeyCases)
        if (c.code)
            expected.insert(c.keysym);
    for (KeySym k = XK_0; k <= XK_9; ++k)
        expected.insert(k);
    for (KeySym k = XK_A; k <= XK_Z; ++k)
        expected.insert(k);
    for (KeySym k = XK_a; k <= XK_z; ++k)
        expected.insert(k);
    ASSERT_EQ(expected.size(), 69u);

    std::set<KeySym> delivered;
    auto visit = [&](KeySym k) {
        if (TranslateKeysym(k) != 0)
            delivered.insert(k);
    };
    for (KeySym k = 0; k < 0x20000; ++k)
        visit(k);
    for (KeySym k = 0x1000000; k < 0x1000100; ++k)
        visit(k);
    visit(0xFFFFFFFF);
    EXPECT_EQ(delivered, expected);
}

TEST(TranslateModifiers, OnlyShiftAndControlCount) {
    const struct {
        unsigned int state;
        int bits;
    } cases[] = {
        {0, 0},
        {ShiftMask, TK_MOD_SHIFT},
        {ControlMask, TK_MOD_CONTROL},
        {ShiftMask | ControlMask, TK_MOD_SHIFT | TK_MOD_CONTROL},
        {LockMask, 0},
        {LockMask | ShiftMask, TK_MOD_SHIFT},
        {Mod1Mask, 0},
        {Mod2Mask, 0},
        {Mod3Mask, 0},
        {Mod4Mask, 0},
        {Mod5Mask, 0},
        {Mod1Mask | ControlMask, TK_MOD_CONTROL},
        {Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask, 0},
        {0xFFFF, TK_MOD_SHIFT | TK_MOD_CONTROL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "state 0x" << std::hex << c.state);
        EXPECT_EQ(TranslateModifiers(c.state), c.bits);
    }
}

TEST(TranslateButton, RightIsTwoMiddleIsFour) {
    const struct {
        unsigned int button;
        int bits;
    } cases[] = {
        {0, 0},
        {Button1, TK_BUTTON_LEFT},
        {Button2, TK_BUTTON_MIDDLE},
        {Button3, TK_BUTTON_RIGHT},
        {Button4, 0},
        {Button5, 0},
        {6, 0},
        {255, 0},
        {UINT_MAX, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        EXPECT_EQ(TranslateButton(c.button), c.bits);
    }
}

TEST(TranslateHeldButtons, AnyCombinationOfTheFirstThree) {
    const struct {
        unsigned int state;
        int bits;
    } cases[] = {
        {0, 0},
        {Button1Mask, TK_BUTTON_LEFT},
        {Button2Mask, TK_BUTTON_MIDDLE},
        {Button3Mask, TK_BUTTON_RIGHT},
        {Button1Mask | Button3Mask, TK_BUTTON_LEFT | TK_BUTTON_RIGHT},
        {Button1Mask | Button2Mask, TK_BUTTON_LEFT | TK_BUTTON_MIDDLE},
        {Button2Mask | Button3Mask, TK_BUTTON_MIDDLE | TK_BUTTON_RIGHT},
        {Button1Mask | Button2Mask | Button3Mask,
         TK_BUTTON_LEFT | TK_BUTTON_MIDDLE | TK_BUTTON_RIGHT},
        {Button4Mask, 0},
        {Button5Mask, 0},
        {ShiftMask | LockMask | ControlMask | Mod1Mask, 0},
        {0xFFFF, TK_BUTTON_LEFT | TK_BUTTON_MIDDLE | TK_BUTTON_RIGHT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "state 0x" << std::hex << c.state);
        EXPECT_EQ(TranslateHeldButtons(c.state), c.bits);
    }
}

} // namespace
