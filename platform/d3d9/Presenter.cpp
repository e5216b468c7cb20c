#include "platform/d3d9/Presenter.h"

#include "platform/d3d9/ShmWindow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace D3D9 {

std::unique_ptr<Presenter> Presenter::Create(SDL_Window* window, SDL_GLContext drawing) {
    // Only a window system whose windows two contexts may draw to from two threads (GLX); an EGL surface
    // belongs to one thread at a time.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0)
        return nullptr;
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    SDL_GL_MakeCurrent(window, drawing);
    if (!context)
        return nullptr;
    std::unique_ptr<Presenter> presenter(new Presenter(window, context));
    bool running = false;
    {
        std::unique_lock lock(presenter->mutex_);
        presenter->changed_.wait(lock, [&] { return presenter->state_ != State::Starting; });
        running = presenter->state_ == State::Running;
    }
    if (!running)
        return nullptr;
    // Shared memory only when asked for: it has bought no frames yet (the copy into the images costs the
    // rasterisers at least what the GL path's blit costs them). The presenter's thread waits for its first
    // frame: the drawing thread has the X connection meanwhile.
    std::string why;
    const char* shm = std::getenv("CORVANE_PRESENT_SHM");
    if (!shm || std::string_view(shm) != "1")
        why = "CORVANE_PRESENT_SHM is not 1";
    else if (epoxy_gl_version() < 43 || !epoxy_has_gl_extension("GL_AMD_pinned_memory"))
        why = "GL draws no frame into the images";
    else
        presenter->shm_ = ShmWindow::Open(window, why);
    // Resize says when frames go through shared memory.
    presenter->path_ = "GL: " + why;
    if (!presenter->shm_)
        std::fprintf(stderr, "d3d9: frames reach the window through %s\n", presenter->path_.c_str());
    return presenter;
}

void Presenter::Resize(int width, int height) {
    freeImages();
    if (sharedRefused_)
        shm_.reset();
    if (!shm_)
        return;
    std::string path = "X shared memory", why;
    // The frame is stored eight pixels at a time.
    if (width % 8 != 0) {
        path = "GL: a width that is not a multiple of 8";
    } else if (!shm_->Resize(width, height, why) || shm_->Pitch() % 16 != 0) {
        shm_.reset();
        path = "GL: " + (why.empty() ? std::string("rows of the images not 16-byte aligned") : why);
    } else {
        // The images' own memory becomes GL buffers, which frames are drawn into, queued after the frame's
        // draws: the presenter then only waits for the frame's fence and puts the image.
        while (glGetError() != GL_NO_ERROR) {
        }
        glGenBuffers(3, buffers_);
        for (unsigned i = 0; i < 3; ++i) {
            glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, buffers_[i]);
            glBufferData(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, GLsizeiptr(shm_->Bytes()), shm_->Pixels(i),
                         GL_STREAM_READ);
        }
        glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, 0);
        if (glGetError() != GL_NO_ERROR) {
            freeImages();
            shm_.reset();
            path = "GL: GL does not take the images' memory";
        }
    }
    std::lock_guard lock(mutex_);
    if (path != path_)
        std::fprintf(stderr, "d3d9: frames reach the window through %s\n", path.c_str());
    path_ = path;
}

void Presenter::freeImages() {
    if (buffers_[0])
        glDeleteBuffers(3, buffers_);
    for (GLuint& buffer : buffers_)
        buffer = 0;
}

GLuint Presenter::ImageBuffer(unsigned index) const {
    return index < 3 && !sharedRefused_ ? buffers_[index] : 0;
}

size_t Presenter::ImagePitch() const {
    return shm_ ? shm_->Pitch() : 0;
}

Presenter::Presenter(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {
    thread_ = std::thread([this] { run(); });
}

Presenter::~Presenter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    freeImages();
    shm_.reset();
    SDL_GL_DeleteContext(context_);
}

void Presenter::Show(GLuint texture, GLsync fence, int width, int height, int interval, int image) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queued_ < Queue; });
    queue_[(first_ + queued_) % Queue] = {texture, fence, width, height, interval, image};
    ++queued_;
    changed_.notify_all();
}

void Presenter::Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queued_ == 0; });
}

unsigned long Presenter::Shown() {
    std::lock_guard lock(mutex_);
    return shown_;
}

bool Presenter::TakeSharedMemoryFrames() {
    std::lock_guard lock(mutex_);
    return std::exchange(putShared_, false);
}

std::string Presenter::Path() {
    std::lock_guard lock(mutex_);
    return path_;
}

void Presenter::run() {
    const bool current = SDL_GL_MakeCurrent(window_, context_) == 0;
    {
        std::lock_guard lock(mutex_);
        state_ = current ? State::Running : State::Failed;
    }
    changed_.notify_all();
    if (!current)
        return;
    glGenFramebuffers(1, &framebuffer_);
    int interval = -2;
    for (;;) {
        Frame frame;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return queued_ > 0 || stop_; });
            if (queued_ == 0)
                break;
            frame = queue_[first_];
        }
        // The frame's draws were flushed by the drawing thread; this only waits for their pixels.
        while (glClientWaitSync(frame.fence, 0, 1000000000) == GL_TIMEOUT_EXPIRED) {
        }
        glDeleteSync(frame.fence);
        bool shared = frame.image >= 0 && !sharedRefused_;
        if (shared && !shm_->Put(unsigned(frame.image))) {
            // The window took no image (destroyed meanwhile): this frame and the next go through GL, whose
            // texture holds them as well.
            shared = false;
            sharedRefused_ = true;
            std::lock_guard lock(mutex_);
            path_ = "GL: the window took no image";
            std::fprintf(stderr, "d3d9: frames reach the window through %s\n", path_.c_str());
        }
        if (shared) {
            // Seen into the window before its image (and texture) may be used again.
            shm_->Finish();
            sharedSinceSwap_ = true;
        } else {
            showGl(frame, interval);
        }
        {
            // Only now is its texture free to be drawn into again.
            std::lock_guard lock(mutex_);
            first_ = (first_ + 1) % Queue;
            --queued_;
            ++shown_;
            putShared_ = putShared_ || shared;
        }
        changed_.notify_all();
    }
    glDeleteFramebuffers(1, &framebuffer_);
    SDL_GL_MakeCurrent(window_, nullptr);
}

void Presenter::showGl(const Frame& frame, int& interval) {
    if (frame.interval != interval) {
        SDL_GL_SetSwapInterval(frame.interval);
        interval = frame.interval;
    }
    // GL learns the window's size at a swap: after frames put through shared memory it may not know a new
    // one, and the frame is shown twice, the second time whole.
    for (int times = std::exchange(sharedSinceSwap_, false) ? 2 : 1; times > 0; --times)
        blitAndSwap(frame);
}

void Presenter::blitAndSwap(const Frame& frame) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frame.texture, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, frame.width, frame.height, 0, 0, frame.width, frame.height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    SDL_GL_SwapWindow(window_);
}

} // namespace D3D9
