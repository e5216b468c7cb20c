// Frames module: hierarchy edits, the dirty-frame list, world matrices, clones and frame list chunks.
#include "rwsdk/src/frame.h"

#include "rwsdk/src/engine.h"
#include "rwsdk/src/plcore/chunk.h"
#include "rwsdk/src/plcore/error.h"
#include "rwsdk/src/plcore/freelist.h"
#include "rwsdk/src/plcore/memory.h"
#include "rwsdk/src/plcore/stream.h"

#include <algorithm>
#include <cstring>

namespace {

// Module bookkeeping: FrameData finds this engine instance's RwFrameModuleData through its
// globalsOffset, which RwFrameModuleOpen sets.
RwModuleInfo frameModule;
// The frame plugin registry. The frame free list takes its entry size from sizeOfStruct when the
// module opens, so that size covers the plugin data registered by then.
RwPluginRegistry frameTKList = {sizeof(RwFrame), sizeof(RwFrame), 0, nullptr, nullptr};

constexpr RwUInt32 frameHint = rwMEMHINTDUR_EVENT | rwID_FRAMEMODULE;
constexpr RwUInt32 frameListHint = rwMEMHINTDUR_GLOBAL | rwID_FRAMEMODULE;
// Each frame record is read as four rows of three reals (bytes 0 to 47) and a parent index at byte
// 48. The reader uses no other bytes of the 56.
constexpr RwInt32 frameRecordSize = 56;

RwFrameModuleData* FrameData() {
    return RWMODULEDATA(RwFrameModuleData, frameModule);
}

RwFrame* Parent(const RwFrame* frame) {
    return static_cast<RwFrame*>(frame->object.parent);
}

// Pre-order over the descendants of top (top itself excluded), without recursion, so that deep
// hierarchies read from files cannot exhaust the stack. leave runs once a frame's subtree is done.
// Neither callback may change the hierarchy's links.
template <typename Enter, typename Leave> void WalkDescendants(RwFrame* top, Enter enter, Leave leave) {
    // Example: top has children A (with child A1) and B. The calls run enter A, enter A1, leave
    // A1, leave A, enter B, leave B.
    RwFrame* frame = top->child;
    while (frame) {
        enter(frame);
        if (frame->child) {
            frame = frame->child;
            continue;
        }
        for (;;) {
            // next and parent are read before leave runs, so leave may change the frame's flags
            // without losing the way on.
            RwFrame* next = frame->next;
            RwFrame* parent = Parent(frame);
            leave(frame);
            if (next) {
                frame = next;
                break;
            }
            // Climbing stops at top, so top's own siblings are never visited.
            if (parent == top) {
                frame = nullptr;
                break;
            }
            frame = parent;
        }
    }
}

// Gives top and every frame under it the same root pointer. Callers use it after a frame is moved,
// detached or cloned.
void SetSubtreeRoot(RwFrame* top, RwFrame* root) {
    top->root = root;
    WalkDescendants(
        top, [root](RwFrame* f) { f->root = root; }, [](RwFrame*) {});
}

// Runs the sync callback of each object attached to this frame. Objects with no callback are
// skipped.
void SyncObjects(RwFrame* frame) {
    RwLLLink* end = rwLinkListGetTerminator(&frame->objectList);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&frame->objectList); link != end;) {
        RwLLLink* next = link->next; // a callback may move its object
        RwObjectHasFrame* object = rwLLLinkGetData(link, RwObjectHasFrame, lFrame);
        if (object->sync)
            object->sync(object);
        link = next;
    }
}

// World matrices of the hierarchy from root's flags 4 down; flag 4 is kept on a frame until its subtree
// is done, so that children inherit the staleness of every ancestor.
template <typename Visit> void UpdateWorldMatrices(RwFrame* root, Visit visit) {
    // The root is recomputed only if its own flag is set. A child is recomputed when it or its
    // parent is flagged, and then takes the flag itself. Example: the root is clean, child C is
    // flagged and C's child G is clean. C gets modelling times root ltm, and G is then recomputed
    // from C. Flags of descendants are cleared on leave. The root's flags are cleared by the
    // caller.
    if (root->object.privateFlags & rwFRAMEPRIVATESUBTREESYNCLTM)
        root->ltm = root->modelling;
    visit(root);
    WalkDescendants(
        root,
        [visit](RwFrame* f) {
            const RwFrame* parent = Parent(f);
            if ((f->object.privateFlags | parent->object.privateFlags) & rwFRAMEPRIVATESUBTREESYNCLTM) {
                RwMatrixMultiply(&f->ltm, &f->modelling, &parent->ltm);
                f->object.privateFlags |= rwFRAMEPRIVATESUBTREESYNCLTM;
            }
            visit(f);
        },
        [](RwFrame* f) { f->object.privateFlags &= ~rwFRAMEPRIVATESUBTREESYNC; });
}

