// Clump module: atomics, clumps, the clump links of lights and cameras, and the clump stream.
#include "rwsdk/world/baclump.h"

#include "rwsdk/src/engine.h"
#include "rwsdk/src/pipe/p2/pipeline.h"
#include "rwsdk/src/plcore/chunk.h"
#include "rwsdk/src/plcore/error.h"
#include "rwsdk/src/plcore/freelist.h"
#include "rwsdk/src/plcore/memory.h"
#include "rwsdk/src/plcore/resources.h"
#include "rwsdk/src/plcore/stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Per-instance data: the two free lists from which every atomic and clump of the instance is
// taken.
struct ClumpModuleData {
    RwFreeList* atomicFreeList;
    RwFreeList* clumpFreeList;
};

// Membership of a light or camera in a clump.
struct ClumpLink {
    // Null while the light or camera is in no clump; the plugin constructor starts it at zero.
    RpClump* clump;
    // The node in the clump's lightList or cameraList.
    RwLLLink link;
};

RwModuleInfo clumpModule;
RwPluginRegistry atomicTKList = {sizeof(RpAtomic), sizeof(RpAtomic), 0, nullptr, nullptr};
RwPluginRegistry clumpTKList = {sizeof(RpClump), sizeof(RpClump), 0, nullptr, nullptr};
// Offsets of ClumpLink inside lights and cameras, set by _rpClumpLinkPluginsAttach; -1 until then.
RwInt32 lightLinkOffset = -1;
RwInt32 cameraLinkOffset = -1;
// Used for atomics whose own pipeline is null; module close resets it to null.
RwPipeline* defaultAtomicPipeline = nullptr;

constexpr RwUInt32 atomicHint = rwMEMHINTDUR_EVENT | rwID_ATOMIC;
constexpr RwUInt32 clumpHint = rwMEMHINTDUR_EVENT | rwID_CLUMP;
// The error code set when RpClumpClone meets an atomic that has no frame.
constexpr RwInt32 errorFramelessAtomic = 5;
// An atomic's struct chunk holds four 32-bit words: frame index, geometry index, flags and a zero
// word.
constexpr RwUInt32 atomicStructSize = 16;

// The rendering rights that the extension of the atomic being read asked for.
struct PendingRights {
    // RightsRead fills this while an atomic's extension chunks are read; RpAtomicStreamRead clears
    // it before those chunks and applies it after them. A pluginID of 0 means no rights were asked
    // for.
    RwUInt32 pluginID;
    RwUInt32 extraData;
} pendingRights;

ClumpModuleData* ClumpData() {
    return RWMODULEDATA(ClumpModuleData, clumpModule);
}

// The ClumpLink sits in the plugin space at lightLinkOffset. LightOfLink below is its inverse: it
// steps back over the link member's offset and then over the plugin offset.
ClumpLink* LightLink(const RpLight* light) {
    return RWPLUGINOFFSET(ClumpLink, const_cast<RpLight*>(light), lightLinkOffset);
}
ClumpLink* CameraLink(const RwCamera* camera) {
    return RWPLUGINOFFSET(ClumpLink, const_cast<RwCamera*>(camera), cameraLinkOffset);
}
RpLight* LightOfLink(RwLLLink* link) {
    return reinterpret_cast<RpLight*>(reinterpret_cast<RwUInt8*>(link) - offsetof(ClumpLink, link) -
                                      lightLinkOffset);
}
RwCamera* CameraOfLink(RwLLLink* link) {
    return reinterpret_cast<RwCamera*>(reinterpret_cast<RwUInt8*>(link) - offsetof(ClumpLink, link) -
                                       cameraLinkOffset);
}
// Atomics carry their clump link as a member of their own struct, not in plugin space.
RpAtomic* AtomicOfLink(RwLLLink* link) {
    return rwLLLinkGetData(link, RpAtomic, inClumpLink);
}

// Zeroes the link, so a new light or camera starts with a null clump.
void* LinkConstruct(void* object, RwInt32 offset, RwInt32) {
    std::memset(RWPLUGINOFFSET(ClumpLink, object, offset), 0, sizeof(ClumpLink));
    return object;
}

// An object destroyed while still in a clump leaves the clump's list, not a dangling link in it.
void* LinkDestruct(void* object, RwInt32 offset, RwInt32) {
    ClumpLink* link = RWPLUGINOFFSET(ClumpLink, object, offset);
    if (link->clump)
        rwLLLinkRemove(&link->link);
    link->clump = nullptr;
    return object;
}

// An atomic placed in a world has its sectors listed in llWorldSectorsInAtomic; an empty list
// means it is in no world.
bool InWorld(const RpAtomic* atomic) {
    return !rwLinkListEmpty(&atomic->llWorldSectorsInAtomic);
}

// Recomputes the local bounding sphere from the morph targets. With no geometry or no targets the
// sphere is kept, but the dirty flag is still cleared and the world bound is still marked dirty.
void InterpolateSphere(RpAtomic* atomic) {
    const RpGeometry* geometry = atomic->geometry;
    RpInterpolator& in = atomic->interpolator;
    if (geometry && geometry->numMorphTargets > 0) {
        const RwInt32 s = in.startMorphTarget, e = in.endMorphTarget, n = geometry->numMorphTargets;
        const bool inRange = s >= 0 && s < n && e >= 0 && e < n;
        // Equal targets, or either index out of range, take a single target's sphere: s itself
        // when it is in range, otherwise target 0.
        if (s == e || !inRange) {
            atomic->boundingSphere = geometry->morphTarget[inRange ? s : 0].boundingSphere;
        } else {
            const RwSphere& a = geometry->morphTarget[s].boundingSphere;
            const RwSphere& b = geometry->morphTarget[e].boundingSphere;
            // f is the blend factor. Position 0.5 with recipTime 1 gives 0.5, so radii 1 and 3
            // blend to 2 and the centres meet halfway.
            const RwReal f = in.position * in.recipTime;
            atomic->boundingSphere = {{a.center.x + (b.center.x - a.center.x) * f,
                                       a.center.y + (b.center.y - a.center.y) * f,
                                       a.center.z + (b.center.z - a.center.z) * f},
                                      a.radius + (b.radius - a.radius) * f};
        }
    }
    in.flags &= ~rpINTERPOLATORDIRTYSPHERE;
    atomic->object.object.privateFlags |= rpATOMICPRIVATEWORLDBOUNDDIRTY;
}

