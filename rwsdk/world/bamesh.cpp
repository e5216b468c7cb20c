// Mesh module: mesh headers, the mesh builder with its list builder, and the mesh extension of geometries.
#include "rwsdk/world/bamesh.h"

#include "rwsdk/src/baraster.h"
#include "rwsdk/src/engine.h"
#include "rwsdk/src/plcore/cpu.h"
#include "rwsdk/src/plcore/error.h"
#include "rwsdk/src/plcore/freelist.h"
#include "rwsdk/src/plcore/memory.h"
#include "rwsdk/src/plcore/stream.h"
#include "rwsdk/src/texture.h"
#include "rwsdk/world/bageomet.h"
#include "rwsdk/world/bamateri.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

struct MeshModuleData {
    // Starts at 1 in each instance and wraps after 65535 because it is 16 bits; the empty header
    // keeps serial 0.
    RwUInt16 nextSerialNum;
    // Created only by the first instance to open; later instances keep it null.
    RwFreeList* builderFreeList;
};

RwModuleInfo meshModule;
// Zeroed static header returned for builders with no triangles; RpMeshHeaderDestroy never frees
// it.
RpMeshHeader emptyHeader = {};
// Global rather than per instance; MeshClose resets it to the default tri-strip generator.
RpBuildMeshStripCallBack stripCallBack = RpBuildMeshGenerateDefaultTriStrip;
void* stripCallBackData = nullptr;

constexpr RwUInt32 meshHint = rwMEMHINTDUR_EVENT | rwID_MESHMODULE;
// Resizable because RpBuildMeshAddTriangle reallocates the triangle buffer.
constexpr RwUInt32 builderHint = rwMEMHINTDUR_EVENT | rwID_MESHMODULE | rwMEMHINTFLAG_RESIZABLE;
// Indices moved per block when converting between the 32-bit stream form and 16-bit memory form; a
// block is 4 KiB of stream data.
constexpr RwUInt32 indexBlock = 1024;

MeshModuleData* MeshData() {
    return RWMODULEDATA(MeshModuleData, meshModule);
}

// Every header is preceded by a word that says whether it owns its allocation, so that a header placed in
// a geometry's allocation is destroyed like any other.
enum HeaderHome : std::uintptr_t { ownAllocation, roomOfGeometry };
constexpr size_t headerPrefix = sizeof(std::uintptr_t);

std::uintptr_t* HomeOf(RpMeshHeader* header) {
    return reinterpret_cast<std::uintptr_t*>(header) - 1;
}

// The room offered for the next mesh extension read, and whose it is.
struct OfferedRoom {
    // Only a mesh read for this geometry may use the room.
    const RpGeometry* geometry;
    void* at;
    // Bytes available at at, compared with _rpMeshHeaderRoomSize before use.
    size_t size;
} offeredRoom;

// A header at place (headerPrefix bytes on), from home, with the next serial number.
RpMeshHeader* StartHeader(void* place, HeaderHome home, RwUInt32 numMeshes) {
    *static_cast<std::uintptr_t*>(place) = home;
    auto* header = reinterpret_cast<RpMeshHeader*>(static_cast<RwUInt8*>(place) + headerPrefix);
    // The header and its mesh array are zeroed, but the index area after them is not; callers fill
    // it.
    std::memset(header, 0, sizeof(RpMeshHeader) + sizeof(RpMesh) * size_t(numMeshes));
    header->numMeshes = RwUInt16(numMeshes);
    header->serialNum = MeshData()->nextSerialNum++;
    header->firstMeshOffset = 0;
    return header;
}

void* MeshOpen(void* instance, RwInt32 offset, RwInt32) {
    meshModule.globalsOffset = offset;
    auto* data = RWPLUGINOFFSET(MeshModuleData, instance, offset);
    // The serial counter starts afresh for each instance.
    data->nextSerialNum = 1;
    data->builderFreeList = nullptr;
    // Only the instance opened first creates the builder free list.
    if (meshModule.numInstances == 0) {
        data->builderFreeList =
            RwFreeListCreate(sizeof(RpBuildMesh), 50, 4, rwMEMHINTDUR_GLOBAL | rwID_MESHMODULE);
        if (!data->builderFreeList)
            return nullptr;
    }
    ++meshModule.numInstances;
    return instance;
}

