// Terrain frames on the Direct3D 9 stand-in at 1024 x 768 offscreen, along a fixed camera path over the
// sample terrain (a low pass along the coast, a climb, a dive into the valley): frame time p50 and p99,
// with slice rebuilds, texture uploads and heap allocations per frame, and the processor time of the water
// cover's cells (the coast slices' masks) each frame; and the drawing thread's processor time for a slice
// texture as it arrives, with its chain decoded and mapped on the file loader's thread or there. Run in
// build/data (the sample data tree) with vblank_mode=0.
#include "bench/Offscreen.h"
#include "bench/objects/CameraPath.h"
#include "bench/AllocationCounter.h"
#include "bench/ThreadClock.h"
#include "objects/Terrain.h"

#include "base/AsyncLoader.h"
#include "base/StreamedTextureCache.h"
#include "platform/win32/SdlWindow.h"
#include "rwsdk/driver/d3d9/d3d9device.h"
#include "rwsdk/src/renderstate.h"
#include "rwsdk/src/baimage.h"
#include "rwsdk/src/camera.h"
#include "rwsdk/src/frame.h"
#include "rwsdk/tool/png/rtpng.h"
#include "scene/EngineHost.h"
#include "scene/StreamedTexture.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr int Width = 1024, Height = 768;

uint64_t uploads = 0;
RwTexture* CountingCreate(uint32_t side, const uint8_t* data, uint32_t size, const uint8_t* decoded) {
    ++uploads;
    return Rw::CreateStreamedTexture(side, data, size, decoded);
}

using BenchSupport::Place;

// The path: 0 to 1 over the frames.
void PathPoint(float t, RwV3d& position, RwV3d& at) {
    const float angle = t * 6.2832f;
    position = {-4000 + 6000 * std::cos(angle), 700 + 1500 * std::sin(angle * 2) * std::sin(angle * 2),
                2000 + 6000 * std::sin(angle)};
    at = {-std::sin(angle), -0.25f, std::cos(angle)};
}

void TerrainFrames(benchmark::State& state) {
    const auto [window, hwnd] = BenchSupport::OpenHiddenWindow("terrain", Width, Height);
    if (!Rw::StartEngine(4096, 0, hwnd, 0, 0)) {
        state.SkipWithError("no device");
        return;
    }
    RwImageRegisterImageFormat("png", RtPNGImageRead, RtPNGImageWrite);
    RwImageSetPath("Data/Textures/");
    Rw::InstallStreamedTextures();
    Base::StreamedTextureCache::CreateTexture = CountingCreate;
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
            const int framesPerLap = 600;
            std::vector<double> times;
            double coverSeconds = 0;
            uint64_t frames = 0, rebuildsAtStart = terrain.Rebuilds(), uploadsAtStart = uploads;
            const AllocationCounter::Counts allocationsAtStart = AllocationCounter::Now();
            for (auto _ : state) {
                RwV3d position, at;
                PathPoint(float(frames % framesPerLap) / framesPerLap, position, at);
                Place(frame, position, at);
                const auto start = std::chrono::steady_clock::now();
                eye.BeginFrame();
                terrain.Render(camera);
                RwCameraEndUpdate(camera);
                RwCameraShowRaster(camera, nullptr, 0);
                times.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count());
                // The cover again, untimed above, for its own processor time: the cells worked out for each
                // coast slice from this camera and weighed against the cover just built.
                const RwMatrix* ltm = RwFrameGetWorldMatrix(frame);
                coverSeconds += ThreadSeconds([&] {
                    terrain.UpdateWaterCover(camera, {ltm->pos.x, ltm->pos.y, ltm->pos.z});
                });
                ++frames;
            }
            const AllocationCounter::Counts allocations = AllocationCounter::Since(allocationsAtStart);
            state.counters["p50_ms"] = BenchSupport::Percentile(times, 50);
            state.counters["p99_ms"] = BenchSupport::Percentile(times, 99);
            state.counters["rebuilds_per_frame"] =
                double(terrain.Rebuilds() - rebuildsAtStart) / double(frames);
            state.counters["uploads_per_frame"] = double(uploads - uploadsAtStart) / double(frames);
            state.counters["allocs_per_frame"] = double(allocations.all) / double(frames);
            state.counters["cover_us_per_frame"] = coverSeconds * 1e6 / double(frames);
            // A second, untimed lap with attribution: the allocations our own code asks for.
            AllocationCounter::Attribute(true);
            const AllocationCounter::Counts oursAtStart = AllocationCounter::Now();
            const uint64_t attributed = 120;
            for (uint64_t k = 0; k < attributed; ++k) {
                RwV3d position, at;
                PathPoint(float(k * 5 % framesPerLap) / framesPerLap, position, at);
                Place(frame, position, at);
                RwCameraBeginUpdate(camera);
                terrain.Render(camera);
                RwCameraEndUpdate(camera);
            }
            AllocationCounter::Attribute(false);
            state.counters["ours_allocs_per_frame"] =
                double(AllocationCounter::Since(oursAtStart).ours) / double(attributed);
        }
    }
    Base::AsyncLoader::Stop();
    Base::StreamedTextureCache::Update();
    Rw::StopEngine();
    Win32::DetachSdlWindow(hwnd);
    SDL_DestroyWindow(window);
}
BENCHMARK(TerrainFrames)->Iterations(1200)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// A 512 x 512 slice texture of the sample terrain made from its chain, as the streamed-texture cache makes
// it when the read is in, given back each time (its raster kept and filled again, as while streaming):
// argument 1, with the see-through map and the decoding done beforehand (on the loader's thread); 0, with
// both done here, as the drawing thread did them. The manual time is the drawing thread's processor time.
void StreamedTextureMade(benchmark::State& state) {
    using Cache = Base::StreamedTextureCache;
    const auto [window, hwnd] = BenchSupport::OpenHiddenWindow("streamed texture", 320, 240);
    if (!Rw::StartEngine(4096, 0, hwnd, 0, 0)) {
        state.SkipWithError("no device");
        return;
    }
    std::ifstream file("Data/Terrain1/S_03_04.dds", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const uint32_t side = Cache::Side;
    const uint32_t size = bytes.size() > Cache::HeaderBytes ? uint32_t(bytes.size() - Cache::HeaderBytes) : 0;
    const uint8_t* chain = bytes.data() + Cache::HeaderBytes;
    std::vector<uint8_t> decoded(Cache::DecodedBytes(side));
    if (size == 0 || !Rw::DecodeStreamedChain(side, chain, size, decoded.data())) {
        state.SkipWithError("run in build/data: the sample slice texture cannot be read");
    } else {
        const bool before = state.range(0) != 0;
        for (auto _ : state) {
            const double seconds = ThreadSeconds([&] {
                Cache::SeeThroughMap map;
                if (!before)
                    Cache::MapSeeThrough(side, chain, size, map);
                benchmark::DoNotOptimize(map);
                Rw::DestroyStreamedTexture(
                    Rw::CreateStreamedTexture(side, chain, size, before ? decoded.data() : nullptr));
            });
            state.SetIterationTime(seconds);
        }
    }
    Rw::StopEngine();
    Win32::DetachSdlWindow(hwnd);
    SDL_DestroyWindow(window);
}
BENCHMARK(StreamedTextureMade)
    ->ArgName("prepared")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