// Sync hook for the atomic's frame. It brings a dirty sphere up to date and always marks the world
// bound dirty, so the next world-bound query recomputes it.
RwObjectHasFrame* AtomicSync(RwObjectHasFrame* object) {
    auto* atomic = reinterpret_cast<RpAtomic*>(object);
    if (atomic->interpolator.flags & rpINTERPOLATORDIRTYSPHERE)
        InterpolateSphere(atomic);
    atomic->object.object.privateFlags |= rpATOMICPRIVATEWORLDBOUNDDIRTY;
    return object;
}

// The default clump callback returns the clump it is given, unchanged.
RpClump* ClumpDefaultCallBack(RpClump* clump, void*) {
    return clump;
}

// ForAllUsed callbacks for module close; each destroys an entry that is still in use.
void FreeAtomicEntry(void* entry, void*) {
    RpAtomicDestroy(static_cast<RpAtomic*>(entry));
}

void FreeClumpEntry(void* entry, void*) {
    RpClumpDestroy(static_cast<RpClump*>(entry));
}

void* ClumpOpen(void* instance, RwInt32 offset, RwInt32) {
    clumpModule.globalsOffset = offset;
    auto* data = RWPLUGINOFFSET(ClumpModuleData, instance, offset);
    // Models have a few dozen parts: one block holds the atomics of most of them.
    data->atomicFreeList =
        RwFreeListCreate(atomicTKList.sizeOfStruct, 64, 16, rwMEMHINTDUR_GLOBAL | rwID_ATOMIC);
    // Clumps come in blocks of 16; both lists use 16-byte alignment.
    data->clumpFreeList =
        RwFreeListCreate(clumpTKList.sizeOfStruct, 16, 16, rwMEMHINTDUR_GLOBAL | rwID_CLUMP);
    // If either list failed, the one that was made is destroyed, both are left null and the
    // instance is not counted.
    if (!data->atomicFreeList || !data->clumpFreeList) {
        if (data->atomicFreeList)
            RwFreeListDestroy(data->atomicFreeList);
        if (data->clumpFreeList)
            RwFreeListDestroy(data->clumpFreeList);
        data->atomicFreeList = data->clumpFreeList = nullptr;
        return nullptr;
    }
    ++clumpModule.numInstances;
    return instance;
}

void* ClumpClose(void* instance, RwInt32 offset, RwInt32) {
    auto* data = RWPLUGINOFFSET(ClumpModuleData, instance, offset);
    // Clumps first: they destroy their own atomics.
    if (data->clumpFreeList) {
        RwFreeListForAllUsed(data->clumpFreeList, FreeClumpEntry, nullptr);
        RwFreeListDestroy(data->clumpFreeList);
    }
    // The atomic walk below therefore gives only atomics that belonged to no clump.
    if (data->atomicFreeList) {
        RwFreeListForAllUsed(data->atomicFreeList, FreeAtomicEntry, nullptr);
        RwFreeListDestroy(data->atomicFreeList);
    }
    data->atomicFreeList = data->clumpFreeList = nullptr;
    // Only the pointer is cleared; the pipeline itself is not destroyed here.
    defaultAtomicPipeline = nullptr;
    --clumpModule.numInstances;
    return instance;
}

// The common start of RpAtomicCreate and RpAtomicClone. It gives a zeroed entry with the type, the
// collision-test and render flags, the sync hook, the default render callback and an empty
// world-sector list; plugin construction is left to the caller.
RpAtomic* AllocAtomic() {
    auto* atomic = static_cast<RpAtomic*>(RwFreeListEntryAlloc(ClumpData()->atomicFreeList, atomicHint));
    if (!atomic) {
        RwErrorSetCode(E_RW_NOMEM);
        return nullptr;
    }
    std::memset(static_cast<void*>(atomic), 0, size_t(atomicTKList.sizeOfStruct));
    atomic->object.object.type = rwATOMIC;
    atomic->object.object.flags = rpATOMICCOLLISIONTEST | rpATOMICRENDER;
    atomic->object.object.privateFlags = rpATOMICPRIVATEWORLDBOUNDDIRTY;
    atomic->object.sync = AtomicSync;
    atomic->renderCallBack = AtomicDefaultRenderCallBack;
    // Both dirty flags are set, so the first bounding-sphere query runs InterpolateSphere.
    atomic->interpolator = {rpINTERPOLATORDIRTYINSTANCE | rpINTERPOLATORDIRTYSPHERE, 0, 0, 1.0f, 1.0f, 0.0f};
    rwLinkListInitialize(&atomic->llWorldSectorsInAtomic);
    return atomic;
}

// Counts by walking the whole list, so the cost grows with the number of members.
RwInt32 CountList(RwLinkList* list) {
    RwInt32 n = 0;
    for (RwLLLink* l = rwLinkListGetFirstLLLink(list); l != rwLinkListGetTerminator(list); l = l->next)
        ++n;
    return n;
}

// The members of a list from its tail to its head: the order in which a reader, adding each at the head,
// gives back the list.
template <class T, class Of> std::vector<T*> TailFirst(RwLinkList* list, Of of) {
    std::vector<T*> members;
    // Starts at the tail, the terminator's prev, and walks back; an empty list gives an empty
    // vector at once.
    for (RwLLLink* l = list->link.prev; l != rwLinkListGetTerminator(list); l = l->prev)
        members.push_back(of(l));
    return members;
}

// Unwinds a clump that a failed read has half built: its atomics, lights, cameras, frames and itself.
void DestroyPartialClump(RpClump* clump) {
    // RpClumpDestroy already destroys everything the clump holds, its frame hierarchy included,
    // once the root frame has been set on the clump.
    RpClumpDestroy(clump);
}

// Reads the rights chunk. Four bytes give only the plugin ID with extra data 0, eight or more give
// both words, and fewer than four fail the read.
RwStream* RightsRead(RwStream* stream, RwInt32 length, void*, RwInt32, RwInt32) {
    RwInt32 words[2] = {0, 0};
    if (length < 4 || !RwStreamReadInt32(stream, words, length >= 8 ? 8 : 4))
        return nullptr;
    pendingRights = {RwUInt32(words[0]), RwUInt32(words[1])};
    return stream;
}

// Writes the pipeline's plugin ID and plugin data as two 32-bit words, the 8 bytes that RightsSize
// reports.
RwStream* RightsWrite(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32) {
    const RwPipeline* pipeline = static_cast<const RpAtomic*>(object)->pipeline;
    const RwInt32 words[2] = {RwInt32(pipeline->pluginId),
                              RwInt32(reinterpret_cast<uintptr_t>(pipeline->pluginData))};
    return RwStreamWriteInt32(stream, words, sizeof(words));
}