void* MeshClose(void* instance, RwInt32 offset, RwInt32) {
    auto* data = RWPLUGINOFFSET(MeshModuleData, instance, offset);
    // The free list goes only with the last instance, and only the instance that holds it can
    // destroy it.
    if (--meshModule.numInstances == 0 && data->builderFreeList) {
        RwFreeListDestroy(data->builderFreeList);
        data->builderFreeList = nullptr;
    }
    stripCallBack = RpBuildMeshGenerateDefaultTriStrip;
    stripCallBackData = nullptr;
    return instance;
}

// True when the material's color alpha is below 255 or its texture's raster format has alpha bits
// (1555, 4444 or 8888); a null material, or one without a raster, otherwise gives false.
bool HasAlpha(const RpMaterial* material) {
    if (!material)
        return false;
    if (material->color.alpha < 255)
        return true;
    const RwRaster* raster = material->texture ? material->texture->raster : nullptr;
    if (!raster)
        return false;
    // cFormat holds the format bits shifted down by 8, so shifting up restores them for the mask.
    const RwInt32 format = raster->cFormat << 8 & rwRASTERFORMATPIXELFORMATMASK;
    return format == rwRASTERFORMAT1555 || format == rwRASTERFORMAT4444 || format == rwRASTERFORMAT8888;
}

// Weights 16 down to 1 give alpha, raster, pipeline, texture and material index that priority:
// when a has alpha and b has not, SortBits(a, b) is at least 16 while SortBits(b, a) is at most
// 15, so a sorts after b.
RwInt32 SortBits(const RpBuildMeshTriangle* a, const RpBuildMeshTriangle* b) {
    return (HasAlpha(a->material) ? 16 : 0) | (b->rasterIndex < a->rasterIndex ? 8 : 0) |
           (b->pipelineIndex < a->pipelineIndex ? 4 : 0) | (b->textureIndex < a->textureIndex ? 2 : 0) |
           (b->matIndex < a->matIndex ? 1 : 0);
}

// Emits the triangles of one mesh in passes, each pass a run of triangles that share no vertex.
void ReorderListMesh(RxVertexIndex* indices, RwUInt32 numIndices) {
    // Triangles are counted by whole threes; a remainder of one or two indices is never emitted.
    const RwUInt32 count = numIndices / 3;
    RwUInt32 highest = 0;
    // The OR is at least the largest index and has the same top bit, so the bitmap covers every
    // index: indices 5 and 10 OR to 15, needing (15 + 32) / 32 = 1 word.
    for (RwUInt32 i = 0; i < numIndices; ++i)
        highest |= indices[i];
    std::vector<RwUInt32> seen((highest + 32) / 32);
    std::vector<RxVertexIndex> remaining(indices, indices + numIndices), next;
    RwUInt32 written = 0;
    auto isSet = [&](RxVertexIndex v) { return (seen[v >> 5] >> (v & 31)) & 1; };
    // Each pass clears the bitmap and takes every triangle whose vertices are still unmarked,
    // deferring the rest; the first remaining triangle is always taken, so every pass makes
    // progress. Example: (0,1,2), (2,3,4), (5,6,7) emit the first and third, then the second.
    while (written < count) {
        std::fill(seen.begin(), seen.end(), 0u);
        next.clear();
        for (size_t t = 0; t + 2 < remaining.size(); t += 3) {
            const RxVertexIndex* tri = &remaining[t];
            // All three vertices are tested before any is marked, so a triangle that repeats a
            // vertex is still taken.
            if (!isSet(tri[0]) && !isSet(tri[1]) && !isSet(tri[2])) {
                for (int k = 0; k < 3; ++k) {
                    seen[tri[k] >> 5] |= 1u << (tri[k] & 31);
                    indices[3 * written + k] = tri[k];
                }
                ++written;
            } else {
                next.insert(next.end(), tri, tri + 3);
            }
        }
        remaining.swap(next);
    }
}

