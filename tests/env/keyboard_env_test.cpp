// SPDX-License-Identifier: MIT
// keyboard_env_test.cpp - keyboard layouts switched with setxkbmap while a
// program runs: the keys each layout puts on the same physical keys arrive as
// the toolkit's key codes, and keys whose keysym is not among them (Cyrillic
// letters, punctuation, dead and national letters) arrive not at all.
#include <gtest/gtest.h>

#include "env/env.h"
#include "harness/child.h"
#include "harness/xinput.h"
#include "harness/xserver.h"

#include "tk.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using harness::ServerKind;

// Physical keys by their evdev key codes, the servers' default keyboard.
enum : unsigned {
    kEscape = 9,
    kDigit1 = 10,
    kMinus = 20,
    kTopRow1 = 24, // q on us
    kTopRow4 = 27, // r on us, p on dvorak
    kTopRow6 = 29, // y on us, z on de
    kTopRow10 = 33,
    kReturn = 36,
    kHome1 = 38, // a on us
    kHome2 = 39,
    kHome10 = 47, // ; on us
    kShift = 50,
    kBottom1 = 52, // z on us
    kSpace = 65,
};

struct Press {
    unsigned keycode; // 0: the key that carries the keysym
    bool shift;
    int code; // what the key callback gets; 0: nothing arrives
    KeySym keysym = NoSymbol;
};

struct Layout {
    const char *name;
    std::vector<std::string> setxkbmap; // arguments
    std::vector<Press> presses;
};

// The named keys sit where they are on every layout. The arrows' key codes
// differ between keyboards (Xorg without input devices has other ones), so
// they are found by their keysyms.
const std::vector<Press> kNamed = {
    {kReturn, false, 13},    {kEscape, false, 27},  {kSpace, false, 32},
    {0, false, 37, XK_Left}, {0, false, 38, XK_Up}, {0, false, 39, XK_Right},
    {0, false, 40, XK_Down},
};

const Layout kLayouts[] = {
    {"us",
     {"-layout", "us"},
     {{kTopRow1, false, 'q'},
      {kHome1, false, 'a'},
      {kHome1, true, 'A'},
      {kBottom1, false, 'z'},
      {kTopRow6, false, 'y'},
      {kDigit1, false, '1'},
      {kDigit1, true, 0}, // exclam
      {kMinus, false, 0},
      {kHome10, false, 0}}}, // semicolon
    {"de",
     {"-layout", "de"},
     {{kTopRow6, false, 'z'},
      {kTopRow6, true, 'Z'},
      {kBottom1, false, 'y'},
      {kTopRow1, false, 'q'},
      {kDigit1, false, '1'},
      {kMinus, false, 0},    // ssharp
      {kHome10, false, 0}}}, // odiaeresis
    {"fr",
     {"-layout", "fr"},
     {{kTopRow1, false, 'a'},
      {kHome1, false, 'q'},
      {kBottom1, false, 'w'},
      {kHome10, false, 'm'},
      {kDigit1, false, 0}, // ampersand
      {kDigit1, true, '1'}}},
    {"dvorak",
     {"-layout", "us", "-variant", "dvorak"},
     {{kTopRow1, false, 0}, // apostrophe
      {kTopRow4, false, 'p'},
      {kTopRow10, false, 'l'},
      {kHome1, false, 'a'},
      {kHome2, false, 'o'},
      {kBottom1, false, 0}, // semicolon
      {kDigit1, false, '1'}}},
    {"ru",
     {"-layout", "ru"},
     {{kTopRow1, false, 0}, // Cyrillic_shorti
      {kHome1, false, 0},   // Cyrillic_ef
      {kHome1, true, 0},    // Cyrillic_EF
      {kBottom1, false, 0}, // Cyrillic_ya
      {kDigit1, false, '1'}}},
};

void PrintTo(const Layout &layout, std::ostream *os) {
    *os << layout.name;
}

// The program: a tk window whose key callback reports each code and its
// modifier bits to the test, one line each.
int KeyProgram() {
    tkInitPosition(0, 0, 100, 100);
    if (!tkInitWindow("keys")) {
        return 10;
    }
    Window window = 0;
    tkGetSystem(TK_SYSTEM_WINDOW, &window);
    tkKeyDownFunc([](int key, int modifiers) {
        harness::NotifyParent(std::to_string(key) + " " + std::to_string(modifiers));
        return 0;
    });
    harness::NotifyParent(std::to_string(window));
    tkExec();
}

