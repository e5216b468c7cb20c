// The sea's pixels on the Direct3D 9 stand-in at 1024 x 768 offscreen: the sample terrain seen from over
// the open sea beyond its edge, looking away from the land, so that the water (the shader pass where the
// device has one) fills the screen below the horizon. Per frame, with the GL work finished: the processor
// time of the whole process (the drawing thread and the rasteriser's threads) and of the drawing thread
// alone, and the wall time. Processor time is the figure to compare on a shared machine; the wall time
// also holds the waits for a core. Run in build/data with vblank_mode=0.
#include "bench/Offscreen.h"
#include "bench/ThreadClock.h"
#include "bench/objects/CameraPath.h"
#include "objects/Terrain.h"

#include "base/AsyncLoader.h"
#include "base/StreamedTextureCache.h"
#include "rwsdk/src/baimage.h"
#include "rwsdk/src/camera.h"
#include "rwsdk/src/frame.h"
#include "rwsdk/src/renderstate.h"
#include "rwsdk/tool/png/rtpng.h"
#include "scene/EngineHost.h"
#include "scene/StreamedTexture.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <vector>

namespace {

constexpr int Width = 1024, Height = 768;

// Argument: the camera's height over the sea.
void WaterPixels(benchmark::State& state) {
    const auto [window, hwnd] = BenchSupport::OpenHiddenWindow("water", Width, Height);
    if (!Rw::StartEngine(4096, 0, hwnd, 0, 0)) {
        state.SkipWithError("no device");
        return;
    }
    RwImageRegisterImageFormat("png", RtPNGImageRead, RtPNGImageWrite);
    RwImageSetPath("Data/Textures/");
    Rw::InstallStreamedTextures();
    Base::AsyncLoader::Start();
    {
        Base::Info info;
        Obj::Terrain terrain;
        if (info.LoadFile("Data/Terrain1.info") != 0 || !terrain.Load(info)) {
            state.SkipWithError("run in build/data: the sample terrain cannot be read");
        } else {
            const BenchSupport::TerrainCamera eye(Rw::ColourRaster, Rw::DepthRaster);
            RwCamera* camera = eye.Camera();
            RwFrame* frame = eye.Frame();
            // South of the map's edge, looking further south and a little down.
            BenchSupport::Place(frame, {0, float(state.range(0)), -20000}, {0.2f, -0.12f, -1});
            const auto draw = [&] {
                eye.BeginFrame();
                terrain.Render(camera, 0.0f);
                RwCameraEndUpdate(camera);
                glFinish();
            };
            // Warm: programs compiled, the open sea built.
            for (int k = 0; k < 10; ++k)
                draw();
            FrameTimes times;
            for (auto _ : state)
                times.Time(draw);
            const double frames = double(times.wall.size());
            state.counters["process_cpu_ms"] = times.processMs / frames;
            state.counters["thread_cpu_ms"] = times.threadMs / frames;
            state.counters["p50_ms"] = BenchSupport::Percentile(times.wall, 50);
            state.counters["sea_cells"] = double(terrain.OpenSeaDrawn());
        }
    }
    Base::AsyncLoader::Stop();
    Base::StreamedTextureCache::Update();
    Rw::StopEngine();
    Win32::DetachSdlWindow(hwnd);
    SDL_DestroyWindow(window);
}
BENCHMARK(WaterPixels)->Arg(300)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