#ifdef RW_AVX2_PATHS
// Thirty-two, then sixteen at a time, as the SSE2 loop below does eight; AVX2 packs without signed
// saturation, but within 128-bit halves, which a permutation puts back in order. One unsigned maximum
// checks every index: limits are at most 0x10000, so it also catches bits above the low 16. Gives the count
// done and leaves the largest index in *largest.
RW_TARGET_AVX2 inline __m256i LoadIndices(const RwUInt8* in, size_t i) {
    // Loads eight 32-bit indices starting at index i, which sits 4 * i bytes into in, at any
    // alignment.
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
}

RW_TARGET_AVX2 inline void StoreIndices(RxVertexIndex* out, size_t i, __m256i a, __m256i b) {
    // The unsigned pack clamps each value to 0..65535 and interleaves the halves as a0-3, b0-3,
    // a4-7, b4-7; the permutation 0xD8 picks 64-bit lanes 0, 2, 1, 3 to give a0-7, b0-7.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8));
}

RW_TARGET_AVX2 size_t NarrowIndicesAvx2(RxVertexIndex* out, const RwUInt8* in, size_t count,
                                        RwUInt32* largest) {
    // Two maximum chains, one for each pair of loads, keep the loop's dependencies apart; they are
    // merged at the end.
    __m256i high = _mm256_setzero_si256(), other = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i a = LoadIndices(in, i), b = LoadIndices(in, i + 8), c = LoadIndices(in, i + 16),
                      d = LoadIndices(in, i + 24);
        high = _mm256_max_epu32(high, _mm256_max_epu32(a, b));
        other = _mm256_max_epu32(other, _mm256_max_epu32(c, d));
        StoreIndices(out, i, a, b);
        StoreIndices(out, i + 16, c, d);
    }
    // After the 32-wide loop at most one 16-wide block remains.
    if (i + 16 <= count) {
        const __m256i a = LoadIndices(in, i), b = LoadIndices(in, i + 8);
        high = _mm256_max_epu32(high, _mm256_max_epu32(a, b));
        StoreIndices(out, i, a, b);
        i += 16;
    }
    // A tail of fewer than sixteen goes with the last sixteen, over some done already (out is not in).
    if (i < count && i >= 16) {
        // Example: count 40 covers 0 to 31 in the loop, skips the 16 block (32 + 16 > 40), then
        // loads 24 to 39, rewriting 24 to 31 with the same values.
        const __m256i a = LoadIndices(in, count - 16), b = LoadIndices(in, count - 8);
        high = _mm256_max_epu32(high, _mm256_max_epu32(a, b));
        StoreIndices(out, count - 16, a, b);
        i = count;
    }
    // Horizontal maximum: fold 256 bits to 128, swap 64-bit halves, then swap neighboring 32-bit
    // lanes, so lane 0 holds the largest index.
    high = _mm256_max_epu32(high, other);
    __m128i half = _mm_max_epu32(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
    half = _mm_max_epu32(half, _mm_shuffle_epi32(half, 0x4E));
    half = _mm_max_epu32(half, _mm_shuffle_epi32(half, 0xB1));
    *largest = RwUInt32(_mm_cvtsi128_si32(half));
    return i;
}
#endif