RwInt32 RightsSize(const void* object, RwInt32, RwInt32) {
    const RwPipeline* pipeline = static_cast<const RpAtomic*>(object)->pipeline;
    // 8 only for an atomic whose pipeline has a non-zero plugin ID, 0 otherwise.
    return pipeline && pipeline->pluginId != 0 ? 8 : 0;
}

// Reads the struct chunk that comes before a light or a camera: a 4-byte frame index, with any
// longer chunk skipped to its end. A chunk that is too short or cut off sets E_RW_READ.
bool ReadFrameIndex(RwStream* stream, RwInt32* index) {
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, nullptr))
        return false;
    if (length < 4 || !RwStreamReadInt32(stream, index, 4) ||
        (length > 4 && !RwStreamSkip(stream, length - 4))) {
        RwErrorSetCode(E_RW_READ);
        return false;
    }
    return true;
}

// The mirror of ReadFrameIndex, always a 4-byte struct chunk.
bool WriteFrameIndex(RwStream* stream, RwInt32 index) {
    return RwStreamWriteEngineChunkHeader(stream, rwID_STRUCT, 4) && RwStreamWriteInt32(stream, &index, 4);
}

// What a clump writes, gathered once for the size and the write.
struct ClumpLayout {
    // The frames of the clump's hierarchy in RwFrameListInitialize's order; their positions are
    // the indices written for atomics, lights and cameras.
    RwFrameList frames = {nullptr, 0};
    std::vector<RpAtomic*> atomics;
    std::vector<RpLight*> lights;
    std::vector<RwCamera*> cameras;
    // Distinct geometries in the order atomics first use them: two atomics sharing one geometry
    // write it once, and both refer to index 0.
    std::vector<const RpGeometry*> geometries;

    ~ClumpLayout() { RwFrameListDeinitialize(&frames); }

    // Gathers members tail first, so a reader that adds each at the head rebuilds the original
    // order. Fails when an atomic has no geometry, or when any member's frame is null or outside
    // the clump's hierarchy.
    bool Gather(RpClump* clump) {
        if (!RwFrameListInitialize(&frames, RpClumpGetFrame(clump)))
            return false;
        atomics = TailFirst<RpAtomic>(&clump->atomicList, AtomicOfLink);
        lights = TailFirst<RpLight>(&clump->lightList, LightOfLink);
        cameras = TailFirst<RwCamera>(&clump->cameraList, CameraOfLink);
        for (RpAtomic* atomic : atomics) {
            if (!atomic->geometry || FrameIndex(RpAtomicGetFrame(atomic)) < 0)
                return Fail();
            if (GeometryIndex(atomic->geometry) < 0)
                geometries.push_back(atomic->geometry);
        }
        for (RpLight* light : lights)
            if (FrameIndex(RpLightGetFrame(light)) < 0)
                return Fail();
        for (RwCamera* camera : cameras)
            if (FrameIndex(RwCameraGetFrame(camera)) < 0)
                return Fail();
        return true;
    }
    bool Fail() {
        RwErrorSetCode(E_RW_BADPARAM); // an object without a frame of the clump's hierarchy
        return false;
    }
    // The index in the frame list, or -1 for a null frame or one the list does not hold.
    RwInt32 FrameIndex(const RwFrame* frame) const {
        return frame ? RwFrameListFindFrame(&frames, frame) : -1;
    }
    // Linear search over the distinct geometries; -1 when absent.
    RwInt32 GeometryIndex(const RpGeometry* geometry) const {
        for (size_t i = 0; i < geometries.size(); ++i)
            if (geometries[i] == geometry)
                return RwInt32(i);
        return -1;
    }

    // The body of an atomic chunk: the struct header and the 16-byte struct, then the extension
    // header and the size of the plugin chunks.
    RwUInt32 AtomicSize(const RpAtomic* atomic) const {
        return rwCHUNKHEADERSIZE + atomicStructSize + rwCHUNKHEADERSIZE +
               RwPluginRegistryGetPluginStreamSize(&atomicTKList, atomic);
    }
    // The body of the geometry list: a struct chunk holding the 4-byte count, then each geometry
    // as a header plus its stream size.
    RwUInt32 GeometryListSize() const {
        RwUInt32 size = rwCHUNKHEADERSIZE + 4;
        for (const RpGeometry* geometry : geometries)
            size += rwCHUNKHEADERSIZE + RpGeometryStreamGetSize(geometry);
        return size;
    }
    // The body of the clump chunk, not counting its own header: a 12-byte struct of three counts,
    // the frame list and geometry list chunks, each atomic chunk, a 4-byte frame-index struct plus
    // a chunk for each light and camera, and the extension chunk. It must equal what
    // RpClumpStreamWrite writes, since it goes into the clump header.
    RwUInt32 Size(const RpClump* clump) const {
        RwUInt32 size = rwCHUNKHEADERSIZE + 12 + rwCHUNKHEADERSIZE + RwFrameListStreamGetSize(&frames) +
                        rwCHUNKHEADERSIZE + GeometryListSize();
        for (const RpAtomic* atomic : atomics)
            size += rwCHUNKHEADERSIZE + AtomicSize(atomic);
        for (const RpLight* light : lights)
            size += rwCHUNKHEADERSIZE + 4 + rwCHUNKHEADERSIZE + RpLightStreamGetSize(light);
        for (const RwCamera* camera : cameras)
            size += rwCHUNKHEADERSIZE + 4 + rwCHUNKHEADERSIZE + RwCameraStreamGetSize(camera);
        return size + rwCHUNKHEADERSIZE + RwPluginRegistryGetPluginStreamSize(&clumpTKList, clump);
    }
};

} // namespace

// Returns the module's data offset, or -1 when that registration or either step of the
// rendering-rights extension fails.
RwInt32 _rpClumpModuleAttach() {
    const RwInt32 offset =
        RwEngineRegisterPlugin(sizeof(ClumpModuleData), rwID_CLUMPMODULE, ClumpOpen, ClumpClose);
    if (offset < 0)
        return -1;
    // The rendering-rights extension of atomics.
    if (RpAtomicRegisterPlugin(0, rwID_RIGHTTORENDER, nullptr, nullptr, nullptr) < 0 ||
        RpAtomicRegisterPluginStream(rwID_RIGHTTORENDER, RightsRead, RightsWrite, RightsSize) < 0)
        return -1;
    return offset;
}

