// SPDX-License-Identifier: MIT
// getset.cpp - colours and small queries of the core: the default colour
// tables, colormap loading, grey and fog ramps, the pointer and system
// queries and the drawing level. Start at the tables, then tkSetRGBMap.
#include "private.h"

#include <cstdint>
#include <cstdlib>
#include <strings.h>

namespace {

// The default table's values are 8-bit levels n, taken as n/255 in single
// precision, rounded to six decimals and stored as the nearest float.
constexpr float LevelToComponent(int n) {
    const float q = static_cast<float>(n) / 255.0f;
    const auto micro = static_cast<long long>(static_cast<double>(q) * 1e6 + 0.5);
    return static_cast<float>(static_cast<double>(micro) / 1e6);
}

// Entries 8..15: red, green, blue levels.
constexpr int kGreyTints[8][3] = {{85, 85, 85},   {198, 113, 113}, {113, 198, 113},
                                  {142, 142, 56}, {113, 113, 198}, {142, 56, 142},
                                  {56, 142, 142}, {170, 170, 170}};

// Level of one channel (0 red, 1 green, 2 blue) of a default-table entry.
constexpr int DefaultLevel(int entry, int channel) {
    if (entry < 8)
        return (entry >> channel) & 1 ? 255 : 0;
    if (entry < 16)
        return kGreyTints[entry - 8][channel];
    if (entry < 32)
        return entry % 2 == 0 ? 170 : 85;
    if (entry < 56)
        return (entry - 31) * 255 / 25;
    // A 5 x 8 x 5 colour cube, green fastest, then red, then blue.
    const int q = entry - 56;
    const int steps[3] = {(q % 40) / 8, q % 8, q / 40};
    const int divisors[3] = {4, 7, 4};
    return steps[channel] * 255 / divisors[channel];
}

struct DefaultMap {
    float values[768];
};

constexpr DefaultMap MakeDefaultMap() {
    DefaultMap map{};
    for (int channel = 0; channel < 3; ++channel)
        for (int entry = 0; entry < 256; ++entry)
            map.values[channel * 256 + entry] = LevelToComponent(DefaultLevel(entry, channel));
    return map;
}

constexpr DefaultMap kDefaultMap = MakeDefaultMap();

// Truncation toward zero into 32 unsigned bits in two signed tries, then the
// low 16 bits: what an X component made from a double gets.
unsigned short TruncateToComponent(double d) {
    constexpr double kLow = -2147483649.0; // below: integer part does not fit
    constexpr double kHigh = 2147483648.0; // at or above: likewise
    std::uint32_t u = 0xFFFFFFFFu;
    if (d > kLow && d < kHigh) {
        const auto t = static_cast<std::int32_t>(d);
        u = t >= 0 ? static_cast<std::uint32_t>(t) : 0xFFFFFFFFu;
    } else {
        const double e = d - 2147483648.0;
        if (e > kLow && e < kHigh) {
            const auto t = static_cast<std::int32_t>(e);
            u = t >= 0 ? static_cast<std::uint32_t>(t) + 0x80000000u : 0xFFFFFFFFu;
        }
    }
    return static_cast<unsigned short>(u & 0xFFFFu);
}

// The main colormap can be written only while the window's visual and
// colormap exist on the open connection.
bool HaveMainColormap() {
    return xDisplay && w.mainVisual && w.mainColormap;
}

unsigned long EntryPixel(int entry, const XVisualInfo *visual) {
    return visual->c_class == DirectColor ? ComposePixel(entry, visual)
                                          : static_cast<std::uint32_t>(entry);
}

XColor Grey(unsigned long pixel, unsigned short level) {
    XColor color{};
    color.pixel = pixel;
    color.red = color.green = color.blue = level;
    color.flags = DoRed | DoGreen | DoBlue;
    return color;
}

XColor Colour(unsigned long pixel, float r, float g, float b) {
    XColor color{};
    color.pixel = pixel;
    color.red = ConvertComponent(r);
    color.green = ConvertComponent(g);
    color.blue = ConvertComponent(b);
    color.flags = DoRed | DoGreen | DoBlue;
    return color;
}

constexpr int kRampTableSize = 256;

} // namespace