// Stored 32-bit indices (little-endian, any alignment) to 16 bits; true when one of them is not below the
// limit.
bool NarrowIndices(RxVertexIndex* out, const RwUInt8* in, RwUInt32 count, RwUInt32 limit) {
    // Any nonzero bit collected here means some index is out of range.
    RwUInt32 beyond = 0;
    size_t i = 0;
#ifdef RW_AVX2_PATHS
    if (_rwCpuHasAvx2()) {
        RwUInt32 largest = 0;
        i = NarrowIndicesAvx2(out, in, count, &largest);
        // When the AVX2 path did nothing, for example with count below 16, largest stays 0 and
        // says nothing about the indices.
        beyond = i > 0 && largest >= limit;
    }
#endif
#ifdef __SSE2__
    // Eight at a time. Any bit above the low 16 is beyond every limit; below that a signed comparison holds.
    // The signed pack saturates, so the indices are moved down by 0x8000 around it.
    if (i + 8 <= count) {
        // The signed comparison flags index > limit - 1, valid because indices with bits above 16
        // are caught through high; a limit of 0 makes last -1 and flags every index below 2^31.
        const __m128i last = _mm_set1_epi32(RwInt32(limit) - 1);
        const __m128i half = _mm_set1_epi32(0x8000);
        // Example: 40000 minus 0x8000 is 7232 (0x1C40), which packs unchanged, and the XOR with
        // 0x8000 restores 0x9C40, that is 40000.
        const __m128i flip = _mm_set1_epi16(-0x8000);
        __m128i high = _mm_setzero_si128(), over = _mm_setzero_si128();
        for (; i + 8 <= count; i += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i + 16));
            // OR of all indices: any bit at 16 or above survives into the shift by 16 below.
            high = _mm_or_si128(high, _mm_or_si128(a, b));
            over = _mm_or_si128(over, _mm_or_si128(_mm_cmpgt_epi32(a, last), _mm_cmpgt_epi32(b, last)));
            const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(a, half), _mm_sub_epi32(b, half));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(packed, flip));
        }
        RwUInt32 highWords[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(highWords), high);
        beyond |= RwUInt32(_mm_movemask_epi8(over)) |
                  (highWords[0] | highWords[1] | highWords[2] | highWords[3]) >> 16;
    }
#endif
    // Scalar tail: (limit - 1 - index) wraps to have its top bit set once index reaches limit, for
    // example limit 100 and index 100 give 0xFFFFFFFF and a 1.
    for (; i < count; ++i) {
        RwUInt32 index;
        std::memcpy(&index, in + 4 * i, 4);
        beyond |= (index >> 16) | ((limit - 1 - index) >> 31);
        out[i] = RxVertexIndex(index);
    }
    return beyond != 0;
}

// Stream layout: flags, mesh count and total index count, then per mesh its index count and
// material index followed, unless the geometry is native, by that many 32-bit indices. The
// geometry's mesh is replaced only after the whole extension has been read and checked.
RwStream* MeshRead(RwStream* stream, RwInt32 length, void* object, RwInt32, RwInt32) {
    auto* geometry = static_cast<RpGeometry*>(object);
    // Native geometries store only the counts, without indices.
    const bool native = geometry->flags & rpGEOMETRYNATIVE;
    RwInt32 head[3];
    if (length < 12 || !RwStreamReadInt32(stream, head, sizeof(head)))
        return nullptr;
    const RwUInt32 numMeshes = RwUInt32(head[1]), total = RwUInt32(head[2]);
    // Counts are checked against the bytes there are before anything is allocated for them.
    const RwUInt64 needed = 12 + 8 * RwUInt64(numMeshes) + (native ? 0 : 4 * RwUInt64(total));
    // Example: 2 meshes and 30 indices need 12 + 16 + 120 = 148 bytes, so a 100-byte chunk fails;
    // StartHeader keeps the mesh count in 16 bits, hence the cap at 0xFFFF.
    if (numMeshes > 0xFFFF || needed > std::min(RwUInt64(length), 12 + RwUInt64(RwStreamBytesLeft(stream)))) {
        RwErrorSetCode(E_RW_READ);
        return nullptr;
    }
    // The geometry's room is taken once; anything else is allocated.
    const size_t size = _rpMeshHeaderRoomSize(numMeshes, native ? 0 : total);
    // The offered room is used only for this very geometry and only when the header with its
    // indices fits.
    RpMeshHeader* header = offeredRoom.geometry == geometry && size <= offeredRoom.size
                               ? StartHeader(offeredRoom.at, roomOfGeometry, numMeshes)
                               : _rpMeshHeaderCreate(numMeshes, native ? 0 : total);
    // The offer is cleared whether used or not, so it serves at most one read.
    offeredRoom = {nullptr, nullptr, 0};
    if (!header)
        return nullptr;
    header->flags = RwUInt32(head[0]);
    header->totalIndicesInMesh = total;
    RpMesh* meshes = RpMeshHeaderGetMeshes(header);
    // The index area follows the mesh array, and the meshes take consecutive parts of it.
    RxVertexIndex* next = reinterpret_cast<RxVertexIndex*>(meshes + numMeshes);
    RwUInt32 used = 0;
    bool ok = true;
    for (RwUInt32 m = 0; ok && m < numMeshes; ++m) {
        RwInt32 words[2];
        ok = RwStreamReadInt32(stream, words, sizeof(words)) != nullptr;
        if (!ok)
            break;
        const RwUInt32 count = RwUInt32(words[0]);
        const RwInt32 matIndex = words[1];
        // Counts beyond the announced total, materials outside the list and indices beyond the vertices
        // would each lead outside an array.
        if (count > total - used || matIndex < -1 || matIndex >= geometry->matList.numMaterials) {
            RwErrorSetCode(E_RW_READ);
            ok = false;
            break;
        }
        meshes[m].numIndices = count;
        // The mesh points into the geometry's material list without taking a reference.
        meshes[m].material = matIndex < 0 ? nullptr : geometry->matList.materials[matIndex];
        meshes[m].indices = native ? nullptr : next;
        used += count;
        if (native)
            continue;
        const RwUInt32 limit = RwUInt32(geometry->numVertices);
        // A memory stream lends the indices in place; otherwise they come through a stack block of
        // indexBlock indices.
        if (const RwUInt8* inPlace = _rwStreamTakeInPlace(stream, 4 * count)) {
            if (NarrowIndices(next, inPlace, count, limit)) {
                RwErrorSetCode(E_RW_READ);
                ok = false;
            }
        } else {
            RwUInt8 block[4 * indexBlock];
            for (RwUInt32 done = 0; ok && done < count;) {
                const RwUInt32 n = std::min(indexBlock, count - done);
                ok = RwStreamRead(stream, block, 4 * n) == 4 * n;
                if (!ok)
                    RwErrorSetCode(E_RW_READ);
                if (ok && NarrowIndices(next + done, block, n, limit)) {
                    RwErrorSetCode(E_RW_READ);
                    ok = false;
                }
                // Example: 2500 indices go as blocks of 1024, 1024 and 452.
                done += n;
            }
        }
        next += count;
    }
    // The mesh counts must add up to the announced total exactly.
    if (ok && used != total) {
        RwErrorSetCode(E_RW_READ);
        ok = false;
    }
    if (!ok) {
        RpMeshHeaderDestroy(header);
        return nullptr;
    }
    // The previous header is destroyed only once the new one is complete.
    if (geometry->mesh)
        RpMeshHeaderDestroy(geometry->mesh);
    geometry->mesh = header;
    return stream;
}