// Gives every light and camera a ClumpLink; returns the light offset, or -1 if either registration
// failed.
RwInt32 _rpClumpLinkPluginsAttach() {
    lightLinkOffset =
        RpLightRegisterPlugin(sizeof(ClumpLink), rwID_CLUMPLINKPLUGIN, LinkConstruct, LinkDestruct, nullptr);
    cameraLinkOffset =
        RwCameraRegisterPlugin(sizeof(ClumpLink), rwID_CLUMPLINKPLUGIN, LinkConstruct, LinkDestruct, nullptr);
    return lightLinkOffset < 0 || cameraLinkOffset < 0 ? -1 : lightLinkOffset;
}

void _rpAtomicSetDefaultPipeline(RwPipeline* pipeline) {
    defaultAtomicPipeline = pipeline;
}

RwPipeline* _rpAtomicGetDefaultPipeline() {
    return defaultAtomicPipeline;
}

// Uses the atomic's own pipeline, otherwise the default one; a failed execute returns null.
RpAtomic* AtomicDefaultRenderCallBack(RpAtomic* atomic) {
    RwPipeline* pipeline = atomic->pipeline ? atomic->pipeline : defaultAtomicPipeline;
    if (!pipeline) {
        RwErrorSetCode(E_RW_DEFAULTPIPELINECREATION); // no pipeline to draw with yet
        return nullptr;
    }
    return RwPipelineExecute(pipeline, atomic, TRUE) ? atomic : nullptr;
}

RpAtomic* RpAtomicCreate() {
    RpAtomic* atomic = AllocAtomic();
    if (!atomic)
        return nullptr;
    // On a plugin failure the entry goes back without deinitialisation, since construction did not
    // complete.
    if (!RwPluginRegistryInitObject(&atomicTKList, atomic)) {
        RwFreeListEntryFree(ClumpData()->atomicFreeList, atomic);
        return nullptr;
    }
    return atomic;
}

// Plugin data is deinitialised first, while the geometry and frame are still attached. Then the
// geometry reference is dropped, and the frame is released before the entry goes back.
RwBool RpAtomicDestroy(RpAtomic* atomic) {
    RwPluginRegistryDeInitObject(&atomicTKList, atomic);
    if (atomic->repEntry)
        RwResourcesFreeResourceEntry(atomic->repEntry);
    if (atomic->geometry) {
        RpGeometryDestroy(atomic->geometry);
        atomic->geometry = nullptr;
        // Only when the atomic is in a world is its frame told to update its objects.
        if (RwFrame* frame = RpAtomicGetFrame(atomic); frame && InWorld(atomic))
            RwFrameUpdateObjects(frame);
    }
    RwObjectReleaseFrame(&atomic->object);
    RwFreeListEntryFree(ClumpData()->atomicFreeList, atomic);
    return TRUE;
}

// The copy shares the source's geometry with one more reference, and copies the bounding sphere,
// render callback, pipeline and interpolator. It has no frame and no clump, and its plugin data is
// copied after plugin construction.
RpAtomic* RpAtomicClone(RpAtomic* atomic) {
    RpAtomic* clone = AllocAtomic();
    if (!clone)
        return nullptr;
    clone->object.object.type = atomic->object.object.type;
    clone->object.object.subType = atomic->object.object.subType;
    clone->object.object.flags = atomic->object.object.flags;
    // Private flags are not copied, so the copy's world bound starts dirty.
    clone->object.object.privateFlags = rpATOMICPRIVATEWORLDBOUNDDIRTY;
    clone->geometry = atomic->geometry;
    if (clone->geometry)
        RpGeometryAddReference(clone->geometry);
    clone->boundingSphere = atomic->boundingSphere;
    clone->renderCallBack = atomic->renderCallBack;
    clone->pipeline = atomic->pipeline;
    clone->interpolator = atomic->interpolator;
    if (!RwPluginRegistryInitObject(&atomicTKList, clone)) {
        // Drops the reference that was added above.
        if (clone->geometry)
            RpGeometryDestroy(clone->geometry);
        RwFreeListEntryFree(ClumpData()->atomicFreeList, clone);
        return nullptr;
    }
    RwPluginRegistryCopyObject(&atomicTKList, clone, atomic);
    return clone;
}

// The new reference is added before the old one is dropped. Passing the current geometry returns
// at once and leaves the bounding sphere untouched.
RpAtomic* RpAtomicSetGeometry(RpAtomic* atomic, RpGeometry* geometry, RwUInt32 flags) {
    if (geometry == atomic->geometry)
        return atomic;
    if (geometry)
        RpGeometryAddReference(geometry);
    if (atomic->geometry)
        RpGeometryDestroy(atomic->geometry);
    atomic->geometry = geometry;
    // Without rpATOMICSAMEBOUNDINGSPHERE the sphere is reset to that of morph target 0.
    if (geometry && !(flags & rpATOMICSAMEBOUNDINGSPHERE))
        atomic->boundingSphere = geometry->morphTarget[0].boundingSphere;
    if (RwFrame* frame = RpAtomicGetFrame(atomic); frame && InWorld(atomic))
        RwFrameUpdateObjects(frame);
    return atomic;
}

RpAtomic* RpAtomicSetFrame(RpAtomic* atomic, RwFrame* frame) {
    RwObjectSetFrame(&atomic->object, frame);
    // A new frame moves the atomic, so its world bound must be recomputed.
    atomic->object.object.privateFlags |= rpATOMICPRIVATEWORLDBOUNDDIRTY;
    return atomic;
}

// Brings the local sphere up to date first. The world sphere is recomputed only when the frame is
// dirty or the world bound is flagged; with no frame, the last stored world sphere is returned.
const RwSphere* RpAtomicGetWorldBoundingSphere(RpAtomic* atomic) {
    if (atomic->interpolator.flags & rpINTERPOLATORDIRTYSPHERE)
        InterpolateSphere(atomic);
    RwFrame* frame = RpAtomicGetFrame(atomic);
    if (frame &&
        (RwFrameIsDirty(frame) || (atomic->object.object.privateFlags & rpATOMICPRIVATEWORLDBOUNDDIRTY))) {
        const RwMatrix* ltm = RwFrameGetWorldMatrix(frame);
        RwVector3TransformPoint(&atomic->worldBoundingSphere.center, &atomic->boundingSphere.center, ltm);
        RwReal radius = atomic->boundingSphere.radius;
        // A matrix not flagged orthonormal may scale, so the radius grows by the longest axis
        // length. An axis scaled by 2 has squared length 4, so a radius of 1.5 becomes 3.
        if ((ltm->flags & rwMATRIXTYPEORTHONORMAL) != rwMATRIXTYPEORTHONORMAL) {
            auto squared = [](const RwV3d& v) { return v.x * v.x + v.y * v.y + v.z * v.z; };
            const RwReal largest = std::max({squared(ltm->right), squared(ltm->up), squared(ltm->at)});
            radius *= std::sqrt(largest);
        }
        atomic->worldBoundingSphere.radius = radius;
        atomic->object.object.privateFlags &= ~rpATOMICPRIVATEWORLDBOUNDDIRTY;
    }
    return &atomic->worldBoundingSphere;
}

