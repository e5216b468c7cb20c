// Under X11 on the CPU rasteriser, Present hands the frame to a thread that shows it while the caller goes
// on, through a GL swap or (with CORVANE_PRESENT_SHM=1, where the server has it) through X shared memory.
// Either way the window must show every frame whole, right side up, in its own colours and in order, and
// the back buffer stays the caller's. The window is read by ImageMagick's import from an X server of the
// test's own.
#include "DeviceFixture.h"

#include "platform/d3d9/ShmWindow.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <csignal>
#include <memory>
#include <optional>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int ScreenWidth = 160, ScreenHeight = 120;

// Whether frames go through X shared memory.
class PresenterTest : public DeviceTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        server = fork();
        ASSERT_GE(server, 0);
        if (server == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen =
                std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24";
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
                   "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes the number and then a newline: closing the pipe before the newline kills it.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) {
            waitpid(server, nullptr, 0);
            server = -1;
            GTEST_SKIP() << "no Xvfb to start";
        }
        display = ":" + number;
        Keep("DISPLAY", display.c_str());
        Keep("SDL_VIDEODRIVER", "x11");
        Keep("CORVANE_PRESENT_SHM", GetParam() ? "1" : "0");
        ASSERT_NO_FATAL_FAILURE(DeviceTest::SetUp());
        SDL_ShowWindow(window);
        SDL_PumpEvents();
        ASSERT_TRUE(D3D9::PresentsFromItsOwnThread(device));
        // Xvfb has MIT-SHM and a 24-bit visual.
        if (GetParam())
            ASSERT_EQ(D3D9::PresentPath(device), "X shared memory");
        else
            ASSERT_EQ(D3D9::PresentPath(device), "GL: CORVANE_PRESENT_SHM is not 1");
    }

    void TearDown() override {
        if (server < 0)
            return;
        if (restoreErrors) {
            // The test destroyed the window behind SDL's back, so SDL's own destroy is refused. The refusals
            // must reach the test's handler before SDL's quit puts Xlib's default back, which would end the
            // process when the closing connection reads them.
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            Display* sdlDisplay =
                window && SDL_GetWindowWMInfo(window, &info) ? info.info.x11.display : nullptr;
            ReleaseWindow();
            if (sdlDisplay)
                XSync(sdlDisplay, False);
        }
        DeviceTest::TearDown();
        if (restoreErrors)
            XSetErrorHandler(*restoreErrors);
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        // Later tests in this process go back to the offscreen driver.
        for (const auto& [name, value] : kept) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    void Keep(const char* name, const char* value) {
        const char* was = std::getenv(name);
        kept.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
        setenv(name, value, 1);
    }

    // The window's pixels (at the screen's top left corner) as 0xRRGGBB, top row first.
    Pixels Window(unsigned width = Width, unsigned height = Height) {
        if (device)
            D3D9::WaitForPresentedFrames(device);
        const std::string command = "import -display " + display + " -window root -depth 8 rgb:-";
        FILE* pipe = popen(command.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        std::vector<unsigned char> rgb(size_t(ScreenWidth) * ScreenHeight * 3);
        size_t got = pipe ? fread(rgb.data(), 1, rgb.size(), pipe) : 0;
        if (pipe)
            pclose(pipe);
        EXPECT_EQ(got, rgb.size());
        Pixels p;
        p.width = width;
        p.height = height;
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                const unsigned char* c = &rgb[(size_t(y) * ScreenWidth + x) * 3];
                p.argb.push_back(uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]);
            }
        return p;
    }

    // A frame of one colour with a red mark in its top left corner, which shows a flip.
    void DrawFrame(D3DCOLOR colour) {
        ASSERT_EQ(
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, colour, 1.0f, 0),
            D3D_OK);
        Unlit();
        ScreenRect(0, 0, 8, 4, 0xFFFF0000);
    }

    pid_t server = -1;
    std::string display;
    // The process's X error handler that a test replaced, put back after the window and device are gone.
    std::optional<XErrorHandler> restoreErrors;
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
};