void Type(Display *x, const Press &press) {
    const unsigned keycode = press.keycode ? press.keycode : XKeysymToKeycode(x, press.keysym);
    if (press.shift) {
        XTestFakeKeyEvent(x, kShift, True, CurrentTime);
    }
    XTestFakeKeyEvent(x, keycode, True, CurrentTime);
    XTestFakeKeyEvent(x, keycode, False, CurrentTime);
    if (press.shift) {
        XTestFakeKeyEvent(x, kShift, False, CurrentTime);
    }
    XSync(x, False);
}

// Whether the server's keyboard map puts on each unshifted letter or digit key
// of the presses the character that press expects. A fresh connection reads
// the map as it is now, not as a cache had it.
bool LayoutInEffect(const std::vector<Press> &presses) {
    harness::Connection x;
    for (const Press &press : presses) {
        if (press.keycode == 0 || press.shift || press.code < '0' || press.code > 'z')
            continue;
        if (XkbKeycodeToKeysym(x, static_cast<KeyCode>(press.keycode), 0, 0) !=
            static_cast<KeySym>(press.code))
            return false;
    }
    return true;
}

using KeyboardEnvironment = std::tuple<ServerKind, Layout>;

class KeyboardEnvTest : public ::testing::TestWithParam<KeyboardEnvironment> {};

TEST_P(KeyboardEnvTest, LayoutSwitchedWhileRunningDeliversItsKeys) {
    const auto &[kind, layout] = GetParam();
    harness::ServerChoice choice;
    choice.kind = kind;
    std::string skip;
    std::unique_ptr<harness::XServer> server = env::StartServer(choice, &skip);
    if (!server) {
        GTEST_SKIP() << skip;
    }
    harness::ChildOptions options;
    options.timeout = std::chrono::seconds(60);
    harness::ChildProcess program = harness::ChildProcess::Start(KeyProgram, options);
    const std::string id = program.ReadLine();
    ASSERT_NE(id, "") << program.Wait().Describe();
    const Window window = std::stoul(id);

    // Each round: the keys, then Return as the end mark; the codes that
    // arrived before the mark are the round's.
    auto round = [&](const std::vector<Press> &presses) {
        harness::Connection x;
        EXPECT_TRUE(harness::WaitViewable(x, window));
        harness::FocusWindow(x, window);
        harness::MovePointer(x, window, 50, 50);
        for (const Press &press : presses) {
            Type(x, press);
        }
        Type(x, {kReturn, false, 13});
        std::vector<std::string> got;
        for (std::string line = program.ReadLine(); line != "" && line != "13 0";
             line = program.ReadLine()) {
            got.push_back(line);
        }
        return got;
    };
    auto expected = [](const std::vector<Press> &presses) {
        std::vector<std::string> lines;
        for (const Press &press : presses) {
            if (press.code != 0) {
                lines.push_back(std::to_string(press.code) + " " + (press.shift ? "1" : "0"));
            }
        }
        return lines;
    };
    // Xwayland puts its compositor's map back when the compositor gets round
    // to focusing the window, which a loaded machine may delay past the
    // switch; the switch is made again until the server's map shows it.
    auto setLayout = [&](const std::vector<std::string> &arguments,
                         const std::vector<Press> &presses) {
        std::vector<std::string> command = {"setxkbmap"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        for (int tries = 0; tries < 50; ++tries) {
            const harness::ChildResult r = harness::RunProgram(command);
            if (!r.Exited(0))
                return r.Describe();
            if (LayoutInEffect(presses))
                return std::string();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::string("the server's keyboard map never showed the layout");
    };

    const std::vector<Press> probe = {{kHome1, false, 'a'}, {kTopRow6, false, 'y'}};
    ASSERT_EQ(setLayout({"-layout", "us"}, probe), "");
    EXPECT_EQ(round(probe), expected(probe)) << "us before the switch";

    ASSERT_EQ(setLayout(layout.setxkbmap, layout.presses), "");
    std::vector<Press> presses = layout.presses;
    presses.insert(presses.end(), kNamed.begin() + 1, kNamed.end()); // Return is the end mark
    EXPECT_EQ(round(presses), expected(presses)) << layout.name;

    ASSERT_EQ(setLayout({"-layout", "us"}, probe), "");
    EXPECT_EQ(round(probe), expected(probe)) << "us after " << layout.name;

    program.Signal(SIGTERM);
    program.Wait();
}

std::string KeyboardName(const ::testing::TestParamInfo<KeyboardEnvironment> &info) {
    return std::string(harness::KindName(std::get<0>(info.param))) + "_" +
           std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Matrix, KeyboardEnvTest,
                         ::testing::Combine(::testing::Values(ServerKind::Xvfb, ServerKind::Xephyr,
                                                              ServerKind::XorgDummy,
                                                              ServerKind::Xwayland),
                                            ::testing::ValuesIn(kLayouts)),
                         KeyboardName);

} // namespace
