// SPDX-License-Identifier: MIT
// getset.cpp - colors and small queries of the core: the default color
// tables, colormap loading, grey and fog ramps, the pointer and system
// queries and the drawing level. Start at the tables, then tkSetRGBMap.
#include "private.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <strings.h>

namespace {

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

// The value as a T really holds it: rounded to T's precision also where the
// unit computes wider (x87 registers keep 64 bits of mantissa, and GCC's C++
// front end does not round at casts there). A volatile object is written and
// read back at every optimisation level, on every target: one store, one load.
template <typename T> T Rounded(T value) {
    volatile T stored = value;
    return stored;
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

constexpr int kRampTableSize = 256;

// Stores colors 0 .. count-1 of a ramp into the main colormap, color(i) making
// entry i; a ramp longer than the table goes out in several stores of one
// table each.
template <typename Color> void StoreRamp(unsigned long count, Color color) {
    XColor table[kRampTableSize];
    for (unsigned long first = 0; first < count; first += kRampTableSize) {
        const unsigned long n = std::min<unsigned long>(count - first, kRampTableSize);
        for (unsigned long k = 0; k < n; ++k)
            table[k] = color(first + k);
        XStoreColors(xDisplay, w.mainColormap, table, static_cast<int>(n));
    }
}

} // namespace

// ---------------------------------------------------------------- color rules and tables

// The default colormap, planar: the reds of entries 0-255, then the greens,
// then the blues. Each value is an 8-bit level n as n/255 to six decimals.
// The cube runs green fastest, then red, then blue (5 x 8 x 5 steps).
// clang-format off
float colorMaps[768] = {
    // red 0-7: basic colors
    0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f,
    // red 8-15: tints
    0.333333f, 0.776471f, 0.443137f, 0.556863f, 0.443137f, 0.556863f, 0.219608f, 0.666667f,
    // red 16-31: alternating greys
    0.666667f, 0.333333f, 0.666667f, 0.333333f, 0.666667f, 0.333333f, 0.666667f, 0.333333f,
    0.666667f, 0.333333f, 0.666667f, 0.333333f, 0.666667f, 0.333333f, 0.666667f, 0.333333f,
    // red 32-55: grey ramp
    0.039216f, 0.078431f, 0.117647f, 0.156863f, 0.2f, 0.239216f, 0.278431f, 0.317647f,
    0.356863f, 0.4f, 0.439216f, 0.478431f, 0.517647f, 0.556863f, 0.6f, 0.639216f,
    0.678431f, 0.717647f, 0.756863f, 0.8f, 0.839216f, 0.878431f, 0.917647f, 0.956863f,
    // red 56-255: color cube
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f,
    0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f,
    0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f,
    0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f,
    0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f,
    0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f,
    0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f,
    0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f,
    0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f,
    0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f,
    0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    // green 0-7: basic colors
    0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f,
    // green 8-15: tints
    0.333333f, 0.443137f, 0.776471f, 0.556863f, 0.443137f, 0.219608f, 0.556863f, 0.666667f,
    // green 16-31: alternating greys
    0.666667f, 0.333333f, 0.666667f, 0.333333f, 0.666667f, 0.333333f, 0.666667f, 0.333333f,
    0.666667f, 0.333333f, 0.666667f, 0.333333f, 0.666667f, 0.333333f, 0.666667f, 0.333333f,
    // green 32-55: grey ramp
    0.039216f, 0.078431f, 0.117647f, 0.156863f, 0.2f, 0.239216f, 0.278431f, 0.317647f,
    0.356863f, 0.4f, 0.439216f, 0.478431f, 0.517647f, 0.556863f, 0.6f, 0.639216f,
    0.678431f, 0.717647f, 0.756863f, 0.8f, 0.839216f, 0.878431f, 0.917647f, 0.956863f,
    // green 56-255: color cube
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    0.0f, 0.141176f, 0.282353f, 0.427451f, 0.568627f, 0.713726f, 0.854902f, 1.0f,
    // blue 0-7: basic colors
    0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    // blue 8-15: tints
    0.333333f, 0.443137f, 0.443137f, 0.219608f, 0.776471f, 0.556863f, 0.556863f, 0.666667f,
    // blue 16-31: alternating greys
    0.666667f, 0.333333f, 0.666667f, 0.333333f, 0.666667f, 0.333333f, 0.666667f, 0.333333f,
    0.666667f, 0.333333f, 0.666667f, 0.333333f, 0.666667f, 0.333333f, 0.666667f, 0.333333f,
    // blue 32-55: grey ramp
    0.039216f, 0.078431f, 0.117647f, 0.156863f, 0.2f, 0.239216f, 0.278431f, 0.317647f,
    0.356863f, 0.4f, 0.439216f, 0.478431f, 0.517647f, 0.556863f, 0.6f, 0.639216f,
    0.678431f, 0.717647f, 0.756863f, 0.8f, 0.839216f, 0.878431f, 0.917647f, 0.956863f,
    // blue 56-255: color cube
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f,
    0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f,
    0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f,
    0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f,
    0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f, 0.247059f,
    0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f,
    0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f,
    0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f,
    0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f,
    0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f, 0.498039f,
    0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f,
    0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f,
    0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f,
    0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f,
    0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f, 0.74902f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
};
// clang-format on

float tkRGBMap[8][3] = {
    {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f},
};

unsigned short ConvertComponent(float component) {
    // Each step rounded to double, as the rule says, whatever the unit keeps.
    const double product = Rounded(static_cast<double>(component) * 65535.0);
    return TruncateToComponent(Rounded(product + 0.5));
}

XColor MakeColor(unsigned long pixel, float red, float green, float blue) {
    XColor color{};
    color.pixel = pixel;
    color.red = ConvertComponent(red);
    color.green = ConvertComponent(green);
    color.blue = ConvertComponent(blue);
    color.flags = DoRed | DoGreen | DoBlue;
    return color;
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

// ---------------------------------------------------------------- colormaps and ramps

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
        const int count = std::min(size, visual->colormap_size);
        for (int i = 0; i < count; ++i) {
            XColor color =
                MakeColor(EntryPixel(i, visual), rgb[i], rgb[size + i], rgb[2 * size + i]);
            XStoreColor(xDisplay, w.mainColormap, &color);
        }
    }
    XSync(xDisplay, False);
}

