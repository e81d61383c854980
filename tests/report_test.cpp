// SPDX-License-Identifier: MIT
// report_test.cpp - the capability report: its 31 lines against what GL and
// GLU answer on the same server, its exit status, and its failures. The real
// program runs as a child; a build of the same source linked with the GLX
// wraps covers the double-buffer fallback and the window title.
#include "harness/capture.h"
#include "harness/child.h"
#include "harness/glxwrap.h"
#include "harness/report.h"
#include "harness/sanitizer.h"
#include "harness/xinput.h"
#include "harness/xserver.h"

#include "auxprivate.h"
#include "harness/toolkit.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Every GL and GLU query of the report, noted with how much of the report
// had been written when it was made.
struct Query {
    // Which of the wrapped functions was called, as text, so that the lists of made and expected
    // queries can be written with plain literals.
    std::string call;
    GLenum name;
    long written;
    // The offset counts as part of equality, so a query with the right name made a line too early
    // or too late does not match.
    bool operator==(const Query &o) const {
        return call == o.call && name == o.name && written == o.written;
    }
};
// Note appends here in call order. Nothing in the test clears the list, so a second recording in
// the same process would follow on from the first.
std::vector<Query> queries;
// Off except around the run under test, which keeps the queries that ExpectedReport makes through
// the same wraps out of the list.
bool recording = false;
// glGetString(GL_VERSION) answers versionAnswer instead (NULL, an empty
// string or blanks): a context made current that is not usable.
bool noVersion = false;
// Read only while noVersion is set. Null is itself one of the answers to try, so it cannot double
// as "no replacement" and the separate flag is needed.
const GLubyte *versionAnswer = nullptr;

// ftell counts bytes still in the stdio buffer, so the offset is right without a flush. It needs a
// seekable standard output: on a pipe ftell gives -1.
void Note(const char *call, GLenum name) {
    if (recording) {
        queries.push_back({call, name, std::ftell(stdout)});
    }
}

// GoogleTest prints a mismatched Query through this. std::dec comes back before the offset, which
// would otherwise be in hex too: GL_VERSION at offset 141 reads "glGetString(0x1f02) after 141".
std::ostream &operator<<(std::ostream &os, const Query &q) {
    return os << q.call << "(0x" << std::hex << q.name << std::dec << ") after " << q.written;
}

extern "C" {
// Names of the linker's --wrap option: a call to glGetString lands in __wrap_glGetString, and
// __real_glGetString reaches the library. C linkage keeps the names unmangled, without which the
// linker would not match them.
const GLubyte *__real_glGetString(GLenum name);
void __real_glGetIntegerv(GLenum name, GLint *values);
void __real_glGetFloatv(GLenum name, GLfloat *values);
const GLubyte *__real_gluGetString(GLenum name);

// The query is noted before the answer is chosen, so a replaced answer is recorded like a real
// one.
const GLubyte *__wrap_glGetString(GLenum name) {
    Note("glGetString", name);
    if (noVersion && name == GL_VERSION) {
        return versionAnswer;
    }
    // Names other than GL_VERSION get the real answer even while noVersion is set, so only one
    // report line can differ.
    return __real_glGetString(name);
}
void __wrap_glGetIntegerv(GLenum name, GLint *values) {
    Note("glGetIntegerv", name);
    __real_glGetIntegerv(name, values);
}
void __wrap_glGetFloatv(GLenum name, GLfloat *values) {
    Note("glGetFloatv", name);
    __real_glGetFloatv(name, values);
}
const GLubyte *__wrap_gluGetString(GLenum name) {
    Note("gluGetString", name);
    return __real_gluGetString(name);
}
}

namespace {

using harness::ServerPreset;
using harness::glx::Inject;

using ReportTest = harness::XServerTest<ServerPreset::Glx>;

// Parentheses matter: with braces, 52 and '-' would be taken as two characters and give the string
// "4-".
const std::string kSeparator = std::string(52, '-');

// Splits at line ends and drops them: "a\nb\n" gives "a" and "b", and empty text gives no lines.
// Empty lines in the middle are kept, so an index here is a row index in kRows.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Text that ends in a line end leaves start at its size. Otherwise the rest is kept with a
    // mark, so a missing last line end spoils the comparison though the line count stays the same.
    if (start < text.size()) {
        lines.push_back(text.substr(start) + "<no line end>");
    }
    return lines;
}

