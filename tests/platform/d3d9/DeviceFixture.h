// A device on a hidden window, and reading its pixels back.
#pragma once

#include "platform/d3d9/Control.h"
#include "tests/support/GlDriver.h"
#include "tests/support/HiddenWindow.h"
#include "platform/win32/SdlWindow.h"

#include <SDL.h>
#include <d3d9.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <dlfcn.h>
#include <vector>

// A surface copied into memory as one A8R8G8B8 word per pixel, with rows packed and no padding, so
// pixel (x, y) sits at index y * width + x. At expects x below width and y below height.
struct Pixels {
    unsigned width = 0, height = 0;
    std::vector<uint32_t> argb;
    uint32_t At(unsigned x, unsigned y) const { return argb[size_t(y) * width + x]; }
};

// These split an A8R8G8B8 word into its channels, with alpha in the top byte and blue in the
// bottom one. For example, 0x80306090 gives alpha 128, red 48, green 96 and blue 144.
inline int Red(uint32_t c) {
    return int((c >> 16) & 0xFF);
}
inline int Green(uint32_t c) {
    return int((c >> 8) & 0xFF);
}
inline int Blue(uint32_t c) {
    return int(c & 0xFF);
}
inline int Alpha(uint32_t c) {
    return int(c >> 24);
}

// Each test gets a new 64 x 64 windowed device with a D24S8 depth buffer on its own hidden window,
// and all of it is torn down again after the test.
class DeviceTest : public ::testing::Test {
protected:
    static constexpr unsigned Width = 64, Height = 64;

    void SetUp() override {
        // The window comes first because the device is created for its handle.
        // ASSERT_NO_FATAL_FAILURE ends SetUp here when the helper's own assertions fail.
        ASSERT_NO_FATAL_FAILURE(TestSupport::OpenHiddenWindow("d3d9", int(Width), int(Height), window, hwnd));
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        parameters = {};
        parameters.BackBufferWidth = Width;
        parameters.BackBufferHeight = Height;
        // A8R8G8B8 matches the word layout that Pixels and the channel helpers decode, so
        // read-backs need no conversion.
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        parameters.BackBufferCount = 1;
        parameters.SwapEffect = D3DSWAPEFFECT_COPY;
        parameters.hDeviceWindow = hwnd;
        parameters.Windowed = TRUE;
        parameters.EnableAutoDepthStencil = TRUE;
        parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                    &device),
                  D3D_OK);
        PinGlDriver();
    }

    // The GL driver's own leaks are suppressed by library name; keep its libraries loaded to the end so that
    // the names are still known when the leak check runs.
    static void PinGlDriver() { TestSupport::PinGlDriver(); }

    // Video is shut down only after everything made on it has been released.
    void TearDown() override {
        ReleaseWindow();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The device, the library and the window, leaving the video subsystem running.
    void ReleaseWindow() {
        // The count must fall to zero here, so any reference a test still holds on the device
        // shows up as a failure.
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
            // Each handle is cleared once released, so a second call finds nothing left to free.
            device = nullptr;
        }
        if (d3d) {
            d3d->Release();
            d3d = nullptr;
        }
        if (hwnd) {
            Win32::DetachSdlWindow(hwnd);
            hwnd = nullptr;
        }
        if (window) {
            SDL_DestroyWindow(window);
            window = nullptr;
        }
    }

    // The pixels of a render target (the back buffer by default) as A8R8G8B8 words.
    Pixels ReadTarget(IDirect3DSurface9* target = nullptr) {
        // A render target is not read in place: it is copied into a system-memory surface of the
        // same size and format. When no target is given, GetRenderTarget takes a reference that is
        // dropped at the end; a caller's surface is left as it came.
        IDirect3DSurface9* source = target;
        if (!source)
            device->GetRenderTarget(0, &source);
        D3DSURFACE_DESC desc{};
        source->GetDesc(&desc);
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                      &copy, nullptr),
                  D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(source, copy), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        Pixels p;
        p.width = desc.Width;
        p.height = desc.Height;
        // The locked pitch may be wider than a row, so rows are appended one at a time and any
        // padding is dropped.
        for (unsigned y = 0; y < desc.Height; ++y) {
            auto* row =
                reinterpret_cast<const uint32_t*>(static_cast<const char*>(locked.pBits) + y * locked.Pitch);
            p.argb.insert(p.argb.end(), row, row + desc.Width);
        }
        copy->UnlockRect();
        copy->Release();
        if (!target)
            source->Release();
        return p;
    }

    // Plain states for drawing unlit coloured geometry.
    void Unlit() {
        // The diffuse colour reaches the target unchanged: there is no lighting, culling or depth
        // test, and stage 0 selects diffuse for both colour and alpha.
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }

    // A pre-transformed vertex: x and y are already pixel positions and rhw is 1.
    struct ScreenVertex {
        float x, y, z, rhw;
        D3DCOLOR color;
    };
    static constexpr DWORD ScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

    // A rectangle in pixels, drawn as a two-triangle strip of pre-transformed vertices.
    void ScreenRect(float left, float top, float right, float bottom, D3DCOLOR color, float z = 0.5f) {
        // The strip order top-left, top-right, bottom-left, bottom-right makes two triangles that
        // share the diagonal and fill the rectangle.
        ScreenVertex v[4] = {{left, top, z, 1.0f, color},
                             {right, top, z, 1.0f, color},
                             {left, bottom, z, 1.0f, color},
                             {right, bottom, z, 1.0f, color}};
        device->SetFVF(ScreenFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), D3D_OK);
    }

    SDL_Window* window = nullptr;
    HWND hwnd = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS parameters{};
};
