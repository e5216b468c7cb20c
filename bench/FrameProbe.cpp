/*
 * Counts the GL calls the engine makes by swapping libepoxy's entry-point pointers for hooks. Each
 * hook bumps a field of gl, or first lets the active probe charge earlier work, and then calls the
 * driver's own function fetched through SDL. While dropDraws is set, the draw hooks skip the
 * driver call, so a knock-out still counts the draws it drops. InstallGlHooks needs a current GL
 * context and must run before the calls to be counted. Readable turns a mangled section name into
 * printable text.
 */
#include "bench/FrameProbe.h"

#include <SDL.h>
#include <cxxabi.h>

#include <cstdlib>

namespace BenchSupport {

// Nothing here resets these counts; FrameProbe snapshots them when a segment opens and subtracts
// the snapshot when it closes.
GlCounts gl;
// StartFrame sets this and EndFrame clears it, so outside a measured frame the hooks only count.
FrameProbe* activeProbe = nullptr;
bool dropDraws = false;

namespace {

// Work is about to reach the GL: the probe of the frame, if any, charges what came before.
void Work() {
    // Without a probe the work is not charged to any section; the counters still grow.
    if (activeProbe)
        activeProbe->Work();
}

// Turns a draw's vertex or index count into primitives by mode; for example, 7 vertices as
// GL_TRIANGLES give 2 triangles, and the leftover vertex is dropped.
uint64_t Primitives(GLenum mode, uint64_t count) {
    switch (mode) {
    case GL_TRIANGLES:
        return count / 3;
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN:
        // A strip or fan of 5 vertices gives 3 triangles; counts of 0 or 1 give 0 instead of
        // wrapping the unsigned subtraction.
        return count >= 2 ? count - 2 : 0;
    case GL_LINES:
        return count / 2;
    case GL_LINE_STRIP:
        return count >= 1 ? count - 1 : 0;
    default:
        // Any other mode, points among them, counts one primitive per vertex.
        return count;
    }
}

// Work runs before the counters change, so a finish it triggers charges only earlier GL work to
// the section timed before this draw.
void CountDraw(GLenum mode, GLsizei count) {
    Work();
    ++gl.draws;
    gl.vertices += uint64_t(count);
    gl.primitives += Primitives(mode, uint64_t(count));
}

// Each macro declares the real_ pointer with epoxy's type and a hook that runs its counting
// statement and then forwards the arguments unchanged. HOOKED is used for clears and blits, which
// count nothing but end a timing stretch through Work.
#define HOOKED(name, params, args, counting)                                                                 \
    decltype(epoxy_##name) real_##name = nullptr;                                                            \
    void GLAPIENTRY hook_##name params {                                                                     \
        counting;                                                                                            \
        real_##name args;                                                                                    \
    }
// A draw: counted, then sent unless a knock-out drops it.
#define DRAW(name, params, args, counting)                                                                   \
    decltype(epoxy_##name) real_##name = nullptr;                                                            \
    void GLAPIENTRY hook_##name params {                                                                     \
        counting;                                                                                            \
        if (!dropDraws)                                                                                      \
            real_##name args;                                                                                \
    }
// Unlike the draw hooks, these never call Work, so a state change, bind or upload never ends a
// timing stretch; they are timed with the next draw, clear or blit.
#define COUNTED(name, counter, params, args)                                                                 \
    decltype(epoxy_##name) real_##name = nullptr;                                                            \
    void GLAPIENTRY hook_##name params {                                                                     \
        ++gl.counter;                                                                                        \
        real_##name args;                                                                                    \
    }

// The multi-draw hooks count each of their n sub-draws as a draw with its own count, so one call
// with n = 3 adds 3 draws.
DRAW(glDrawArrays, (GLenum m, GLint f, GLsizei c), (m, f, c), CountDraw(m, c))
DRAW(glDrawElements, (GLenum m, GLsizei c, GLenum t, const void* i), (m, c, t, i), CountDraw(m, c))
DRAW(glDrawElementsBaseVertex, (GLenum m, GLsizei c, GLenum t, const void* i, GLint b), (m, c, t, i, b),
     CountDraw(m, c))
DRAW(glDrawRangeElementsBaseVertex,
     (GLenum m, GLuint s, GLuint e, GLsizei c, GLenum t, const void* i, GLint b), (m, s, e, c, t, i, b),
     CountDraw(m, c))
DRAW(glMultiDrawArrays, (GLenum m, const GLint* f, const GLsizei* c, GLsizei n), (m, f, c, n),
     for (GLsizei i = 0; i < n; ++i) CountDraw(m, c[i]))
DRAW(glMultiDrawElementsBaseVertex,
     (GLenum m, const GLsizei* c, GLenum t, const void* const* i, GLsizei n, const GLint* b),
     (m, c, t, i, n, b), for (GLsizei k = 0; k < n; ++k) CountDraw(m, c[k]))
HOOKED(glClear, (GLbitfield m), (m), Work())
HOOKED(glBlitFramebuffer,
       (GLint a, GLint b, GLint c, GLint d, GLint e, GLint f, GLint g, GLint h, GLbitfield m, GLenum i),
       (a, b, c, d, e, f, g, h, m, i), Work())
COUNTED(glEnable, states, (GLenum c), (c))
COUNTED(glDisable, states, (GLenum c), (c))
COUNTED(glBlendFuncSeparate, states, (GLenum a, GLenum b, GLenum c, GLenum d), (a, b, c, d))
COUNTED(glBlendEquationSeparate, states, (GLenum a, GLenum b), (a, b))
COUNTED(glDepthMask, states, (GLboolean f), (f))
COUNTED(glDepthFunc, states, (GLenum f), (f))
COUNTED(glCullFace, states, (GLenum f), (f))
COUNTED(glFrontFace, states, (GLenum f), (f))
COUNTED(glColorMask, states, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))
COUNTED(glBindTexture, states, (GLenum t, GLuint n), (t, n))
COUNTED(glBindSampler, states, (GLuint u, GLuint s), (u, s))
COUNTED(glSamplerParameteri, states, (GLuint s, GLenum p, GLint v), (s, p, v))
COUNTED(glVertexAttribPointer, states, (GLuint i, GLint s, GLenum t, GLboolean n, GLsizei d, const void* p),
        (i, s, t, n, d, p))
COUNTED(glUseProgram, programs, (GLuint p), (p))
COUNTED(glBindBufferRange, uniforms, (GLenum t, GLuint i, GLuint b, GLintptr o, GLsizeiptr s),
        (t, i, b, o, s))
COUNTED(glBufferSubData, uploads, (GLenum t, GLintptr o, GLsizeiptr s, const void* d), (t, o, s, d))
COUNTED(glBufferData, uploads, (GLenum t, GLsizeiptr s, const void* d, GLenum u), (t, s, d, u))
COUNTED(glTexImage2D, uploads,
        (GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLint b, GLenum f, GLenum y, const void* p),
        (t, l, i, w, h, b, f, y, p))
COUNTED(glTexSubImage2D, uploads,
        (GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum z, const void* p),
        (t, l, x, y, w, h, f, z, p))
COUNTED(glCompressedTexImage2D, uploads,
        (GLenum t, GLint l, GLenum i, GLsizei w, GLsizei h, GLint b, GLsizei s, const void* p),
        (t, l, i, w, h, b, s, p))

#define HOOK(name)                                                                                           \
    real_##name = reinterpret_cast<decltype(real_##name)>(SDL_GL_GetProcAddress(#name));                     \
    if (real_##name)                                                                                         \
    epoxy_##name = hook_##name

} // namespace

// HOOK takes the driver's address from SDL_GL_GetProcAddress; when it returns null, the epoxy
// pointer is left alone and that call goes uncounted.
void InstallGlHooks() {
    HOOK(glDrawArrays);
    HOOK(glDrawElements);
    HOOK(glDrawElementsBaseVertex);
    HOOK(glDrawRangeElementsBaseVertex);
    HOOK(glMultiDrawArrays);
    HOOK(glMultiDrawElementsBaseVertex);
    HOOK(glClear);
    HOOK(glBlitFramebuffer);
    HOOK(glEnable);
    HOOK(glDisable);
    HOOK(glBlendFuncSeparate);
    HOOK(glBlendEquationSeparate);
    HOOK(glDepthMask);
    HOOK(glDepthFunc);
    HOOK(glCullFace);
    HOOK(glFrontFace);
    HOOK(glColorMask);
    HOOK(glBindTexture);
    HOOK(glBindSampler);
    HOOK(glSamplerParameteri);
    HOOK(glVertexAttribPointer);
    HOOK(glUseProgram);
    HOOK(glBindBufferRange);
    HOOK(glBufferSubData);
    HOOK(glBufferData);
    HOOK(glTexImage2D);
    HOOK(glTexSubImage2D);
    HOOK(glCompressedTexImage2D);
}

// __cxa_demangle returns a malloc'd buffer or null. When status is nonzero, as for a plain literal
// name that is not mangled, the name is returned as given. std::free on null does nothing.
std::string Readable(const char* name) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string text = status == 0 && demangled ? demangled : name;
    std::free(demangled);
    return text;
}
} // namespace BenchSupport
