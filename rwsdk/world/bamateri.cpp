// Materials module: materials, material lists, their chunks and the materials' rendering rights.
#include "rwsdk/world/bamateri.h"

#include "rwsdk/src/babintex.h"
#include "rwsdk/src/engine.h"
#include "rwsdk/src/pipe/p2/pipeline.h"
#include "rwsdk/src/plcore/chunk.h"
#include "rwsdk/src/plcore/error.h"
#include "rwsdk/src/plcore/freelist.h"
#include "rwsdk/src/plcore/memory.h"
#include "rwsdk/src/plcore/stream.h"
#include "rwsdk/src/texture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

// Per-engine-instance globals of this module; MaterialData finds them through the offset that
// MaterialOpen records, so it is only meaningful between MaterialOpen and MaterialClose.
struct MaterialModuleData {
    RwFreeList* freeList;
};

RwModuleInfo materialModule;
// MaterialOpen sizes each free-list entry by sizeOfStruct, and AllocMaterial zeroes that many
// bytes, rather than sizeof(RpMaterial), so the data of registered extensions travels with every
// material.
RwPluginRegistry materialTKList = {sizeof(RpMaterial), sizeof(RpMaterial), 0, nullptr, nullptr};

constexpr RwUInt32 materialHint = rwMEMHINTDUR_EVENT | rwID_MATERIAL;
constexpr RwUInt32 materialListHint = rwMEMHINTDUR_GLOBAL | rwID_MATERIAL;
// Marked resizable because GrowArray may reallocate an owned list array in place.
constexpr RwUInt32 listArrayHint = rwMEMHINTDUR_EVENT | rwID_MATLIST | rwMEMHINTFLAG_RESIZABLE;
// The struct chunk of a material is seven 32-bit words: a word left 0, the color bytes at offset
// 4, a word left 0, the texture flag at 12, then ambient, specular and diffuse at 16, 20 and 24,
// so 7 * 4 = 28.
constexpr RwUInt32 materialStructSize = 28;
// Slots added each time a list fills: a list holding 20 grows to 40 when the 21st material is
// appended.
constexpr RwInt32 listGrowth = 20;

const RwSurfaceProperties unitSurface = {1.0f, 1.0f, 1.0f};
// Copied into each new material by AllocMaterial; changing it affects only materials made
// afterwards.
RwSurfaceProperties defaultSurface = unitSurface;

// The rendering rights that the extension of the material being read asked for.
struct PendingRights {
    // Zero means no rights were asked for; RpMaterialStreamRead clears both fields before each
    // material's extension chunks and acts on them afterwards.
    RwUInt32 pluginID;
    RwUInt32 extraData;
} pendingRights;

MaterialModuleData* MaterialData() {
    return RWMODULEDATA(MaterialModuleData, materialModule);
}

// Returning nullptr reports the failed free-list creation to the engine; otherwise the instance is
// returned unchanged.
void* MaterialOpen(void* instance, RwInt32 offset, RwInt32) {
    materialModule.globalsOffset = offset;
    auto* data = RWPLUGINOFFSET(MaterialModuleData, instance, offset);
    // Entries are sizeOfStruct bytes, allocated in blocks of 64 with alignment 4.
    data->freeList = RwFreeListCreate(materialTKList.sizeOfStruct, 64, 4, materialListHint);
    if (!data->freeList)
        return nullptr;
    // Each opened instance starts from the unit surface, whatever an earlier instance set through
    // RpMaterialSetDefaultSurfaceProperties.
    defaultSurface = unitSurface;
    ++materialModule.numInstances;
    return instance;
}

void* MaterialClose(void* instance, RwInt32 offset, RwInt32) {
    auto* data = RWPLUGINOFFSET(MaterialModuleData, instance, offset);
    // The list pointer is checked and then cleared, so a close without a list, or a repeated
    // close, leaves the free list alone.
    if (data->freeList)
        RwFreeListDestroy(data->freeList);
    data->freeList = nullptr;
    --materialModule.numInstances;
    return instance;
}