// Selects both the query function and the number format. The plural kinds are names for which GL
// answers with two values.
enum class Kind { Separator, Banner, GlString, Integer, Integers, Float, Floats, GluString };

// Separator and Banner rows leave the other fields at their defaults, since neither has a label or
// a query behind it.
struct Row {
    Kind kind;
    const char *label = "";
    GLenum name = 0;
    int column = 0; // where the value begins, counting from 1
};

// The report's rows in order, with the query behind each value.
const Row kRows[] = {
    {Kind::Separator},
    {Kind::Banner},
    {Kind::Separator},
    {Kind::GlString, "GL_VERSION:", GL_VERSION, 16},
    {Kind::GlString, "GL_RENDERER:", GL_RENDERER, 16},
    {Kind::GlString, "GL_VENDOR:", GL_VENDOR, 16},
    {Kind::GlString, "GL_EXTENSIONS:", GL_EXTENSIONS, 16},
    {Kind::Separator},
    {Kind::Integer, "GL_MAX_ATTRIB_STACK_DEPTH:", GL_MAX_ATTRIB_STACK_DEPTH, 32},
    {Kind::Integer, "GL_MAX_CLIP_PLANES:", GL_MAX_CLIP_PLANES, 32},
    {Kind::Integer, "GL_MAX_EVAL_ORDER:", GL_MAX_EVAL_ORDER, 32},
    {Kind::Integer, "GL_MAX_LIGHTS:", GL_MAX_LIGHTS, 32},
    {Kind::Integer, "GL_MAX_LIST_NESTING:", GL_MAX_LIST_NESTING, 32},
    {Kind::Integer, "GL_MAX_MODELVIEW_STACK_DEPTH:", GL_MAX_MODELVIEW_STACK_DEPTH, 32},
    {Kind::Integer, "GL_MAX_NAME_STACK_DEPTH:", GL_MAX_NAME_STACK_DEPTH, 32},
    {Kind::Integer, "GL_MAX_PIXEL_MAP_TABLE:", GL_MAX_PIXEL_MAP_TABLE, 32},
    {Kind::Integer, "GL_MAX_PROJECTION_STACK_DEPTH:", GL_MAX_PROJECTION_STACK_DEPTH, 32},
    {Kind::Integer, "GL_MAX_TEXTURE_SIZE:", GL_MAX_TEXTURE_SIZE, 32},
    {Kind::Integer, "GL_MAX_TEXTURE_STACK_DEPTH:", GL_MAX_TEXTURE_STACK_DEPTH, 32},
    {Kind::Integers, "GL_MAX_VIEWPORT_DIMS:", GL_MAX_VIEWPORT_DIMS, 32},
    {Kind::Separator},
    {Kind::Integer, "GL_SUBPIXEL_BITS:", GL_SUBPIXEL_BITS, 32},
    {Kind::Floats, "GL_POINT_SIZE_RANGE:", GL_POINT_SIZE_RANGE, 32},
    {Kind::Float, "GL_POINT_GRANULARITY:", GL_POINT_SIZE_GRANULARITY, 32},
    {Kind::Floats, "GL_LINE_WIDTH_RANGE:", GL_LINE_WIDTH_RANGE, 32},
    {Kind::Float, "GL_LINE_WIDTH_GRANULARITY:", GL_LINE_WIDTH_GRANULARITY, 32},
    {Kind::Separator},
    {Kind::GluString, "GLU_VERSION:", GLU_VERSION, 32},
    {Kind::GluString, "GLU_EXTENSIONS:", GLU_EXTENSIONS, 32},
    {Kind::GluString, "GL_RENDERER:", GL_RENDERER, 32}, // GLU asked for a GL enumerant
    {Kind::Separator},
};

// A null answer and an empty one stay distinct: "(none)" against nothing after the label. The test
// is also needed because a std::string must not be built from a null pointer.
std::string StringOrNone(const GLubyte *value) {
    return value ? reinterpret_cast<const char *>(value) : "(none)";
}

