// The cloud layer's pixels on the Direct3D 9 stand-in at 1024 x 768 offscreen: the sample layer (the
// settings' clouds density, its layout seeded as bench_frame_costs seeds it) drawn over a cleared sky with
// the fog the sky leaves, from the flyover's path (0: a sky of small, distant clouds, as in most of its
// frames), from inside the layer (1: near particles large on the screen) and from the path with no cloud (2:
// the clear and the finish alone, to subtract). Per frame, with the GL work
// finished: the processor time of the whole process (the drawing thread and the rasteriser's threads) and of
// the drawing thread alone, and the wall time. Processor time is the figure to compare on a shared machine.
// From one more frame, counted by GL's statistics queries: the pixels the fragment program ran for and those
// that passed the depth and alpha tests (per screen pixel). Run in build/data with vblank_mode=0.
#include "bench/Offscreen.h"
#include "bench/ThreadClock.h"
#include "bench/frontend/SampleEngine.h"
#include "bench/objects/CameraPath.h"
#include "base/Config.h"
#include "frontend/Flyover.h"
#include "objects/Clouds.h"
#include "objects/LoadScenery.h"

#include "rwsdk/rwd3d9.h"
#include "rwsdk/src/camera.h"

#include <benchmark/benchmark.h>
#include <d3d9.h>
#include <epoxy/gl.h>

#include <bit>
#include <string>

namespace {

constexpr int Width = 1024, Height = 768;

void CloudPixels(benchmark::State& state) {
    const auto [window, hwnd] = BenchSupport::OpenHiddenWindow("clouds", Width, Height);
    const BenchSupport::SampleEngine engine(window, hwnd);
    if (!engine.Failure().empty()) {
        state.SkipWithError(engine.Failure().c_str());
        return;
    }
    Base::Info info;
    if (info.LoadFile("Data/Clouds1.info") != 0) {
        state.SkipWithError("run in build/data: the sample cloud layer cannot be read");
        return;
    }
    // As the scenery loader writes them from the default settings: the view range covers the whole world.
    const Base::Config settings;
    const float range = Obj::SceneryViewRange(settings.visibility);
    info.GetChildForWrite("VisibilityRange")->SetValue(std::to_string(range).c_str());
    info.GetChildForWrite("Density")->SetValue(
        state.range(0) == 2 ? "0" : std::to_string(settings.cloudsDensity).c_str());
    Obj::Clouds clouds;
    if (!clouds.Load(info, 20261211u)) {
        state.SkipWithError(clouds.Error().c_str());
        return;
    }
    const BenchSupport::TerrainCamera eye(Rw::ColourRaster, Rw::DepthRaster);
    RwCamera* camera = eye.Camera();
    // The flyover's 70 degree horizontal field and far plane.
    const RwV2d window70{0.7f, 0.525f};
    RwCameraSetViewWindow(camera, &window70);
    RwCameraSetFarClipPlane(camera, range);
    RwV3d position{500, 3000, 800}, at{1, 0.05f, 0.2f};
    if (state.range(0) != 1)
        Fe::Flyover::PathPoint(35, position, at);
    BenchSupport::Place(eye.Frame(), position, at);
    uint32_t particles = 0;
    const auto draw = [&] {
        eye.BeginFrame();
        // The sky's fog, as it leaves it for the rest of the frame.
        RwD3D9SetRenderState(D3DRS_FOGENABLE, TRUE);
        RwD3D9SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
        RwD3D9SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP2);
        RwD3D9SetRenderState(D3DRS_FOGDENSITY, std::bit_cast<uint32_t>(2.0f / range));
        RwD3D9SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
        RwD3D9SetRenderState(D3DRS_FOGCOLOR, 0xFF96B9E1);
        particles = clouds.Render(camera);
        RwD3D9SetRenderState(D3DRS_FOGENABLE, FALSE);
        RwCameraEndUpdate(camera);
        glFinish();
    };
    for (int k = 0; k < 20; ++k)
        draw();
    FrameTimes times;
    for (auto _ : state)
        times.Time(draw);
    const GLenum kinds[2] = {GL_FRAGMENT_SHADER_INVOCATIONS_ARB, GL_SAMPLES_PASSED};
    const auto counts = BenchSupport::CountDraw(kinds, draw);
    state.counters["shaded_per_pixel"] = double(counts[0]) / (Width * Height);
    state.counters["passed_per_pixel"] = double(counts[1]) / (Width * Height);
    state.counters["particles"] = double(particles);
    const double frames = double(times.wall.size());
    state.counters["process_cpu_ms"] = times.processMs / frames;
    state.counters["thread_cpu_ms"] = times.threadMs / frames;
    state.counters["p50_ms"] = BenchSupport::Percentile(times.wall, 50);
}
BENCHMARK(CloudPixels)->Arg(0)->Arg(1)->Arg(2)->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace
