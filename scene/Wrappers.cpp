/*
 * Ties each engine atomic, clump, light, camera and world to a wrapper object through a pair of
 * engine plugins per type: a slot in the engine instance counts the live objects, and a slot in
 * each object points back to its wrapper. Wrappers set that pointer when built and clear it before
 * destroying what they own. When the engine destroys an object first, the plugin's destructor
 * deletes the wrapper after nulling its held pointer, so the wrapper does not destroy the object
 * again. Cameras also fill a shared view record from which the six frustum planes are built.
 */
#include "scene/Wrappers.h"

#include "base/Maths.h"
#include "rwsdk/src/baraster.h"
#include "rwsdk/src/engine.h"
#include "rwsdk/src/plcore/vector.h"

#include <cmath>

namespace Rw {

namespace {

// One type's pair of plugins: the engine slot counts the live objects, the object slot holds the wrapper.
// The offsets hold only while an engine that registered them is open.
template <class Wrapper, class Object, Object* Wrapper::*Held, RwUInt32 Id> struct BackPointer {
    // Both offsets stay -1 until Attach registers the plugins; `open` is true from the engine
    // slot's construction to its destruction.
    static inline RwInt32 engineOffset = -1;
    static inline RwInt32 objectOffset = -1;
    static inline bool open = false;

    static Wrapper*& Slot(const Object* object) {
        return *RWPLUGINOFFSET(Wrapper*, const_cast<Object*>(object), objectOffset);
    }
    static RwInt32& Count() { return *RWPLUGINOFFSET(RwInt32, RwEngineInstance, engineOffset); }

    // Starts the live count at zero for each engine instance.
    static void* ConstructEngine(void* instance, RwInt32 offset, RwInt32) {
        *RWPLUGINOFFSET(RwInt32, instance, offset) = 0;
        open = true;
        return instance;
    }
    static void* DestructEngine(void* instance, RwInt32, RwInt32) {
        open = false;
        return instance;
    }
    // Every new object starts with an empty slot, so Get returns null for an object nobody has
    // wrapped.
    static void* Construct(void* object, RwInt32 offset, RwInt32) {
        ++Count();
        *RWPLUGINOFFSET(Wrapper*, object, offset) = nullptr;
        return object;
    }
    // Someone else destroys the engine object: its wrapper goes with it, without destroying it again.
    static void* Destruct(void* object, RwInt32 offset, RwInt32) {
        // The wrapper's held pointer is nulled before the delete, so its destructor or release
        // routine sees null and returns early instead of destroying this object a second time.
        --Count();
        Wrapper*& slot = *RWPLUGINOFFSET(Wrapper*, object, offset);
        if (Wrapper* wrapper = slot) {
            slot = nullptr;
            wrapper->*Held = nullptr;
            delete wrapper;
        }
        return object;
    }
    // A copy of an engine object never inherits the wrapper.
    static void* Copy(void* dst, const void*, RwInt32, RwInt32) { return dst; }

    // The object slot is registered only once the engine slot exists; a failure in either step
    // returns false.
    template <class Register> static bool Attach(Register registerObject) {
        engineOffset = RwEngineRegisterPlugin(sizeof(RwInt32), Id, ConstructEngine, DestructEngine);
        if (engineOffset < 0)
            return false;
        objectOffset = registerObject(sizeof(Wrapper*), Id, Construct, Destruct, Copy);
        return objectOffset >= 0;
    }
    // Open, or in the stop of the engine that registered them: the world's modules close after these plugins
    // and destroy the objects still alive, whose wrappers die with them and must still find their slots.
    static bool Usable() {
        return open || (engineOffset >= 0 && RwEngineGetStatus() == rwENGINESTATUSSTARTED &&
                        RwEngineGetPluginOffset(Id) == engineOffset);
    }
    // Null for a null object, or for any object while the slots cannot be used.
    static Wrapper* Get(const Object* object) { return object && Usable() ? Slot(object) : nullptr; }
    static int32_t Live() { return Usable() ? Count() : 0; }
    static void Bind(const Object* object, Wrapper* wrapper) {
        if (object && Usable())
            Slot(object) = wrapper;
    }
    // Clears the back pointer when it is this wrapper's.
    static void Unbind(const Object* object, const Wrapper* wrapper) {
        // A newer wrapper may have bound the same object since; its back pointer is left in place.
        if (object && Usable() && Slot(object) == wrapper)
            Slot(object) = nullptr;
    }
};

using AtomicPlugin = BackPointer<Atomic, RpAtomic, &Atomic::atomic, Atomic::PluginId>;
using ClumpPlugin = BackPointer<Clump, RpClump, &Clump::clump, Clump::PluginId>;
using LightPlugin = BackPointer<Light, RpLight, &Light::light, Light::PluginId>;
using CameraPlugin = BackPointer<Camera, RwCamera, &Camera::camera, Camera::PluginId>;
using WorldPlugin = BackPointer<World, RpWorld, &World::world, World::PluginId>;

// One record shared by every camera: each GetViewParameters call overwrites it, and the pointer it
// returns always points here.
CameraView cameraView{};

// The plane is (n, d) with n the unit normal and d = n·point. For example, normal (0,0,2) through
// (0,0,5) gives n = (0,0,1) and d = 5.
Plane* PlaneThrough(Plane* out, const RwV3d& normal, const RwV3d& point) {
    RwV3d n;
    Base::Normalize3d(normal, n);
    *out = {n.x, n.y, n.z, n.x * point.x + n.y * point.y + n.z * point.z};
    return out;
}

// Returns a + b * scale.
RwV3d Add(const RwV3d& a, const RwV3d& b, float scale) {
    return {a.x + b.x * scale, a.y + b.y * scale, a.z + b.z * scale};
}

} // namespace

bool RegisterWrapperPlugins() {
    // Each later Attach runs before `&& ok` is read, so every type is still attached after an
    // earlier one fails.
    bool ok = AtomicPlugin::Attach(RpAtomicRegisterPlugin);
    ok = ClumpPlugin::Attach(RpClumpRegisterPlugin) && ok;
    ok = LightPlugin::Attach(RpLightRegisterPlugin) && ok;
    ok = CameraPlugin::Attach(RwCameraRegisterPlugin) && ok;
    ok = WorldPlugin::Attach(RpWorldRegisterPlugin) && ok;
    return ok;
}

// Frustum planes: the side planes contain the camera position and the view window's edges at distance 1.
Plane* CameraView::GetMinusRightPlane(Plane* out) const {
    return PlaneThrough(out, Add(Base::CrossProduct(up, at), at, windowX), position);
}
Plane* CameraView::GetPlusRightPlane(Plane* out) const {
    return PlaneThrough(out, Add(Base::CrossProduct(at, up), at, windowX), position);
}
Plane* CameraView::GetBottomPlane(Plane* out) const {
    return PlaneThrough(out, Add(up, at, windowY), position);
}
Plane* CameraView::GetTopPlane(Plane* out) const {
    return PlaneThrough(out, Add({-up.x, -up.y, -up.z}, at, windowY), position);
}
Plane* CameraView::GetNearPlane(Plane* out) const {
    // For example, position (0,0,0), at (0,0,1) and nearClip 0.1 give normal (0,0,1) and d = 0.1.
    // The far plane's normal is reversed, so its d is -farClip.
    return PlaneThrough(out, at, Add(position, at, nearClip));
}
Plane* CameraView::GetFarPlane(Plane* out) const {
    return PlaneThrough(out, {-at.x, -at.y, -at.z}, Add(position, at, farClip));
}

Atomic* Atomic::FromEngine(const RpAtomic* atomic) {
    return AtomicPlugin::Get(atomic);
}
int32_t Atomic::LiveCount() {
    return AtomicPlugin::Live();
}
Atomic::Atomic(RpAtomic* atomic_, bool owns_) : owns(owns_), atomic(atomic_) {
    AtomicPlugin::Bind(atomic, this);
}
// A null atomic means the plugin destructor has already let the engine object go, so nothing is
// unbound or destroyed.
Atomic::~Atomic() {
    if (!atomic)
        return;
    AtomicPlugin::Unbind(atomic, this);
    if (owns)
        RpAtomicDestroy(atomic);
    atomic = nullptr;
}

Clump* Clump::FromEngine(const RpClump* clump) {
    return ClumpPlugin::Get(clump);
}
int32_t Clump::LiveCount() {
    return ClumpPlugin::Live();
}
Clump::Clump(RpClump* clump_, bool owns_) {
    BindClump(clump_, owns_);
}
Clump::~Clump() {
    ReleaseClump();
}
void Clump::BindClump(RpClump* newClump, bool newOwns) {
    clump = newClump;
    owns = newOwns;
    ClumpPlugin::Bind(clump, this);
}
// Unbinding before RpClumpDestroy leaves the slot empty, so the plugin destructor does not delete
// this wrapper while it is being released.
void Clump::ReleaseClump() {
    RpClump* held = clump;
    if (!held)
        return;
    clump = nullptr;
    ClumpPlugin::Unbind(held, this);
    if (owns)
        RpClumpDestroy(held);
}

Light* Light::FromEngine(const RpLight* light) {
    return LightPlugin::Get(light);
}
int32_t Light::LiveCount() {
    return LightPlugin::Live();
}
// The light always belongs to the wrapper. It starts black with radius 0 and is bound only when
// the engine created it.
Light::Light(int type) : owns(1), light(RpLightCreate(type)) {
    if (!light)
        return;
    const RwRGBAReal black = {0, 0, 0, 0};
    RpLightSetColor(light, &black);
    RpLightSetRadius(light, 0);
    LightPlugin::Bind(light, this);
}
Light::~Light() {
    ReleaseLight();
}
void Light::ReleaseLight() {
    RpLight* held = light;
    if (!held)
        return;
    light = nullptr;
    LightPlugin::Unbind(held, this);
    if (owns)
        RpLightDestroy(held);
}

Camera* Camera::FromEngine(const RwCamera* camera) {
    return CameraPlugin::Get(camera);
}
int32_t Camera::LiveCount() {
    return CameraPlugin::Live();
}
Camera::Camera() : camera(RwCameraCreate()) {
    CameraPlugin::Bind(camera, this);
}
Camera::~Camera() {
    ReleaseCamera();
}
// The camera is destroyed unconditionally: a Camera always owns what it holds.
void Camera::ReleaseCamera() {
    RwCamera* held = camera;
    if (!held)
        return;
    camera = nullptr;
    CameraPlugin::Unbind(held, this);
    RwCameraDestroy(held);
}

// The half-width of the view window is tan(fov / 2), and the height follows the frame buffer's
// shape. For example, fov = π/2 gives x = 1, and a 640 x 480 buffer gives y = 0.75. Without a
// buffer the window is square.
void Camera::SetFieldOfView(float fov) {
    if (!camera)
        return;
    const float x = std::tan(fov / 2);
    const RwRaster* raster = camera->frameBuffer;
    const float shape = raster && raster->width > 0 ? float(raster->height) / float(raster->width) : 1.0f;
    const RwV2d window = {x, x * shape};
    RwCameraSetViewWindow(camera, &window);
}

void Camera::SetAspectRatio(float factor) {
    if (!camera)
        return;
    const float x = camera->viewWindow.x;
    const RwRaster* raster = camera->frameBuffer;
    const float shape = raster && raster->width > 0 ? float(raster->height) / float(raster->width) : 1.0f;
    const RwV2d window = {x, x * shape / factor};
    RwCameraSetViewWindow(camera, &window);
}

const CameraView* Camera::GetViewParameters() const {
    if (!camera)
        return &cameraView;
    // A camera without a frame keeps the position and axes left in the shared record by the last
    // call.
    if (RwFrame* frame = RwCameraGetFrame(camera)) {
        const RwMatrix* m = RwFrameGetWorldMatrix(frame);
        cameraView.position = m->pos;
        cameraView.at = m->at;
        cameraView.up = m->up;
    }
    cameraView.windowX = camera->viewWindow.x;
    cameraView.windowY = camera->viewWindow.y;
    cameraView.nearClip = camera->nearPlane;
    cameraView.farClip = camera->farPlane;
    return &cameraView;
}

// The point goes into camera space and is divided by its depth, then x and y are scaled by the
// buffer size. Depth runs from 0 at the near plane to 1 at the far one: near 1, far 101 and v.z =
// 51 give 0.5.
void Camera::ProjectPoint(const RwV3d* world, RwV3d* out) const {
    if (!camera)
        return;
    RwV3d v;
    RwVector3TransformPoint(&v, world, &camera->viewMatrix);
    const RwRaster* raster = camera->frameBuffer;
    const float width = raster ? float(raster->width) : 1.0f;
    const float height = raster ? float(raster->height) : 1.0f;
    out->x = v.x / v.z * width;
    out->y = v.y / v.z * height;
    out->z = (v.z - camera->nearPlane) / (camera->farPlane - camera->nearPlane);
}

World* World::FromEngine(const RpWorld* world) {
    return WorldPlugin::Get(world);
}
int32_t World::LiveCount() {
    return WorldPlugin::Live();
}
World::World(const RwBBox* box) {
    // The box is copied because RpWorldCreate takes a non-const pointer.
    RwBBox copy = *box;
    world = RpWorldCreate(&copy);
    WorldPlugin::Bind(world, this);
}
World::~World() {
    RpWorld* held = world;
    if (!held)
        return;
    world = nullptr;
    WorldPlugin::Unbind(held, this);
    RpWorldDestroy(held);
}

} // namespace Rw