// Takes the frame out of its parent's child chain only. Detach clears the parent pointer and next.
void UnlinkFromParent(RwFrame* frame) {
    RwFrame* parent = Parent(frame);
    if (!parent)
        return;
    if (parent->child == frame) {
        parent->child = frame->next;
    } else {
        RwFrame* sibling = parent->child;
        while (sibling && sibling->next != frame)
            sibling = sibling->next;
        if (sibling)
            sibling->next = frame->next;
    }
}

// The frame becomes the root of its own hierarchy. RwFrameUpdateObjects then puts it on the dirty
// list as a new root and marks its subtree for new matrices.
void Detach(RwFrame* frame) {
    UnlinkFromParent(frame);
    frame->object.parent = nullptr;
    frame->next = nullptr;
    SetSubtreeRoot(frame, frame);
    RwFrameUpdateObjects(frame);
}

// The hierarchy-sync flag marks a root that is on the dirty list. Clearing it together with the
// unlink keeps the two in step.
void LeaveDirtyList(RwFrame* frame) {
    if (frame->object.privateFlags & rwFRAMEPRIVATEHIERARCHYSYNC) {
        rwLLLinkRemove(&frame->inDirtyListLink);
        frame->object.privateFlags &= ~rwFRAMEPRIVATEHIERARCHYSYNC;
    }
}

// Adds at the end of the child chain, unlike RwFrameAddChild, which prepends. The clone uses it so
// that copies keep their siblings' order.
void AppendChild(RwFrame* parent, RwFrame* child) {
    child->object.parent = parent;
    child->next = nullptr;
    if (!parent->child) {
        parent->child = child;
        return;
    }
    RwFrame* last = parent->child;
    while (last->next)
        last = last->next;
    last->next = child;
}

// The frames that a failed read made, children before parents.
void DestroyFrames(RwFrame** frames, RwInt32 count) {
    // A record's parent always has a lower index, so going from the highest index down leaves no
    // frame with children when it is destroyed.
    for (RwInt32 i = count - 1; i >= 0; --i)
        RwFrameDestroy(frames[i]);
}

// memcpy reads a real from any byte offset. Records read in place from a stream need not be
// aligned.
RwReal ReadReal(const RwUInt8* bytes) {
    RwReal value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

void DestroyFrameEntry(void* entry, void*) {
    RwFrameDestroy(static_cast<RwFrame*>(entry));
}

} // namespace

// Registers the per-instance module data with the engine, with open and close as its constructor
// and destructor.
RwInt32 _rwFrameModuleAttach() {
    return RwEngineRegisterPlugin(sizeof(RwFrameModuleData), rwID_FRAMEMODULE, RwFrameModuleOpen,
                                  RwFrameModuleClose);
}

void* RwFrameModuleOpen(void* instance, RwInt32 offset, RwInt32 /*size*/) {
    frameModule.globalsOffset = offset;
    auto* data = RWPLUGINOFFSET(RwFrameModuleData, instance, offset);
    // Entries are sizeOfStruct bytes, so each frame carries its plugin data. There are 50 entries
    // per block, aligned to 16.
    data->freeList = RwFreeListCreate(frameTKList.sizeOfStruct, 50, 16, frameListHint);
    // On failure numInstances stays unchanged and the engine gets null.
    if (!data->freeList)
        return nullptr;
    rwLinkListInitialize(&data->dirtyFrameList);
    ++frameModule.numInstances;
    return instance;
}

void* RwFrameModuleClose(void* instance, RwInt32 offset, RwInt32 /*size*/) {
    auto* data = RWPLUGINOFFSET(RwFrameModuleData, instance, offset);
    // Frames still alive are destroyed, not just freed: their plugins' destructors (a wrapper's back
    // pointer among them) must run, or whatever points at them is left pointing into freed memory.
    if (data->freeList) {
        RwFreeListForAllUsed(data->freeList, DestroyFrameEntry, nullptr);
        RwFreeListDestroy(data->freeList);
    }
    // Cleared even when the list was never made, so a second close finds no list to walk.
    data->freeList = nullptr;
    --frameModule.numInstances;
    return instance;
}

