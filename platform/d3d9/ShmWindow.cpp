#include "platform/d3d9/ShmWindow.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <mutex>

namespace D3D9 {

namespace {

// Xlib has one error handler for the whole process, and its default ends the process. Requests of ours that
// the server may refuse (an attach where it cannot map this machine's memory, a put into a window destroyed
// meanwhile) are sent under a trap: a handler that notes the errors of the trapped connection and hands any
// other connection's on to the handler it replaced. Traps are taken one at a time.
std::mutex trapTaken;
std::atomic<Display*> trapped{nullptr};
std::atomic<XErrorHandler> outer{nullptr};
std::atomic<int> trappedErrors{0};

int TrapError(Display* display, XErrorEvent* event) {
    if (display == trapped.load()) {
        ++trappedErrors;
        return 0;
    }
    const XErrorHandler next = outer.load();
    return next && next != TrapError ? next(display, event) : 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : lock_(trapTaken), display_(display) {
        trappedErrors = 0;
        trapped = display;
        outer = XSetErrorHandler(TrapError);
    }
    // Refused() is called after the last request sent under the trap, so its errors have all come in.
    ~ErrorTrap() {
        XSetErrorHandler(outer.load());
        trapped = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Whether the server refused any request sent so far; waits for its answer.
    bool Refused() {
        XSync(display_, False);
        return trappedErrors > 0;
    }

private:
    std::lock_guard<std::mutex> lock_;
    Display* display_;
};

} // namespace

struct ShmWindow::X {
    Display* display = nullptr;
    Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    int completion = 0;
    int width = 0, height = 0;
    struct Image {
        XImage* image = nullptr;
        XShmSegmentInfo segment{};
        bool attached = false, pending = false;
    };
    Image images[Images];

    ~X() {
        if (!display)
            return;
        Finish();
        FreeImages();
        if (gc)
            XFreeGC(display, gc);
        XCloseDisplay(display);
    }

    bool Pending() const {
        for (const Image& i : images)
            if (i.pending)
                return true;
        return false;
    }

    void Finish() {
        while (Pending()) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != completion)
                continue;
            const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
            for (Image& i : images)
                if (i.segment.shmseg == done.shmseg)
                    i.pending = false;
        }
    }

    void FreeImages() {
        for (Image& i : images) {
            if (i.attached)
                XShmDetach(display, &i.segment);
            if (i.image) {
                i.image->data = nullptr;
                XDestroyImage(i.image);
            }
            if (i.segment.shmaddr)
                shmdt(i.segment.shmaddr);
            i = Image{};
        }
        width = height = 0;
        XSync(display, False);
    }

    // Images of this size, attached to the server; false (with none left) when the server refuses them.
    bool MakeImages(int w, int h, std::string& why) {
        for (Image& i : images) {
            i.image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &i.segment,
                                      unsigned(w), unsigned(h));
            if (!i.image) {
                why = "no shared-memory image";
                break;
            }
            if (i.image->bits_per_pixel != 32 || i.image->byte_order != LSBFirst ||
                i.image->bytes_per_line % 4 != 0) {
                why = "pixels not in bytes B, G, R, X";
                break;
            }
            i.segment.shmid =
                shmget(IPC_PRIVATE, size_t(i.image->bytes_per_line) * unsigned(h), IPC_CREAT | 0600);
            if (i.segment.shmid < 0) {
                why = "no shared-memory segment";
                break;
            }
            void* address = shmat(i.segment.shmid, nullptr, 0);
            // Removed now, it lives until both this process and the server have let it go.
            shmctl(i.segment.shmid, IPC_RMID, nullptr);
            if (address == reinterpret_cast<void*>(-1)) {
                why = "shared memory not mapped";
                break;
            }
            i.segment.shmaddr = i.image->data = static_cast<char*>(address);
            i.segment.readOnly = True;
            ErrorTrap trap(display);
            XShmAttach(display, &i.segment);
            if (trap.Refused()) {
                why = "the server does not attach shared memory";
                break;
            }
            i.attached = true;
        }
        if (!why.empty()) {
            FreeImages();
            return false;
        }
        width = w;
        height = h;
        return true;
    }
};

std::unique_ptr<ShmWindow> ShmWindow::Open(SDL_Window* window, std::string& why) {
    why.clear();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        why = "not an X11 window";
        return nullptr;
    }
    auto x = std::make_unique<X>();
    // A connection of its own: SDL's is read by the event loop meanwhile.
    x->display = XOpenDisplay(DisplayString(info.info.x11.display));
    if (!x->display) {
        why = "the display does not open";
        return nullptr;
    }
    x->window = info.info.x11.window;
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (!XShmQueryVersion(x->display, &major, &minor, &pixmaps)) {
        why = "no MIT-SHM";
        return nullptr;
    }
    XWindowAttributes attributes;
    {
        ErrorTrap trap(x->display);
        if (!XGetWindowAttributes(x->display, x->window, &attributes) || trap.Refused()) {
            why = "the window is gone";
            return nullptr;
        }
    }
    const Visual* visual = attributes.visual;
    // Pixels go into the window as a GL swap puts them, so a direct-colour visual (which GLX may choose)
    // maps them through the same colour map.
    if (attributes.depth != 24 || (visual->c_class != TrueColor && visual->c_class != DirectColor) ||
        visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF) {
        why = "a visual other than 24 bits of red, green, blue";
        return nullptr;
    }
    x->visual = attributes.visual;
    x->depth = attributes.depth;
    x->completion = XShmGetEventBase(x->display) + ShmCompletion;
    {
        ErrorTrap trap(x->display);
        x->gc = XCreateGC(x->display, x->window, 0, nullptr);
        if (trap.Refused()) {
            why = "the window is gone";
            return nullptr;
        }
    }
    return std::unique_ptr<ShmWindow>(new ShmWindow(std::move(x)));
}

ShmWindow::ShmWindow(std::unique_ptr<X> x) : x_(std::move(x)) {}

ShmWindow::~ShmWindow() = default;

bool ShmWindow::Resize(int width, int height, std::string& why) {
    why.clear();
    x_->Finish();
    x_->FreeImages();
    return x_->MakeImages(width, height, why);
}

int ShmWindow::Width() const {
    return x_->width;
}

int ShmWindow::Height() const {
    return x_->height;
}

unsigned char* ShmWindow::Pixels(unsigned image) const {
    return reinterpret_cast<unsigned char*>(x_->images[image].image->data);
}

size_t ShmWindow::Pitch() const {
    return size_t(x_->images[0].image->bytes_per_line);
}

size_t ShmWindow::Bytes() const {
    return Pitch() * size_t(x_->height);
}

bool ShmWindow::Put(unsigned image) {
    X::Image& i = x_->images[image];
    ErrorTrap trap(x_->display);
    XShmPutImage(x_->display, x_->window, x_->gc, i.image, 0, 0, 0, 0, unsigned(x_->width),
                 unsigned(x_->height), True);
    // A refused put sends no completion: nothing is pending then.
    i.pending = !trap.Refused();
    return i.pending;
}

void ShmWindow::Finish() {
    x_->Finish();
}

} // namespace D3D9
