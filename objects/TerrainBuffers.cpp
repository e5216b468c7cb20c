// The slices' device buffers: vertex buffers pooled by size, the shared strips, and the rebuilds when a
// slice's level or its neighbours' levels change.
#include "objects/Terrain.h"

#include "rwsdk/rwd3d9.h"

#include <d3d9.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Obj {

namespace {

// Positions, land attributes, and water attributes of the fixed and the shader path.
DWORD Fvf(int kind, bool shaderWater) {
    // Kind 0 is the position stream, kind 1 the land attributes and kind 2 the water attributes,
    // as BuildGeometry takes them. Positions carry XYZ only. Water on the shader path carries four
    // texture coordinate sets. Every other case carries a normal and two texture coordinate sets.
    if (kind == 0)
        return D3DFVF_XYZ;
    return kind == 2 && shaderWater ? D3DFVF_TEX4 : D3DFVF_NORMAL | D3DFVF_TEX2;
}

} // namespace

IDirect3DVertexBuffer9* Terrain::TakeBuffer(int kind, uint32_t size) {
    // The smallest free buffer that holds the slice: the draws give their own counts, so a larger one
    // serves while the mix of levels shifts, and the pool stops growing once it has its largest mix.
    auto& pool = pools_[kind];
    // Best-fit scan that stops early on an exact match. Example: with pooled sizes 4096, 1024 and
    // 2048, a request for 1500 takes the 2048 buffer, and a request for 1024 stops at that one.
    auto found = pool.end();
    for (auto it = pool.begin(); it != pool.end(); ++it)
        if (it->first >= size && (found == pool.end() || it->first < found->first)) {
            found = it;
            if (it->first == size)
                break;
        }
    if (found != pool.end()) {
        IDirect3DVertexBuffer9* buffer = found->second;
        *found = pool.back();
        pool.pop_back();
        return buffer;
    }
    // Without a device nothing is created, and the null result makes BuildGeometry fail.
    if (!RwD3D9Device)
        return nullptr;
    IDirect3DVertexBuffer9* buffer = nullptr;
    // A buffer's FVF is fixed when it is created, using the water path in force at that moment.
    // Managed-pool buffers are restored by the Direct3D runtime after a device reset.
    if (FAILED(RwD3D9Device->CreateVertexBuffer(size, D3DUSAGE_WRITEONLY,
                                                Fvf(kind, waterPath_ == WaterPath::Shader), D3DPOOL_MANAGED,
                                                &buffer, nullptr)))
        return nullptr;
    // Counts only newly created device buffers; reuse from a pool does not count.
    ++buffersCreated_;
    return buffer;
}

void Terrain::ReturnBuffer(int kind, IDirect3DVertexBuffer9*& buffer) {
    // A null buffer is ignored, so a slice that was never built, or only partly built, can return
    // all three of its buffers.
    if (!buffer)
        return;
    D3DVERTEXBUFFER_DESC desc{};
    // The buffer is pooled under its real capacity, which can be larger than the slice it last
    // held.
    buffer->GetDesc(&desc);
    pools_[kind].emplace_back(desc.Size, buffer);
    // The caller's pointer is cleared, so the slice no longer refers to a buffer that now belongs
    // to the pool.
    buffer = nullptr;
}

void Terrain::ReleaseBuffers() {
    ReleaseOpenSea();
    ReleaseWaterCovers();
    for (IDirect3DVertexBuffer9*& buffer : openSeaPositions_)
        if (buffer) {
            buffer->Release();
            buffer = nullptr;
        }
    // Pooled buffers are released to the device only here; ReturnBuffer only parks them.
    for (auto& pool : pools_) {
        for (auto& [size, buffer] : pool)
            buffer->Release();
        pool.clear();
    }
    if (declaration_) {
        RwD3D9DeleteVertexDeclaration(declaration_);
        declaration_ = nullptr;
    }
    for (IDirect3DIndexBuffer9*& strip : strips_)
        if (strip) {
            strip->Release();
            strip = nullptr;
        }
    for (auto& row : sparseStrips_)
        for (IDirect3DIndexBuffer9*& strip : row)
            if (strip) {
                strip->Release();
                strip = nullptr;
            }
}

