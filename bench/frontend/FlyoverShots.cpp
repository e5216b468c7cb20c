// The flyover's frames at chosen times of its path, written as PNG files, to look at or to compare two builds
// or two data trees pixel for pixel: flyover_shots <out directory> <path seconds>... Run it in build/data
// with vblank_mode=0. The frames are drawn offscreen at 1024 x 768 as bench_frame_costs draws them (25 path
// frames a second from the start of the lap, the clouds' layout fixed), so two runs over the same data
// differ only where the terrain's streaming finishes at another frame.
#include "bench/Offscreen.h"
#include "bench/frontend/SampleEngine.h"
#include "base/RandomTimeStamp.h"
#include "frontend/Flyover.h"

#include "rwsdk/driver/d3d9/d3d9device.h"
#include "rwsdk/src/baimage.h"
#include "rwsdk/tool/png/rtpng.h"
#include "scene/EngineHost.h"

#include <d3d9.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int Width = 1024, Height = 768;

// The render target, opaque, as a PNG.
bool WriteFrame(const std::string& path) {
    IDirect3DSurface9* target = nullptr;
    if (FAILED(RwD3D9Device->GetRenderTarget(0, &target)))
        return false;
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    bool ok = SUCCEEDED(RwD3D9Device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                                  D3DPOOL_SYSTEMMEM, &copy, nullptr));
    D3DLOCKED_RECT locked{};
    ok = ok && SUCCEEDED(RwD3D9Device->GetRenderTargetData(target, copy)) &&
         SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
    if (ok) {
        RwImage* image = RwImageCreate(RwInt32(desc.Width), RwInt32(desc.Height), 32);
        RwImageAllocatePixels(image);
        for (unsigned y = 0; y < desc.Height; ++y) {
            const auto* row =
                reinterpret_cast<const uint32_t*>(static_cast<const char*>(locked.pBits) + y * locked.Pitch);
            for (unsigned x = 0; x < desc.Width; ++x) {
                RwUInt8* p = image->pixels + y * unsigned(image->stride) + x * 4;
                p[0] = RwUInt8(row[x] >> 16), p[1] = RwUInt8(row[x] >> 8), p[2] = RwUInt8(row[x]), p[3] = 255;
            }
        }
        copy->UnlockRect();
        ok = RtPNGImageWrite(image, path.c_str()) != nullptr;
        RwImageDestroy(image);
    }
    if (copy)
        copy->Release();
    target->Release();
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: flyover_shots <out directory> <path seconds>...\n");
        return 2;
    }
    const auto [window, hwnd] = BenchSupport::OpenHiddenWindow("flyover shots", Width, Height);
    const BenchSupport::SampleEngine engine(window, hwnd);
    if (!engine.Failure().empty()) {
        std::fprintf(stderr, "flyover_shots: %s\n", engine.Failure().c_str());
        return 1;
    }
    int failures = 0;
    {
        Base::Config settings;
        Fe::Flyover flyover;
        Base::RandomTimeStamp = [] { return 20261211u; };
        const bool started = flyover.Start(settings, 1);
        Base::RandomTimeStamp = nullptr;
        if (!started) {
            std::fprintf(stderr, "flyover_shots: the sample scenery does not load\n");
            return 1;
        }
        const double step = 1.0 / 25;
        int frame = 0;
        for (int i = 2; i < argc; ++i) {
            const double at = std::atof(argv[i]);
            for (; double(frame) * step <= at; ++frame)
                flyover.Frame(double(frame) * step, step, Rw::ColourRaster, Rw::DepthRaster, nullptr);
            const std::string path = std::string(argv[1]) + "/flyover-" + argv[i] + ".png";
            if (WriteFrame(path)) {
                std::printf("%s\n", path.c_str());
            } else {
                std::fprintf(stderr, "flyover_shots: cannot write %s\n", path.c_str());
                ++failures;
            }
        }
        flyover.Stop();
    }
    return failures ? 1 : 0;
}
