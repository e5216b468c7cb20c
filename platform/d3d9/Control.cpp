/*
 * Passes the test and tool requests declared in Control.h on to the layer's own classes. Each
 * device request casts the Direct3D interface pointer to this layer's Device and calls the
 * matching member, so only devices made by this layer may be passed in. The texture requests go
 * through TextureImage and the texture's binding.
 */
#include "platform/d3d9/Control.h"

#include "platform/d3d9/Device.h"
#include "platform/d3d9/Texture.h"
#include "platform/d3d9/TextureImage.h"

namespace D3D9 {

void SetCallLogging(IDirect3DDevice9* device, bool on) {
    static_cast<Device*>(device)->SetLogging(on);
}

std::vector<std::string> TakeCallLog(IDirect3DDevice9* device) {
    return static_cast<Device*>(device)->TakeLog();
}

void LoseDevice(IDirect3DDevice9* device) {
    static_cast<Device*>(device)->Lose();
}

bool StoresBlocksDecoded() {
    return TextureImage::DecodesCompressed();
}

// Nothing is filled, and the answer is false, when the texture has no binding or image or either
// pointer is null. Otherwise the answer is whatever FillDecoded reports for face 0 of that level.
bool FillDecodedLevel(IDirect3DTexture9* texture, unsigned level, const void* blocks, const void* rgba) {
    TextureBinding* binding = BindingOf(texture);
    return binding && binding->image && blocks && rgba &&
           binding->image->FillDecoded(0, level, static_cast<const unsigned char*>(blocks),
                                       static_cast<const unsigned char*>(rgba));
}

bool BackBufferInWindow(IDirect3DDevice9* device) {
    return static_cast<Device*>(device)->BackBufferInWindow();
}

bool PresentsFromItsOwnThread(IDirect3DDevice9* device) {
    return static_cast<Device*>(device)->PresentsFromItsOwnThread();
}

void WaitForPresentedFrames(IDirect3DDevice9* device) {
    static_cast<Device*>(device)->WaitForPresentedFrames();
}

unsigned long FramesShownByThread(IDirect3DDevice9* device) {
    return static_cast<Device*>(device)->FramesShownByThread();
}

std::string PresentPath(IDirect3DDevice9* device) {
    return static_cast<Device*>(device)->PresentPath();
}

size_t ProgramCount(IDirect3DDevice9* device) {
    return static_cast<Device*>(device)->ProgramCount();
}

size_t IndexRangeFaults(IDirect3DDevice9* device) {
    return static_cast<Device*>(device)->RangeFaults();
}

} // namespace D3D9