// Writes the layout that MeshRead expects, widening each 16-bit index to 32 bits.
RwStream* MeshWrite(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32) {
    const auto* geometry = static_cast<const RpGeometry*>(object);
    const RpMeshHeader* header = geometry->mesh;
    const bool native = geometry->flags & rpGEOMETRYNATIVE;
    const RwInt32 head[3] = {RwInt32(header->flags), header->numMeshes, RwInt32(header->totalIndicesInMesh)};
    if (!RwStreamWriteInt32(stream, head, sizeof(head)))
        return nullptr;
    const RpMesh* meshes = RpMeshHeaderGetMeshes(header);
    for (RwUInt32 m = 0; m < header->numMeshes; ++m) {
        // A mesh without a material is stored as -1, so that it reads back without one.
        RwInt32 matIndex = -1;
        if (meshes[m].material) {
            matIndex = RpMaterialListFindMaterialIndex(&geometry->matList, meshes[m].material);
            // A material that is not in the geometry's list is stored as index 0.
            matIndex = matIndex < 0 ? 0 : matIndex;
        }
        const RwInt32 words[2] = {RwInt32(meshes[m].numIndices), matIndex};
        if (!RwStreamWriteInt32(stream, words, sizeof(words)))
            return nullptr;
        if (native)
            continue;
        RwInt32 block[indexBlock];
        for (RwUInt32 done = 0; done < meshes[m].numIndices;) {
            const RwUInt32 n = std::min(indexBlock, meshes[m].numIndices - done);
            for (RwUInt32 i = 0; i < n; ++i)
                block[i] = meshes[m].indices[done + i];
            if (!RwStreamWriteInt32(stream, block, 4 * n))
                return nullptr;
            done += n;
        }
    }
    return stream;
}

