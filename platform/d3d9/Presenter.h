// Shows finished frames in the window from a thread of its own. On a rasteriser that runs on the CPU a
// swap waits for the frame's last pixels; handing the frame over lets the drawing thread prepare the next
// one meanwhile, as a GPU's driver queues frames.
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace D3D9 {

class ShmWindow;

class Presenter {
public:
    // A presenter with a context that shares the current one's objects, or null where the window system
    // cannot show a window from a second thread. Leaves the given context current.
    static std::unique_ptr<Presenter> Create(SDL_Window* window, SDL_GLContext drawing);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // On the drawing thread, with nothing handed over that is not shown (after Wait): frames of this size
    // from now on. Where the window's X server takes shared memory, frames of the window's size go there
    // through images that GL reads frames into.
    void Resize(int width, int height);
    // On the drawing thread: the GL buffer over the image a frame drawn in the texture of this index (of
    // three taken in turn) is read into, rows top first, ImagePitch() bytes apart; 0 where frames go through
    // GL (also once the window has refused an image).
    GLuint ImageBuffer(unsigned index) const;
    size_t ImagePitch() const;

    // On the drawing thread: the texture (rows bottom first, as the window's) holds a frame whose draws end
    // at the fence, and is flushed; with `image` (an ImageBuffer index), the frame was also read into that
    // image before the fence. Waits while two frames are queued (so that the texture and the image of the
    // frame before them are free again), then queues this one; the presenter owns the fence from then on.
    void Show(GLuint texture, GLsync fence, int width, int height, int interval, int image = -1);
    // Until every frame handed over is in the window.
    void Wait();
    // Frames swapped into the window so far.
    unsigned long Shown();
    // Whether frames went through shared memory since the last call.
    bool TakeSharedMemoryFrames();
    // How frames reach the window: "X shared memory", or "GL" and why not shared memory.
    std::string Path();

private:
    Presenter(SDL_Window* window, SDL_GLContext context);
    struct Frame;
    void run();
    void showGl(const Frame& frame, int& interval);
    void blitAndSwap(const Frame& frame);
    void freeImages();

    SDL_Window* window_;
    SDL_GLContext context_;
    std::mutex mutex_;
    std::condition_variable changed_;
    struct Frame {
        GLuint texture = 0;
        GLsync fence = nullptr;
        int width = 0, height = 0, interval = 0, image = -1;
    };
    // Frames handed over and not yet swapped into the window, the first being shown.
    static constexpr unsigned Queue = 2;
    Frame queue_[Queue];
    unsigned first_ = 0, queued_ = 0;
    unsigned long shown_ = 0;
    bool putShared_ = false;
    bool stop_ = false;
    enum class State { Starting, Running, Failed } state_ = State::Starting;
    // On the presenter's thread.
    GLuint framebuffer_ = 0;
    bool sharedSinceSwap_ = false;
    // The window's images, made and read into on the drawing thread, put by the presenter's.
    std::unique_ptr<ShmWindow> shm_;
    // Set by the presenter's thread when the window refuses an image: frames go through GL from then on.
    std::atomic<bool> sharedRefused_{false};
    GLuint buffers_[3] = {};
    std::string path_;
    std::thread thread_;
};

} // namespace D3D9