void tkSetOverlayMap(int size, const float *rgb) {
    if (!xDisplay || !w.overlayVisual || !w.overlayColormap)
        return;
    const XVisualInfo *visual = w.overlayVisual;
    const int count = std::min(size, visual->colormap_size);
    // Fewer than two entries would ask for no cells at all: nothing to store.
    if (visual->c_class == PseudoColor && count >= 2) {
        auto *pixels = static_cast<unsigned long *>(
            std::calloc(static_cast<std::size_t>(count), sizeof(unsigned long)));
        if (pixels) {
            XAllocColorCells(xDisplay, w.overlayColormap, True, nullptr, 0, pixels,
                             static_cast<unsigned int>(count - 1));
            for (int i = 1; i < count; ++i) {
                XColor color = MakeColor(static_cast<unsigned long>(i), rgb[i], rgb[size + i],
                                         rgb[2 * size + i]);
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
    // A DirectColor entry is composed into a pixel of its own, whatever its number.
    if (HasWritableColormap(visual) &&
        (visual->c_class == DirectColor || index < visual->colormap_size)) {
        XColor color = MakeColor(EntryPixel(index, visual), r, g, b);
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
        StoreRamp(static_cast<unsigned long>(n), [visual, n](unsigned long entry) {
            const int i = static_cast<int>(entry);
            // An x87 quotient is rounded to 64 bits first; rounded again to 24
            // it is still the nearest single-precision value (64 >= 2 * 24 + 2).
            const float q = Rounded(static_cast<float>(i) / static_cast<float>(n));
            const float t = Rounded(static_cast<float>(static_cast<double>(q) * 65535.0 + 0.5));
            return Grey(EntryPixel(i, visual), TruncateToComponent(t));
        });
    }
    XSync(xDisplay, False);
}

void LoadLinearRamps() {
    if (!HaveMainColormap())
        return;
    const XVisualInfo *visual = w.mainVisual;
    // One channel a store, so that the other channels' cells stay as they are.
    const struct {
        unsigned long mask;
        char flag;
    } channels[] = {
        {visual->red_mask, DoRed}, {visual->green_mask, DoGreen}, {visual->blue_mask, DoBlue}};
    for (const auto &channel : channels) {
        const auto mask32 = static_cast<std::uint32_t>(channel.mask);
        if (visual->c_class != DirectColor || mask32 == 0)
            continue;
        const int shift = ffs(static_cast<int>(mask32)) - 1;
        // Fields are contiguous; the colormap has no more entries than the widest.
        const unsigned long n = std::min<unsigned long>(
            (mask32 >> shift) + 1u, static_cast<unsigned long>(visual->colormap_size));
        if (n < 2)
            continue;
        const char flag = channel.flag;
        StoreRamp(n, [shift, n, flag](unsigned long i) {
            XColor color = Grey(i << shift, static_cast<unsigned short>(i * 65535u / (n - 1)));
            color.flags = flag;
            return color;
        });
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
                const int intensity = std::min(i * perBlock + j * blocks, n - 1);
                const auto v = static_cast<unsigned int>(intensity);
                table[k] = Grey(EntryPixel(k, visual), static_cast<unsigned short>((v << 8) | v));
            }
        }
        const int count = std::min(perBlock * blocks, n);
        XStoreColors(xDisplay, w.mainColormap, table, count);
    }
    XSync(xDisplay, False);
}

// ---------------------------------------------------------------- queries and drawing level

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