RwInt32 MeshSize(const void* object, RwInt32, RwInt32) {
    const auto* geometry = static_cast<const RpGeometry*>(object);
    const RpMeshHeader* header = geometry->mesh;
    if (!header)
        return 0;
    if (geometry->flags & rpGEOMETRYNATIVE)
        return 12 + 8 * RwInt32(header->numMeshes);
    // Example: 2 meshes with 30 indices give 12 + 4 * (30 + 4) = 148 bytes; native, they give 12 +
    // 16 = 28; no mesh gives 0.
    return 12 + 4 * RwInt32(header->totalIndicesInMesh + 2 * header->numMeshes);
}

} // namespace

RwInt32 _rpMeshModuleAttach() {
    return RwEngineRegisterPlugin(sizeof(MeshModuleData), rwID_MESHMODULE, MeshOpen, MeshClose);
}

RwInt32 _rpMeshGeometryPluginAttach() {
    // The extension has no data of its own in the geometry; it is registered so that its stream
    // callbacks can be attached.
    if (RpGeometryRegisterPlugin(0, rwID_BINMESHPLUGIN, nullptr, nullptr, nullptr) < 0)
        return -1;
    return RpGeometryRegisterPluginStream(rwID_BINMESHPLUGIN, MeshRead, MeshWrite, MeshSize);
}

size_t _rpMeshHeaderRoomSize(RwUInt32 numMeshes, RwUInt32 numIndices) {
    // Prefix, header, mesh array and 16-bit indices, in the order StartHeader and MeshRead lay
    // them out; geometries offering room use this size.
    return headerPrefix + sizeof(RpMeshHeader) + sizeof(RpMesh) * size_t(numMeshes) +
           sizeof(RxVertexIndex) * size_t(numIndices);
}

// The index area is left unfilled, and the caller sets flags, total and meshes.
RpMeshHeader* _rpMeshHeaderCreate(RwUInt32 numMeshes, RwUInt32 numIndices) {
    void* place = RwMalloc(_rpMeshHeaderRoomSize(numMeshes, numIndices), meshHint);
    if (!place) {
        RwErrorSetCode(E_RW_NOMEM);
        return nullptr;
    }
    return StartHeader(place, ownAllocation, numMeshes);
}

void _rpMeshGeometryOfferRoom(const RpGeometry* geometry, void* room, size_t size) {
    // A null room withdraws any offer; an offer is consumed by the next MeshRead, whichever
    // geometry it reads for.
    offeredRoom = room ? OfferedRoom{geometry, room, size} : OfferedRoom{nullptr, nullptr, 0};
}

RpMeshHeader* RpMeshHeaderGetEmpty() {
    return &emptyHeader;
}

RwBool RpMeshHeaderDestroy(RpMeshHeader* header) {
    // Frees only headers that own their allocation: the shared empty header and headers placed in
    // a geometry's room are left alone, and null is accepted.
    if (header && header != &emptyHeader && *HomeOf(header) == ownAllocation)
        RwFree(HomeOf(header));
    return TRUE;
}

RpMeshHeader* RpMeshHeaderForAllMeshes(RpMeshHeader* header, RpMeshCallBack callBack, void* data) {
    RpMesh* meshes = RpMeshHeaderGetMeshes(header);
    // Stops at the first callback returning null and returns the header either way.
    for (RwUInt32 m = 0; m < header->numMeshes; ++m)
        if (!callBack(&meshes[m], header, data))
            break;
    return header;
}

RwInt32 RpMeshHeaderFlagsToPrimType(RwUInt32 flags) {
    // Maps header flags to primitive type numbers and back with RpMeshPrimTypeToHeaderFlags: a
    // tri-list gives 3 and 3 gives a tri-list; unknown flags give 0.
    switch (flags & rpMESHHEADERPRIMMASK) {
    case rpMESHHEADERTRILIST:
        return 3;
    case rpMESHHEADERTRISTRIP:
        return 4;
    case rpMESHHEADERTRIFAN:
        return 5;
    case rpMESHHEADERLINELIST:
        return 1;
    case rpMESHHEADERPOLYLINE:
        return 2;
    case rpMESHHEADERPOINTLIST:
        return 6;
    default:
        return 0;
    }
}