// Shared constructor of create, clone and stream read: the result has refCount 1, opaque white
// color, the default surface and constructed extension data, or is nullptr.
RpMaterial* AllocMaterial() {
    auto* material = static_cast<RpMaterial*>(RwFreeListEntryAlloc(MaterialData()->freeList, materialHint));
    if (!material) {
        RwErrorSetCode(E_RW_NOMEM);
        return nullptr;
    }
    // Zeroing the whole entry makes texture and pipeline start null and gives extension
    // constructors zeroed data.
    std::memset(static_cast<void*>(material), 0, size_t(materialTKList.sizeOfStruct));
    material->color = {255, 255, 255, 255};
    material->surfaceProps = defaultSurface;
    material->refCount = 1;
    // A failing extension constructor gives the entry back to the free list and reports no
    // material.
    if (!RwPluginRegistryInitObject(&materialTKList, material)) {
        RwFreeListEntryFree(MaterialData()->freeList, material);
        return nullptr;
    }
    return material;
}

// Stores the requested rights in pendingRights rather than in the material, because the rights
// call has to wait until every extension chunk of that material has been read.
RwStream* RightsRead(RwStream* stream, RwInt32 length, void*, RwInt32, RwInt32) {
    RwInt32 words[2] = {0, 0};
    // A chunk of 8 or more bytes gives both words; one of 4 to 7 bytes gives only the plugin id
    // and leaves extraData 0; below 4 the read fails.
    const RwUInt32 bytes = length >= 8 ? 8 : 4;
    if (length < 4 || !RwStreamReadInt32(stream, words, bytes))
        return nullptr;
    pendingRights = {RwUInt32(words[0]), RwUInt32(words[1])};
    return stream;
}

// Writes the pipeline's plugin id and its plugin data as two 32-bit words, the 8 bytes that
// RightsSize announces.
RwStream* RightsWrite(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32) {
    const RwPipeline* pipeline = static_cast<const RpMaterial*>(object)->pipeline;
    const RwInt32 words[2] = {RwInt32(pipeline->pluginId),
                              RwInt32(reinterpret_cast<uintptr_t>(pipeline->pluginData))};
    return RwStreamWriteInt32(stream, words, sizeof(words));
}

RwInt32 RightsSize(const void* object, RwInt32, RwInt32) {
    const RwPipeline* pipeline = static_cast<const RpMaterial*>(object)->pipeline;
    // With no pipeline, or a plugin id of 0, the size is 0 and no rights are recorded for the
    // material.
    return pipeline && pipeline->pluginId != 0 ? 8 : 0;
}

// Every list's array is preceded by a word that says whether it owns its allocation: a geometry read from
// memory holds its list's array in its own allocation.
enum ArrayHome : std::uintptr_t { ownAllocation, roomOfOwner };
// One pointer-sized word, for example 8 bytes on a 64-bit build, precedes the first entry and
// keeps the entries pointer-aligned.
constexpr size_t arrayPrefix = sizeof(std::uintptr_t);

// Only valid for arrays made by PlaceArray, which writes that word.
std::uintptr_t* HomeOf(RpMaterial** array) {
    return reinterpret_cast<std::uintptr_t*>(array) - 1;
}

// place must hold _rpMaterialListRoomSize bytes for the entries that will be stored; the returned
// pointer is arrayPrefix bytes past it.
RpMaterial** PlaceArray(void* place, ArrayHome home) {
    *static_cast<std::uintptr_t*>(place) = home;
    return reinterpret_cast<RpMaterial**>(static_cast<RwUInt8*>(place) + arrayPrefix);
}

RpMaterial** AllocArray(RwInt32 entries) {
    // For 20 entries on a 64-bit build this is 8 + 20 * 8 = 168 bytes; on failure no error code is
    // set here, and callers set it.
    void* place = RwMalloc(arrayPrefix + sizeof(RpMaterial*) * size_t(entries), listArrayHint);
    return place ? PlaceArray(place, ownAllocation) : nullptr;
}

void FreeArray(RpMaterial** array) {
    // An array in its owner's room is left for the owner to release; null arrays are ignored.
    if (array && *HomeOf(array) == ownAllocation)
        RwFree(HomeOf(array));
}

// The array with room for entries: grown in place when it owns its allocation, else moved to one.
RpMaterial** GrowArray(RpMaterial** array, RwInt32 count, RwInt32 entries) {
    // On nullptr the caller keeps its old pointer, which RpMaterialListAppendMaterial relies on by
    // assigning only a non-null result.
    if (!array)
        return AllocArray(entries);
    // The tag word moves with the reallocated block, so the grown array still reads as
    // ownAllocation.
    if (*HomeOf(array) == ownAllocation) {
        void* place =
            RwRealloc(HomeOf(array), arrayPrefix + sizeof(RpMaterial*) * size_t(entries), listArrayHint);
        return place ? reinterpret_cast<RpMaterial**>(static_cast<RwUInt8*>(place) + arrayPrefix) : nullptr;
    }
    // Room inside an owner cannot be resized, so the used count entries are copied into a fresh
    // owned allocation; the old room stays with its owner.
    RpMaterial** moved = AllocArray(entries);
    if (moved)
        std::memcpy(moved, array, sizeof(RpMaterial*) * size_t(count));
    return moved;
}

