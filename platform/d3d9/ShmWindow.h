// A window's pixels sent through X shared memory: images of the frame's size in the window's own pixel
// layout, put into the window. A software rasteriser's frame reaches the window by one copy into an image
// and one put, where a GL swap also queries the window and waits for the server on every frame. It has an X
// connection of its own, used by one thread at a time.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <memory>
#include <string>

namespace D3D9 {

class ShmWindow {
public:
    static constexpr unsigned Images = 3;

    // A connection to the window's server, or null and why not: not an X11 window, no shared memory on its
    // server, a visual other than 24 bits in bytes B, G, R, X.
    static std::unique_ptr<ShmWindow> Open(SDL_Window* window, std::string& why);
    ~ShmWindow();
    ShmWindow(const ShmWindow&) = delete;
    ShmWindow& operator=(const ShmWindow&) = delete;

    // Images of this size, after every image sent is in the window; false (and no images) where the server
    // does not take them (one on another machine).
    bool Resize(int width, int height, std::string& why);
    int Width() const;
    int Height() const;
    // An image's pixels, rows top first, Pitch() bytes apart, page-aligned.
    unsigned char* Pixels(unsigned image) const;
    size_t Pitch() const;
    size_t Bytes() const;
    // Sends the image into the window and waits for the server's answer, not for the image to be shown;
    // false where the server refuses it (the window was destroyed meanwhile), and nothing is pending then.
    bool Put(unsigned image);
    // Until every image sent is in the window.
    void Finish();

private:
    struct X;
    explicit ShmWindow(std::unique_ptr<X> x);
    std::unique_ptr<X> x_;
};

} // namespace D3D9
