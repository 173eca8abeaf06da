#include "XDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>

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

std::optional<std::string> clipboardText (const std::function<void()>& pump, int limitMs)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return std::nullopt;

    const Window requestor = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom (display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom (display, "UTF8_STRING", False);
    const Atom property = XInternAtom (display, "MERLOX_TEST_PASTE", False);
    XConvertSelection (display, clipboard, utf8, property, requestor, CurrentTime);
    XFlush (display);

    std::optional<std::string> text;
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);
    while (!answered && std::chrono::steady_clock::now() < deadline)
    {
        pump();
        XEvent event;
        while (!answered && XCheckTypedWindowEvent (display, requestor, SelectionNotify, &event))
        {
            answered = true;
            if (event.xselection.property == 0)
                break; // the owner had no text to give
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, left = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty (display, requestor, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                                    &count, &left, &data)
                    == Success
                && data != nullptr)
            {
                if (format == 8)
                    text = std::string (reinterpret_cast<const char*> (data), count);
                XFree (data);
            }
        }
    }
    XDestroyWindow (display, requestor);
    XCloseDisplay (display);
    return text;
}

} // namespace merlox::test::x11