namespace {

// A new frame; the frame list reader sets the modelling matrix itself.
RwFrame* CreateFrame(bool identity) {
    // Frames come from this instance's free list, so the module must be open first.
    auto* frame = static_cast<RwFrame*>(RwFreeListEntryAlloc(FrameData()->freeList, frameHint));
    if (!frame) {
        RwErrorSetCode(E_RW_NOMEM);
        return nullptr;
    }
    // Type rwFRAME, subtype and flags 0, and no parent.
    frame->object = RwObject{rwFRAME, 0, 0, 0, nullptr};
    rwLLLinkInitialize(&frame->inDirtyListLink);
    // With identity false the modelling matrix is left as the free list gave it, so the caller
    // must fill it.
    if (identity)
        RwMatrixSetIdentity(&frame->modelling);
    RwMatrixSetIdentity(&frame->ltm);
    rwLinkListInitialize(&frame->objectList);
    frame->child = nullptr;
    frame->next = nullptr;
    frame->root = frame;
    // If a plugin constructor fails, the entry goes back and the caller gets null. No error code
    // is set here.
    if (!RwPluginRegistryInitObject(&frameTKList, frame)) {
        RwFreeListEntryFree(FrameData()->freeList, frame);
        return nullptr;
    }
    return frame;
}

} // namespace

RwFrame* RwFrameCreate() {
    return CreateFrame(true);
}

RwBool RwFrameDestroy(RwFrame* frame) {
    // Plugin destructors run first, while parent, children and objects are still linked.
    RwPluginRegistryDeInitObject(&frameTKList, frame);
    if (Parent(frame))
        Detach(frame);
    // Needed even after Detach: Detach has just put this frame on the dirty list as a new root,
    // and the list must not keep a link into freed memory.
    LeaveDirtyList(frame);
    // Each child becomes a root of its own and joins the dirty list, so its subtree outlives this
    // frame.
    while (frame->child)
        Detach(frame->child);
    // Objects still placed here would keep links into freed memory: they are left without a frame.
    while (!rwLinkListEmpty(&frame->objectList)) {
        RwLLLink* link = rwLinkListGetFirstLLLink(&frame->objectList);
        rwLLLinkRemove(link);
        rwLLLinkGetData(link, RwObjectHasFrame, lFrame)->object.parent = nullptr;
    }
    RwFreeListEntryFree(FrameData()->freeList, frame);
    return TRUE;
}

// Goes down to a leaf, destroys it and returns to its parent, until frame has no children left.
// Example: R with child A, which has child A1. Destruction runs A1, A, then R. A null frame
// returns TRUE.
RwBool RwFrameDestroyHierarchy(RwFrame* frame) {
    if (!frame)
        return TRUE;
    RwFrame* current = frame;
    for (;;) {
        while (current->child)
            current = current->child;
        if (current == frame)
            break;
        RwFrame* parent = Parent(current);
        RwFrameDestroy(current);
        current = parent;
    }
    return RwFrameDestroy(frame);
}

// Any frame may be passed: the dirty list holds roots only. The root joins the list once, and only
// the frame passed is marked with the subtree flags. Returns frame.
RwFrame* RwFrameUpdateObjects(RwFrame* frame) {
    RwFrame* root = frame->root;
    if (!(root->object.privateFlags & rwFRAMEPRIVATEHIERARCHYSYNC))
        rwLinkListAddLLLink(&FrameData()->dirtyFrameList, &root->inDirtyListLink);
    root->object.privateFlags |= rwFRAMEPRIVATEHIERARCHYSYNC;
    frame->object.privateFlags |= rwFRAMEPRIVATESUBTREESYNC;
    return frame;
}

// Puts the root on the dirty list as RwFrameUpdateObjects does, but marks no frame's subtree and
// sets the root's object-only flag.
void _rwFrameQueueObjectSync(RwFrame* frame) {
    RwFrame* root = frame->root;
    if (!(root->object.privateFlags & rwFRAMEPRIVATEHIERARCHYSYNC))
        rwLinkListAddLLLink(&FrameData()->dirtyFrameList, &root->inDirtyListLink);
    root->object.privateFlags |= rwFRAMEPRIVATEHIERARCHYSYNCOBJ;
}

