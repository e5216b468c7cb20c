// The sea of the terrain: its textures and the renderer chosen at load, the animation and the rotating
// bump matrix, the slices' water attributes, and the two passes (fixed function; vertex and pixel shaders
// with a bump-mapped environment) drawn before the land.
#include "objects/Terrain.h"

#include "objects/DeviceStates.h"

#include "base/FrameClock.h"
#include "rwsdk/rwd3d9.h"
#include "rwsdk/src/camera.h"
#include "rwsdk/src/texture.h"
#include "scene/LoadTexture.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <bit>
#include <cstring>

namespace Obj {

namespace {

// Read from disk and assembled only when LoadWaterShaders finds its vertex or pixel shader
// missing; if either cannot be used, the fixed pass is chosen.
constexpr const char* VertexShaderFile = "Shaders\\WaterPS11.vsh";
constexpr const char* PixelShaderFile = "Shaders\\WaterPS11.psh";

// Wrap addressing lets texture coordinates run past one and repeat, which every attribute layout
// below relies on (ten repeats over the terrain, three, ten or fifteen per slice); trilinear
// filtering goes with the mip chains.
RwTexture* LoadWaterTexture(const char* name) {
    return Rw::LoadTexture(name, rwTEXTUREADDRESSWRAP, rwFILTERLINEARMIPLINEAR);
}

// Taking the pointer by reference lets it be nulled, so calling this again, or on a member never
// loaded, does nothing.
void Destroy(RwTexture*& texture) {
    if (texture)
        RwTextureDestroy(texture);
    texture = nullptr;
}

D3DCOLORVALUE Colour(const Base::Color& c) {
    return {c.r, c.g, c.b, c.a};
}

// RenderWare's right, up, at and position vectors become the first three rows and the last row,
// with zero in the fourth column but for the one at the corner, the row-vector layout Direct3D's
// transforms use.
D3DMATRIX ToD3D(const RwMatrix& m) {
    D3DMATRIX d{};
    d.m[0][0] = m.right.x, d.m[0][1] = m.right.y, d.m[0][2] = m.right.z;
    d.m[1][0] = m.up.x, d.m[1][1] = m.up.y, d.m[1][2] = m.up.z;
    d.m[2][0] = m.at.x, d.m[2][1] = m.at.y, d.m[2][2] = m.at.z;
    d.m[3][0] = m.pos.x, d.m[3][1] = m.pos.y, d.m[3][2] = m.pos.z, d.m[3][3] = 1;
    return d;
}

// Row-major product a·b: with row vectors a point goes through a first, then b, so Multiply(world,
// viewProjection) places it in the world before projecting it.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Four constant registers of a matrix for column vectors.
void Transposed(const D3DMATRIX& m, float out[16]) {
    // Row i of out is column i of m, so each register dots a column vector into one output
    // component.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = m.m[j][i];
}

// Trilinear filtering and wrapping on U and V for one sampler, used by both passes.
void SetLinearWrap(DeviceStates& states, RwUInt32 sampler) {
    states.Sampler(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    states.Sampler(sampler, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    states.Sampler(sampler, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    states.Sampler(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    states.Sampler(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
}

// The assembled tokens of a shader file, or empty (with the reason printed) when it cannot be read or
// does not assemble.
std::vector<DWORD> Assemble(const char* file) {
    // Both start null so that the releases below touch only the buffers the call produced, on
    // success or failure.
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    const HRESULT result = D3DXAssembleShaderFromFileA(file, nullptr, nullptr, 0, &code, &errors);
    std::vector<DWORD> tokens;
    if (SUCCEEDED(result) && code) {
        const auto* begin = static_cast<const DWORD*>(code->GetBufferPointer());
        // The buffer size is in bytes; dividing by four gives the token count, and copying lets
        // the vector outlive the released buffer.
        tokens.assign(begin, begin + code->GetBufferSize() / sizeof(DWORD));
    } else {
        std::fprintf(stderr, "Terrain: water shader \"%s\" unusable: %s\n", file,
                     errors ? static_cast<const char*>(errors->GetBufferPointer()) : "no reason given");
    }
    if (code)
        code->Release();
    if (errors)
        errors->Release();
    return tokens;
}

} // namespace

// Picks the animation frame for a time, playing the table forward and back at ten steps a second,
// so the first and last frames are each shown once per cycle and never twice in a row. A
// non-finite time gives frame zero.
uint32_t Terrain::WaterFrame(float worldTime, uint32_t frames) {
    // Fewer than two frames have no period to play back and forth over.
    if (frames < 2 || !std::isfinite(worldTime))
        return 0;
    // Clamping keeps the rounded value within a 64-bit integer for huge times; 1.26 seconds rounds
    // to step 13.
    const int64_t k = std::llround(std::clamp(double(worldTime) * 10, -9e15, 9e15));
    // Example with four frames: the period is 6, and steps 0 to 5 map to frames 0, 1, 2, 3, 2, 1.
    const int64_t period = 2 * int64_t(frames) - 2;
    // The remainder keeps the sign of a negative step; adding the period folds step -1 onto 5,
    // that is frame 1 for four frames.
    int64_t u = k % period;
    if (u < 0)
        u += period;
    // The back half of the cycle mirrors: step 4 of period 6 becomes 6 - 4 = 2.
    if (u >= int64_t(frames))
        u = period - u;
    return uint32_t(u);
}

// A scaled rotation for the bump environment matrix: the scale falls from 0.1 at height zero or
// below to 0.05 at height 10000 and above, and the angle is the world time in radians, wrapped at
// 3600. Example: height 4000 gives 0.1 - 0.02 = 0.08.
Terrain::BumpMatrix Terrain::WaterBumpMatrix(float cameraHeight, float worldTime) {
    const float a = 0.1f - std::min(std::max(cameraHeight * 0.000005f, 0.0f), 0.05f);
    const float theta = std::isfinite(worldTime) ? std::fmod(worldTime, 3600.0f) : 0.0f;
    const float c = std::cos(theta), s = std::sin(theta);
    // Rows (a·cos, -a·sin) and (a·sin, a·cos), read as m00, m01, m10, m11.
    return {a * c, -a * s, a * s, a * c};
}

// Null when the index is past the table, which includes an empty table; the fixed pass then drops
// its animation stage.
RwTexture* Terrain::CurrentWaterFrame() const {
    return waterFrame_ < waterFrames_.size() ? waterFrames_[waterFrame_] : nullptr;
}

// The attribute stream differs by path: the shader layout holds four coordinate pairs, the fixed
// one three floats and two pairs, so buffer sizes and strides follow the chosen path.
uint32_t Terrain::WaterFloats() const {
    return waterPath_ == WaterPath::Shader ? WaterShaderFloats : WaterFixedFloats;
}

// Replaces the raster's Direct3D texture with a signed two-channel V8U8 copy for the bump
// environment stage, one mip level at a time. Returns false, leaving the texture as it was, for a
// missing texture or device, a cube or non-2D resource, an unhandled format, or a failed creation.
bool Terrain::ConvertBumpTexture(RwTexture* bump) {
    RwRaster* raster = bump ? RwTextureGetRaster(bump) : nullptr;
    if (!raster || !RwD3D9Device)
        return false;
    RwD3D9RasterExt* ext = RwD3D9RasterExtension(raster);
    // Non-zero low bits of cube, or any resource type other than a plain texture, are refused.
    if (!ext->texture || ext->cube & 0xF || ext->texture->GetType() != D3DRTYPE_TEXTURE)
        return false;
    auto* source = static_cast<IDirect3DTexture9*>(ext->texture);
    D3DSURFACE_DESC desc{};
    if (FAILED(source->GetLevelDesc(0, &desc)))
        return false;
    // Only whole texels of three or four bytes hold the slopes in bytes 1 and 2.
    UINT bytes = 0;
    if (desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8)
        bytes = 4;
    else if (desc.Format == D3DFMT_R8G8B8)
        bytes = 3;
    else
        return false;
    // The copy gets as many mip levels as the source, so each level has a converted counterpart.
    const DWORD levels = source->GetLevelCount();
    IDirect3DTexture9* target = nullptr;
    // The managed pool keeps a system copy, so the texture survives a device reset without being
    // rebuilt here.
    if (FAILED(RwD3D9Device->CreateTexture(desc.Width, desc.Height, levels, 0, D3DFMT_V8U8, D3DPOOL_MANAGED,
                                           &target, nullptr)))
        return false;
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC levelDesc{};
        D3DLOCKED_RECT from{}, to{};
        if (FAILED(source->GetLevelDesc(level, &levelDesc)) ||
            FAILED(source->LockRect(level, &from, nullptr, D3DLOCK_READONLY)))
            continue;
        if (FAILED(target->LockRect(level, &to, nullptr, 0))) {
            source->UnlockRect(level);
            continue;
        }
        for (UINT y = 0; y < levelDesc.Height; ++y) {
            // Rows advance by each lock's own pitch, not width times bytes, since rows may be
            // padded.
            const auto* s = static_cast<const uint8_t*>(from.pBits) + size_t(y) * size_t(from.Pitch);
            auto* d = static_cast<uint8_t*>(to.pBits) + size_t(y) * size_t(to.Pitch);
            for (UINT x = 0; x < levelDesc.Width; ++x) {
                // In these formats a texel's bytes lie blue, green, red (then alpha or padding) in
                // memory, so U takes green and V takes red.
                d[2 * x] = s[bytes * x + 1];     // U
                d[2 * x + 1] = s[bytes * x + 2]; // V
            }
        }
        target->UnlockRect(level);
        source->UnlockRect(level);
    }
    // The raster now owns the new texture and records its format; the source's reference is
    // dropped.
    source->Release();
    ext->texture = target;
    ext->d3dFormat = D3DFMT_V8U8;
    return true;
}

// Loads the water's textures and chooses its path: the shader pass when the device reports pixel
// shader 1.1 or later, there are animation frames and the declaration, shaders and bump map load,
// otherwise the fixed pass. Attributes and open-sea cells built for the previous path are then
// dropped so they are rebuilt. Calling it again reloads the frames.
void Terrain::LoadWater() {
    // Without a device no path is set, and UpdateOpenSea then releases the open sea.
    waterPath_ = WaterPath::None;
    if (!RwD3D9Device)
        return;
    // The land's detail texture first, as the land pass would at its first frame.
    if (!detailTried_) {
        SetDetailTexture(LoadWaterTexture("Detail"));
        ownsDetail_ = detail_ != nullptr;
    }
    if (!waterMain_)
        waterMain_ = LoadWaterTexture("WaterMain");
    // A table of F frames; a missing frame stays null and draws without its texture.
    for (RwTexture*& frame : waterFrames_)
        Destroy(frame);
    // One slot per frame of the description's count, nulled first so a failed load leaves a null
    // slot rather than a stale texture.
    waterFrames_.assign(description_.waterAnimFrames, nullptr);
    for (uint32_t k = 0; k < waterFrames_.size(); ++k) {
        char name[32];
        // Frame names count from one with four digits: index 0 loads Water0001.
        std::snprintf(name, sizeof name, "WaterAnim\\Water%04u", k + 1);
        waterFrames_[k] = LoadWaterTexture(name);
    }
    waterFrame_ = 0;
    // Called for its effect here; its result is checked again when the fixed pass draws.
    LandDeclaration();
    const D3DCAPS9* caps = RwD3D9GetCaps();
    // The low 16 bits of the version hold major and minor, so 0x0101 is version 1.1 and 0x0104
    // also passes.
    const bool pixelShaders = caps && (caps->PixelShaderVersion & 0xFFFF) >= 0x0101;
    // The shader programs multiply by the animation frame: without one only the fixed pass draws sensibly.
    waterPath_ =
        pixelShaders && !waterFrames_.empty() && LoadWaterShaders() ? WaterPath::Shader : WaterPath::Fixed;
    // Slices already built carry the other path's attributes; the open sea's grid follows the path.
    for (LoadedSlice& entry : grid_.loaded)
        ReturnBuffer(2, entry.slice->waterAttributes);
    // The open sea's levels depend on the path (see OpenSeaLevel), so its cells and shared
    // position buffers are dropped and UpdateOpenSea rebuilds them.
    ReleaseOpenSea();
    ReleaseOpenSeaPositions();
}

// Creates, in order, the shader vertex declaration, both shaders and the converted bump map, each
// only if missing, so a later call retries just what failed. The first failure returns false;
// pieces made before it stay until ReleaseWater.
bool Terrain::LoadWaterShaders() {
    if (!waterDeclaration_) {
        // Stream 0 is the shared position buffer, stream 1 four coordinate pairs of eight bytes
        // each, matching the shader layout FillWaterAttributes writes.
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {1, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            {1, 8, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
            {1, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
            {1, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 3},
            D3DDECL_END()};
        if (!RwD3D9CreateVertexDeclaration(elements, &waterDeclaration_)) {
            waterDeclaration_ = nullptr;
            return false;
        }
    }
    // A missing or broken shader file leaves the fixed pass, not a pass without shaders.
    if (!vertexShader_) {
        const std::vector<DWORD> tokens = Assemble(VertexShaderFile);
        if (tokens.empty() || !RwD3D9CreateVertexShader(tokens.data(), &vertexShader_)) {
            vertexShader_ = nullptr;
            return false;
        }
    }
    if (!pixelShader_) {
        const std::vector<DWORD> tokens = Assemble(PixelShaderFile);
        if (tokens.empty() || !RwD3D9CreatePixelShader(tokens.data(), &pixelShader_)) {
            pixelShader_ = nullptr;
            return false;
        }
    }
    // The bump map must become signed slopes; a compressed or missing one leaves the fixed pass.
    if (!waterBump_) {
        waterBump_ = LoadWaterTexture("WaterBump");
        if (!ConvertBumpTexture(waterBump_)) {
            std::fprintf(stderr, "Terrain: \"WaterBump\" is missing or not a 24- or 32-bit texture\n");
            Destroy(waterBump_);
            return false;
        }
    }
    // Stage 3's bump matrix starts at zero; RenderWaterShader sets the frame's values before it
    // draws.
    for (RwUInt32 k = 0; k < 4; ++k)
        RwD3D9SetTextureStageState(3, D3DTSS_BUMPENVMAT00 + k, 0);
    // The environment texture's name comes from the description; a failed load leaves it null and
    // still returns true.
    if (!waterEnvironment_)
        waterEnvironment_ = LoadWaterTexture(description_.waterEnvTexture.c_str());
    return true;
}

// Releases what LoadWater and LoadWaterShaders made and nulls each member, so LoadWater can run
// again; the detail texture and the open sea are left alone.
void Terrain::ReleaseWater() {
    if (vertexShader_)
        RwD3D9DeleteShader(vertexShader_);
    if (pixelShader_)
        RwD3D9DeleteShader(pixelShader_);
    vertexShader_ = pixelShader_ = nullptr;
    if (waterDeclaration_)
        RwD3D9DeleteVertexDeclaration(waterDeclaration_);
    waterDeclaration_ = nullptr;
    Destroy(waterMain_);
    for (RwTexture*& frame : waterFrames_)
        Destroy(frame);
    waterFrames_.clear();
    Destroy(waterBump_);
    Destroy(waterEnvironment_);
    waterPath_ = WaterPath::None;
}

// Writes one attribute record per vertex of an m×m slice at the given level, in the current path's
// layout, into attributes, which must hold m·m·WaterFloats() floats.
void Terrain::FillWaterAttributes(const LoadedSlice& entry, uint8_t level, float* attributes) const {
    const Description& d = description_;
    const int32_t n = d.sliceVertices, m = int32_t(LevelSide(level));
    // Neighbouring slices share edge vertices, so slice i starts at vertex (n - 1)·i of the
    // terrain grid; open-sea cells outside the grid get negative or larger offsets, and the
    // wrapped texture carries on across them.
    const int32_t gx0 = (n - 1) * entry.i, gz0 = (n - 1) * entry.j;
    // Example: with 129 grid vertices across, sx is 10/128, so the far edge vertex reaches 10;
    // slice i = 2 with n = 17 at level 1 and u = 3 gives vertex 32 + 6 = 38 and t0u = 2.96875.
    const float sx = 10.0f / float(gridWidth_ - 1), sz = 10.0f / float(gridDepth_ - 1);
    const float last = float(m - 1);
    const bool shader = waterPath_ == WaterPath::Shader;
    float* a = attributes;
    for (int32_t v = 0; v < m; ++v)
        for (int32_t u = 0; u < m; ++u) {
            // The main texture ten times over the whole terrain.
            const float t0u = float(gx0 + (u << level)) * sx, t0v = float(gz0 + (v << level)) * sz;
            // Fractions from 0 to 1 across the slice at any level, so the per-slice repeats meet
            // at slice edges.
            const float fu = float(u) / last, fv = float(v) / last;
            if (shader) {
                a[0] = t0u, a[1] = t0v;
                a[2] = 10 * fu, a[3] = 10 * fv;
                a[4] = 15 * fu, a[5] = 15 * fv;
                a[6] = a[7] = 0; // declared, unused by the programs
                a += WaterShaderFloats;
            } else {
                a[0] = 0, a[1] = 1, a[2] = 0;
                a[3] = t0u, a[4] = t0v;
                a[5] = 3 * fu, a[6] = 3 * fv; // the animation frame three times per slice
                a += WaterFixedFloats;
            }
        }
}

// An index strip that walks a slice built at one level through only the vertices of a coarser one,
// every k-th vertex each way. Cached per pair of levels; null when the levels do not nest or the
// buffer cannot be made, and a null entry is tried again on the next call.
IDirect3DIndexBuffer9* Terrain::SparseStrip(uint8_t level, uint8_t drawn) {
    if (drawn <= level || drawn > MaxGeometryLevel)
        return nullptr;
    IDirect3DIndexBuffer9*& strip = sparseStrips_[level][drawn];
    if (!strip) {
        // A coarse side nests only when its steps times k span the fine side: m = 9, side 3, k = 4
        // gives 2·4 = 8.
        const uint32_t m = LevelSide(level), side = LevelSide(drawn), k = 1u << (drawn - level);
        if (side < 2 || (side - 1) * k != m - 1)
            return nullptr;
        std::vector<uint16_t> indices = StripIndices(side);
        // Row and column of the coarse strip map to fine vertex (row·k)·m + column·k; with m = 9
        // and side 3, index 4 (the centre) becomes 40, the centre of the 9×9 slice.
        for (uint16_t& i : indices)
            i = uint16_t(i / side * k * m + i % side * k);
        const UINT bytes = UINT(indices.size() * sizeof(uint16_t));
        void* target = nullptr;
        if (!RwD3D9Device || FAILED(RwD3D9Device->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                                    D3DPOOL_MANAGED, &strip, nullptr)))
            return strip = nullptr;
        if (FAILED(strip->Lock(0, bytes, &target, 0)) || !target) {
            strip->Release();
            return strip = nullptr;
        }
        std::memcpy(target, indices.data(), bytes);
        strip->Unlock();
    }
    return strip;
}

// Draws the loaded grid slices, then the open-sea cells, with the current path's streams; place
// receives each slice's world matrix and sets whatever transforms the pass needs. Drawn slices,
// cells and triangles are added to the counters.
template <class Place>
void Terrain::DrawWaterSlices(RwCamera* camera, const Base::Vector3& position, Place place) {
    const UINT stride = WaterFloats() * sizeof(float);
    const float size = grid_.sliceSize;
    // Returns whether the slice was drawn, so the loops below can count.
    const auto draw = [&](const LoadedSlice& entry) {
        const Slice& slice = *entry.slice;
        if (!slice.waterAttributes || !slice.positions || !slice.indices || !IsVisible(slice, camera))
            return false;
        const uint32_t m = LevelSide(slice.builtGeometryLevel);
        // Under land, only the cells where its texture lets the water show.
        const bool cover =
            slice.land && !slice.waterCoverWhole && slice.waterCoverLevel == slice.builtGeometryLevel;
        if (slice.land) {
            // Cells under land are counted even when none of them is drawn; two cover triangles
            // make one cell.
            waterCellsUnderLand_ += (m - 1) * (m - 1);
            waterCellsDrawn_ += cover ? slice.waterCoverTriangles / 2 : (m - 1) * (m - 1);
        }
        if (cover && (slice.waterCoverTriangles == 0 || !slice.waterCover))
            return false;
        // A grid slice of sea alone, flat, drawn on the shader pass through as few of its vertices as the
        // open sea's cells at that distance have: its values are affine over it but for the fog.
        IDirect3DIndexBuffer9* sparse = nullptr;
        uint32_t drawnSide = m;
        // Sparse drawing needs a flat slice of sea alone from the grid (open-sea cells carry index
        // -1 and their own coarse buffers), the shader pass and coarse open sea switched on.
        if (!slice.land && slice.boxMin.y == slice.boxMax.y && waterPath_ == WaterPath::Shader &&
            coarseOpenSea_ && entry.index >= 0) {
            // The measure compares with squared lengths, as in UpdateOpenSea: far means at least a
            // slice's size away, the same split that picks the open sea's far level.
            const bool far = SliceMeasure(entry.centre, {position.x, position.z}) >= size * size;
            const uint8_t drawn = OpenSeaLevel(far);
            if (drawn > slice.builtGeometryLevel && (sparse = SparseStrip(slice.builtGeometryLevel, drawn)))
                drawnSide = LevelSide(drawn);
        }
        // Where land is blended over the water, the land's depth counts.
        RwD3D9SetRenderState(D3DRS_ZWRITEENABLE, slice.land ? FALSE : TRUE);
        place(SliceMatrix(entry, position));
        RwD3D9SetStreamSource(0, slice.positions, 0, PositionFloats * sizeof(float));
        RwD3D9SetStreamSource(1, slice.waterAttributes, 0, stride);
        if (cover) {
            RwD3D9SetIndices(slice.waterCover);
            RwD3D9DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m * m, 0, slice.waterCoverTriangles);
            waterTrianglesDrawn_ += slice.waterCoverTriangles;
        } else {
            RwD3D9SetIndices(sparse ? sparse : slice.indices);
            // The vertex range stays the full m×m buffer, which the sparse indices address; only
            // the primitive count follows the side actually drawn.
            RwD3D9DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, m * m, 0, StripPrimitives(drawnSide));
            waterTrianglesDrawn_ += StripPrimitives(drawnSide);
        }
        return true;
    };
    for (const LoadedSlice& entry : grid_.loaded)
        waterSlicesDrawn_ += draw(entry);
    for (const LoadedSlice& entry : openSea_)
        openSeaDrawn_ += draw(entry);
}

// Coarsens from level 0 while the next level's side is at least 3: sides of 9 and up are always
// taken, smaller ones only when coarse and a cell spans at most a twentieth of the range. Example:
// slices of 100 and range 400 allow 20, so side 5 (spacing 25) is refused and side 9 kept; range
// 1000 allows 50 and reaches side 3.
uint8_t Terrain::OpenSeaLevel(bool far) const {
    // Lit per vertex, the fixed pass needs vertices for its highlight. The vertex shader's values are
    // affine over the flat cells but for its fog: steps of a twentieth of the range keep its curve, away
    // from the camera, where a cell spans little of the screen's depth.
    const bool coarse = far && waterPath_ == WaterPath::Shader && coarseOpenSea_;
    const float longest = description_.visibilityRange / 20;
    uint8_t level = 0;
    while (level < MaxGeometryLevel) {
        const uint32_t side = LevelSide(uint8_t(level + 1));
        if (side < 3 || (side < 9 && !(coarse && grid_.sliceSize / float(side - 1) <= longest)))
            break;
        ++level;
    }
    return level;
}

// Gives both shared flat position buffers back to pool 0; LoadWater releases the cells first,
// which drop their pointers to these buffers.
void Terrain::ReleaseOpenSeaPositions() {
    for (IDirect3DVertexBuffer9*& buffer : openSeaPositions_)
        ReturnBuffer(0, buffer);
}

// Always returns true, so it serves as the erase predicate once it has given back the cell's
// attributes and kept the slice as a spare.
bool Terrain::ReleaseOpenSeaCell(LoadedSlice& entry) {
    entry.slice->positions = nullptr; // shared, not pooled
    ReturnBuffer(2, entry.slice->waterAttributes);
    KeepSpare(std::move(entry.slice));
    return true;
}

void Terrain::ReleaseOpenSea() {
    std::erase_if(openSea_, [this](LoadedSlice& entry) { return ReleaseOpenSeaCell(entry); });
}

// Keeps the open sea, the flat cells outside the terrain grid within range of the position: it
// builds shared position buffers and strips, picks the nearest cells up to MaxOpenSeaCells, drops
// kept cells no longer wanted, adds missing ones from spare slices and fills any missing
// attributes.
void Terrain::UpdateOpenSea(Base::Vector2 position, float range) {
    // !(range >= 0) also catches a NaN range.
    if (!loaded_ || waterPath_ == WaterPath::None || !(range >= 0) || !std::isfinite(range) ||
        !std::isfinite(position.x) || !std::isfinite(position.y)) {
        ReleaseOpenSea();
        return;
    }
    const float limit = range * range, size = grid_.sliceSize;
    // Near the camera the fine grid, further away the coarse one: a shared flat buffer and strip each.
    const uint8_t levels[2] = {OpenSeaLevel(false), OpenSeaLevel(true)};
    IDirect3DIndexBuffer9* strips[2] = {};
    for (int k = 0; k < 2; ++k) {
        // k = 0 is the near level, k = 1 the far one; both may be the same level, each still with
        // its own buffer.
        const uint32_t m = LevelSide(levels[k]), count = m * m;
        IDirect3DVertexBuffer9*& positions = openSeaPositions_[k];
        if (!positions) {
            positions = TakeBuffer(0, count * PositionFloats * sizeof(float));
            void* target = nullptr;
            if (!positions ||
                FAILED(positions->Lock(0, count * PositionFloats * sizeof(float), &target, 0)) || !target)
                return;
            auto* p = static_cast<float*>(target);
            const float step = size / float(m - 1), half = size / 2;
            for (uint32_t v = 0; v < m; ++v)
                for (uint32_t u = 0; u < m; ++u, p += PositionFloats)
                    p[0] = float(u) * step - half, p[1] = 0, p[2] = float(v) * step - half;
            positions->Unlock();
        }
        // Any failure above or here returns before a cell changes, so the open sea stays as it was
        // until a later call succeeds.
        strips[k] = Strip(levels[k]);
        if (!strips[k])
            return;
    }

    // Candidate cells outside the grid, nearest first, so that the cap keeps what is seen closest. The
    // measure lets a cell's corner reach the range: a cell more on each side.
    const auto bounds = [&](float p, float origin, int32_t& lo, int32_t& hi) {
        // Cell indices covering position ± (range + size) from the grid origin; clamping to ±1e6
        // keeps the int conversion in range. Example: origin 0, size 100, range 250, position 30
        // gives floor(-3.2) = -4 to floor(3.8) = 3.
        lo = int32_t(std::clamp(std::floor((double(p) - origin - range - size) / size), -1e6, 1e6));
        hi = int32_t(std::clamp(std::floor((double(p) - origin + range + size) / size), -1e6, 1e6));
    };
    int32_t loX, hiX, loZ, hiZ;
    bounds(position.x, grid_.origin.x, loX, hiX);
    bounds(position.y, grid_.origin.y, loZ, hiZ);
    auto& wanted = openSeaWanted_;
    wanted.clear();
    openSea_.reserve(MaxOpenSeaCells);
    // A rectangle of 2^20 cells or more adds no candidates at all.
    for (int32_t j = loZ; j <= hiZ && int64_t(hiX - loX + 1) * (hiZ - loZ + 1) < 1 << 20; ++j)
        for (int32_t i = loX; i <= hiX; ++i) {
            if (i >= 0 && j >= 0 && i < grid_.slicesX && j < grid_.slicesZ)
                continue;
            const Base::Vector2 centre{(float(i) + 0.5f) * size + grid_.origin.x,
                                       (float(j) + 0.5f) * size + grid_.origin.y};
            const float measure = SliceMeasure(centre, position);
            if (measure <= limit)
                wanted.push_back({measure, {i, j}});
        }
    if (wanted.size() > MaxOpenSeaCells) {
        // Pairs compare by measure, then by cell, so nth_element puts the MaxOpenSeaCells nearest
        // first and truncation keeps them.
        std::nth_element(wanted.begin(), wanted.begin() + MaxOpenSeaCells, wanted.end());
        wanted.resize(MaxOpenSeaCells);
    }
    // Nearest first, so new cells are added in order of distance.
    std::sort(wanted.begin(), wanted.end());
    // Each candidate cell's mark in a grid over the candidates' rectangle: 1 when wanted, then 2 + the
    // index of the kept cell there, so that matching the kept and the wanted cells is not a search each.
    const int64_t columns = int64_t(hiX) - loX + 1, rows = int64_t(hiZ) - loZ + 1;
    std::vector<uint16_t>& marks = openSeaMarks_;
    // Room for the widest rectangle the range allows at once, so that climbing allocates nothing.
    const double widest = 2 * (double(description_.visibilityRange) + size) / size + 3;
    if (widest * widest < double(1 << 20) && double(marks.capacity()) < widest * widest)
        marks.reserve(size_t(widest * widest));
    // With nothing wanted the grid stays empty, mark returns null for every cell and every kept
    // cell is released below.
    marks.assign(wanted.empty() ? 0 : size_t(columns * rows), 0);
    const auto mark = [&](int32_t i, int32_t j) -> uint16_t* {
        if (marks.empty() || i < loX || i > hiX || j < loZ || j > hiZ)
            return nullptr;
        return &marks[size_t((int64_t(j) - loZ) * columns + (int64_t(i) - loX))];
    };
    for (const auto& w : wanted)
        *mark(w.second.first, w.second.second) = 1;
    // Drop the kept cells out of range or past the cap, then add what is missing.
    std::erase_if(openSea_, [&](LoadedSlice& e) {
        const uint16_t* m = mark(e.i, e.j);
        // A kept cell outside the rectangle has no mark and is dropped as well.
        return (!m || *m == 0) && ReleaseOpenSeaCell(e);
    });
    // Every kept cell left is wanted, so its mark exists; it now holds 2 plus the cell's position
    // in openSea_.
    for (size_t k = 0; k < openSea_.size(); ++k)
        *mark(openSea_[k].i, openSea_[k].j) = uint16_t(2 + k);
    for (const auto& w : wanted) {
        const int32_t i = w.second.first, j = w.second.second;
        // A cell at least a slice's size away, in the measure's squared units, takes the far
        // level.
        const uint8_t level = levels[w.first >= size * size];
        const uint16_t at = *mark(i, j);
        if (at >= 2) {
            Slice& slice = *openSea_[at - 2].slice;
            // A kept cell whose level changed gives back its attributes; the loop below points it
            // at the matching shared buffers and rebuilds them.
            if (slice.builtGeometryLevel != level) {
                ReturnBuffer(2, slice.waterAttributes);
                slice.geometryLevel = slice.builtGeometryLevel = level;
            }
            continue;
        }
        LoadedSlice entry;
        entry.slice = SpareSlice(false);
        entry.i = i;
        entry.j = j;
        // Index -1 marks an open-sea cell, which DrawWaterSlices never draws sparsely.
        entry.index = -1;
        entry.centre = {(float(i) + 0.5f) * size + grid_.origin.x, (float(j) + 0.5f) * size + grid_.origin.y};
        Slice& slice = *entry.slice;
        slice.water = 1;
        slice.boxMin = {entry.centre.x - size / 2, 0, entry.centre.y - size / 2};
        slice.boxMax = {entry.centre.x + size / 2, 0, entry.centre.y + size / 2};
        slice.geometryLevel = slice.builtGeometryLevel = level;
        openSea_.push_back(std::move(entry));
    }
    // Attributes for new cells, and for every cell after the water path changed.
    for (LoadedSlice& entry : openSea_) {
        Slice& slice = *entry.slice;
        const uint8_t level = slice.builtGeometryLevel;
        // A cell at the near level takes the near buffers, any other the far ones; when both
        // levels are equal every cell takes the near ones.
        const int k = level == levels[0] ? 0 : 1;
        slice.positions = openSeaPositions_[k];
        slice.indices = strips[k];
        if (slice.waterAttributes)
            continue;
        const uint32_t m = LevelSide(level), count = m * m;
        slice.waterAttributes = TakeBuffer(2, count * WaterFloats() * sizeof(float));
        std::vector<float>& attributes = scratchWater_;
        attributes.resize(size_t(count) * WaterFloats());
        FillWaterAttributes(entry, level, attributes.data());
        void* target = nullptr;
        // On failure the buffer goes back and the cell stays without attributes; DrawWaterSlices
        // skips it and the next update tries again.
        if (!slice.waterAttributes ||
            FAILED(slice.waterAttributes->Lock(0, UINT(attributes.size() * sizeof(float)), &target, 0)) ||
            !target) {
            ReturnBuffer(2, slice.waterAttributes);
            continue;
        }
        std::memcpy(target, attributes.data(), attributes.size() * sizeof(float));
        slice.waterAttributes->Unlock();
    }
}

// The fixed-function water: stage 0 multiplies the lit diffuse colour by the main texture and
// doubles it, stage 1 multiplies in the scrolling animation frame when there is one, lit by the
// sun with a white highlight. The texture-1 transform, depth writes and view are put back
// afterwards.
void Terrain::RenderWaterFixed(RwCamera* camera, const Base::Vector3& position) {
    if (!RwD3D9Device || (grid_.loaded.empty() && openSea_.empty()) || !LandDeclaration())
        return;
    DeviceStates states;
    RwD3D9SetTexture(waterMain_, 0);
    SetLinearWrap(states, 0);
    states.Stage(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    states.Stage(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states.Stage(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    states.Stage(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    states.Stage(0, D3DTSS_TEXCOORDINDEX, 0);
    RwTexture* frame = CurrentWaterFrame();
    D3DMATRIX savedTextureMatrix;
    RwD3D9GetTransform(D3DTS_TEXTURE1, &savedTextureMatrix);
    if (frame) {
        RwD3D9SetTexture(frame, 1);
        SetLinearWrap(states, 1);
        // The frame drifts with real time, read now.
        const double t = Base::FrameClock::GetSeconds();
        // The fractional part of 0.003 times the seconds: the offset climbs from 0 to 1 over about
        // 333 seconds and wraps, which the wrapping sampler hides.
        const float f = float(0.003 * t - std::floor(0.003 * t));
        D3DMATRIX scroll{};
        scroll.m[0][0] = scroll.m[1][1] = scroll.m[2][2] = scroll.m[3][3] = 1;
        // With two coordinates the third row is the translation, shifting u and v together by f.
        scroll.m[2][0] = scroll.m[2][1] = f;
        RwD3D9SetTransform(D3DTS_TEXTURE1, &scroll);
        states.Stage(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        states.Stage(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        states.Stage(1, D3DTSS_COLORARG2, D3DTA_TEXTURE);
        states.Stage(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        states.Stage(1, D3DTSS_TEXCOORDINDEX, 1);
        states.Stage(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    } else {
        // No animation: the main texture alone.
        states.Stage(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
    states.Render(D3DRS_LIGHTING, TRUE);
    states.Render(D3DRS_CLIPPING, TRUE);
    states.Render(D3DRS_SPECULARENABLE, TRUE);
    states.Render(D3DRS_ALPHABLENDENABLE, FALSE);
    states.Render(D3DRS_ALPHATESTENABLE, FALSE);
    states.Render(D3DRS_LOCALVIEWER, TRUE);
    // With vertex colour off, the material is the only source of the diffuse and ambient colours.
    states.Render(D3DRS_COLORVERTEX, FALSE);
    states.Render(D3DRS_AMBIENT, 0);
    states.Render(D3DRS_NORMALIZENORMALS, FALSE);
    RwUInt32 zWrite = TRUE; // set per slice below, put back at the end
    RwD3D9GetRenderState(D3DRS_ZWRITEENABLE, &zWrite);

    D3DMATERIAL9 material{};
    // The description's fixed-pass colour tints both diffuse and ambient, while the ambient light
    // itself is zero.
    material.Diffuse = material.Ambient = Colour(description_.waterColorNoPS);
    material.Specular = {1, 1, 1, 1};
    material.Power = description_.waterSpecularPower;
    RwD3D9SetMaterial(&material);
    SetSunLight();

    // Returns the previous view, restored after the draw.
    const D3DMATRIX view = SetCameraRelativeView();
    RwD3D9SetVertexDeclaration(declaration_);
    DrawWaterSlices(camera, position, [](const RwMatrix& world) { RwD3D9SetTransformWorld(&world); });
    RwD3D9SetRenderState(D3DRS_ZWRITEENABLE, zWrite);
    RwD3D9SetTransform(D3DTS_VIEW, &view);
    RwD3D9SetTransform(D3DTS_TEXTURE1, &savedTextureMatrix);
    RwD3D9EnableLight(0, FALSE);
    RwD3D9SetTexture(nullptr, 0);
    RwD3D9SetTexture(nullptr, 1);
}

// The shader water: main texture, animation frame, converted bump map and environment on stages 0
// to 3, the bump matrix on stage 3, and vertex constants per slice. Draws nothing unless
// LoadWaterShaders succeeded.
void Terrain::RenderWaterShader(RwCamera* camera, const Base::Vector3& position) {
    if (!RwD3D9Device || (grid_.loaded.empty() && openSea_.empty()) || !waterDeclaration_ || !vertexShader_ ||
        !pixelShader_)
        return;
    DeviceStates states;
    RwD3D9SetTexture(waterMain_, 0);
    RwD3D9SetTexture(CurrentWaterFrame(), 1);
    RwD3D9SetTexture(waterBump_, 2);
    RwD3D9SetTexture(waterEnvironment_, 3);
    for (RwUInt32 k = 0; k < 3; ++k)
        SetLinearWrap(states, k);
    // A bias of -1 picks the next sharper mip of the bump map.
    states.Sampler(2, D3DSAMP_MIPMAPLODBIAS, std::bit_cast<DWORD>(-1.0f));
    states.Sampler(3, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    states.Sampler(3, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    states.Sampler(3, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    states.Sampler(3, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    states.Sampler(3, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // These stage states take floats through DWORD values, so the bits are passed unchanged.
    states.Stage(3, D3DTSS_BUMPENVMAT00, std::bit_cast<DWORD>(bump_.m00));
    states.Stage(3, D3DTSS_BUMPENVMAT01, std::bit_cast<DWORD>(bump_.m01));
    states.Stage(3, D3DTSS_BUMPENVMAT10, std::bit_cast<DWORD>(bump_.m10));
    states.Stage(3, D3DTSS_BUMPENVMAT11, std::bit_cast<DWORD>(bump_.m11));
    states.Render(D3DRS_LIGHTING, FALSE);
    states.Render(D3DRS_CLIPPING, TRUE);
    states.Render(D3DRS_SPECULARENABLE, FALSE);
    states.Render(D3DRS_ALPHABLENDENABLE, FALSE);
    states.Render(D3DRS_ALPHATESTENABLE, FALSE);
    RwUInt32 zWrite = TRUE; // set per slice below, put back at the end
    RwD3D9GetRenderState(D3DRS_ZWRITEENABLE, &zWrite);

    // Camera-relative: the view without its translation, as the fixed pass draws it.
    D3DMATRIX relative, projection;
    RwD3D9GetTransform(D3DTS_PROJECTION, &projection);
    const D3DMATRIX view = SetCameraRelativeView(&relative);
    // Row-vector order: the camera-relative view first, then the projection.
    const D3DMATRIX viewProjection = Multiply(relative, projection);
    RwD3D9SetVertexShader(vertexShader_);
    RwD3D9SetPixelShader(pixelShader_);
    const double t = Base::FrameClock::GetSeconds();
    const float range = description_.visibilityRange > 0 ? description_.visibilityRange : 1;
    // c8 holds 0.5, 2.5 over the range (0.0025 for a range of 1000) and two offsets wrapping over
    // about 333 and 1000 seconds; a range of zero or less counts as 1 to keep the division finite.
    const float c8[4] = {0.5f, 2.5f / range, float(0.003 * t - std::floor(0.003 * t)),
                         float(0.001 * t - std::floor(0.001 * t))};
    const Base::Color& colour = description_.waterColorPS11;
    const float c9[4] = {colour.r, colour.g, colour.b, colour.a};
    RwD3D9Device->SetVertexShaderConstantF(8, c8, 1);
    RwD3D9Device->SetVertexShaderConstantF(9, c9, 1);
    RwD3D9SetVertexDeclaration(waterDeclaration_);
    DrawWaterSlices(camera, position, [&](const RwMatrix& world) {
        RwD3D9SetTransformWorld(&world);
        const D3DMATRIX w = ToD3D(world);
        float constants[32];
        // c0 to c3 take world·view·projection and c4 to c7 the world matrix, each transposed for
        // the shader's column vectors; all eight registers go in one call.
        Transposed(Multiply(w, viewProjection), constants);
        Transposed(w, constants + 16);
        RwD3D9Device->SetVertexShaderConstantF(0, constants, 8);
    });
    // Depth writes and the view go back to their saved values, and the shaders and all four
    // textures are unbound for the next pass.
    RwD3D9SetRenderState(D3DRS_ZWRITEENABLE, zWrite);
    RwD3D9SetTransform(D3DTS_VIEW, &view);
    RwD3D9SetVertexShader(nullptr);
    RwD3D9SetPixelShader(nullptr);
    for (RwUInt32 k = 0; k < 4; ++k)
        RwD3D9SetTexture(nullptr, k);
}

} // namespace Obj
