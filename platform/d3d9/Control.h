// What tests and tools may ask of a device beyond Direct3D itself.
#pragma once

#include <d3d9.h>

#include <string>
#include <vector>

namespace D3D9 {

// Records every state, resource and draw call that reaches the device, one line each, redundant ones
// included: "SetRenderState(7, 1)". Objects appear by kind ("buffer", "texture", ...) or as "null".
void SetCallLogging(IDirect3DDevice9* device, bool on);
std::vector<std::string> TakeCallLog(IDirect3DDevice9* device);

// Makes the device lost: TestCooperativeLevel answers D3DERR_DEVICENOTRESET and Present D3DERR_DEVICELOST
// until a Reset, which fails while any default-pool resource is alive, as on a real lost device.
void LoseDevice(IDirect3DDevice9* device);

// For tests: formats that CheckDeviceFormat answers differently from the layer (accepted formats pass every
// check although resources of them cannot be made), until the profile is set again. An empty profile is the
// layer's own answer.
struct FormatProfile {
    std::vector<D3DFORMAT> refused;
    std::vector<D3DFORMAT> accepted;
};
void SetFormatProfile(const FormatProfile& profile);

// For tests: devices created while shader support is off report no shader versions and refuse shaders, as
// a device without them does; on by default.
void SetShaderSupport(bool on);

// Whether the back buffer is being drawn straight into the window's own frame buffer (a frame that began by
// clearing it all, in a window of its size and formats) rather than into its texture.
bool BackBufferInWindow(IDirect3DDevice9* device);

// Whether Present hands finished frames to a thread of their own that shows them (a rasteriser on the CPU
// under X11), and, for tests, waiting until every frame handed over is in the window, and how many frames
// that thread has swapped into the window so far.
bool PresentsFromItsOwnThread(IDirect3DDevice9* device);
void WaitForPresentedFrames(IDirect3DDevice9* device);
unsigned long FramesShownByThread(IDirect3DDevice9* device);
// How that thread shows frames: "X shared memory" (drawn into images that the X server puts into the
// window; only with CORVANE_PRESENT_SHM=1) or "GL: " and why not (a GL swap); "GL" without a thread.
std::string PresentPath(IDirect3DDevice9* device);

// Whether textures of block-compressed formats made from now on are kept decoded in GL (a software
// rasteriser), so that a caller with their pixels decoded already can hand them over with FillDecodedLevel.
bool StoresBlocksDecoded();
// Fills a whole level of a block-compressed texture kept decoded in GL: `blocks` become the level's own
// copy, as a lock and unlock would leave it, and `rgba`, the same pixels decoded (rows of R, G, B, A bytes,
// as DecodeBlocks gives them), go to GL as they are. False, the texture untouched, for a texture of another
// kind, a missing or locked level.
bool FillDecodedLevel(IDirect3DTexture9* texture, unsigned level, const void* blocks, const void* rgba);

// Fixed-function programs built so far.
size_t ProgramCount(IDirect3DDevice9* device);

// Indexed draws so far whose indices fall outside the vertices they declare (MinVertexIndex and
// NumVertices): a caller's fault, which Direct3D's own runtime does not catch either.
size_t IndexRangeFaults(IDirect3DDevice9* device);

} // namespace D3D9
