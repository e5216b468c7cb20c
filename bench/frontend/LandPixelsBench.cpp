// The land's pixels on the Direct3D 9 stand-in at 1024 x 768 offscreen: the sample terrain seen from over
// its hills, looking inland, so that the land pass (slice texture, detail texture, the sky's vertex fog)
// fills the screen below the horizon and no water is in view. Per frame, with the GL work finished: the
// processor time of the whole process (the drawing thread and the rasteriser's threads) and of the drawing
// thread alone, and the wall time. Processor time is the figure to compare on a shared machine. From one
// more frame, counted by GL's statistics queries: the pixels the fragment program ran for and those that
// passed the depth test (per screen pixel), and the triangles into clipping and out of it (the rest were
// outside the view volume). Run in build/data with vblank_mode=0.
#include "bench/Offscreen.h"
#include "bench/ThreadClock.h"
#include "bench/frontend/SampleEngine.h"
#include "bench/objects/CameraPath.h"
#include "objects/Terrain.h"

#include "rwsdk/rwd3d9.h"
#include "rwsdk/src/camera.h"
#include "rwsdk/src/frame.h"
#include "rwsdk/src/renderstate.h"

#include <benchmark/benchmark.h>
#include <d3d9.h>
#include <epoxy/gl.h>

#include <bit>
#include <chrono>
#include <vector>

namespace {

constexpr int Width = 1024, Height = 768;

struct View {
    RwV3d position, at;
};
// 0: low over the hills, the horizon near the middle of the screen; 1: higher, looking further down.
constexpr View Views[] = {{{2000, 1200, -15000}, {0.6f, -0.12f, 1}},
                          {{2000, 2500, -15000}, {0.6f, -0.35f, 1}}};

void LandPixels(benchmark::State& state) {
    const auto [window, hwnd] = BenchSupport::OpenHiddenWindow("land", Width, Height);
    const BenchSupport::SampleEngine engine(window, hwnd);
    if (!engine.Failure().empty()) {
        state.SkipWithError(engine.Failure().c_str());
        return;
    }
    Base::Info info;
    Obj::Terrain terrain;
    if (info.LoadFile("Data/Terrain1.info") != 0 || !terrain.Load(info)) {
        state.SkipWithError("run in build/data: the sample terrain cannot be read");
        return;
    }
    const BenchSupport::TerrainCamera eye(Rw::ColourRaster, Rw::DepthRaster);
    RwCamera* camera = eye.Camera();
    RwFrame* frame = eye.Frame();
    const View& view = Views[state.range(0)];
    BenchSupport::Place(frame, view.position, view.at);
    const auto draw = [&] {
        eye.BeginFrame();
        // The fog the sky leaves for the terrain: range-based exp2 per vertex, thick at the visibility.
        RwD3D9SetRenderState(D3DRS_FOGENABLE, TRUE);
        RwD3D9SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
        RwD3D9SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP2);
        RwD3D9SetRenderState(D3DRS_FOGDENSITY, std::bit_cast<uint32_t>(2.0f / 12000));
        RwD3D9SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
        RwD3D9SetRenderState(D3DRS_FOGCOLOR, 0xFF96B9E1);
        terrain.Render(camera, 0.0f);
        RwD3D9SetRenderState(D3DRS_FOGENABLE, FALSE);
        RwCameraEndUpdate(camera);
        glFinish();
    };
    // Warm: programs compiled, every slice and texture in view streamed in.
    for (int k = 0; k < 60; ++k) {
        draw();
        Base::StreamedTextureCache::Update();
    }
    FrameTimes times;
    for (auto _ : state)
        times.Time(draw);
    // One more frame, untimed, counted.
    const GLenum kinds[4] = {GL_FRAGMENT_SHADER_INVOCATIONS_ARB, GL_SAMPLES_PASSED,
                             GL_CLIPPING_INPUT_PRIMITIVES_ARB, GL_CLIPPING_OUTPUT_PRIMITIVES_ARB};
    const auto counts = BenchSupport::CountDraw(kinds, draw);
    state.counters["shaded_per_pixel"] = double(counts[0]) / (Width * Height);
    state.counters["passed_per_pixel"] = double(counts[1]) / (Width * Height);
    state.counters["triangles_in"] = double(counts[2]);
    state.counters["triangles_after_clipping"] = double(counts[3]);
    const double frames = double(times.wall.size());
    state.counters["process_cpu_ms"] = times.processMs / frames;
    state.counters["thread_cpu_ms"] = times.threadMs / frames;
    state.counters["p50_ms"] = BenchSupport::Percentile(times.wall, 50);
    state.counters["land_slices"] = double(terrain.SlicesDrawn());
    state.counters["water_slices"] = double(terrain.WaterSlicesDrawn());
}
BENCHMARK(LandPixels)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
