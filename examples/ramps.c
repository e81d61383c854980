/* SPDX-License-Identifier: MIT */
/*
 * ramps.c - the toolkit's two colormap ramps, shown as bands of color
 * indexes across the window.
 *
 * In color-index mode a pixel holds an index into the window's colormap, and
 * the colormap decides its color. auxSetGreyRamp fills the whole colormap
 * with a linear ramp of greys, from black at index 0 to just short of white
 * at the last index. auxSetFogRamp(levelBits, blockBits) fills the start of
 * the colormap with 2^blockBits blocks of 2^levelBits greys each: block b
 * starts at grey level b * 2^levelBits and climbs by 2^blockBits per entry,
 * so with more blocks each block covers a wider range in fewer steps. This
 * program draws index i as band i, so what you see is the colormap itself.
 *
 * Keys:
 *   g            show the grey ramp
 *   f            show the fog ramp
 *   up / down    one more or one fewer level bit (entries per block)
 *   right / left one more or one fewer block bit (number of blocks)
 *   Escape       quit (status 0)
 *
 * Many servers offer no color-index visual at all. Some then refuse the
 * color-index window (auxInitWindow fails, and the toolkit says so on
 * standard error); others, Mesa's among them, answer with an RGBA visual, so
 * the program asks GL which kind of context it really got. Without color
 * index it falls back to an RGB window, in which it draws each band in the
 * grey that the ramp puts into that colormap entry, computed here as the
 * toolkit computes it for the colormap's size. The keys work the same in
 * both modes. Only when no window can be had at all does it end, with
 * status 1.
 *
 * Build against an installed toolkit with
 *   cc -std=c99 ramps.c $(pkg-config --cflags --libs capsheet-aux)
 */
#include <aux.h>

static int indexMode;     /* 1: color-index window, 0: the RGB stand-in */
static int showFog;       /* which ramp is shown */
static int levelBits = 4; /* fog ramp: 2^levelBits entries per block */
static int blockBits = 4; /* fog ramp: 2^blockBits blocks */
static int entries;       /* colormap entries, at least 1 */

/* Entries the shown ramp fills: the whole colormap, or its fog blocks. */
static int RampLength(void) {
    int length = showFog ? (1 << levelBits) << blockBits : entries;
    return length < entries ? length : entries;
}

/*
 * The grey (0.0 to 1.0) the shown ramp puts into entry k, for the RGB
 * stand-in, worked out as the toolkit does for this colormap size: the grey
 * ramp stores k / entries as a 16-bit component; the fog ramp stores its level
 * in both bytes of one, kept to 16 bits, so that beyond 256 entries a level
 * of 256 or more wraps round to a dark grey.
 */
static float RampGrey(int k) {
    int perBlock = 1 << levelBits;
    int blocks = 1 << blockBits;
    unsigned int level;
    unsigned int component;
    if (!showFog) {
        float q = (float)k / (float)entries;
        component = (unsigned int)((double)q * 65535.0 + 0.5);
        return (float)component / 65535.0f;
    }
    level = (unsigned int)((k / perBlock) * perBlock + (k % perBlock) * blocks);
    if (level > (unsigned int)entries - 1)
        level = (unsigned int)entries - 1;
    component = ((level << 8) | level) & 0xFFFFu;
    return (float)component / 65535.0f;
}

/* Loads the shown ramp into the colormap; in RGB there is no colormap to load. */
static void LoadRamp(void) {
    if (!indexMode)
        return;
    if (showFog)
        auxSetFogRamp(levelBits, blockBits);
    else
        auxSetGreyRamp();
}

/* The projection depends on the ramp shown, so Draw sets it; only the viewport follows the size.
 */
static void Reshape(int width, int height) {
    glViewport(0, 0, width, height);
}

static void Draw(void) {
    int length = RampLength();
    int k;
    /* One unit per band across, the full height up. */
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, (double)length, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glClear(GL_COLOR_BUFFER_BIT);
    for (k = 0; k < length; ++k) {
        if (indexMode) {
            glIndexi(k);
        } else {
            float grey = RampGrey(k);
            glColor3f(grey, grey, grey);
        }
        glRectf((float)k, 0.0f, (float)(k + 1), 1.0f);
    }
    glFlush();
}

/* Each key changes what is shown and reloads it; the loop then redraws. */
static void ShowGrey(void) {
    showFog = 0;
    LoadRamp();
}

static void ShowFog(void) {
    showFog = 1;
    LoadRamp();
}

/* The two exponents stay at 0 or more, and their sum at 8 or less. */
static void ChangeBits(int *bits, int by) {
    int other = bits == &levelBits ? blockBits : levelBits;
    int changed = *bits + by;
    if (changed >= 0 && changed + other <= 8)
        *bits = changed;
    showFog = 1;
    LoadRamp();
}

static void MoreLevels(void) {
    ChangeBits(&levelBits, 1);
}
static void FewerLevels(void) {
    ChangeBits(&levelBits, -1);
}
static void MoreBlocks(void) {
    ChangeBits(&blockBits, 1);
}
static void FewerBlocks(void) {
    ChangeBits(&blockBits, -1);
}

int main(int argc, char **argv) {
    GLboolean isIndex = GL_FALSE;
    (void)argc;
    /* Single-buffered: the picture changes only on a key. */
    auxInitDisplayMode(AUX_MODE_INDEX | AUX_MODE_SINGLE);
    auxInitPosition(0, 0, 512, 128);
    if (!auxInitWindow(argv[0])) {
        auxInitDisplayMode(AUX_MODE_RGB | AUX_MODE_SINGLE);
        if (!auxInitWindow(argv[0]))
            return 1;
    }
    glGetBooleanv(GL_INDEX_MODE, &isIndex);
    indexMode = isIndex == GL_TRUE;
    entries = auxGetColorMapSize();
    if (entries < 1)
        entries = 1;

    auxReshapeFunc(Reshape);
    auxKeyFunc('g', ShowGrey);
    auxKeyFunc('f', ShowFog);
    auxKeyFunc(AUX_KEY_UP, MoreLevels);
    auxKeyFunc(AUX_KEY_DOWN, FewerLevels);
    auxKeyFunc(AUX_KEY_RIGHT, MoreBlocks);
    auxKeyFunc(AUX_KEY_LEFT, FewerBlocks);

    /* Index 0 is black in both ramps, so clearing to it leaves no stray color. */
    glClearIndex(0.0f);
    ShowGrey();
    auxMainLoop(Draw);
}