// Asks GL or GLU afresh, so a context must be current; ExpectedReport opens its window first for
// that reason.
std::string Value(const Row &row) {
    char buffer[128];
    // Two slots even for single values, because GL writes as many numbers as the name has and the
    // pair names write two.
    GLint integers[2] = {0, 0};
    GLfloat floats[2] = {0.0f, 0.0f};
    switch (row.kind) {
    case Kind::GlString:
        return StringOrNone(glGetString(row.name));
    case Kind::GluString:
        return StringOrNone(gluGetString(row.name));
    case Kind::Integer:
        glGetIntegerv(row.name, integers);
        return std::to_string(integers[0]);
    case Kind::Integers:
        glGetIntegerv(row.name, integers);
        return std::to_string(integers[0]) + " " + std::to_string(integers[1]);
    case Kind::Float:
        glGetFloatv(row.name, floats);
        // %f gives six decimals, so 0.125 becomes "0.125000". The largest float takes 47
        // characters with a sign; two of them, a blank and the terminator make 96, within the 128
        // of the buffer.
        std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(floats[0]));
        return buffer;
    case Kind::Floats:
        glGetFloatv(row.name, floats);
        std::snprintf(buffer, sizeof buffer, "%f %f", static_cast<double>(floats[0]),
                      static_cast<double>(floats[1]));
        return buffer;
    default:
        return "";
    }
}

// The report as GL and GLU answer in this process, on a window made the way
// the report makes its own.
std::vector<std::string> ExpectedReport() {
    // Mode and position are set before auxInitWindow, which creates the window from them.
    auxInitDisplayMode(TK_MODE_DEPTH);
    auxInitPosition(0, 0, 500, 500);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a vector does not allow.
    EXPECT_EQ(auxInitWindow("expected"), 1);
    std::vector<std::string> lines;
    for (const Row &row : kRows) {
        switch (row.kind) {
        case Kind::Separator:
            lines.push_back(kSeparator);
            break;
        case Kind::Banner:
            lines.push_back("capsheet : Version 1.02  Q.Zorvath");
            break;
        default: {
            std::string line = row.label;
            // Pads the label up to the value column: "GL_VERSION:" has 11 characters and column
            // 16, so it grows to 15 and the value starts at index 15. resize would cut a longer
            // label, but the longest, at 30 characters, still fits below column 32.
            line.resize(static_cast<size_t>(row.column - 1), ' ');
            lines.push_back(line + Value(row));
        }
        }
    }
    // By now the answers have been copied into lines, so nothing returned points at strings of the
    // closed context.
    tkCloseWindow();
    return lines;
}

harness::ChildResult RunReportProgram(std::vector<std::string> arguments = {},
                                      harness::ChildOptions options = {}) {
    // The program's path goes in front, so callers pass only what follows the program name.
    arguments.insert(arguments.begin(), CAPSHEET_REPORT_EXE);
    return harness::RunProgram(arguments, options);
}

TEST_F(ReportTest, ThirtyOneLinesWithWhatGLAnswers) {
    const harness::ChildResult r = RunReportProgram();
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = Lines(r.out);
    // Fatal, because the code below indexes both lines and kRows by position.
    ASSERT_EQ(lines.size(), 31u) << r.out;

    // The layout on its own: separators, labels, value columns.
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + lines[i]);
        const Row &row = kRows[i];
        if (row.kind == Kind::Separator) {
            EXPECT_EQ(lines[i], kSeparator);
        } else if (row.kind != Kind::Banner) {
            const std::string label = row.label;
            EXPECT_EQ(lines[i].compare(0, label.size(), label), 0);
            // The first non-blank after the label must sit at the value column. An empty value
            // fails too, as the search then gives npos.
            EXPECT_EQ(lines[i].find_first_not_of(' ', label.size()),
                      static_cast<size_t>(row.column - 1));
        }
    }
    EXPECT_EQ(lines[1], "capsheet : Version 1.02  Q.Zorvath");
    // One blank between the two numbers of the pair lines.
    for (size_t i : {19u, 22u, 24u}) {
        // Column 32 is index 31. The first and last blank being the same means at most one; the
        // second check excludes none at all, where both searches give npos and would compare
        // equal.
        const std::string value = lines[i].substr(31);
        EXPECT_EQ(value.find(' '), value.rfind(' ')) << lines[i];
        EXPECT_NE(value.find(' '), std::string::npos) << lines[i];
    }

    // Every value as this server's GL and GLU give it.
    EXPECT_EQ(lines, ExpectedReport());
}