// Assembles the value from little-endian bytes whatever the host's byte order and the pointer's
// alignment: bytes 01 02 00 00 give 0x0201.
RwUInt32 LoadLE32(const RwUInt8* p) {
    return RwUInt32(p[0]) | RwUInt32(p[1]) << 8 | RwUInt32(p[2]) << 16 | RwUInt32(p[3]) << 24;
}

RwReal LoadReal(const RwUInt8* p) {
    const RwUInt32 bits = LoadLE32(p);
    RwReal value;
    // The stored bit pattern is taken over unchanged as the real's value.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

} // namespace

// Returns the module's globals offset, or -1 when the module or its rights extension cannot be
// registered.
RwInt32 _rpMaterialModuleAttach() {
    const RwInt32 offset =
        RwEngineRegisterPlugin(sizeof(MaterialModuleData), rwID_MATERIALMODULE, MaterialOpen, MaterialClose);
    if (offset < 0)
        return -1;
    // The rendering-rights extension of materials.
    if (RpMaterialRegisterPlugin(0, rwID_RIGHTTORENDER, nullptr, nullptr, nullptr) < 0 ||
        RpMaterialRegisterPluginStream(rwID_RIGHTTORENDER, RightsRead, RightsWrite, RightsSize) < 0)
        return -1;
    return offset;
}

RpMaterial* RpMaterialCreate() {
    return AllocMaterial();
}

// Each call drops one reference; only the last one runs the extension destructors, releases the
// texture and returns the entry. The result is always TRUE.
RwBool RpMaterialDestroy(RpMaterial* material) {
    if (material->refCount > 1) {
        --material->refCount;
        return TRUE;
    }
    // Destructors run first, while texture and entry are still intact.
    RwPluginRegistryDeInitObject(&materialTKList, material);
    if (material->texture)
        RwTextureDestroy(material->texture);
    RwFreeListEntryFree(MaterialData()->freeList, material);
    return TRUE;
}

// The clone starts with its own refCount of 1; it shares the texture, taking a reference on it,
// and the pipeline pointer, while the registry's copy callbacks duplicate extension data.
RpMaterial* RpMaterialClone(RpMaterial* material) {
    RpMaterial* clone = AllocMaterial();
    if (!clone)
        return nullptr;
    clone->texture = material->texture;
    if (clone->texture)
        RwTextureAddRef(clone->texture);
    clone->color = material->color;
    clone->pipeline = material->pipeline;
    clone->surfaceProps = material->surfaceProps;
    RwPluginRegistryCopyObject(&materialTKList, clone, material);
    return clone;
}

RpMaterial* RpMaterialSetTexture(RpMaterial* material, RwTexture* texture) {
    // The new texture is referenced before the old one is released, so setting a material's
    // current texture again keeps it alive: a count of 1 goes to 2 and back to 1.
    if (texture)
        RwTextureAddRef(texture);
    if (material->texture)
        RwTextureDestroy(material->texture);
    material->texture = texture;
    return material;
}

void RpMaterialSetDefaultSurfaceProperties(const RwSurfaceProperties* props) {
    // A null pointer restores the unit surface (1, 1, 1).
    defaultSurface = props ? *props : unitSurface;
}

const RwSurfaceProperties* RpMaterialGetDefaultSurfaceProperties() {
    // The pointer is to the live default, so later set calls change what it shows.
    return &defaultSurface;
}