RwFrame* RwFrameAddChild(RwFrame* parent, RwFrame* child) {
    if (Parent(child))
        Detach(child);
    // The new child goes first among its siblings.
    child->next = parent->child;
    parent->child = child;
    child->object.parent = parent;
    SetSubtreeRoot(child, parent->root);
    LeaveDirtyList(child); // no longer a root
    // Marks the moved subtree so its world matrices are rebuilt under the new parent. Returns the
    // parent, not the child.
    RwFrameUpdateObjects(child);
    return parent;
}

RwFrame* RwFrameRemoveChild(RwFrame* child) {
    Detach(child);
    return child;
}

RwFrame* RwFrameGetRoot(const RwFrame* frame) {
    return frame->root;
}

RwFrame* RwFrameForAllChildren(RwFrame* frame, RwFrameCallBack callBack, void* data) {
    // next is read before the callback, so the callback may detach or destroy the current child. A
    // callback that returns null stops the walk.
    for (RwFrame* child = frame->child; child;) {
        RwFrame* next = child->next;
        if (!callBack(child, data))
            break;
        child = next;
    }
    return frame;
}

RwFrame* RwFrameForAllObjects(RwFrame* frame, RwObjectHasFrameSyncFunction callBack) {
    RwLLLink* end = rwLinkListGetTerminator(&frame->objectList);
    // The next link is read first, so the callback may move or detach its object. A null return
    // stops the walk.
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&frame->objectList); link != end;) {
        RwLLLink* next = link->next;
        if (!callBack(rwLLLinkGetData(link, RwObjectHasFrame, lFrame)))
            break;
        link = next;
    }
    return frame;
}

RwMatrix* RwFrameGetWorldMatrix(RwFrame* frame) {
    RwFrame* root = frame->root;
    // Recomputes the whole hierarchy, not just the path to this frame, and only when the root
    // carries the hierarchy-matrix flag. Otherwise the stored ltm is returned as it is.
    if (root->object.privateFlags & rwFRAMEPRIVATEHIERARCHYSYNCLTM) {
        // Matrices now; the objects still hear of the change at the next synchronisation.
        UpdateWorldMatrices(root, [](RwFrame*) {});
        // Only the root's bits are cleared here; the walk's leave callback has already cleared its
        // descendants'.
        root->object.privateFlags &= ~(rwFRAMEPRIVATEHIERARCHYSYNCLTM | rwFRAMEPRIVATESUBTREESYNCLTM);
    }
    return &frame->ltm;
}

// Takes roots off the dirty list one at a time until it is empty.
RwBool RwFrameSyncDirty() {
    RwLinkList* list = &FrameData()->dirtyFrameList;
    while (!rwLinkListEmpty(list)) {
        RwLLLink* link = rwLinkListGetFirstLLLink(list);
        // Unlinked before the frames are synced.
        rwLLLinkRemove(link);
        RwFrame* root = rwLLLinkGetData(link, RwFrame, inDirtyListLink);
        // With stale matrices, each frame's objects are synced right after its ltm is updated.
        // With fresh ones, every frame in the hierarchy has its objects synced and its object flag
        // cleared.
        if (root->object.privateFlags & rwFRAMEPRIVATEHIERARCHYSYNCLTM) {
            UpdateWorldMatrices(root, SyncObjects);
        } else {
            SyncObjects(root);
            WalkDescendants(
                root,
                [](RwFrame* f) {
                    SyncObjects(f);
                    f->object.privateFlags &= ~rwFRAMEPRIVATESUBTREESYNCOBJ;
                },
                [](RwFrame*) {});
        }
        // Keeps only the upper four bits of the root's private flags, so none of the low sync bits
        // survive on the root.
        root->object.privateFlags &= 0xF0;
    }
    return TRUE;
}

RwFrame* RwFrameSetIdentity(RwFrame* frame) {
    RwMatrixSetIdentity(&frame->modelling);
    // The new modelling matrix takes effect in world matrices only through the dirty marking.
    return RwFrameUpdateObjects(frame);
}

RwFrame* RwFrameOrthonormalize(RwFrame* frame) {
    RwMatrixOrthonormalize(&frame->modelling, &frame->modelling);
    return RwFrameUpdateObjects(frame);
}