RwInt32 RpAtomicRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                               RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    return RwPluginRegistryAddPlugin(&atomicTKList, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RpAtomicRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                     RwPluginDataChunkWriteCallBack writeCB,
                                     RwPluginDataChunkGetSizeCallBack getSizeCB) {
    return RwPluginRegistryAddPluginStream(&atomicTKList, pluginID, readCB, writeCB, getSizeCB);
}

// Sets a plugin's rights callback, which RwPluginRegistryInvokeRights runs when a read atomic's
// rights chunk names that plugin.
RwInt32 RpAtomicSetStreamRightsCallBack(RwUInt32 pluginID, RwPluginDataChunkRightsCallBack rightsCB) {
    return RwPluginRegistryAddPluginStreamRightsCB(&atomicTKList, pluginID, rightsCB);
}

RwInt32 RpAtomicGetPluginOffset(RwUInt32 pluginID) {
    return RwPluginRegistryGetPluginOffset(&atomicTKList, pluginID);
}

const RwPluginRegistry* RpAtomicGetRegistry() {
    return &atomicTKList;
}

RwInt32 RpClumpRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    return RwPluginRegistryAddPlugin(&clumpTKList, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RpClumpRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                    RwPluginDataChunkWriteCallBack writeCB,
                                    RwPluginDataChunkGetSizeCallBack getSizeCB) {
    return RwPluginRegistryAddPluginStream(&clumpTKList, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RpClumpGetPluginOffset(RwUInt32 pluginID) {
    return RwPluginRegistryGetPluginOffset(&clumpTKList, pluginID);
}

const RwPluginRegistry* RpClumpGetRegistry() {
    return &clumpTKList;
}

// A new clump starts with empty atomic, light and camera lists, no frame and the default callback.
RpClump* RpClumpCreate() {
    auto* clump = static_cast<RpClump*>(RwFreeListEntryAlloc(ClumpData()->clumpFreeList, clumpHint));
    if (!clump) {
        RwErrorSetCode(E_RW_NOMEM);
        return nullptr;
    }
    std::memset(static_cast<void*>(clump), 0, size_t(clumpTKList.sizeOfStruct));
    clump->object.type = rwCLUMP;
    rwLinkListInitialize(&clump->atomicList);
    rwLinkListInitialize(&clump->lightList);
    rwLinkListInitialize(&clump->cameraList);
    rwLLLinkInitialize(&clump->inWorldLink);
    clump->callback = ClumpDefaultCallBack;
    if (!RwPluginRegistryInitObject(&clumpTKList, clump)) {
        RwFreeListEntryFree(ClumpData()->clumpFreeList, clump);
        return nullptr;
    }
    return clump;
}

// Destroys everything the clump holds. Each member is unlinked before it is destroyed, and the
// frame hierarchy goes last, once every member has released its frame.
RwBool RpClumpDestroy(RpClump* clump) {
    // Plugin data is deinitialised while the members are still present.
    RwPluginRegistryDeInitObject(&clumpTKList, clump);
    while (!rwLinkListEmpty(&clump->atomicList)) {
        RpAtomic* atomic = AtomicOfLink(rwLinkListGetFirstLLLink(&clump->atomicList));
        RpClumpRemoveAtomic(clump, atomic);
        RpAtomicDestroy(atomic);
    }
    while (!rwLinkListEmpty(&clump->lightList)) {
        RpLight* light = LightOfLink(rwLinkListGetFirstLLLink(&clump->lightList));
        // Removing the light first zeroes its ClumpLink, so its link destructor has nothing left
        // to unlink.
        RpClumpRemoveLight(clump, light);
        RpLightDestroy(light);
    }
    while (!rwLinkListEmpty(&clump->cameraList)) {
        RwCamera* camera = CameraOfLink(rwLinkListGetFirstLLLink(&clump->cameraList));
        RpClumpRemoveCamera(clump, camera);
        RwCameraDestroy(camera);
    }
    RwFrameDestroyHierarchy(RpClumpGetFrame(clump));
    RwFreeListEntryFree(ClumpData()->clumpFreeList, clump);
    return TRUE;
}

// Linked at the head of atomicList, with the atomic's clump field pointing back.
RpClump* RpClumpAddAtomic(RpClump* clump, RpAtomic* atomic) {
    rwLinkListAddLLLink(&clump->atomicList, &atomic->inClumpLink);
    atomic->clump = clump;
    return clump;
}

RpClump* RpClumpRemoveAtomic(RpClump* clump, RpAtomic* atomic) {
    rwLLLinkRemove(&atomic->inClumpLink);
    atomic->clump = nullptr;
    return clump;
}

// The light first leaves any clump it was in, so it belongs to at most one clump.
RpClump* RpClumpAddLight(RpClump* clump, RpLight* light) {
    ClumpLink* link = LightLink(light);
    if (link->clump)
        rwLLLinkRemove(&link->link);
    rwLinkListAddLLLink(&clump->lightList, &link->link);
    link->clump = clump;
    return clump;
}

RpClump* RpClumpRemoveLight(RpClump* clump, RpLight* light) {
    ClumpLink* link = LightLink(light);
    if (link->clump)
        rwLLLinkRemove(&link->link);
    // Zeroing clears the clump pointer, so LinkDestruct skips the unlink and RpLightGetClump
    // returns null.
    std::memset(link, 0, sizeof(ClumpLink));
    return clump;
}

RpClump* RpClumpAddCamera(RpClump* clump, RwCamera* camera) {
    ClumpLink* link = CameraLink(camera);
    if (link->clump)
        rwLLLinkRemove(&link->link);
    rwLinkListAddLLLink(&clump->cameraList, &link->link);
    link->clump = clump;
    return clump;
}

RpClump* RpClumpRemoveCamera(RpClump* clump, RwCamera* camera) {
    ClumpLink* link = CameraLink(camera);
    if (link->clump)
        rwLLLinkRemove(&link->link);
    std::memset(link, 0, sizeof(ClumpLink));
    return clump;
}

RpClump* RpLightGetClump(const RpLight* light) {
    return LightLink(light)->clump;
}

RpClump* RwCameraGetClump(const RwCamera* camera) {
    return CameraLink(camera)->clump;
}

// Stops at the first callback that returns null; the clump is returned either way.
RpClump* RpClumpForAllAtomics(RpClump* clump, RpAtomicCallBack callBack, void* data) {
    RwLLLink* end = rwLinkListGetTerminator(&clump->atomicList);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&clump->atomicList); link != end;) {
        RwLLLink* next = link->next; // the callback may destroy the atomic
        if (!callBack(AtomicOfLink(link), data))
            break;
        link = next;
    }
    return clump;
}