RwInt32 RpMaterialRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                 RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    // Returns the extension data's offset within a material, or a negative value on failure.
    return RwPluginRegistryAddPlugin(&materialTKList, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RpMaterialRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                       RwPluginDataChunkWriteCallBack writeCB,
                                       RwPluginDataChunkGetSizeCallBack getSizeCB) {
    return RwPluginRegistryAddPluginStream(&materialTKList, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RpMaterialSetStreamRightsCallBack(RwUInt32 pluginID, RwPluginDataChunkRightsCallBack rightsCB) {
    // The rights callback is what RpMaterialStreamRead invokes with pendingRights after a
    // material's extension chunks.
    return RwPluginRegistryAddPluginStreamRightsCB(&materialTKList, pluginID, rightsCB);
}

RwInt32 RpMaterialGetPluginOffset(RwUInt32 pluginID) {
    return RwPluginRegistryGetPluginOffset(&materialTKList, pluginID);
}

const RwPluginRegistry* RpMaterialGetRegistry() {
    return &materialTKList;
}

// Frees nothing: a list that already holds materials needs RpMaterialListDeinitialize instead.
RpMaterialList* RpMaterialListInitialize(RpMaterialList* list) {
    list->materials = nullptr;
    list->numMaterials = 0;
    list->space = 0;
    return list;
}

RpMaterialList* RpMaterialListDeinitialize(RpMaterialList* list) {
    // A material held twice was referenced twice when appended, so it loses two references here.
    for (RwInt32 i = 0; i < list->numMaterials; ++i)
        RpMaterialDestroy(list->materials[i]);
    FreeArray(list->materials);
    return RpMaterialListInitialize(list);
}

RwInt32 RpMaterialListAppendMaterial(RpMaterialList* list, RpMaterial* material) {
    // Example: 20 materials in 20 slots grow the array to 40; the new entry lands at index 20,
    // which is returned, and numMaterials becomes 21.
    if (list->numMaterials >= list->space) {
        // The count lets an array held in an owner's room copy only its used entries when it is
        // moved.
        RpMaterial** grown = GrowArray(list->materials, list->numMaterials, list->space + listGrowth);
        if (!grown) {
            RwErrorSetCode(E_RW_NOMEM);
            return -1;
        }
        list->materials = grown;
        list->space += listGrowth;
    }
    // The list takes its own reference, so the caller keeps its reference to material.
    list->materials[list->numMaterials] = RpMaterialAddRef(material);
    return list->numMaterials++;
}

RwInt32 RpMaterialListFindMaterialIndex(const RpMaterialList* list, const RpMaterial* material) {
    // Searching from the end gives the highest index when a material appears more than once; -1
    // means absent.
    for (RwInt32 i = list->numMaterials - 1; i >= 0; --i)
        if (list->materials[i] == material)
            return i;
    return -1;
}

RpMaterial* RpMaterialStreamRead(RwStream* stream) {
    RwUInt32 length = 0, version = 0;
    // The struct chunk of the material comes first; the material chunk's own header must already
    // have been consumed.
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, &version))
        return nullptr;
    // A shorter struct leaves the missing fields 0; a longer one's excess is not ours. One of the usual
    // size is read in place from memory.
    RwUInt8 copy[materialStructSize];
    const RwUInt8* record = length == materialStructSize ? _rwStreamTakeInPlace(stream, length) : nullptr;
    if (!record) {
        std::memset(copy, 0, sizeof copy);
        // Example: a 20-byte struct reads 20 bytes and leaves the zeroed last 8, so specular and
        // diffuse read as 0; a 36-byte struct reads 28 and skips 8.
        const RwUInt32 kept = std::min(length, materialStructSize);
        if (RwStreamRead(stream, copy, kept) != kept ||
            (length > kept && !RwStreamSkip(stream, length - kept))) {
            RwErrorSetCode(E_RW_READ);
            return nullptr;
        }
        record = copy;
    }
    RpMaterial* material = AllocMaterial();
    if (!material)
        return nullptr;
    // The color is copied as raw bytes, in the same byte order in which RpMaterialStreamWrite
    // stores it; the words at offsets 0 and 8 are not read.
    std::memcpy(&material->color, record + 4, 4);
    material->surfaceProps = {LoadReal(record + 16), LoadReal(record + 20), LoadReal(record + 24)};
    material->texture = nullptr;
    // A nonzero word at offset 12 means a texture chunk follows the struct.
    if (LoadLE32(record + 12) != 0) {
        RwUInt32 textureLength = 0;
        if (!RwStreamFindChunk(stream, rwID_TEXTURE, &textureLength, nullptr)) {
            RpMaterialDestroy(material);
            return nullptr;
        }
        // A texture that cannot be read leaves the material untextured; the stream goes on after its chunk
        // however far the texture reader got.
        const RwUInt32 start = stream->position;
        material->texture = RwTextureStreamRead(stream);
        // Example: a 100-byte texture chunk whose reader took 60 bytes has 40 skipped; one whose
        // reader took 120 has overrun the chunk and the read fails.
        const RwUInt32 used = stream->position - start;
        if (used > textureLength || (used < textureLength && !RwStreamSkip(stream, textureLength - used))) {
            RwErrorSetCode(E_RW_READ);
            RpMaterialDestroy(material);
            return nullptr;
        }
    }
    // pendingRights is shared by every material read, so it is cleared just before this material's
    // extension chunks and consumed right after them.
    pendingRights = {0, 0};
    if (!RwPluginRegistryReadDataChunks(&materialTKList, stream, material)) {
        RpMaterialDestroy(material);
        return nullptr;
    }
    // The rights are invoked only after every extension has read its data, and only when a rights
    // chunk named a plugin.
    if (pendingRights.pluginID != 0)
        RwPluginRegistryInvokeRights(&materialTKList, pendingRights.pluginID, material,
                                     pendingRights.extraData);
    return material;
}

