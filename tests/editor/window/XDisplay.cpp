#include "XDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace merlox::test::x11
{
namespace
{
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}

int countBelow (Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return 0;
    int total = (int) count;
    for (unsigned int i = 0; i < count; ++i)
        total += countBelow (display, children[i]);
    if (children != nullptr)
        XFree (children);
    return total;
}
} // namespace

void makeXErrorsNonFatal()
{
    XInitThreads();
    XSetErrorHandler (ignoreError);
}

Pixels grabWindow (unsigned long window)
{
    Pixels result;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return result;

    XWindowAttributes attributes{};
    if (XGetWindowAttributes (display, (Window) window, &attributes) != 0 && attributes.width > 0
        && attributes.height > 0)
    {
        if (XImage* image = XGetImage (display, (Window) window, 0, 0, (unsigned) attributes.width,
                                       (unsigned) attributes.height, AllPlanes, ZPixmap))
        {
            result.width = attributes.width;
            result.height = attributes.height;
            result.argb.resize ((size_t) result.width * (size_t) result.height);
            for (int y = 0; y < result.height; ++y)
                for (int x = 0; x < result.width; ++x)
                    result.argb[(size_t) y * (size_t) result.width + (size_t) x] =
                        0xff000000u | ((uint32_t) XGetPixel (image, x, y) & 0x00ffffffu);
            XDestroyImage (image);
        }
    }
    XCloseDisplay (display);
    return result;
}

int countWindows()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return -1;
    const int count = countBelow (display, DefaultRootWindow (display));
    XCloseDisplay (display);
    return count;
}

} // namespace merlox::test::x11