RwUInt32 RpMeshPrimTypeToHeaderFlags(RwInt32 primType) {
    static const RwUInt32 flags[] = {0,
                                     rpMESHHEADERLINELIST,
                                     rpMESHHEADERPOLYLINE,
                                     rpMESHHEADERTRILIST,
                                     rpMESHHEADERTRISTRIP,
                                     rpMESHHEADERTRIFAN,
                                     rpMESHHEADERPOINTLIST};
    // The table is indexed by primitive type; values outside 1 to 6 give 0.
    return primType >= 1 && primType <= 6 ? flags[primType] : 0;
}

// A buffer size of 0 defers allocation to the first added triangle.
RpBuildMesh* RpBuildMeshCreate(RwUInt32 bufferSize) {
    auto* mesh = static_cast<RpBuildMesh*>(RwFreeListEntryAlloc(MeshData()->builderFreeList, meshHint));
    if (!mesh) {
        RwErrorSetCode(E_RW_NOMEM);
        return nullptr;
    }
    mesh->triangleBufferSize = bufferSize;
    mesh->numTriangles = 0;
    mesh->meshTriangles = nullptr;
    if (bufferSize > 0) {
        mesh->meshTriangles = static_cast<RpBuildMeshTriangle*>(
            RwMalloc(sizeof(RpBuildMeshTriangle) * bufferSize, builderHint));
        if (!mesh->meshTriangles) {
            RwFreeListEntryFree(MeshData()->builderFreeList, mesh);
            RwErrorSetCode(E_RW_NOMEM);
            return nullptr;
        }
    }
    return mesh;
}

RwBool RpBuildMeshDestroy(RpBuildMesh* mesh) {
    if (mesh->meshTriangles)
        RwFree(mesh->meshTriangles);
    RwFreeListEntryFree(MeshData()->builderFreeList, mesh);
    return TRUE;
}

RpBuildMesh* RpBuildMeshAddTriangle(RpBuildMesh* mesh, RpMaterial* material, RwInt32 vert1, RwInt32 vert2,
                                    RwInt32 vert3, RwUInt16 matIndex, RwUInt16 textureIndex,
                                    RwUInt16 rasterIndex, RwUInt16 pipelineIndex) {
    if (mesh->numTriangles >= mesh->triangleBufferSize) {
        // Room for the new triangle and, to keep adding cheap, as many again.
        const RwUInt32 size = mesh->numTriangles + 1 + mesh->numTriangles;
        auto* grown = static_cast<RpBuildMeshTriangle*>(
            mesh->meshTriangles
                ? RwRealloc(mesh->meshTriangles, sizeof(RpBuildMeshTriangle) * size, builderHint)
                : RwMalloc(sizeof(RpBuildMeshTriangle) * size, builderHint));
        if (!grown) {
            RwErrorSetCode(E_RW_NOMEM);
            return nullptr;
        }
        mesh->meshTriangles = grown;
        mesh->triangleBufferSize = size;
    }
    RpBuildMeshTriangle& t = mesh->meshTriangles[mesh->numTriangles++];
    // Vertex indices are kept in 16 bits.
    t.vertIndex[0] = RwUInt16(vert1);
    t.vertIndex[1] = RwUInt16(vert2);
    t.vertIndex[2] = RwUInt16(vert3);
    t.material = material;
    t.matIndex = matIndex;
    t.textureIndex = textureIndex;
    t.rasterIndex = rasterIndex;
    t.pipelineIndex = pipelineIndex;
    return mesh;
}

// Equal materials compare equal; otherwise the sign follows the higher-weighted difference found
// by SortBits.
RwInt32 _rpBuildMeshCompareTriangles(const RpBuildMeshTriangle* a, const RpBuildMeshTriangle* b) {
    if (a->material == b->material)
        return 0;
    return SortBits(a, b) - SortBits(b, a);
}

