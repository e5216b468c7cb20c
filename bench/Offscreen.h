// What the benchmarks that draw share: a hidden window on SDL's offscreen driver (no display needed, unless
// SDL_VIDEODRIVER names another), and the percentiles of the frame times they measure.
#pragma once

#include "platform/win32/SdlWindow.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

namespace BenchSupport {

// The window, and the handle the engine is opened on.
inline std::pair<SDL_Window*, HWND> OpenHiddenWindow(const char* title, int width, int height) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    Win32::AskDeviceFrameBuffer();
    SDL_Window* window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    return {window, Win32::AttachSdlWindow(window)};
}

// The time below which that percent of the times fall (the median for 50).
inline double Percentile(std::vector<double> times, int percent) {
    std::sort(times.begin(), times.end());
    return times[std::min(times.size() - 1, times.size() * size_t(percent) / 100)];
}

// What the GL pipeline counts over one call of draw, a query of each kind around it (fragment program
// runs, samples passed, primitives into clipping...), in the order of kinds.
template <std::size_t N, class F> std::array<GLuint64, N> CountDraw(const GLenum (&kinds)[N], F&& draw) {
    GLuint queries[N];
    glGenQueries(GLsizei(N), queries);
    for (std::size_t k = 0; k < N; ++k)
        glBeginQuery(kinds[k], queries[k]);
    draw();
    std::array<GLuint64, N> counts{};
    for (std::size_t k = 0; k < N; ++k) {
        glEndQuery(kinds[k]);
        glGetQueryObjectui64v(queries[k], GL_QUERY_RESULT, &counts[k]);
    }
    glDeleteQueries(GLsizei(N), queries);
    return counts;
}

} // namespace BenchSupport
