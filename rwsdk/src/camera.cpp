// Cameras module: creation, settings, the frustum rebuilt from the frame, sphere tests and camera chunks.
#include "rwsdk/src/camera.h"
#include "rwsdk/src/baraster.h"

#include "rwsdk/src/engine.h"
#include "rwsdk/src/plcore/chunk.h"
#include "rwsdk/src/plcore/error.h"
#include "rwsdk/src/plcore/freelist.h"
#include "rwsdk/src/plcore/memory.h"
#include "rwsdk/src/plcore/stream.h"

#include <algorithm>
#include <cstring>

namespace {

// Holds the offset of the camera globals inside the engine instance, set in RwCameraModuleOpen,
// and a count of open instances; CameraData reads the globals through this offset.
RwModuleInfo cameraModule;
// Cameras and their plugin data live in one block, so the free list is created from this
// registry's struct size when the module opens; any growth from registered plugins has to happen
// before that.
RwPluginRegistry cameraTKList = {sizeof(RwCamera), sizeof(RwCamera), 0, nullptr, nullptr};

constexpr RwUInt32 cameraHint = rwMEMHINTDUR_EVENT | rwID_CAMERAMODULE;
constexpr RwUInt32 cameraListHint = rwMEMHINTDUR_GLOBAL | rwID_CAMERAMODULE;
// Seven reals (view window x and y, offset x and y, near, far, fog) followed by the projection
// word at byte 28.
constexpr RwUInt32 cameraPayloadSize = 32;

RwCameraModuleData* CameraData() {
    return RWMODULEDATA(RwCameraModuleData, cameraModule);
}

RwReal Dot(const RwV3d& a, const RwV3d& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

RwV3d Sub(const RwV3d& a, const RwV3d& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

RwV3d Cross(const RwV3d& a, const RwV3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// z scale and shift map the near distance to just above the device's z near value and the far distance
// to just below its z far value.
void UpdateZScaleShift(RwCamera* camera) {
    // Worked example with device z from 0 to 1, near 0.05 and far 10 in perspective: epsilon is
    // 0.0001, a is 0.1 and b is 20, so zScale is about -0.05024 and zShift about 1.00493; 20 *
    // zScale + zShift gives 0.0001 and 0.1 * zScale + zShift gives 0.9999.
    const RwReal zNear = RWSRCGLOBAL(dOpenDevice).zBufferNear;
    const RwReal zFar = RWSRCGLOBAL(dOpenDevice).zBufferFar;
    const RwReal epsilon = (zFar - zNear) * 0.0001f;
    const RwReal nearZ = zNear + epsilon;
    const RwReal farZ = zFar - epsilon;
    RwReal a, b;
    // Parallel cameras map depth linearly, while perspective ones map its reciprocal, so both the
    // scale and the shift change whenever the projection, near or far value changes.
    if (camera->projectionType == rwPARALLEL) {
        a = camera->farPlane;
        b = camera->nearPlane;
    } else {
        a = 1.0f / camera->farPlane;
        b = 1.0f / camera->nearPlane;
    }
    camera->zScale = (farZ - nearZ) / (a - b);
    camera->zShift = ((farZ + nearZ) - (b + a) * camera->zScale) * 0.5f;
}

// The view matrix, corners and planes are rebuilt only by CameraSync when the frame's objects are
// synchronised; a camera with no frame queues nothing here.
void RecordChange(RwCamera* camera) {
    if (RwFrame* frame = RwCameraGetFrame(camera))
        RwFrameUpdateObjects(frame);
}

void BuildViewMatrix(RwCamera* camera, const RwMatrix* world) {
    const RwV3d& r = world->right;
    const RwV3d& u = world->up;
    const RwV3d& a = world->at;
    const RwV3d& p = world->pos;
    // The view window maps to half-widths of the screen with x and y flipped: with a zero offset
    // and the camera at the origin, a camera-space point (1, 0, 1) gets x = 0, (-1, 0, 1) gets x =
    // 1 and (0, 0, 1) gets 0.5.
    const RwReal ax = -0.5f / camera->viewWindow.x;
    const RwReal ay = -0.5f / camera->viewWindow.y;
    const RwReal ox = camera->viewOffset.x;
    const RwReal oy = camera->viewOffset.y;
    RwReal kx, ky;
    // For perspective, the kx and ky terms are multiplied by depth through the at column, so after
    // the divide by z they become a constant 0.5 screen shift; for parallel they only carry the
    // offset.
    if (camera->projectionType == rwPARALLEL) {
        kx = -(ox * ax);
        ky = oy * ay;
    } else {
        kx = 0.5f - ox * ax;
        ky = 0.5f + oy * ay;
    }
    const RwV3d column0{ax * r.x + kx * a.x, ax * r.y + kx * a.y, ax * r.z + kx * a.z};
    const RwV3d column1{ay * u.x + ky * a.x, ay * u.y + ky * a.y, ay * u.z + ky * a.z};
    RwMatrix& view = camera->viewMatrix;
    view.right = {column0.x, column1.x, a.x};
    view.up = {column0.y, column1.y, a.y};
    view.at = {column0.z, column1.z, a.z};
    // The translation applies the inverse of the camera's world transform, and the z row gives the
    // plain distance along at, which the z scale and shift then take.
    view.pos = {0.5f - (Dot(p, column0) + kx), 0.5f - (Dot(p, column1) + ky), -Dot(p, a)};
    RwMatrixOptimize(&view, nullptr);
}

void BuildCorners(RwCamera* camera, const RwMatrix* world) {
    // Corners 0 to 3 lie on the near plane and 4 to 7 on the far plane, in the order (+x,+y),
    // (-x,+y), (-x,-y), (+x,-y); BuildPlanes depends on this order.
    static const RwReal signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    const RwReal wx = camera->viewWindow.x, wy = camera->viewWindow.y;
    const RwReal ox = camera->viewOffset.x, oy = camera->viewOffset.y;
    const bool parallel = camera->projectionType == rwPARALLEL;
    RwV3d local[8];
    for (int plane = 0; plane < 2; ++plane) {
        const RwReal d = plane == 0 ? camera->nearPlane : camera->farPlane;
        // In perspective the window grows with depth, so near 0.05 with a unit window puts corner
        // 0 at (0.05, 0.05, 0.05) before the offset term; in parallel the window keeps the same
        // size on both planes.
        const RwReal spread = parallel ? 1.0f : d;
        for (int i = 0; i < 4; ++i)
            local[plane * 4 + i] = {(1.0f - d) * -ox + signs[i][0] * spread * wx,
                                    (1.0f - d) * oy + signs[i][1] * spread * wy, d};
    }
    if (parallel) {
        RwVector3TransformPoints(camera->frustumCorners, local, 8, world);
        return;
    }
    for (int i = 0; i < 8; ++i) {
        const RwV3d& c = local[i];
        camera->frustumCorners[i] = {
            c.x * world->right.x + c.y * world->up.x + c.z * world->at.x + world->pos.x,
            c.x * world->right.y + c.y * world->up.y + c.z * world->at.y + world->pos.y,
            c.x * world->right.z + c.y * world->up.z + c.z * world->at.z + world->pos.z};
    }
}

void SetPlane(RwFrustumPlane* plane, const RwV3d& normal, RwReal distance) {
    plane->plane.normal = normal;
    plane->plane.distance = distance;
    plane->closestX = normal.x >= 0.0f;
    plane->closestY = normal.y >= 0.0f;
    plane->closestZ = normal.z >= 0.0f;
    plane->pad = 0;
}

void BuildPlanes(RwCamera* camera, const RwMatrix* world) {
    const RwV3d* c = camera->frustumCorners;
    const RwV3d& at = world->at;
    // Far and near planes use the at axis, and one of their own corners gives the distance, so a
    // point p lies outside a plane when normal·p exceeds distance.
    SetPlane(&camera->frustumPlanes[rwFRUSTUMPLANEFAR], at, Dot(at, c[4]));
    const RwV3d back{-at.x, -at.y, -at.z};
    SetPlane(&camera->frustumPlanes[rwFRUSTUMPLANENEAR], back, Dot(back, c[0]));

    // The mean of the eight corners lies inside the frustum and is used below to orient each side
    // normal.
    RwV3d centre{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i)
        centre = {centre.x + c[i].x * 0.125f, centre.y + c[i].y * 0.125f, centre.z + c[i].z * 0.125f};
    // Each side through two near corners and the far corners behind them.
    static const int sides[4][2] = {{0, 3}, {1, 2}, {0, 1}, {2, 3}};
    for (int s = 0; s < 4; ++s) {
        const RwV3d& nearA = c[sides[s][0]];
        const RwV3d& farA = c[sides[s][0] + 4];
        const RwV3d& farB = c[sides[s][1] + 4];
        const RwV3d cross = Cross(Sub(farA, nearA), Sub(farB, farA));
        RwV3d normal;
        RwVector3Normalize(&normal, &cross);
        // The cross product's sign depends on the corner winding, so the normal is flipped
        // whenever the centre lands on its positive side; this keeps every plane's normal pointing
        // outward, as the sphere test expects.
        if (Dot(normal, centre) - Dot(normal, nearA) > 0.0f)
            normal = {-normal.x, -normal.y, -normal.z}; // out of the frustum
        SetPlane(&camera->frustumPlanes[rwFRUSTUMPLANERIGHT + s], normal, Dot(normal, nearA));
    }
}

RwObjectHasFrame* CameraSync(RwObjectHasFrame* object) {
    // The sync callback gets the camera's own object member, and the cast back relies on that
    // member sitting at the start of RwCamera.
    auto* camera = reinterpret_cast<RwCamera*>(object);
    // The synchronisation has brought the world matrix up to date before it calls here.
    const RwMatrix* world = &RwCameraGetFrame(camera)->ltm;
    BuildViewMatrix(camera, world);
    BuildCorners(camera, world);
    BuildPlanes(camera, world);
    // The box encloses all eight world-space corners, so it has to come after BuildCorners.
    RwBoundingBoxCalculate(&camera->frustumBoundBox, camera->frustumCorners, 8);
    return object;
}

RwCamera* DefaultBeginUpdate(RwCamera* camera) {
    // The camera becomes current before dirty frames are synchronised and the device is called; if
    // the device refuses, the previous current camera is restored.
    RwCamera* previous = RWSRCGLOBAL(curCamera);
    RWSRCGLOBAL(curCamera) = camera;
    RwFrameSyncDirty();
    if (!RWSRCGLOBAL(stdFunc)[rwSTANDARDCAMERABEGINUPDATE](nullptr, camera, 0)) {
        RWSRCGLOBAL(curCamera) = previous;
        return nullptr;
    }
    return camera;
}

RwCamera* DefaultEndUpdate(RwCamera* camera) {
    // The current camera is cleared only when the device's end succeeds.
    if (!RWSRCGLOBAL(stdFunc)[rwSTANDARDCAMERAENDUPDATE](nullptr, camera, 0))
        return nullptr;
    RWSRCGLOBAL(curCamera) = nullptr;
    return camera;
}

void DestroyCameraEntry(void* entry, void*) {
    RwCameraDestroy(static_cast<RwCamera*>(entry));
}

} // namespace

RwInt32 _rwCameraModuleAttach() {
    return RwEngineRegisterPlugin(sizeof(RwCameraModuleData), rwID_CAMERAMODULE, RwCameraModuleOpen,
                                  RwCameraModuleClose);
}

void* RwCameraModuleOpen(void* instance, RwInt32 offset, RwInt32 /*size*/) {
    cameraModule.globalsOffset = offset;
    auto* data = RWPLUGINOFFSET(RwCameraModuleData, instance, offset);
    // Entries are sized from the registry at this point, 8 per block with 16 alignment, with
    // global-duration memory since the list lasts as long as the module.
    data->freeList = RwFreeListCreate(cameraTKList.sizeOfStruct, 8, 16, cameraListHint);
    if (!data->freeList)
        return nullptr;
    // Counts only successful opens; a failed free-list creation leaves the count unchanged.
    ++cameraModule.numInstances;
    return instance;
}

void* RwCameraModuleClose(void* instance, RwInt32 offset, RwInt32 /*size*/) {
    auto* data = RWPLUGINOFFSET(RwCameraModuleData, instance, offset);
    // Cameras still alive are destroyed, not just freed: their plugins' destructors must run and they let go
    // of their frames, which the frame module (closing after this one) destroys in turn.
    if (data->freeList) {
        RwFreeListForAllUsed(data->freeList, DestroyCameraEntry, nullptr);
        RwFreeListDestroy(data->freeList);
    }
    // Cleared even when there was no list, so a later create or close sees null and not a freed
    // list.
    data->freeList = nullptr;
    --cameraModule.numInstances;
    return instance;
}

RwCamera* RwCameraCreate() {
    auto* camera = static_cast<RwCamera*>(RwFreeListEntryAlloc(CameraData()->freeList, cameraHint));
    if (!camera) {
        RwErrorSetCode(E_RW_NOMEM);
        return nullptr;
    }
    // Zeroing first leaves every field not set below, such as the frame, frame buffer and z
    // buffer, null or zero before plugins construct.
    std::memset(static_cast<void*>(camera), 0, sizeof(RwCamera));
    camera->object.object.type = rwCAMERA;
    camera->object.sync = CameraSync;
    camera->projectionType = rwPERSPECTIVE;
    camera->beginUpdate = DefaultBeginUpdate;
    camera->endUpdate = DefaultEndUpdate;
    camera->viewWindow = {1.0f, 1.0f};
    camera->recipViewWindow = {1.0f, 1.0f};
    camera->viewOffset = {0.0f, 0.0f};
    camera->nearPlane = 0.05f;
    camera->farPlane = 10.0f;
    camera->fogPlane = 5.0f;
    camera->viewMatrix.flags = 0;
    // Has to follow the near, far and projection defaults, because the z scale and shift are
    // derived from them and from the open device's z range.
    UpdateZScaleShift(camera);
    if (!RwPluginRegistryInitObject(&cameraTKList, camera)) {
        // A failed plugin construction returns the entry without running destructors; the error
        // code comes from the registry call.
        RwFreeListEntryFree(CameraData()->freeList, camera);
        return nullptr;
    }
    return camera;
}

RwBool RwCameraDestroy(RwCamera* camera) {
    // Plugins are torn down while the camera still holds its frame, then the frame is released and
    // the entry freed; the result is TRUE in every case.
    RwPluginRegistryDeInitObject(&cameraTKList, camera);
    RwObjectReleaseFrame(&camera->object);
    RwFreeListEntryFree(CameraData()->freeList, camera);
    return TRUE;
}

RwCamera* RwCameraBeginUpdate(RwCamera* camera) {
    return camera->beginUpdate(camera);
}

RwCamera* RwCameraEndUpdate(RwCamera* camera) {
    return camera->endUpdate(camera);
}

RwCamera* RwCameraClear(RwCamera* camera, RwRGBA* colour, RwInt32 clearMode) {
    return RWSRCGLOBAL(stdFunc)[rwSTANDARDCAMERACLEAR](camera, colour, clearMode) ? camera : nullptr;
}

RwCamera* RwCameraShowRaster(RwCamera* camera, void* windowHandle, RwUInt32 flags) {
    return RwRasterShowRaster(camera->frameBuffer, windowHandle, flags) ? camera : nullptr;
}

RwCamera* RwCameraSetViewWindow(RwCamera* camera, const RwV2d* viewWindow) {
    camera->viewWindow = *viewWindow;
    // The reciprocals are kept alongside the window so that later users avoid dividing.
    camera->recipViewWindow = {1.0f / viewWindow->x, 1.0f / viewWindow->y};
    RecordChange(camera);
    return camera;
}

RwCamera* RwCameraSetViewOffset(RwCamera* camera, const RwV2d* offset) {
    camera->viewOffset = *offset;
    RecordChange(camera);
    return camera;
}

RwCamera* RwCameraSetNearClipPlane(RwCamera* camera, RwReal nearClip) {
    camera->nearPlane = nearClip;
    UpdateZScaleShift(camera);
    RecordChange(camera);
    return camera;
}

RwCamera* RwCameraSetFarClipPlane(RwCamera* camera, RwReal farClip) {
    camera->farPlane = farClip;
    UpdateZScaleShift(camera);
    RecordChange(camera);
    return camera;
}

RwCamera* RwCameraSetProjection(RwCamera* camera, RwCameraProjection projection) {
    if (projection != rwPERSPECTIVE && projection != rwPARALLEL) {
        RwErrorSetCode(E_RW_BADPARAM); // "Invalid projection type specified"
        return nullptr;
    }
    camera->projectionType = projection;
    UpdateZScaleShift(camera);
    RecordChange(camera);
    return camera;
}

RwFrustumTestResult RwCameraFrustumTestSphere(const RwCamera* camera, const RwSphere* sphere) {
    RwFrustumTestResult result = rwSPHEREINSIDE;
    // A sphere fully beyond any single plane is out at once; if it crosses any plane it is on the
    // boundary, otherwise inside. With radius 1, a distance of 0.5 gives boundary and -2 stays
    // inside for that plane.
    for (const RwFrustumPlane& plane : camera->frustumPlanes) {
        const RwReal d = Dot(plane.plane.normal, sphere->center) - plane.plane.distance;
        if (d > sphere->radius)
            return rwSPHEREOUTSIDE;
        if (d > -sphere->radius)
            result = rwSPHEREBOUNDARY;
    }
    return result;
}

RwInt32 RwCameraRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                               RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    // Plugins add to the per-camera block, so they must register before the module opens and its
    // free list is sized.
    return RwPluginRegistryAddPlugin(&cameraTKList, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwCameraRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                     RwPluginDataChunkWriteCallBack writeCB,
                                     RwPluginDataChunkGetSizeCallBack getSizeCB) {
    return RwPluginRegistryAddPluginStream(&cameraTKList, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwCameraGetPluginOffset(RwUInt32 pluginID) {
    return RwPluginRegistryGetPluginOffset(&cameraTKList, pluginID);
}

const RwPluginRegistry* RwCameraGetRegistry() {
    return &cameraTKList;
}

RwCamera* RwCameraStreamRead(RwStream* stream) {
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, nullptr))
        return nullptr;
    // Struct fields are copied in the stream's byte order straight into reals and a 32-bit word,
    // with no conversion.
    RwUInt8 payload[cameraPayloadSize] = {}; // a shorter payload leaves zeros
    const RwUInt32 kept = std::min(length, cameraPayloadSize);
    if (RwStreamRead(stream, payload, kept) != kept)
        return nullptr;
    if (length > kept && !RwStreamSkip(stream, length - kept)) // later fields are not ours
        return nullptr;
    RwCamera* camera = RwCameraCreate();
    if (!camera)
        return nullptr;
    // Plugin chunks are read into a default camera first; the stored settings are applied
    // afterwards through the setters, so the z scale and shift are recomputed and the frame is
    // notified.
    if (!RwPluginRegistryReadDataChunks(&cameraTKList, stream, camera)) {
        RwCameraDestroy(camera);
        return nullptr;
    }
    RwReal reals[7];
    RwUInt32 projection;
    std::memcpy(reals, payload, sizeof(reals));
    std::memcpy(&projection, payload + 28, sizeof(projection));
    const RwV2d window{reals[0], reals[1]}, offset{reals[2], reals[3]};
    RwCameraSetViewWindow(camera, &window);
    RwCameraSetViewOffset(camera, &offset);
    // Near is set before far, and each call recomputes the z scale from the other plane's current
    // value; only the values after the far call are kept.
    RwCameraSetNearClipPlane(camera, reals[4]);
    RwCameraSetFarClipPlane(camera, reals[5]);
    camera->fogPlane = reals[6];
    // An unknown projection word fails the whole read and destroys the camera, together with any
    // plugin data already read.
    if (!RwCameraSetProjection(camera, static_cast<RwCameraProjection>(projection))) {
        RwCameraDestroy(camera);
        return nullptr;
    }
    return camera;
}
