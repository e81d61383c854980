/* SPDX-License-Identifier: MIT */
/*
 * input.c - keys, mouse buttons and pointer motion, and two bitmap cursors.
 *
 * A square marker sits in the window. Inputs:
 *   left button          put the marker under the pointer
 *   drag with left held  the marker follows the pointer
 *   middle button        next marker color
 *   right button, or c   switch between the two cursors (cross-hair, arrow)
 *   arrow keys           move the marker by 10 pixels
 *   space                put the marker back in the middle
 *   Escape               quit (status 0)
 *
 * What it shows of the auxiliary interface:
 *   - auxKeyFunc binds a function to a key code: the AUX_KEY_ names, or a
 *     letter or digit as its character;
 *   - auxMouseFunc binds a function to one button and one kind of event:
 *     AUX_EVENT_MOUSEDOWN, AUX_EVENT_MOUSEUP, or AUX_EVENT_MOUSELOC for
 *     pointer motion with that button held. The function gets an AUX_EVENTREC
 *     with the pointer position, measured from the window's top-left corner
 *     with y growing downwards;
 *   - a reshape function that keeps the window size, to turn that position
 *     into the bottom-left origin of the projection.
 *
 * Cursors: the auxiliary interface has no cursor operations, so this program
 * uses the core's tkNewCursor and tkSetCursor, declared in tk.h, which aux.h
 * includes.
 *
 * Build against an installed toolkit with
 *   cc -std=c99 input.c $(pkg-config --cflags --libs capsheet-aux)
 */
#include <aux.h>

enum { MARKER_HALF = 8, STEP = 10, CROSS_CURSOR = 1, ARROW_CURSOR = 2 };

static int width = 320;                  /* of the window, kept by Reshape */
static int height = 240;                 /* likewise */
static int markerX = 160, markerY = 120; /* marker centre, bottom-left origin */
static int color = 0;                    /* index into markerColors */
static int cursor = CROSS_CURSOR;        /* the cursor on the window */

static const float markerColors[][3] = {
    {1.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};

/*
 * Cursors are 16 x 16. In these pictures '#' is the foreground color, '.'
 * the background color and ' ' is outside the cursor (the mask is clear).
 */
static const char *const crossPicture[16] = {
    "      ...       ", "      .#.       ", "      .#.       ", "      .#.       ",
    "      .#.       ", "      .#.       ", "......   ...... ", ".#####   #####. ",
    "......   ...... ", "      .#.       ", "      .#.       ", "      .#.       ",
    "      .#.       ", "      .#.       ", "      ...       ", "                "};

static const char *const arrowPicture[16] = {
    "..              ", ".#.             ", ".##.            ", ".###.           ",
    ".####.          ", ".#####.         ", ".######.        ", ".#######.       ",
    ".########.      ", ".#####....      ", ".##.##.         ", ".#. .##.        ",
    "..  .##.        ", "      .##.      ", "      .##.      ", "       ..       "};

/*
 * The toolkit takes each cursor row as a 16-bit value stored most significant
 * byte first, in which bit k is column k (bit 0 the leftmost column).
 */
static void Encode(const char *const picture[16], unsigned char shape[32], unsigned char mask[32]) {
    int row, column;
    for (row = 0; row < 16; ++row) {
        unsigned int shapeBits = 0, maskBits = 0;
        for (column = 0; column < 16; ++column) {
            char c = picture[row][column];
            if (c != ' ')
                maskBits |= 1u << column;
            if (c == '#')
                shapeBits |= 1u << column;
        }
        shape[2 * row] = (unsigned char)(shapeBits >> 8);
        shape[2 * row + 1] = (unsigned char)(shapeBits & 0xFF);
        mask[2 * row] = (unsigned char)(maskBits >> 8);
        mask[2 * row + 1] = (unsigned char)(maskBits & 0xFF);
    }
}

/* Files both cursors under our ids; the hot spot is the pixel that points. */
static void MakeCursors(void) {
    unsigned char shape[32], mask[32];
    Encode(crossPicture, shape, mask);
    tkNewCursor(CROSS_CURSOR, shape, mask, AUX_WHITE, AUX_BLACK, 7, 7);
    Encode(arrowPicture, shape, mask);
    tkNewCursor(ARROW_CURSOR, shape, mask, AUX_YELLOW, AUX_BLACK, 1, 1);
    tkSetCursor(cursor);
}

/* One unit per pixel, origin at the bottom-left corner, as the default does. */
static void Reshape(int w, int h) {
    width = w;
    height = h;
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, (double)w, 0.0, (double)h, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

static void Draw(void) {
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3fv(markerColors[color]);
    glRecti(markerX - MARKER_HALF, markerY - MARKER_HALF, markerX + MARKER_HALF,
            markerY + MARKER_HALF);
    auxSwapBuffers();
}

/* Mouse functions: the event's y counts from the top, the projection's from the bottom. */
static void PlaceMarker(AUX_EVENTREC *event) {
    markerX = event->data[AUX_DATA_X];
    markerY = height - 1 - event->data[AUX_DATA_Y];
}

static void NextColor(AUX_EVENTREC *event) {
    (void)event;
    color = (color + 1) % (int)(sizeof markerColors / sizeof markerColors[0]);
}

static void SwitchCursor(void) {
    cursor = cursor == CROSS_CURSOR ? ARROW_CURSOR : CROSS_CURSOR;
    tkSetCursor(cursor);
}

static void SwitchCursorOnClick(AUX_EVENTREC *event) {
    (void)event;
    SwitchCursor();
}

/* Key functions. */
static void Left(void) {
    markerX -= STEP;
}
static void Right(void) {
    markerX += STEP;
}
static void Up(void) {
    markerY += STEP;
}
static void Down(void) {
    markerY -= STEP;
}
static void Centre(void) {
    markerX = width / 2;
    markerY = height / 2;
}

int main(int argc, char **argv) {
    (void)argc;
    auxInitDisplayMode(AUX_MODE_RGB | AUX_MODE_DOUBLE);
    auxInitPosition(0, 0, width, height);
    if (!auxInitWindow(argv[0]))
        return 1;

    auxReshapeFunc(Reshape);
    MakeCursors();

    auxMouseFunc(AUX_BUTTON_LEFT, AUX_EVENT_MOUSEDOWN, PlaceMarker);
    auxMouseFunc(AUX_BUTTON_LEFT, AUX_EVENT_MOUSELOC, PlaceMarker);
    auxMouseFunc(AUX_BUTTON_MIDDLE, AUX_EVENT_MOUSEDOWN, NextColor);
    auxMouseFunc(AUX_BUTTON_RIGHT, AUX_EVENT_MOUSEDOWN, SwitchCursorOnClick);
    auxKeyFunc('c', SwitchCursor);
    auxKeyFunc(AUX_KEY_LEFT, Left);
    auxKeyFunc(AUX_KEY_RIGHT, Right);
    auxKeyFunc(AUX_KEY_UP, Up);
    auxKeyFunc(AUX_KEY_DOWN, Down);
    auxKeyFunc(AUX_KEY_SPACE, Centre);

    auxMainLoop(Draw);
}