TEST_P(PresenterTest, EveryFrameShowsWholeAndRightSideUp) {
    const std::array<D3DCOLOR, 3> colours{0xFF2040C0, 0xFF30A050, 0xFFE0E020};
    for (D3DCOLOR colour : colours) {
        DrawFrame(colour);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const Pixels shown = Window();
        EXPECT_EQ(shown.At(2, 1), 0xFF0000u);
        EXPECT_EQ(shown.At(2, Height - 2), colour & 0xFFFFFFu);
        EXPECT_EQ(shown.At(Width - 1, 0), colour & 0xFFFFFFu);
        EXPECT_EQ(shown.At(Width / 2, Height / 2), colour & 0xFFFFFFu);
    }
}

TEST_P(PresenterTest, FramesPresentedBackToBackShowTheLast) {
    for (D3DCOLOR colour : {0xFF101010u, 0xFF202020u, 0xFF303030u, 0xFF406080u}) {
        DrawFrame(colour);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    EXPECT_EQ(Window().At(Width / 2, Height / 2), 0x406080u);
}

TEST_P(PresenterTest, FramesFasterThanTheWindowAreAllShownAndTheLastStays) {
    // More frames than the presenter has textures, each drawn while earlier ones are still being copied
    // and swapped: every one reaches the window, and the last one stays there.
    const unsigned long before = D3D9::FramesShownByThread(device);
    constexpr unsigned Frames = 12;
    for (unsigned i = 0; i < Frames; ++i) {
        DrawFrame(D3DCOLOR(0xFF000000u | (i * 16u + 8u) << 16 | 0x4080u));
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    const Pixels shown = Window();
    EXPECT_EQ(D3D9::FramesShownByThread(device) - before, Frames);
    EXPECT_EQ(shown.At(Width / 2, Height / 2), ((Frames - 1) * 16u + 8u) << 16 | 0x4080u);
    EXPECT_EQ(shown.At(2, 1), 0xFF0000u);
}

TEST_P(PresenterTest, TheBackBufferKeepsItsPixelsAfterPresent) {
    DrawFrame(0xFF2040C0);
    const Pixels drawn = ReadTarget();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The next frame draws over what the last one left: nothing of it may be lost to the hand-over.
    ScreenRect(20, 20, 30, 30, 0xFF00FF00);
    const Pixels after = ReadTarget();
    EXPECT_EQ(after.At(Width / 2, Height / 2), drawn.At(Width / 2, Height / 2));
    EXPECT_EQ(after.At(2, 1), drawn.At(2, 1));
    EXPECT_EQ(after.At(25, 25), 0xFF00FF00u);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(Window().At(25, 25), 0x00FF00u);
}

TEST_P(PresenterTest, AFrameHandedOverIsStillTheBackBuffersNextContent) {
    // Nothing reads the frame before Present, so it is handed over as drawn; a copied swap still leaves it
    // in the back buffer for a next frame that draws over it without clearing.
    DrawFrame(0xFF2040C0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ScreenRect(20, 20, 30, 30, 0xFF00FF00);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const Pixels shown = Window();
    EXPECT_EQ(shown.At(25, 25), 0x00FF00u);
    EXPECT_EQ(shown.At(Width / 2 + 10, Height / 2 + 10), 0x2040C0u);
    EXPECT_EQ(shown.At(2, 1), 0xFF0000u);
    ScreenRect(40, 40, 50, 50, 0xFF0000FF);
    const Pixels after = ReadTarget();
    EXPECT_EQ(after.At(25, 25), 0xFF00FF00u);
    EXPECT_EQ(after.At(45, 45), 0xFF0000FFu);
    EXPECT_EQ(after.At(2, 1), 0xFFFF0000u);
}

TEST_P(PresenterTest, ResetAndReleaseWithAFrameInFlight) {
    DrawFrame(0xFF2040C0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(device->Reset(&parameters), D3D_OK);
    DrawFrame(0xFF30A050);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(Window().At(Width / 2, Height / 2), 0x30A050u);
    DrawFrame(0xFFE0E020);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // TearDown releases the device with this frame possibly still on its way.
}

TEST_P(PresenterTest, FramesOfEveryColourKeepTheirChannels) {
    // Four quadrants whose channels all differ, so that a swapped pair or a lost byte shows.
    const std::array<D3DCOLOR, 4> colours{0xFF01FE80, 0xFFFF0001, 0xFF7F3FBF, 0xFF00FFFF};
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    Unlit();
    const float half = float(Width) / 2;
    ScreenRect(0, 0, half, half, colours[0]);
    ScreenRect(half, 0, float(Width), half, colours[1]);
    ScreenRect(0, half, half, float(Height), colours[2]);
    ScreenRect(half, half, float(Width), float(Height), colours[3]);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const Pixels shown = Window();
    EXPECT_EQ(shown.At(1, 1), colours[0] & 0xFFFFFFu);
    EXPECT_EQ(shown.At(Width - 2, 1), colours[1] & 0xFFFFFFu);
    EXPECT_EQ(shown.At(1, Height - 2), colours[2] & 0xFFFFFFu);
    EXPECT_EQ(shown.At(Width - 2, Height - 2), colours[3] & 0xFFFFFFu);
}

TEST_P(PresenterTest, FramesThatTheImagesCannotTakeGoThroughGl) {
    // A back buffer of another size than the window (shown scaled), a swap interval that waits for the
    // display, then the window's size again: each frame still fills the window.
    struct Case {
        unsigned width, height;
        UINT interval;
    };
    const Case cases[] = {{Width / 2, Height / 2, D3DPRESENT_INTERVAL_IMMEDIATE},
                          {Width, Height, D3DPRESENT_INTERVAL_ONE},
                          {Width, Height, D3DPRESENT_INTERVAL_IMMEDIATE}};
    D3DCOLOR colour = 0xFF2040C0;
    for (const Case& c : cases) {
        D3DPRESENT_PARAMETERS p = parameters;
        p.BackBufferWidth = c.width;
        p.BackBufferHeight = c.height;
        p.PresentationInterval = c.interval;
        ASSERT_EQ(device->Reset(&p), D3D_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const Pixels shown = Window();
        EXPECT_EQ(shown.At(1, 1), colour & 0xFFFFFFu) << c.width << " " << c.interval;
        EXPECT_EQ(shown.At(Width - 2, Height - 2), colour & 0xFFFFFFu) << c.width << " " << c.interval;
        colour += 0x00102030;
    }
}

TEST_P(PresenterTest, AWindowResizedUnderTheDeviceShowsTheFrameScaled) {
    // Of the same shape, so that no black bars keep the proportions.
    DrawFrame(0xFF2040C0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    D3D9::WaitForPresentedFrames(device);
    SDL_SetWindowSize(window, int(Width) + 32, int(Height) + 32);
    // Until the server has the new size, SDL keeps the old one.
    for (int i = 0; i < 100; ++i) {
        SDL_PumpEvents();
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        if (w == int(Width) + 32)
            break;
        SDL_Delay(10);
    }
    DrawFrame(0xFF30A050);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const Pixels shown = Window(Width + 32, Height + 32);
    EXPECT_EQ(shown.At(Width + 28, Height + 28), 0x30A050u);
    EXPECT_EQ(shown.At(Width / 2, Height / 2), 0x30A050u);
    // The device takes the window's size, at first with a swap interval (a GL swap from the presenter),
    // then without.
    for (UINT interval : {D3DPRESENT_INTERVAL_ONE, D3DPRESENT_INTERVAL_IMMEDIATE}) {
        D3DPRESENT_PARAMETERS p = parameters;
        p.BackBufferWidth = Width + 32;
        p.BackBufferHeight = Height + 32;
        p.PresentationInterval = interval;
        ASSERT_EQ(device->Reset(&p), D3D_OK);
        const D3DCOLOR colour = interval == D3DPRESENT_INTERVAL_ONE ? 0xFFE0E020 : 0xFF2040C0;
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const Pixels again = Window(Width + 32, Height + 32);
        EXPECT_EQ(again.At(Width + 28, Height + 28), colour & 0xFFFFFFu) << interval;
        EXPECT_EQ(again.At(1, 1), colour & 0xFFFFFFu) << interval;
    }
}

TEST_P(PresenterTest, ReleaseWithFramesQueued) {
    for (unsigned i = 0; i < 3; ++i) {
        DrawFrame(D3DCOLOR(0xFF000000u | (i * 64u + 16u) << 8));
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    // Releasing waits for them: the presenter neither drops nor outlives them.
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;
    EXPECT_EQ(Window().At(Width / 2, Height / 2), (2 * 64u + 16u) << 8);
}

TEST_P(PresenterTest, AnImagePutIntoADestroyedWindowIsRefused) {
    if (!GetParam())
        GTEST_SKIP() << "shared memory only";
    // A window of its own, destroyed while its images are still made: the server refuses the next put, and
    // the process goes on (Xlib's default handler would end it) with nothing left waiting for the put.
    SDL_Window* other = SDL_CreateWindow("other", 0, 0, 64, 48, SDL_WINDOW_SHOWN);
    ASSERT_NE(other, nullptr) << SDL_GetError();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(other, &info));
    Display* sdlDisplay = info.info.x11.display;
    std::string why;
    std::unique_ptr<D3D9::ShmWindow> shm = D3D9::ShmWindow::Open(other, why);
    ASSERT_NE(shm, nullptr) << why;
    ASSERT_TRUE(shm->Resize(64, 48, why)) << why;
    EXPECT_TRUE(shm->Put(0));
    shm->Finish();
    SDL_DestroyWindow(other);
    // The server has destroyed it before the next put is sent.
    XSync(sdlDisplay, False);
    EXPECT_FALSE(shm->Put(1));
    shm->Finish();
    shm.reset();
}

TEST_P(PresenterTest, AWindowThatRefusesAnImageIsShownThroughGl) {
    if (!GetParam())
        GTEST_SKIP() << "shared memory only";
    DrawFrame(0xFF2040C0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    D3D9::WaitForPresentedFrames(device);
    // The window is destroyed behind SDL's back. GL's swaps into it fail as well: the process's handler
    // (the test's own, kept to the end of the test) notes every error that reaches it.
    static std::vector<unsigned char> reached;
    reached.clear();
    restoreErrors = XSetErrorHandler([](Display*, XErrorEvent* error) {
        reached.push_back(error->request_code);
        return 0;
    });
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
    Display* own = XOpenDisplay(display.c_str());
    ASSERT_NE(own, nullptr);
    int shm = 0, event = 0, error = 0;
    ASSERT_TRUE(XQueryExtension(own, "MIT-SHM", &shm, &event, &error));
    XDestroyWindow(own, info.info.x11.window);
    XSync(own, False);
    XCloseDisplay(own);

    // The image of the next frame is refused: it and those after it go through GL, and the refusal never
    // reaches the process's handler.
    for (D3DCOLOR colour : {0xFF30A050u, 0xFF6070F0u}) {
        DrawFrame(colour);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        D3D9::WaitForPresentedFrames(device);
        EXPECT_EQ(D3D9::PresentPath(device), "GL: the window took no image");
    }
    EXPECT_EQ(std::count(reached.begin(), reached.end(), shm), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, PresenterTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SharedMemory" : "Gl";
                         });

} // namespace