// The public table is a plain C array; the macros spell out its 768 constant
// initialisers from the computed map so that no start-up code fills it.
float colorMaps[768] = {
#define CAPSHEET_ENTRY(i) kDefaultMap.values[i]
#define CAPSHEET_ROW(i)                                                                            \
    CAPSHEET_ENTRY(i), CAPSHEET_ENTRY(i + 1), CAPSHEET_ENTRY(i + 2), CAPSHEET_ENTRY(i + 3),        \
        CAPSHEET_ENTRY(i + 4), CAPSHEET_ENTRY(i + 5), CAPSHEET_ENTRY(i + 6), CAPSHEET_ENTRY(i + 7)
#define CAPSHEET_BLOCK(i)                                                                          \
    CAPSHEET_ROW(i), CAPSHEET_ROW(i + 8), CAPSHEET_ROW(i + 16), CAPSHEET_ROW(i + 24),              \
        CAPSHEET_ROW(i + 32), CAPSHEET_ROW(i + 40), CAPSHEET_ROW(i + 48), CAPSHEET_ROW(i + 56)
    CAPSHEET_BLOCK(0),   CAPSHEET_BLOCK(64),  CAPSHEET_BLOCK(128), CAPSHEET_BLOCK(192),
    CAPSHEET_BLOCK(256), CAPSHEET_BLOCK(320), CAPSHEET_BLOCK(384), CAPSHEET_BLOCK(448),
    CAPSHEET_BLOCK(512), CAPSHEET_BLOCK(576), CAPSHEET_BLOCK(640), CAPSHEET_BLOCK(704),
#undef CAPSHEET_BLOCK
#undef CAPSHEET_ROW
#undef CAPSHEET_ENTRY
};

float tkRGBMap[8][3] = {
    {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f},
};

unsigned short ConvertComponent(float component) {
    return TruncateToComponent(static_cast<double>(component) * 65535.0 + 0.5);
}

unsigned long ComposePixel(int entry, const XVisualInfo *visual) {
    const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
    std::uint32_t pixel = 0;
    for (unsigned long mask : masks) {
        const auto mask32 = static_cast<std::uint32_t>(mask);
        if (mask32 == 0)
            continue;
        const int shift = ffs(static_cast<int>(mask32)) - 1;
        pixel |= (static_cast<std::uint32_t>(entry) << shift) & mask32;
    }
    return pixel;
}

bool HasWritableColormap(const XVisualInfo *visual) {
    return visual->c_class == GrayScale || visual->c_class == PseudoColor ||
           visual->c_class == DirectColor;
}

int tkGetColorMapSize(void) {
    if (!xDisplay || !w.mainVisual)
        return 0;
    return w.mainVisual->colormap_size;
}

void tkSetRGBMap(int size, const float *rgb) {
    if (!HaveMainColormap())
        return;
    const XVisualInfo *visual = w.mainVisual;
    if (HasWritableColormap(visual)) {
        const int count = size < visual->colormap_size ? size : visual->colormap_size;
        for (int i = 0; i < count; ++i) {
            XColor color = Colour(EntryPixel(i, visual), rgb[i], rgb[size + i], rgb[2 * size + i]);
            XStoreColor(xDisplay, w.mainColormap, &color);
        }
    }
    XSync(xDisplay, False);
}

void tkSetOverlayMap(int size, const float *rgb) {
    if (!xDisplay || !w.overlayVisual || !w.overlayColormap)
        return;
    const XVisualInfo *visual = w.overlayVisual;
    const int count = size < visual->colormap_size ? size : visual->colormap_size;
    // Fewer than two entries would ask for no cells at all: nothing to store.
    if (visual->c_class == PseudoColor && count >= 2) {
        auto *pixels = static_cast<unsigned long *>(
            std::calloc(static_cast<std::size_t>(count), sizeof(unsigned long)));
        if (pixels) {
            XAllocColorCells(xDisplay, w.overlayColormap, True, nullptr, 0, pixels,
                             static_cast<unsigned int>(count - 1));
            for (int i = 1; i < count; ++i) {
                XColor color =
                    Colour(static_cast<unsigned long>(i), rgb[i], rgb[size + i], rgb[2 * size + i]);
                XStoreColor(xDisplay, w.overlayColormap, &color);
            }
            std::free(pixels);
        }
    }
    XSync(xDisplay, False);
}