bool Terrain::BuildGeometry(LoadedSlice& entry, const int8_t neighbours[4]) {
    Slice& slice = *entry.slice;
    const uint8_t level = slice.geometryLevel;
    const uint32_t m = LevelSide(level), count = m * m;
    // The old buffers go back first, so a slice whose size still fits can get its own buffers
    // back.
    ReturnBuffer(0, slice.positions);
    ReturnBuffer(1, slice.landAttributes);
    ReturnBuffer(2, slice.waterAttributes);
    const bool water = slice.water && waterPath_ != WaterPath::None;
    slice.positions = TakeBuffer(0, count * PositionFloats * sizeof(float));
    if (slice.land)
        slice.landAttributes = TakeBuffer(1, count * LandAttributeFloats * sizeof(float));
    if (water)
        slice.waterAttributes = TakeBuffer(2, count * WaterFloats() * sizeof(float));
    // On failure the buffers already taken stay on the slice, and the next build returns them.
    // UpdateSlices sees the missing buffer and tries again.
    if (!slice.positions || (slice.land && !slice.landAttributes) || (water && !slice.waterAttributes))
        return false;

    // Scratch arrays kept between builds: streaming allocates nothing once they have grown.
    std::vector<float>& positions = scratchPositions_;
    std::vector<float>& land = scratchLand_;
    // Sizes are counted in floats. Example: a side of 17 gives 289 vertices, times the floats per
    // vertex.
    positions.resize(size_t(count) * PositionFloats);
    land.resize(slice.land ? size_t(count) * LandAttributeFloats : 0);
    FillSliceVertices(entry, level, neighbours, positions.data(), slice.land ? land.data() : nullptr);
    // Only the data's own bytes are locked and copied. A pooled buffer may be larger, and the
    // draws give their own vertex counts.
    const auto upload = [](IDirect3DVertexBuffer9* buffer, const std::vector<float>& data) {
        void* target = nullptr;
        const UINT bytes = UINT(data.size() * sizeof(float));
        if (FAILED(buffer->Lock(0, bytes, &target, 0)) || !target)
            return false;
        std::memcpy(target, data.data(), bytes);
        buffer->Unlock();
        return true;
    };
    if (!upload(slice.positions, positions) || (slice.land && !upload(slice.landAttributes, land)))
        return false;
    if (water) {
        std::vector<float>& attributes = scratchWater_;
        attributes.resize(size_t(count) * WaterFloats());
        FillWaterAttributes(entry, level, attributes.data());
        if (!upload(slice.waterAttributes, attributes))
            return false;
    }

    // The strip is shared by every slice at this level and is owned by the Terrain, not by the
    // slice.
    slice.indices = Strip(level);
    return slice.indices != nullptr;
}

IDirect3DIndexBuffer9* Terrain::Strip(uint8_t level) {
    // A level past the table yields null, and that fails BuildGeometry.
    if (level > MaxGeometryLevel)
        return nullptr;
    // Built lazily, once per level. A failure leaves the cache slot empty, so a later call tries
    // again.
    if (!strips_[level]) {
        const std::vector<uint16_t> indices = StripIndices(LevelSide(level));
        const UINT bytes = UINT(indices.size() * sizeof(uint16_t));
        IDirect3DIndexBuffer9* strip = nullptr;
        void* target = nullptr;
        if (!RwD3D9Device || FAILED(RwD3D9Device->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                                    D3DPOOL_MANAGED, &strip, nullptr)))
            return nullptr;
        if (FAILED(strip->Lock(0, bytes, &target, 0)) || !target) {
            // The new buffer is released and not cached when it cannot be filled.
            strip->Release();
            return nullptr;
        }
        std::memcpy(target, indices.data(), bytes);
        strip->Unlock();
        strips_[level] = strip;
    }
    return strips_[level];
}

bool Terrain::UpdateSlices(const Base::Vector3& camera) {
    // First pass: the levels for every loaded slice, taken from the distance between the camera
    // and the centre of the slice's box. The second pass reads its neighbours' levels from this
    // same frame.
    for (LoadedSlice& entry : grid_.loaded) {
        Slice& slice = *entry.slice;
        const float dx = (slice.boxMin.x + slice.boxMax.x) / 2 - camera.x;
        const float dy = (slice.boxMin.y + slice.boxMax.y) / 2 - camera.y;
        const float dz = (slice.boxMin.z + slice.boxMax.z) / 2 - camera.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        slice.textureLevel = TextureLevel(d);
        slice.geometryLevel = GeometryLevel(d);
    }
    bool ok = true;
    for (LoadedSlice& entry : grid_.loaded) {
        Slice& slice = *entry.slice;
        // Neighbour order is i-1, j+1, i+1, j-1; builtNeighbours stores the levels in this same
        // order.
        const int32_t around[4][2] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};
        int8_t neighbours[4];
        for (int k = 0; k < 4; ++k) {
            const int32_t i = entry.i + around[k][0], j = entry.j + around[k][1];
            const bool outside = i < 0 || j < 0 || i >= grid_.slicesX || j >= grid_.slicesZ;
            // A neighbour past the grid's edge counts as being at the slice's own level.
            neighbours[k] = outside ? int8_t(slice.geometryLevel) : GetNeighbourLevel(i, j);
        }
        // A slice is rebuilt when it lacks a buffer it needs, when its level has changed, or when
        // any neighbour's level differs from the level its mesh was built against.
        const bool rebuild = !slice.positions || !slice.indices || (slice.land && !slice.landAttributes) ||
                             (slice.water && waterPath_ != WaterPath::None && !slice.waterAttributes) ||
                             slice.geometryLevel != slice.builtGeometryLevel ||
                             std::memcmp(neighbours, slice.builtNeighbours, 4) != 0;
        if (!rebuild)
            continue;
        // On a failed build the built level is left unchanged, so the slice is tried again next
        // frame. The overall result turns false if any slice failed.
        if (!BuildGeometry(entry, neighbours)) {
            ok = false;
            continue;
        }
        ++rebuilds_;
        slice.builtGeometryLevel = slice.geometryLevel;
        std::memcpy(slice.builtNeighbours, neighbours, 4);
    }
    return ok;
}

} // namespace Obj