RpClump* RpClumpForAllLights(RpClump* clump, RpLightCallBack callBack, void* data) {
    RwLLLink* end = rwLinkListGetTerminator(&clump->lightList);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&clump->lightList); link != end;) {
        RwLLLink* next = link->next;
        if (!callBack(LightOfLink(link), data))
            break;
        link = next;
    }
    return clump;
}

RpClump* RpClumpForAllCameras(RpClump* clump, RwCameraCallBack callBack, void* data) {
    RwLLLink* end = rwLinkListGetTerminator(&clump->cameraList);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&clump->cameraList); link != end;) {
        RwLLLink* next = link->next;
        if (!callBack(CameraOfLink(link), data))
            break;
        link = next;
    }
    return clump;
}

// Counted by walking the list on each call.
RwInt32 RpClumpGetNumAtomics(RpClump* clump) {
    return CountList(&clump->atomicList);
}

RwInt32 RpClumpGetNumLights(RpClump* clump) {
    return CountList(&clump->lightList);
}

RwInt32 RpClumpGetNumCameras(RpClump* clump) {
    return CountList(&clump->cameraList);
}

// Deep copy: a new clump with a cloned frame hierarchy and a clone of each atomic, placed on the
// matching copied frame; lights and cameras are not copied. Source atomics are walked from head to
// tail and each copy is linked at the head, so the clone lists them in reverse order.
RpClump* RpClumpClone(RpClump* clump) {
    RpClump* clone = RpClumpCreate();
    if (!clone)
        return nullptr;
    RwFrame* root = RpClumpGetFrame(clump);
    if (root) {
        // The source's links stay redirected until the restore below, which must run on every path
        // once this call succeeds.
        RwFrame* rootCopy = _rwFrameCloneHierarchyKeepLinks(root);
        if (!rootCopy) {
            RpClumpDestroy(clone);
            return nullptr;
        }
        RpClumpSetFrame(clone, rootCopy);
    }
    bool ok = true;
    RwLLLink* end = rwLinkListGetTerminator(&clump->atomicList);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&clump->atomicList); ok && link != end;
         link = link->next) {
        RpAtomic* source = AtomicOfLink(link);
        RpAtomic* copy = RpAtomicClone(source);
        if (!copy) {
            ok = false;
        } else if (!RpAtomicGetFrame(source)) {
            // A source atomic without a frame fails the clone: its copy is destroyed and
            // errorFramelessAtomic is set.
            RpAtomicDestroy(copy);
            RwErrorSetCode(errorFramelessAtomic);
            ok = false;
        } else {
            // While the links are kept, a source frame's root field points to its copy.
            RpAtomicSetFrame(copy, RpAtomicGetFrame(source)->root);
            RpClumpAddAtomic(clone, copy);
        }
    }
    // Runs before any return that follows a successful hierarchy clone, success or failure.
    if (root)
        _rwFrameCloneHierarchyRestoreLinks(root);
    if (!ok) {
        RpClumpDestroy(clone);
        return nullptr;
    }
    // The callback and plugin data are copied only after all the atomics were cloned.
    clone->callback = clump->callback;
    RwPluginRegistryCopyObject(&clumpTKList, clone, clump);
    return clone;
}

// Reads one atomic chunk body: the struct, then either an index into geomList or an inline
// geometry chunk, then the extension chunks. With an empty frame list no frame is set, and an
// empty geometry list means the geometry follows inline.
RpAtomic* RpAtomicStreamRead(RwStream* stream, const RwFrameList* frameList, const rpGeometryList* geomList) {
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, nullptr))
        return nullptr;
    RwInt32 words[4];
    // A struct shorter than 16 bytes fails the read; a longer one has the rest skipped.
    if (length < atomicStructSize || !RwStreamReadInt32(stream, words, atomicStructSize) ||
        (length > atomicStructSize && !RwStreamSkip(stream, length - atomicStructSize))) {
        RwErrorSetCode(E_RW_READ);
        return nullptr;
    }
    const RwInt32 frameIndex = words[0], geometryIndex = words[1];
    // Indices outside the lists are refused rather than followed.
    if ((frameList->numFrames > 0 && (frameIndex < 0 || frameIndex >= frameList->numFrames)) ||
        (geomList->numGeoms > 0 && (geometryIndex < 0 || geometryIndex >= geomList->numGeoms))) {
        RwErrorSetCode(E_RW_READ);
        return nullptr;
    }
    RpAtomic* atomic = RpAtomicCreate();
    if (!atomic)
        return nullptr;
    // Only the low byte of the flags word is kept.
    atomic->object.object.flags = RwUInt8(words[2]);
    if (frameList->numFrames > 0)
        RpAtomicSetFrame(atomic, frameList->frames[frameIndex]);
    if (geomList->numGeoms == 0) {
        RpGeometry* geometry = nullptr;
        if (!RwStreamFindChunk(stream, rwID_GEOMETRY, nullptr, nullptr) ||
            !(geometry = RpGeometryStreamRead(stream))) {
            RpAtomicDestroy(atomic);
            RwErrorSetCode(E_RW_READ);
            return nullptr;
        }
        // The atomic takes its own reference, then the reader's reference is dropped, leaving the
        // atomic as the only holder.
        RpAtomicSetGeometry(atomic, geometry, 0);
        RpGeometryDestroy(geometry);
    } else {
        // Shared from the list: the atomic adds its own reference, and the list keeps the one it
        // holds.
        RpAtomicSetGeometry(atomic, geomList->geometries[geometryIndex], 0);
    }
    // Cleared so that rights from an earlier atomic cannot carry over when this one has no rights
    // chunk.
    pendingRights = {0, 0};
    if (!RwPluginRegistryReadDataChunks(&atomicTKList, stream, atomic)) {
        RpAtomicDestroy(atomic);
        RwErrorSetCode(E_RW_READ);
        return nullptr;
    }
    // Rights are applied only after the whole atomic has been read.
    if (pendingRights.pluginID != 0)
        RwPluginRegistryInvokeRights(&atomicTKList, pendingRights.pluginID, atomic, pendingRights.extraData);
    return atomic;
}