TEST_F(ReportTest, ArgumentsAfterTheNameChangeNothing) {
    // The plain run is the yardstick, so the comparison does not depend on what this server's GL
    // answers.
    const harness::ChildResult plain = RunReportProgram();
    ASSERT_TRUE(plain.Exited(0)) << plain.Describe();
    const harness::ChildResult extra = RunReportProgram({"-h", "--version", "-display", ":99"});
    EXPECT_TRUE(extra.Exited(0)) << extra.Describe();
    EXPECT_EQ(extra.out, plain.out);
    EXPECT_EQ(extra.err, "");
}

TEST_F(ReportTest, FallbackWritesItsMessagesAndTheSameReport) {
    const harness::ChildResult real = RunReportProgram();
    ASSERT_TRUE(real.Exited(0)) << real.Describe();

    // The setting acts on the wraps linked into this test binary. The separate program has none,
    // so the fallback run goes through RunReport in a child.
    Inject().onlyDoubleBuffered = true;
    const harness::ChildResult r =
        harness::RunInChild([] { return harness::RunReport({"capsheet"}); });
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    // The core's own word on the single-buffered attempt, then the layer's three.
    EXPECT_EQ(r.err, "Window type not found!\n"
                     "Can't initialize a single buffer visual.\n"
                     "Will use a double buffer visual instead,"
                     "only drawing into the front buffer.\n");
    // The fallback shows on standard error only; the report itself must match the real program's
    // byte for byte.
    EXPECT_EQ(r.out, real.out);
}

TEST_F(ReportTest, NoVersionStringPrintsTheReportAndFails) {
    const harness::ChildResult real = RunReportProgram();
    ASSERT_TRUE(real.Exited(0)) << real.Describe();

    static const GLubyte kEmpty[] = "";
    static const GLubyte kBlanks[] = " \t ";
    const struct {
        const char *name;
        const GLubyte *answer;
        // The report's fourth line: 11 characters of label, 4 blanks, then the answer unchanged.
        // The empty answer therefore leaves a line ending in blanks.
        const char *line;
    } cases[] = {
        {"no string", nullptr, "GL_VERSION:    (none)"},
        // What an indirect context on a server that cannot draw answers.
        {"an empty string", kEmpty, "GL_VERSION:    "},
        // Blanks carry no version either.
        {"blanks only", kBlanks, "GL_VERSION:     \t "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both globals are set before the child starts, so that it runs with them.
        noVersion = true;
        versionAnswer = c.answer;
        const harness::ChildResult r =
            harness::RunInChild([] { return harness::RunReport({"capsheet"}); });
        // Cleared before the first ASSERT, which could leave the test early and let the replaced
        // answer reach later tests.
        noVersion = false;
        // No usable context: the set-up's failure status, though every line is written.
        EXPECT_TRUE(r.Exited(1)) << r.Describe();
        EXPECT_EQ(r.err, "");
        std::vector<std::string> lines = Lines(r.out);
        ASSERT_EQ(lines.size(), 31u) << r.out;
        EXPECT_EQ(lines[3], c.line);
        std::vector<std::string> expected = Lines(real.out);
        expected[3] = lines[3];
        EXPECT_EQ(lines, expected);
    }
}

TEST_F(ReportTest, EachQueryIsMadeJustBeforeItsLine) {
    harness::CaptureStdout();
    recording = true;
    // Runs in this process and not in a child, because the wraps must fill the queries list that
    // is read below.
    const int status = harness::RunReport({"capsheet"});
    recording = false;
    const std::string out = harness::CapturedStdout();
    ASSERT_EQ(status, 0);
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 31u);

    // GL values are asked for when the lines above them are out; the three
    // GLU strings together, after the fifth separator.
    std::vector<Query> expected;
    // Offset at which the current row starts. The first three rows take 53, 35 and 53 bytes with
    // their line ends, so the GL_VERSION query is expected at 141.
    long written = 0;
    long beforeGlu = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Row &row = kRows[i];
        switch (row.kind) {
        case Kind::GlString:
            expected.push_back({"glGetString", row.name, written});
            break;
        case Kind::Integer:
        case Kind::Integers:
            expected.push_back({"glGetIntegerv", row.name, written});
            break;
        case Kind::Float:
        case Kind::Floats:
            expected.push_back({"glGetFloatv", row.name, written});
            break;
        case Kind::GluString:
            // Zero means not set yet, which works because many lines precede the first GLU row.
            // The later GLU rows then keep that row's offset instead of their own.
            if (!beforeGlu) {
                beforeGlu = written;
            }
            expected.push_back({"gluGetString", row.name, beforeGlu});
            break;
        default:
            break;
        }
        // One more for the line end that Lines removed.
        written += static_cast<long>(lines[i].size()) + 1;
    }
    // What the window set-up asks for itself comes before the first line.
    std::vector<Query> made;
    for (const Query &q : queries) {
        // No query of the report itself is lost here, as the earliest is expected at offset 141.
        if (q.written > 0) {
            made.push_back(q);
        }
    }
    // Compares order, names, offsets and length together, so a repeated or additional query fails
    // as well.
    EXPECT_EQ(made, expected);
}

