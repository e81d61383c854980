/* SPDX-License-Identifier: MIT */
/*
 * spin.c - an animated scene: a colored square turning about the centre of
 * the window, drawn into the back buffer and shown by swapping buffers.
 *
 * What it shows of the auxiliary interface:
 *   - a double-buffered RGB window: auxInitDisplayMode, auxInitPosition,
 *     auxInitWindow;
 *   - a reshape function of the program's own (auxReshapeFunc), installed
 *     after auxInitWindow, which installs the default one;
 *   - an idle function (auxIdleFunc): while one is installed the event loop
 *     calls it on every pass and redraws after it, which is what animates the
 *     scene; without one the loop sleeps until the next event;
 *   - key bindings (auxKeyFunc): space stops and restarts the animation, r
 *     reverses it, Escape (bound by auxInitWindow itself) quits with status 0.
 *
 * Build against an installed toolkit with
 *   cc -std=c99 spin.c $(pkg-config --cflags --libs capsheet-aux)
 */
#define _POSIX_C_SOURCE 199309L

#include <time.h>

#include <aux.h>

static float angle = 0.0f;             /* of the square, in degrees */
static float degreesPerSecond = 90.0f; /* negative turns clockwise */
static int running = 1;                /* is the idle function installed? */
static double lastTime = -1.0;         /* when Spin last ran, in seconds */

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/*
 * The idle function moves the scene on by the time that has passed since the
 * last frame, so the speed does not depend on how fast the machine draws or
 * how often the loop comes round. It never sleeps: the pace comes from the
 * display function's buffer swap (see Draw).
 */
static void Spin(void) {
    double now = Now();
    if (lastTime >= 0.0)
        angle += (float)(now - lastTime) * degreesPerSecond;
    if (angle >= 360.0f)
        angle -= 360.0f;
    if (angle < 0.0f)
        angle += 360.0f;
    lastTime = now;
}

/*
 * Called after every size change and every exposure (auxReshapeFunc installs
 * it for both). The projection keeps the square square whatever the window's
 * shape: the shorter side spans -1 to 1.
 */
static void Reshape(int width, int height) {
    double aspect = height > 0 ? (double)width / (double)height : 1.0;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (aspect >= 1.0)
        glOrtho(-aspect, aspect, -1.0, 1.0, -1.0, 1.0);
    else
        glOrtho(-1.0, 1.0, -1.0 / aspect, 1.0 / aspect, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

/*
 * The display function draws the whole scene into the back buffer, then shows
 * it. glFinish waits until the frame is out: where the swap waits for the
 * screen's refresh this holds the loop to one frame per refresh instead of
 * keeping a processor busy, and frames never queue up ahead of the screen.
 */
static void Draw(void) {
    glClear(GL_COLOR_BUFFER_BIT);
    glPushMatrix();
    glRotatef(angle, 0.0f, 0.0f, 1.0f);
    glBegin(GL_QUADS);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex2f(-0.6f, -0.6f);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex2f(0.6f, -0.6f);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex2f(0.6f, 0.6f);
    glColor3f(1.0f, 1.0f, 0.0f);
    glVertex2f(-0.6f, 0.6f);
    glEnd();
    glPopMatrix();
    auxSwapBuffers();
    glFinish();
}

/*
 * Key functions take no arguments and return nothing; after a bound key the
 * loop redraws. Removing the idle function (NULL) stops the animation and
 * lets the loop wait for events instead of polling.
 */
static void ToggleMotion(void) {
    running = !running;
    lastTime = -1.0; /* no jump for the time spent stopped */
    auxIdleFunc(running ? Spin : NULL);
}

static void Reverse(void) {
    degreesPerSecond = -degreesPerSecond;
}

int main(int argc, char **argv) {
    (void)argc;
    auxInitDisplayMode(AUX_MODE_RGB | AUX_MODE_DOUBLE);
    auxInitPosition(0, 0, 300, 300);
    /* The toolkit has already said why on standard error. */
    if (!auxInitWindow(argv[0]))
        return 1;

    auxReshapeFunc(Reshape);
    auxKeyFunc(AUX_KEY_SPACE, ToggleMotion);
    auxKeyFunc('r', Reverse);
    auxIdleFunc(Spin);

    /* Never returns: Escape ends the program with status 0. */
    auxMainLoop(Draw);
}