void tkSetOneColor(int index, float r, float g, float b) {
    if (!HaveMainColormap())
        return;
    const XVisualInfo *visual = w.mainVisual;
    const bool indexed = visual->c_class == GrayScale || visual->c_class == PseudoColor;
    if ((indexed && index < visual->colormap_size) || visual->c_class == DirectColor) {
        XColor color = Colour(EntryPixel(index, visual), r, g, b);
        XStoreColor(xDisplay, w.mainColormap, &color);
    }
    XSync(xDisplay, False);
}

void tkSetGreyRamp(void) {
    if (!HaveMainColormap())
        return;
    const XVisualInfo *visual = w.mainVisual;
    const int n = visual->colormap_size;
    if (HasWritableColormap(visual) && n > 0) {
        // Colormaps larger than the table go out in several stores of one table each.
        XColor table[kRampTableSize];
        for (int first = 0; first < n; first += kRampTableSize) {
            const int count = n - first < kRampTableSize ? n - first : kRampTableSize;
            for (int k = 0; k < count; ++k) {
                const int i = first + k;
                const float q = static_cast<float>(i) / static_cast<float>(n);
                const auto t = static_cast<float>(static_cast<double>(q) * 65535.0 + 0.5);
                table[k] = Grey(EntryPixel(i, visual), TruncateToComponent(t));
            }
            XStoreColors(xDisplay, w.mainColormap, table, count);
        }
    }
    XSync(xDisplay, False);
}

void tkSetFogRamp(int levelBits, int blockBits) {
    if (!HaveMainColormap())
        return;
    const XVisualInfo *visual = w.mainVisual;
    const int n = visual->colormap_size;
    // A ramp larger than the table, or a negative exponent, is refused.
    const bool fits = levelBits >= 0 && blockBits >= 0 && blockBits <= 8 - levelBits;
    if (HasWritableColormap(visual) && fits && n > 0) {
        const int perBlock = 1 << levelBits;
        const int blocks = 1 << blockBits;
        XColor table[kRampTableSize];
        for (int i = 0; i < blocks; ++i) {
            for (int j = 0; j < perBlock; ++j) {
                const int k = i * perBlock + j;
                int intensity = i * perBlock + j * blocks;
                if (intensity > n - 1)
                    intensity = n - 1;
                const auto v = static_cast<unsigned int>(intensity);
                table[k] = Grey(EntryPixel(k, visual), static_cast<unsigned short>((v << 8) | v));
            }
        }
        const int count = perBlock * blocks < n ? perBlock * blocks : n;
        XStoreColors(xDisplay, w.mainColormap, table, count);
    }
    XSync(xDisplay, False);
}

void tkGetMouseLoc(int *x, int *y) {
    *x = 0;
    *y = 0;
    if (!xDisplay || !w.mainWindow)
        return;
    Window scratchWindow;
    int scratchInt;
    unsigned int scratchMask;
    XQueryPointer(xDisplay, w.mainWindow, &scratchWindow, &scratchWindow, &scratchInt, &scratchInt,
                  x, y, &scratchMask);
}

void tkGetSystem(int selector, void *out) {
    switch (selector) {
    case TK_SYSTEM_DISPLAY:
        *static_cast<Display **>(out) = xDisplay;
        break;
    case TK_SYSTEM_WINDOW:
        *static_cast<Window *>(out) = w.mainWindow;
        break;
    default:
        break;
    }
}

int tkSetWindowLevel(int level) {
    if (!xDisplay || !w.mainWindow)
        return 0;
    switch (level) {
    case TK_MODE_RGB:
    case TK_MODE_INDEX:
        return glXMakeCurrent(xDisplay, w.mainWindow, w.mainContext) ? 1 : 0;
    case TK_MODE_OVERLAY:
        if (!(w.mode & TK_MODE_OVERLAY))
            return 0;
        return glXMakeCurrent(xDisplay, w.overlayWindow, w.overlayContext) ? 1 : 0;
    default:
        return 0; // a level it does not know: nothing was made current
    }
}