RwUInt32 RwFrameIsDirty(const RwFrame* frame) {
    // Nonzero while the frame's root waits on the dirty list.
    return frame->root->object.privateFlags & rwFRAMEPRIVATEHIERARCHYSYNC;
}

RwFrame* _rwFrameCloneHierarchyKeepLinks(RwFrame* root) {
    // First the frames and their links, each source frame's root field pointing to its copy...
    auto copyOf = [](const RwFrame* source) -> RwFrame* {
        RwFrame* copy = RwFrameCreate();
        if (!copy)
            return nullptr;
        copy->object.type = source->object.type;
        copy->object.subType = source->object.subType;
        copy->object.flags = source->object.flags;
        copy->object.privateFlags = source->object.privateFlags & 0xF0;
        copy->modelling = source->modelling;
        copy->ltm = source->ltm;
        return copy;
    };
    RwFrame* rootCopy = copyOf(root);
    if (!rootCopy)
        return nullptr;
    // Source frames' root fields serve as the map from source to copy until the links are
    // restored.
    root->root = rootCopy;
    bool failed = false;
    WalkDescendants(
        root,
        [&](RwFrame* source) {
            // After a failure no more copies are made; the remaining sources get a null root,
            // which RestoreLinks later overwrites.
            RwFrame* copy = failed ? nullptr : copyOf(source);
            if (!copy) {
                failed = true;
                source->root = nullptr;
                return;
            }
            // The walk is pre-order, so the parent's root field already holds the parent's copy.
            AppendChild(Parent(source)->root, copy);
            copy->root = rootCopy;
            source->root = copy;
        },
        [](RwFrame*) {});
    if (failed) {
        // The source's root fields are reset before the partial copy is destroyed.
        _rwFrameCloneHierarchyRestoreLinks(root);
        RwFrameDestroyHierarchy(rootCopy);
        return nullptr;
    }
    // ...then the plugin data, so that copy callbacks can map any source frame to its copy.
    RwPluginRegistryCopyObject(&frameTKList, rootCopy, root);
    WalkDescendants(
        root, [](RwFrame* source) { RwPluginRegistryCopyObject(&frameTKList, source->root, source); },
        [](RwFrame*) {});
    // Puts the copy on the dirty list and marks it, so its objects are synced.
    RwFrameUpdateObjects(rootCopy);
    // Every source frame's root field still points at its copy. The caller must run
    // _rwFrameCloneHierarchyRestoreLinks before the source hierarchy is used again.
    return rootCopy;
}

void _rwFrameCloneHierarchyRestoreLinks(RwFrame* root) {
    // Points the root field of the source root and each of its descendants back at the source
    // root.
    SetSubtreeRoot(root, root);
}

RwFrame* RwFrameCloneHierarchy(RwFrame* root) {
    RwFrame* copy = _rwFrameCloneHierarchyKeepLinks(root);
    if (copy)
        _rwFrameCloneHierarchyRestoreLinks(root);
    return copy;
}