TEST_F(ReportTest, WindowTitleIsTheInvocationName) {
    harness::CaptureStdout();
    // Run in this process so that the window is still there to inspect afterwards. The second
    // argument must not show up in the title.
    const int status = harness::RunReport({"report-title", "ignored"});
    const std::string out = harness::CapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Lines(out).size(), 31u);
    harness::Connection x;
    XTextProperty name{};
    ASSERT_TRUE(XGetWMName(x, w.mainWindow, &name));
    // The length comes from nitems, so the comparison does not rely on a terminator in the
    // property.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(name.value), name.nitems), "report-title");
    // Xlib allocated the text for the caller, who has to release it.
    XFree(name.value);
    const auto attributes = harness::WindowAttributes(x, w.mainWindow);
    // Fatal, since the checks below dereference the optional.
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->width, 500);
    EXPECT_EQ(attributes->height, 500);
    EXPECT_EQ(attributes->x, 0);
    EXPECT_EQ(attributes->y, 0);
    // Equality and not a bit test, so an additional mode flag fails too.
    EXPECT_EQ(w.mode, static_cast<unsigned int>(TK_MODE_DEPTH));
    tkCloseWindow();
}

struct StatusCase {
    const char *name;
    // Without a value no server is started and the program is given no display to reach.
    std::optional<ServerPreset> server;
    std::vector<std::string> argv; // empty: the program alone
    std::string stdoutPath;
    // An exit status keeps only its low eight bits, so an exit with -1 is seen as 255.
    int status;
    const char *err;
    // AddressSanitizer's own start-up hangs without a descriptor to spare.
    bool sanitizerCannotStart = false;
};

TEST(ReportStatusTest, ExitStatusCarriesTheFlushOrTheSetUpFailure) {
    const std::string exe = CAPSHEET_REPORT_EXE;
    // In the shell rows exe follows the command string and so becomes $0. exec replaces the shell,
    // which makes the status seen here the program's. A limit of 3 allows only descriptors 0 to 2.
    const StatusCase cases[] = {
        {"standard output on a full device", ServerPreset::Glx, {}, "/dev/full", 255, ""},
        {"standard output closed",
         ServerPreset::Glx,
         {"/bin/sh", "-c", "exec \"$0\" >&-", exe},
         "",
         255,
         ""},
        {"standard input closed, no descriptor left to hold it",
         ServerPreset::Glx,
         {"/bin/sh", "-c", "exec prlimit --nofile=3 \"$0\" <&-", exe},
         "",
         255,
         "",
         true},
        {"no display",
         std::nullopt,
         {},
         "",
         1,
         "Can't connect to xDisplay!\nCan't connect to xDisplay!\n"},
        {"no GLX", ServerPreset::NoGlx, {}, "", 1, "No glx extension!\nWindow type not found!\n"},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
#ifdef CAPSHEET_TEST_ASAN
        if (c.sanitizerCannotStart)
            continue;
#endif
        // Declared inside the loop, so each case's server is gone before the next case begins.
        std::optional<harness::XServer> server;
        if (c.server) {
            server.emplace(*c.server);
        } else {
            harness::UseNoDisplay();
        }
        harness::ChildOptions options;
        options.stdoutPath = c.stdoutPath;
        const harness::ChildResult r =
            harness::RunProgram(c.argv.empty() ? std::vector<std::string>{exe} : c.argv, options);
        EXPECT_TRUE(r.Exited(c.status)) << r.Describe();
        // Holds for the set-up failures too: they end without a single report line, unlike the
        // missing version string, which still gets all 31.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

} // namespace