RpMaterialList* RpMaterialListStreamRead(RwStream* stream, RpMaterialList* list) {
    // Without offered room the entries' array is always allocated.
    return _rpMaterialListStreamReadInto(stream, list, nullptr, 0);
}

size_t _rpMaterialListRoomSize(RwInt32 count) {
    // Same layout as AllocArray: 3 entries on a 64-bit build need 8 + 3 * 8 = 32 bytes.
    return arrayPrefix + sizeof(RpMaterial*) * size_t(count);
}

// The struct holds a count and one word per entry; a negative word means a material chunk follows,
// while an index means sharing an earlier entry. Room, when big enough, holds the array tagged
// roomOfOwner, so FreeArray never releases it.
RpMaterialList* _rpMaterialListStreamReadInto(RwStream* stream, RpMaterialList* list, void* room,
                                              size_t roomSize) {
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, nullptr))
        return nullptr;
    RwInt32 count = 0;
    // Failing here leaves the list untouched; from the next step on, the list is emptied even when
    // the read fails later.
    if (length < 4 || !RwStreamReadInt32(stream, &count, 4))
        return nullptr;
    RpMaterialListDeinitialize(list);
    // The entries must fit in the struct: a damaged count allocates nothing huge.
    if (count < 0 ||
        RwUInt64(count) > (std::min<RwUInt64>(length, RwUInt64(RwStreamBytesLeft(stream)) + 4) - 4) / 4) {
        // Example: a 12-byte struct allows (12 - 4) / 4 = 2 entries, so a count of 3 stops here;
        // with only 4 stream bytes left, the bound is (min(12, 4 + 4) - 4) / 4 = 1.
        RwErrorSetCode(E_RW_READ);
        return nullptr;
    }
    if (count == 0)
        return length > 4 && !RwStreamSkip(stream, length - 4) ? nullptr : list;
    list->materials = room && _rpMaterialListRoomSize(count) <= roomSize ? PlaceArray(room, roomOfOwner)
                                                                         : AllocArray(count);
    // Most geometries name a few materials: their entries need no allocation of their own.
    RwInt32 few[16];
    // Up to 16 entry words fit in the local array; a larger count allocates them for this call
    // only.
    auto* entries = count <= RwInt32(std::size(few))
                        ? few
                        : static_cast<RwInt32*>(RwMalloc(sizeof(RwInt32) * size_t(count),
                                                         rwMEMHINTDUR_FUNCTION | rwID_MATERIALMODULE));
    auto freeEntries = [&] {
        if (entries && entries != few)
            RwFree(entries);
    };
    // Deinitialize frees an owned array, while room stays with its owner.
    if (!list->materials || !entries) {
        RwErrorSetCode(E_RW_NOMEM);
        freeEntries();
        RpMaterialListDeinitialize(list);
        return nullptr;
    }
    // The array fits exactly, so the next append grows it by listGrowth.
    list->space = count;
    // Example: a 20-byte struct with a count of 3 holds 4 + 12 bytes, and the remaining 4 are
    // skipped.
    bool ok = RwStreamReadInt32(stream, entries, 4 * RwUInt32(count)) &&
              (length - 4 == 4 * RwUInt32(count) || RwStreamSkip(stream, length - 4 - 4 * RwUInt32(count)));
    for (RwInt32 i = 0; ok && i < count; ++i) {
        RpMaterial* material = nullptr;
        // Material chunks come in entry order, one for each negative entry: entries {-1, -1, 0}
        // read two chunks, and the third entry shares the first material with an added reference.
        if (entries[i] < 0) {
            ok = RwStreamFindChunk(stream, rwID_MATERIAL, nullptr, nullptr) &&
                 (material = RpMaterialStreamRead(stream)) != nullptr;
        } else if (entries[i] < i) {
            material = RpMaterialAddRef(list->materials[entries[i]]);
        } else {
            RwErrorSetCode(E_RW_READ); // a shared entry must name an earlier one
            ok = false;
        }
        // The array has room for every entry: the reference read or taken becomes the list's.
        if (ok)
            list->materials[list->numMaterials++] = material;
    }
    freeEntries();
    if (!ok) {
        RpMaterialListDeinitialize(list);
        return nullptr;
    }
    return list;
}