namespace {

// The geometries of a clump being read, as they arrive: a model's few dozen are held here, more grow an
// engine allocation, so that a damaged count fails at the first missing chunk rather than asking for a
// huge array, and the read asks the heap for nothing of its own.
class GeometriesRead {
public:
    GeometriesRead() = default;
    GeometriesRead(const GeometriesRead&) = delete;
    GeometriesRead& operator=(const GeometriesRead&) = delete;
    // Frees the grown array; the inline array needs nothing.
    ~GeometriesRead() {
        if (items != few)
            RwFree(items);
    }
    // Doubles the capacity when full: 64 held inline, then 128 and 256 in engine memory, with the
    // old entries copied over each time.
    bool Add(RpGeometry* geometry) {
        if (count == capacity) {
            auto* grown = static_cast<RpGeometry**>(
                RwMalloc(sizeof(RpGeometry*) * 2 * size_t(capacity), rwMEMHINTDUR_FUNCTION | rwID_GEOMETRY));
            if (!grown) {
                RwErrorSetCode(E_RW_NOMEM);
                return false;
            }
            std::memcpy(grown, items, sizeof(RpGeometry*) * size_t(count));
            if (items != few)
                RwFree(items);
            items = grown;
            capacity *= 2;
        }
        items[count++] = geometry;
        return true;
    }
    // A view into the current array, which moves when Add grows it, so it must be taken again
    // after each Add.
    rpGeometryList List() { return {items, count}; }

private:
    static constexpr RwInt32 held = 64;
    RpGeometry* few[held];
    RpGeometry** items = few;
    RwInt32 count = 0;
    RwInt32 capacity = held;
};

} // namespace

// Reads a clump chunk body in the order RpClumpStreamWrite writes it: counts, frames, geometries,
// atomics, lights with their frame indices, cameras likewise, then the clump's extension chunks.
// Any failure before the extension chunks goes through unwind, which drops the geometries read so
// far and the frame list and destroys the partly built clump.
RpClump* RpClumpStreamRead(RwStream* stream) {
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, nullptr)) {
        RwErrorSetCode(E_RW_READ);
        return nullptr;
    }
    RwInt32 counts[3];
    // The struct must hold the three 32-bit counts; extra bytes are skipped.
    if (length < 12 || !RwStreamReadInt32(stream, counts, sizeof(counts)) ||
        (length > 12 && !RwStreamSkip(stream, length - 12))) {
        RwErrorSetCode(E_RW_READ);
        return nullptr;
    }
    const RwInt32 numAtomics = counts[0], numLights = counts[1], numCameras = counts[2];
    // Negative counts fail before any object is created.
    if (numAtomics < 0 || numLights < 0 || numCameras < 0) {
        RwErrorSetCode(E_RW_READ);
        return nullptr;
    }
    RpClump* clump = RpClumpCreate();
    if (!clump)
        return nullptr;
    RwFrameList frames = {nullptr, 0};
    rpGeometryList geometries = {nullptr, 0};
    // Stays false until the frames pass the root check. Before that point the frame list is either
    // unread or already deinitialised here, so unwind must not deinitialise it.
    bool framesRead = false;
    auto unwind = [&]() -> RpClump* {
        for (RwInt32 i = 0; i < geometries.numGeoms; ++i)
            if (geometries.geometries[i])
                RpGeometryDestroy(geometries.geometries[i]);
        if (framesRead)
            RwFrameListDeinitialize(&frames);
        DestroyPartialClump(clump);
        RwErrorSetCode(E_RW_READ);
        return nullptr;
    };

    if (!RwStreamFindChunk(stream, rwID_FRAMELIST, nullptr, nullptr) ||
        !RwFrameListStreamRead(stream, &frames))
        return unwind();
    // Frame 0 is the root of the model; a second root would belong to no clump and be lost.
    for (RwInt32 k = 1; k < frames.numFrames; ++k) {
        if (!RwFrameGetParent(frames.frames[k])) {
            // The clump has no frame yet, so each root's hierarchy is destroyed here, walking back
            // from the last frame.
            for (RwInt32 r = frames.numFrames - 1; r >= 0; --r)
                if (!RwFrameGetParent(frames.frames[r]))
                    RwFrameDestroyHierarchy(frames.frames[r]);
            RwFrameListDeinitialize(&frames);
            return unwind();
        }
    }
    framesRead = true;
    // From here the clump owns the hierarchy through its root, and DestroyPartialClump destroys
    // it.
    if (frames.numFrames > 0)
        RpClumpSetFrame(clump, frames.frames[0]);

    RwUInt32 listLength = 0, listBytes = 0;
    RwInt32 numGeoms = 0;
    // The geometry list's length is kept for the block size below. Its struct holds the count, and
    // anything past 4 bytes is skipped.
    if (!RwStreamFindChunk(stream, rwID_GEOMETRYLIST, &listBytes, nullptr) ||
        !RwStreamFindChunk(stream, rwID_STRUCT, &listLength, nullptr) || listLength < 4 ||
        !RwStreamReadInt32(stream, &numGeoms, 4) ||
        (listLength > 4 && !RwStreamSkip(stream, listLength - 4)) || numGeoms < 0)
        return unwind();
    GeometriesRead read;
    // From memory, the geometries take their room from one block rather than one allocation each, sized from
    // the geometry chunks' bytes (those the stream holds) without looking at them first.
    const RwUInt32 left = RwStreamBytesLeft(stream);
    if (_rwStreamBytesInPlace(stream, left)) {
        // The bytes of the geometry chunks: the list's length less 12 and the struct's length. A
        // 1000-byte list with a 4-byte struct leaves 984, which the min below caps at the bytes
        // the stream has left; a shorter list gives 0.
        const RwUInt32 geometryBytes = listBytes > 12 + listLength ? listBytes - 12 - listLength : 0;
        _rpGeometryOfferBlock(_rpGeometryListBlockSize(std::min(geometryBytes, left), numGeoms));
    }
    // _rpGeometryWithdrawBlock is called on every exit from this loop, on failure and on success
    // alike.
    for (RwInt32 i = 0; i < numGeoms; ++i) {
        if (!RwStreamFindChunk(stream, rwID_GEOMETRY, nullptr, nullptr)) {
            _rpGeometryWithdrawBlock();
            return unwind();
        }
        RpGeometry* geometry = RpGeometryStreamRead(stream);
        if (!geometry) {
            _rpGeometryWithdrawBlock();
            return unwind();
        }
        // A geometry that cannot be held is destroyed here, since unwind would not see it.
        if (!read.Add(geometry)) {
            RpGeometryDestroy(geometry);
            _rpGeometryWithdrawBlock();
            return unwind();
        }
        // Refreshed after each Add, so unwind sees every geometry read so far, even after the
        // array has moved.
        geometries = read.List();
    }
    _rpGeometryWithdrawBlock();

    for (RwInt32 i = 0; i < numAtomics; ++i) {
        if (!RwStreamFindChunk(stream, rwID_ATOMIC, nullptr, nullptr))
            return unwind();
        // RpAtomicStreamRead checks the atomic's frame and geometry indices against these lists.
        RpAtomic* atomic = RpAtomicStreamRead(stream, &frames, &geometries);
        if (!atomic)
            return unwind();
        RpClumpAddAtomic(clump, atomic);
    }
    // Null for an index outside the frame list, which fails the read.
    auto frameAt = [&](RwInt32 index) -> RwFrame* {
        return index >= 0 && index < frames.numFrames ? frames.frames[index] : nullptr;
    };
    for (RwInt32 i = 0; i < numLights; ++i) {
        RwInt32 index;
        if (!ReadFrameIndex(stream, &index) || !frameAt(index) ||
            !RwStreamFindChunk(stream, rwID_LIGHT, nullptr, nullptr))
            return unwind();
        RpLight* light = RpLightStreamRead(stream);
        if (!light)
            return unwind();
        // The frame is set only after the light has been read; once it joins the clump, unwind
        // destroys it with the clump.
        RpLightSetFrame(light, frameAt(index));
        RpClumpAddLight(clump, light);
    }
    for (RwInt32 i = 0; i < numCameras; ++i) {
        RwInt32 index;
        if (!ReadFrameIndex(stream, &index) || !frameAt(index) ||
            !RwStreamFindChunk(stream, rwID_CAMERA, nullptr, nullptr))
            return unwind();
        RwCamera* camera = RwCameraStreamRead(stream);
        if (!camera)
            return unwind();
        RwCameraSetFrame(camera, frameAt(index));
        RpClumpAddCamera(clump, camera);
    }

    // Each geometry lives on through the atomics that use it; one no atomic uses goes here.
    for (RwInt32 i = 0; i < geometries.numGeoms; ++i)
        RpGeometryDestroy(geometries.geometries[i]);
    // Emptied so that nothing below treats the released geometries as still held.
    geometries = {nullptr, 0};
    RwFrameListDeinitialize(&frames);

    // The geometries and the frame list are already released, so a failure here destroys just the
    // clump.
    if (!RwPluginRegistryReadDataChunks(&clumpTKList, stream, clump)) {
        RpClumpDestroy(clump);
        RwErrorSetCode(E_RW_READ);
        return nullptr;
    }
    return clump;
}