RwInt32 RwFrameRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    return RwPluginRegistryAddPlugin(&frameTKList, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwFrameRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                    RwPluginDataChunkWriteCallBack writeCB,
                                    RwPluginDataChunkGetSizeCallBack getSizeCB) {
    return RwPluginRegistryAddPluginStream(&frameTKList, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwFrameGetPluginOffset(RwUInt32 pluginID) {
    return RwPluginRegistryGetPluginOffset(&frameTKList, pluginID);
}

const RwPluginRegistry* RwFrameGetRegistry() {
    return &frameTKList;
}

RwFrameList* RwFrameListStreamRead(RwStream* stream, RwFrameList* frameList) {
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, nullptr))
        return nullptr;
    RwInt32 count = 0;
    // A chunk too short for the count fails before anything is read.
    if (length < sizeof(count) || !RwStreamReadInt32(stream, &count, sizeof(count)))
        return nullptr;
    // The records must fit in the struct chunk and in the bytes the stream still holds: a count (or a
    // chunk length) from a damaged file allocates nothing huge.
    const RwUInt32 available = std::min<RwUInt32>(length - sizeof(count), RwStreamBytesLeft(stream));
    if (count < 0 || static_cast<RwUInt32>(count) > available / frameRecordSize) {
        RwErrorSetCode(E_RW_READ);
        return nullptr;
    }
    // Set before the records are read. A count of 0 leaves frames null, which
    // RwFrameListDeinitialize relies on.
    frameList->numFrames = count;
    frameList->frames = nullptr;
    if (count == 0)
        return frameList;
    auto** frames = static_cast<RwFrame**>(RwMalloc(sizeof(RwFrame*) * count, frameHint));
    if (!frames) {
        RwErrorSetCode(E_RW_NOMEM);
        return nullptr;
    }
    // From memory, the records are read in place, all at once.
    const RwUInt8* inPlace = _rwStreamTakeInPlace(stream, RwUInt32(count) * frameRecordSize);
    for (RwInt32 k = 0; k < count; ++k) {
        RwUInt8 copy[frameRecordSize];
        // Without an in-place buffer, each record is read into the local copy.
        const RwUInt8* record = inPlace ? inPlace + size_t(k) * frameRecordSize : copy;
        if (!inPlace && RwStreamRead(stream, copy, frameRecordSize) != frameRecordSize) {
            DestroyFrames(frames, k);
            RwFree(frames);
            return nullptr;
        }
        RwInt32 parentIndex;
        std::memcpy(&parentIndex, record + 48, sizeof(parentIndex));
        // A parent must be an earlier record. Any negative index gives a root, since only indexes
        // of 0 or more are attached below.
        RwFrame* frame = parentIndex < k ? CreateFrame(false) : nullptr;
        if (!frame) {
            // Otherwise CreateFrame failed and has set its own error code, if any.
            if (parentIndex >= k)
                RwErrorSetCode(E_RW_BADPARAM); // a parent must come earlier in the list
            DestroyFrames(frames, k);
            RwFree(frames);
            return nullptr;
        }
        frames[k] = frame;
        RwMatrix& m = frame->modelling;
        for (int i = 0; i < 4; ++i) {
            RwV3d* row = i == 0 ? &m.right : i == 1 ? &m.up : i == 2 ? &m.at : &m.pos;
            *row = {ReadReal(record + 12 * i), ReadReal(record + 12 * i + 4), ReadReal(record + 12 * i + 8)};
        }
        // A matrix counts as a rotation when its normal and orthogonal errors are within 0.01 and
        // its determinant is at least 0.99.
        const bool rotation = RwMatrixNormalError(&m) <= 0.01f && RwMatrixOrthogonalError(&m) <= 0.01f &&
                              RwMatrixDeterminant(&m) >= 0.99f;
        m.flags = rotation ? static_cast<RwUInt32>(rwMATRIXTYPEORTHONORMAL) : 0u;
        m.pad1 = m.pad2 = m.pad3 = 0;
        // RwFrameAddChild prepends, so children end up in the reverse of their record order.
        if (parentIndex >= 0)
            RwFrameAddChild(frames[parentIndex], frame);
    }
    for (RwInt32 k = 0; k < count; ++k) {
        // Plugin data chunks follow all the records, in record order.
        if (!RwPluginRegistryReadDataChunks(&frameTKList, stream, frames[k])) {
            DestroyFrames(frames, count);
            RwFree(frames);
            return nullptr;
        }
    }
    // Only roots are marked here. Children were already marked when they were attached.
    for (RwInt32 k = 0; k < count; ++k)
        if (frames[k]->root == frames[k])
            RwFrameUpdateObjects(frames[k]);
    frameList->frames = frames;
    return frameList;
}

RwFrameList* RwFrameListDeinitialize(RwFrameList* frameList) {
    // The reader gives a nonzero count an array and leaves frames null when the count is 0. The
    // frames themselves are not destroyed here.
    if (frameList->numFrames != 0)
        RwFree(frameList->frames);
    frameList->frames = nullptr;
    return frameList;
}

void RwObjectSetFrame(RwObjectHasFrame* object, RwFrame* frame) {
    // A frame is set only when the object is on that frame's list, so the parent pointer tells
    // whether there is a link to remove. The old frame is not marked dirty.
    if (object->object.parent)
        rwLLLinkRemove(&object->lFrame);
    object->object.parent = frame;
    // A null frame just takes the object off its old frame.
    if (frame) {
        rwLinkListAddLLLink(&frame->objectList, &object->lFrame);
        RwFrameUpdateObjects(frame);
    }
}

void RwObjectReleaseFrame(RwObjectHasFrame* object) {
    // Unlinks the object but leaves its parent pointer as it is.
    if (object->object.parent)
        rwLLLinkRemove(&object->lFrame);
}