// The pointers point into mesh's triangle buffer and stay valid only until that buffer grows or
// the builder is destroyed.
std::vector<RpBuildMeshTriangle*> _rpBuildMeshSortTriangles(RpBuildMesh* mesh) {
    // The comparison's bits make it the order of (alpha, raster, pipeline, texture, material index); one
    // material's triangles carry one set of keys, so they compare equal. Keyed once per triangle rather
    // than per comparison.
    struct Keyed {
        RwUInt64 key;
        RwUInt16 matIndex;
        RpBuildMeshTriangle* triangle;
    };
    std::vector<Keyed> keyed(mesh->numTriangles);
    const RpMaterial* lastMaterial = nullptr;
    bool lastAlpha = false;
    for (RwUInt32 i = 0; i < mesh->numTriangles; ++i) {
        RpBuildMeshTriangle* t = &mesh->meshTriangles[i];
        // HasAlpha is recomputed only where the material changes from the previous triangle.
        if (i == 0 || t->material != lastMaterial) {
            lastMaterial = t->material;
            lastAlpha = HasAlpha(t->material);
        }
        // Alpha at bit 48, raster at bits 32 to 47, pipeline at 16 to 31 and texture at 0 to 15;
        // all four are 16 bits or less, so the fields cannot overlap.
        keyed[i] = {RwUInt64(lastAlpha) << 48 | RwUInt64(t->rasterIndex) << 32 |
                        RwUInt64(t->pipelineIndex) << 16 | t->textureIndex,
                    t->matIndex, t};
    }
    // The stable sort keeps triangles with equal key and material index in the order they were
    // added.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.key != b.key ? a.key < b.key : a.matIndex < b.matIndex;
    });
    std::vector<RpBuildMeshTriangle*> sorted(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i)
        sorted[i] = keyed[i].triangle;
    return sorted;
}

RwBool RpBuildMeshSetStripCallBack(RpBuildMeshStripCallBack callBack, void* data) {
    // A null callback restores the default generator and drops the data.
    stripCallBack = callBack ? callBack : RpBuildMeshGenerateDefaultTriStrip;
    stripCallBackData = callBack ? data : nullptr;
    return TRUE;
}

// The builder is destroyed in every case, including when header generation fails; with no
// triangles the shared empty header is returned.
RpMeshHeader* RpBuildMeshGenerateMeshHeader(RpBuildMesh* mesh, RwBool strip) {
    RpMeshHeader* header = &emptyHeader;
    if (mesh->numTriangles > 0)
        header = strip ? stripCallBack(mesh, stripCallBackData) : RpBuildMeshGenerateTriList(mesh);
    RpBuildMeshDestroy(mesh);
    return header;
}

// Each run of equal materials in sorted order becomes one mesh; the builder itself is not
// destroyed here.
RpMeshHeader* RpBuildMeshGenerateTriList(RpBuildMesh* mesh) {
    std::vector<RpBuildMeshTriangle*> sorted = _rpBuildMeshSortTriangles(mesh);
    RwUInt32 numMeshes = 0;
    // Counts material changes along the sorted order: materials A, A, B give 2 meshes.
    for (RwUInt32 i = 0; i < sorted.size(); ++i)
        if (i == 0 || sorted[i]->material != sorted[i - 1]->material)
            ++numMeshes;
    RpMeshHeader* header = _rpMeshHeaderCreate(numMeshes, 3 * mesh->numTriangles);
    if (!header)
        return nullptr;
    header->flags = rpMESHHEADERTRILIST;
    header->totalIndicesInMesh = 3 * mesh->numTriangles;
    RpMesh* meshes = RpMeshHeaderGetMeshes(header);
    RxVertexIndex* indices = reinterpret_cast<RxVertexIndex*>(meshes + numMeshes);
    RpMesh* current = nullptr;
    for (RwUInt32 i = 0; i < sorted.size(); ++i) {
        if (i == 0 || sorted[i]->material != sorted[i - 1]->material) {
            // A new run moves to the next mesh, whose indices start where the previous mesh ended.
            current = current ? current + 1 : meshes;
            current->indices = indices;
            current->numIndices = 0;
            current->material = sorted[i]->material;
        }
        for (int k = 0; k < 3; ++k)
            *indices++ = sorted[i]->vertIndex[k];
        current->numIndices += 3;
    }
    for (RwUInt32 m = 0; m < numMeshes; ++m)
        ReorderListMesh(meshes[m].indices, meshes[m].numIndices);
    return header;
}
