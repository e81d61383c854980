/* SPDX-License-Identifier: MIT */
/* picture.c - draws a fixed picture through the auxiliary layer and prints it
 * twice, as the GL implementation reads it back and as the X server holds it,
 * one line per run of equal pixels:
 *
 *   gl <row> <first column> <count> <rrggbb>
 *   x <row> <first column> <count> <pixel, hex>
 *
 * The picture is eight columns of the toolkit's basic colors (flat, on pixel
 * boundaries, so that any rasteriser draws it the same) over a grey band.
 * Status 0 when it was drawn and read back. */
#include "aux.h"

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>

#define SIZE 64

static void Rectangle(int x, int y, int width, int height) {
    glRecti(x, y, x + width, y + height);
}

static void Draw(void) {
    int c;
    glViewport(0, 0, SIZE, SIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, SIZE, 0.0, SIZE, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    for (c = 0; c < 8; ++c) {
        glColor3fv(tkRGBMap[c]);
        Rectangle(c * (SIZE / 8), SIZE / 4, SIZE / 8, SIZE * 3 / 4);
    }
    glColor3f(0.25f, 0.25f, 0.25f);
    Rectangle(0, 0, SIZE, SIZE / 8);
    glFinish();
}

/* Runs of equal values in one row, as lines of the given kind. */
static void PrintRuns(const char *kind, int row, const unsigned long *values) {
    int first = 0, x;
    for (x = 1; x <= SIZE; ++x) {
        if (x < SIZE && values[x] == values[first])
            continue;
        printf("%s %d %d %d %06lx\n", kind, row, first, x - first, values[first]);
        first = x;
    }
}

int main(int argc, char **argv) {
    static unsigned char rgb[SIZE * SIZE * 3];
    unsigned long values[SIZE];
    XImage *image;
    int x, y;

    (void)argc;
    auxInitDisplayMode(AUX_MODE_RGB | AUX_MODE_SINGLE);
    auxInitPosition(0, 0, SIZE, SIZE);
    if (!auxInitWindow(argv[0] ? argv[0] : "picture"))
        return 1;
    Draw();

    /* Rows from the top, as X counts them. */
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, SIZE, SIZE, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    for (y = 0; y < SIZE; ++y) {
        const unsigned char *line = rgb + (SIZE - 1 - y) * SIZE * 3;
        for (x = 0; x < SIZE; ++x)
            values[x] = (unsigned long)line[3 * x] << 16 | (unsigned long)line[3 * x + 1] << 8 |
                        line[3 * x + 2];
        PrintRuns("gl", y, values);
    }

    image = XGetImage(auxXDisplay(), auxXWindow(), 0, 0, SIZE, SIZE, AllPlanes, ZPixmap);
    if (!image)
        return 1;
    for (y = 0; y < SIZE; ++y) {
        for (x = 0; x < SIZE; ++x)
            values[x] = XGetPixel(image, x, y);
        PrintRuns("x", y, values);
    }
    XDestroyImage(image);
    auxCloseWindow();
    return fflush(stdout) == 0 ? 0 : 1;
}
