// The frame benchmarks fly a camera along a path: its frame placed at a point, looking along a direction.
#pragma once

#include "rwsdk/src/camera.h"
#include "rwsdk/src/frame.h"
#include "rwsdk/src/renderstate.h"
#include "rwsdk/src/plcore/matrix.h"

#include <cmath>
#include <cstdint>

namespace BenchSupport {

// The frame at position looking along at (made unit), with a level right vector.
inline void Place(RwFrame* frame, RwV3d position, RwV3d at) {
    const float l = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
    at = {at.x / l, at.y / l, at.z / l};
    const float r = std::sqrt(at.z * at.z + at.x * at.x);
    const RwV3d right{at.z / r, 0, -at.x / r};
    RwMatrix* m = RwFrameGetMatrix(frame);
    m->right = right;
    m->up = {at.y * right.z - at.z * right.y, at.z * right.x - at.x * right.z,
             at.x * right.y - at.y * right.x};
    m->at = at;
    m->pos = position;
    RwMatrixUpdate(m);
    RwFrameUpdateObjects(frame);
}

// A camera on its own frame drawing into the engine's colour and depth rasters, as the terrain's benchmarks
// see it: near 5, far 20,000, a 4:3 view window. Let go of the rasters and destroyed at the end.
class TerrainCamera {
public:
    TerrainCamera(RwRaster* colour, RwRaster* depth) : camera_(RwCameraCreate()), frame_(RwFrameCreate()) {
        RwCameraSetFrame(camera_, frame_);
        RwCameraSetRaster(camera_, colour);
        RwCameraSetZRaster(camera_, depth);
        RwCameraSetNearClipPlane(camera_, 5);
        RwCameraSetFarClipPlane(camera_, 20000);
        const RwV2d view{0.5f, 0.375f};
        RwCameraSetViewWindow(camera_, &view);
    }
    ~TerrainCamera() {
        RwCameraSetRaster(camera_, nullptr);
        RwCameraSetZRaster(camera_, nullptr);
        RwCameraSetFrame(camera_, nullptr);
        RwCameraDestroy(camera_);
        RwFrameDestroy(frame_);
    }
    TerrainCamera(const TerrainCamera&) = delete;
    TerrainCamera& operator=(const TerrainCamera&) = delete;

    // Starts a frame: the camera's update begun, its rasters cleared to a sky blue and the depth buffer
    // tested and written, as the terrain expects of the scene before it.
    void BeginFrame() const {
        RwCameraBeginUpdate(camera_);
        RwRGBA sky = {150, 185, 225, 255};
        RwCameraClear(camera_, &sky, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        RwRenderStateSet(rwRENDERSTATEZTESTENABLE, reinterpret_cast<void*>(uintptr_t(1)));
        RwRenderStateSet(rwRENDERSTATEZWRITEENABLE, reinterpret_cast<void*>(uintptr_t(1)));
    }

    RwCamera* Camera() const { return camera_; }
    RwFrame* Frame() const { return frame_; }

private:
    RwCamera* camera_;
    RwFrame* frame_;
};

} // namespace BenchSupport