// 0 when the clump cannot be gathered for writing.
RwUInt32 RpClumpStreamGetSize(RpClump* clump) {
    ClumpLayout layout;
    return layout.Gather(clump) ? layout.Size(clump) : 0;
}

// Writes the layout in the order RpClumpStreamRead expects. The clump header's length is Size, so
// every write here must match it; a null return may leave a partial chunk in the stream.
RpClump* RpClumpStreamWrite(RpClump* clump, RwStream* stream) {
    ClumpLayout layout;
    if (!layout.Gather(clump))
        return nullptr;
    const RwInt32 counts[3] = {RwInt32(layout.atomics.size()), RwInt32(layout.lights.size()),
                               RwInt32(layout.cameras.size())};
    const RwInt32 numGeoms = RwInt32(layout.geometries.size());
    if (!RwStreamWriteEngineChunkHeader(stream, rwID_CLUMP, layout.Size(clump)) ||
        !RwStreamWriteEngineChunkHeader(stream, rwID_STRUCT, sizeof(counts)) ||
        !RwStreamWriteInt32(stream, counts, sizeof(counts)) ||
        !RwFrameListStreamWrite(&layout.frames, stream) ||
        !RwStreamWriteEngineChunkHeader(stream, rwID_GEOMETRYLIST, layout.GeometryListSize()) ||
        !RwStreamWriteEngineChunkHeader(stream, rwID_STRUCT, 4) || !RwStreamWriteInt32(stream, &numGeoms, 4))
        return nullptr;
    for (const RpGeometry* geometry : layout.geometries)
        if (!RpGeometryStreamWrite(geometry, stream))
            return nullptr;
    for (const RpAtomic* atomic : layout.atomics) {
        // The fourth word is always 0.
        const RwInt32 words[4] = {layout.FrameIndex(RpAtomicGetFrame(atomic)),
                                  layout.GeometryIndex(atomic->geometry),
                                  RwInt32(atomic->object.object.flags), 0};
        if (!RwStreamWriteEngineChunkHeader(stream, rwID_ATOMIC, layout.AtomicSize(atomic)) ||
            !RwStreamWriteEngineChunkHeader(stream, rwID_STRUCT, atomicStructSize) ||
            !RwStreamWriteInt32(stream, words, sizeof(words)) ||
            !RwPluginRegistryWriteDataChunks(&atomicTKList, stream, atomic))
            return nullptr;
    }
    // Each light, and each camera below, comes after its frame index in a struct chunk of its own.
    for (const RpLight* light : layout.lights)
        if (!WriteFrameIndex(stream, layout.FrameIndex(RpLightGetFrame(light))) ||
            !RpLightStreamWrite(light, stream))
            return nullptr;
    for (const RwCamera* camera : layout.cameras)
        if (!WriteFrameIndex(stream, layout.FrameIndex(RwCameraGetFrame(camera))) ||
            !RwCameraStreamWrite(camera, stream))
            return nullptr;
    if (!RwPluginRegistryWriteDataChunks(&clumpTKList, stream, clump))
        return nullptr;
    return clump;
}