RwUInt32 RpMaterialStreamGetSize(const RpMaterial* material) {
    // Struct chunk with its header, an optional texture chunk with its header, then the extension
    // chunk header and data, all inside the material chunk whose header is not counted.
    RwUInt32 size = rwCHUNKHEADERSIZE + materialStructSize;
    if (material->texture)
        size += rwCHUNKHEADERSIZE + RwTextureStreamGetSize(material->texture);
    // The extension chunk's header is counted even when no extension data is written.
    return size + rwCHUNKHEADERSIZE + RwPluginRegistryGetPluginStreamSize(&materialTKList, material);
}

const RpMaterial* RpMaterialStreamWrite(const RpMaterial* material, RwStream* stream) {
    // Word 0 and word 2 are written as zeros; word 3 is the texture flag that the reader tests at
    // offset 12.
    RwInt32 words[4] = {0, 0, 0, material->texture ? 1 : 0};
    std::memcpy(&words[1], &material->color, 4);
    // Written in the order ambient, specular, diffuse, which the reader takes from offsets 16, 20
    // and 24.
    const RwReal reals[3] = {material->surfaceProps.ambient, material->surfaceProps.specular,
                             material->surfaceProps.diffuse};
    // The color goes between the integer words as raw bytes, the way the reader copies it back.
    if (!RwStreamWriteEngineChunkHeader(stream, rwID_MATERIAL, RpMaterialStreamGetSize(material)) ||
        !RwStreamWriteEngineChunkHeader(stream, rwID_STRUCT, materialStructSize) ||
        !RwStreamWriteInt32(stream, &words[0], 4) || !RwStreamWrite(stream, &material->color, 4) ||
        !RwStreamWriteInt32(stream, &words[2], 8) || !RwStreamWriteReal(stream, reals, sizeof(reals)))
        return nullptr;
    if (material->texture && !RwTextureStreamWrite(material->texture, stream))
        return nullptr;
    if (!RwPluginRegistryWriteDataChunks(&materialTKList, stream, material))
        return nullptr;
    return material;
}

RwUInt32 RpMaterialListStreamGetSize(const RpMaterialList* list) {
    // Example: a list {A, B, A} counts a struct of 4 + 3 * 4 = 16 bytes plus its header, and full
    // chunks only for A and B.
    RwUInt32 size = rwCHUNKHEADERSIZE + 4 + 4 * RwUInt32(list->numMaterials);
    for (RwInt32 i = 0; i < list->numMaterials; ++i)
        if (std::find(list->materials, list->materials + i, list->materials[i]) == list->materials + i)
            size += rwCHUNKHEADERSIZE + RpMaterialStreamGetSize(list->materials[i]);
    return size;
}

const RpMaterialList* RpMaterialListStreamWrite(const RpMaterialList* list, RwStream* stream) {
    const RwInt32 count = list->numMaterials;
    if (!RwStreamWriteEngineChunkHeader(stream, rwID_MATLIST, RpMaterialListStreamGetSize(list)) ||
        !RwStreamWriteEngineChunkHeader(stream, rwID_STRUCT, 4 + 4 * RwUInt32(count)) ||
        !RwStreamWriteInt32(stream, &count, 4))
        return nullptr;
    // An entry that repeats an earlier material shares it; the first occurrence is written in full.
    auto firstIndex = [list](RwInt32 i) {
        // Returns i itself when no earlier entry holds the same material.
        return RwInt32(std::find(list->materials, list->materials + i, list->materials[i]) - list->materials);
    };
    for (RwInt32 i = 0; i < count; ++i) {
        const RwInt32 first = firstIndex(i);
        // Example: {A, B, A} gives entries -1, -1, 0.
        const RwInt32 entry = first == i ? -1 : first;
        if (!RwStreamWriteInt32(stream, &entry, 4))
            return nullptr;
    }
    // The chunks follow all the entry words, in index order, which is the order in which the
    // reader meets the negative entries.
    for (RwInt32 i = 0; i < count; ++i)
        if (firstIndex(i) == i && !RpMaterialStreamWrite(list->materials[i], stream))
            return nullptr;
    return list;
}
