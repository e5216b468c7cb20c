// Textures, render targets and buffers: what is written comes back, in the right place.
#include "DeviceFixture.h"

#include "platform/d3d9/Blocks.h"
#include "platform/d3d9/Control.h"
#include "platform/d3d9/Texture.h"
#include "platform/d3d9/TextureImage.h"

#include <squish.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

// Vertex already in screen space (x, y in pixels, rhw 1), with a diffuse colour and one 2D texture
// coordinate; the field order must follow TexturedFvf, because Direct3D lays out FVF vertices as
// position, then diffuse, then texture coordinates.
struct TexturedVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD TexturedFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Fixture adding two drawing helpers to DeviceTest; tests call SampleTexture first to set up stage
// 0 and its sampler, then draw with TexturedRect or their own vertices.
class TextureTest : public DeviceTest {
protected:
    // A quad whose pixel centres sample the texel centres one to one (Direct3D's half-pixel rule).
    void TexturedRect(float left, float top, float width, float height) {
        // Worked example for TexturedRect(16, 8, 8, 8): l = 15.5 and r = 23.5, so pixel 16 (centre
        // at 16.0) sits 0.5 inside and gets u = 0.5 / 8, the centre of texel 0, and pixel 23 gets
        // u = 7.5 / 8, the centre of texel 7; pixels 15 and 24 fall outside the quad.
        float l = left - 0.5f, t = top - 0.5f, r = l + width, b = t + height;
        // Corners in triangle-strip order (top left, top right, bottom left, bottom right), white
        // diffuse, and u, v from 0 to 1, so the whole texture is stretched over exactly width x
        // height pixels.
        TexturedVertex v[4] = {{l, t, 0.5f, 1.0f, 0xFFFFFFFF, 0.0f, 0.0f},
                               {r, t, 0.5f, 1.0f, 0xFFFFFFFF, 1.0f, 0.0f},
                               {l, b, 0.5f, 1.0f, 0xFFFFFFFF, 0.0f, 1.0f},
                               {r, b, 0.5f, 1.0f, 0xFFFFFFFF, 1.0f, 1.0f}};
        device->SetFVF(TexturedFvf);
        // A failed ASSERT here returns only from this helper, so the calling test goes on and
        // fails on its pixel checks.
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
    }
    // Binds the texture to stage 0 and sets up that stage and its sampler so each pixel shows one
    // texel unchanged. The helper leaves MIPFILTER at NONE, so tests that need the mip chain turn
    // it back on after calling it.
    void SampleTexture(IDirect3DBaseTexture9* texture) {
        Unlit();
        device->SetTexture(0, texture);
        // SELECTARG1 with TEXTURE as its argument passes the texel's colour and alpha through,
        // ignoring the vertex diffuse colour.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        // Point filtering with no mip filter samples only level 0, one texel per pixel, so exact
        // texel values can be compared.
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
};

} // namespace

// For each format, a texel is written with the byte size given in the case and read back from the
// back buffer as ARGB. Worked example, R5G6B5 0xF81F: red 31 and blue 31 widen to 0xFF, green 0
// stays 0, and alpha is forced opaque, giving 0xFFFF00FF. A4R4G4B4 0x5F0A gives A 5 -> 0x55, R F
// -> 0xFF, G 0, B A -> 0xAA.
TEST_F(TextureTest, PointSampledQuadReturnsExactTexels) {
    // format is the texture format; bytes is the size of one texel in the locked memory; texel is
    // the raw stored value; argb is what a pixel drawn from it must read back as.
    struct Case {
        D3DFORMAT format;
        unsigned bytes;
        uint32_t texel;
        uint32_t argb;
    } cases[] = {
        {D3DFMT_A8R8G8B8, 4, 0x80C04020, 0x80C04020}, {D3DFMT_X8R8G8B8, 4, 0x00C04020, 0xFFC04020},
        {D3DFMT_A8B8G8R8, 4, 0x80C04020, 0x802040C0}, {D3DFMT_R5G6B5, 2, 0xF81F, 0xFFFF00FF},
        {D3DFMT_A1R5G5B5, 2, 0x83E0, 0xFF00FF00},     {D3DFMT_X1R5G5B5, 2, 0x001F, 0xFF0000FF},
        {D3DFMT_A4R4G4B4, 2, 0x5F0A, 0x55FF00AA},     {D3DFMT_L8, 1, 0x7E, 0xFF7E7E7E},
        {D3DFMT_A8L8, 2, 0x407E, 0x407E7E7E},         {D3DFMT_A8, 1, 0x99, 0x99000000},
        {D3DFMT_A8R3G3B2, 2, 0x80E7, 0x80FF24FF}, // R 7, G 1, B 3
        {D3DFMT_A4L4, 1, 0x5A, 0x55AAAAAA},
    };
    // Fixed seed, so any failure repeats with the same random texels.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        // An 8 x 8 texture: the case's texel on the diagonal, random texels elsewhere for the 32-bit formats.
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        std::vector<uint32_t> texels(64);
        for (unsigned y = 0; y < 8; ++y)
            for (unsigned x = 0; x < 8; ++x) {
                // Only D3DFMT_A8R8G8B8 gets random texels off the diagonal; every other format
                // fills all 64 texels with the case's texel, which is why one expected argb value
                // is enough for them.
                uint32_t value = x == y || c.bytes != 4 || c.format != D3DFMT_A8R8G8B8 ? c.texel : random();
                texels[y * 8 + x] = value;
                // Rows start Pitch bytes apart, which may exceed 8 * bytes. Copying the first
                // c.bytes bytes of value stores its low bytes on a little-endian machine, e.g.
                // 0xF81F for a 2-byte format.
                std::memcpy(static_cast<char*>(locked.pBits) + y * locked.Pitch + x * c.bytes, &value,
                            c.bytes);
            }
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        SampleTexture(texture);
        // Opaque black outside the quad is what the two edge checks after the loop compare
        // against.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        TexturedRect(16, 8, 8, 8);
        Pixels p = ReadTarget();
        for (unsigned y = 0; y < 8; ++y)
            for (unsigned x = 0; x < 8; ++x) {
                // For A8R8G8B8 the random texels, alpha included, must come back unchanged, so the
                // expected value is the stored texel itself.
                uint32_t want = c.format == D3DFMT_A8R8G8B8 ? texels[y * 8 + x] : c.argb;
                ASSERT_EQ(p.At(16 + x, 8 + y), want) << "format " << c.format << " texel " << x << "," << y;
            }
        // Pixels just left of the quad and just right of its last column must keep the clear
        // colour, which shows the half-pixel offset in TexturedRect neither shifts nor widens the
        // quad.
        EXPECT_EQ(p.At(15, 8), 0xFF000000u);
        EXPECT_EQ(p.At(24, 15), 0xFF000000u);
        // Stage 0 is unbound before the texture is released, and again at the end of the tests
        // below.
        device->SetTexture(0, nullptr);
        texture->Release();
    }
}

// Random blocks of a format, both DXT1 block modes included (colour0 > colour1 and not).
std::vector<unsigned char> RandomBlocks(D3DFORMAT format, size_t count, uint32_t seed) {
    // A DXT1 block is 8 bytes of colour. A DXT3 or DXT5 block is 8 bytes of alpha followed by 8
    // bytes of colour, so size - 8 is where the colour part starts.
    const size_t size = format == D3DFMT_DXT1 ? 8 : 16;
    std::mt19937 random(seed);
    std::vector<unsigned char> blocks(count * size);
    for (auto& byte : blocks)
        byte = static_cast<unsigned char>(random());
    unsigned char* colour = blocks.data() + (size - 8);
    colour[0] = 0x00, colour[1] = 0x10, colour[2] = 0xFF, colour[3] = 0xFF; // colour0 < colour1
    return blocks;
}

// Pairs a Direct3D block format with the libsquish flag that decodes the same block layout, so
// libsquish can act as the reference decoder.
struct BlockFormat {
    D3DFORMAT format;
    int squishFlags;
};
const BlockFormat blockFormats[] = {
    {D3DFMT_DXT1, squish::kDxt1}, {D3DFMT_DXT3, squish::kDxt3}, {D3DFMT_DXT5, squish::kDxt5}};

// DecodeBlocks must write tightly packed RGBA bytes, width * height * 4, exactly as libsquish's
// DecompressImage does for the same blocks.
TEST(BlockDecode, MatchesLibsquish) {
    // 12 x 12 pixels, and 6 x 2 for a level that ends inside its blocks.
    for (const BlockFormat& f : blockFormats)
        for (const auto& [width, height] : {std::pair{12u, 12u}, std::pair{6u, 2u}}) {
            // Blocks are counted by rounding up each side to whole 4 x 4 blocks: 12 x 12 needs 3 *
            // 3 = 9 blocks, and 6 x 2 needs 2 * 1 = 2 blocks whose unused pixels must not be
            // written.
            const size_t count = size_t((width + 3) / 4) * ((height + 3) / 4);
            const std::vector<unsigned char> blocks = RandomBlocks(f.format, count, 5);
            std::vector<unsigned char> ours(size_t(width) * height * 4), want(ours.size());
            ASSERT_TRUE(D3D9::DecodeBlocks(f.format, blocks.data(), width, height, ours.data()));
            squish::DecompressImage(want.data(), int(width), int(height), blocks.data(), f.squishFlags);
            EXPECT_EQ(ours, want) << "format " << f.format << ", " << width << " x " << height;
        }
    unsigned char pixel[4];
    // A format with no block layout is refused with false; the 4-byte pixel serves as both input
    // and output only to pass valid pointers.
    EXPECT_FALSE(D3D9::DecodeBlocks(D3DFMT_A8R8G8B8, pixel, 1, 1, pixel));
}

// Four random blocks form an 8 x 8 texture as a 2 x 2 grid of blocks. It is drawn one texel per
// pixel under each storage mode and compared with libsquish's decoding of the same bytes.
TEST_F(TextureTest, CompressedTexturesMatchTheirDecodedTexels) {
    // Stored decoded (as on the software rasteriser) and as GL's own compressed formats: the same texels.
    // Put back however the test ends: later tests in the process draw with it.
    struct Restore {
        // The setting is read when restore is built and written back by its destructor, so it is
        // also restored when an ASSERT returns from the test early.
        const bool atStart = D3D9::TextureImage::DecodesCompressed();
        ~Restore() { D3D9::TextureImage::DecodeCompressed(atStart); }
    } restore;
    for (const bool decoded : {true, false})
        for (const BlockFormat& f : blockFormats) {
            SCOPED_TRACE(testing::Message() << "format " << f.format << (decoded ? ", decoded" : ", by GL"));
            D3D9::TextureImage::DecodeCompressed(decoded);
            const std::vector<unsigned char> blocks = RandomBlocks(f.format, 4, 11);
            // With 2 x 2 blocks, each block row holds two blocks: 16 bytes for DXT1 and 32 bytes
            // for DXT3 and DXT5. The lock's Pitch is expected to be that size, the bytes of one
            // row of blocks.
            const size_t rowBytes = blocks.size() / 2;
            IDirect3DTexture9* texture = nullptr;
            ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, f.format, D3DPOOL_MANAGED, &texture, nullptr),
                      D3D_OK);
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
            EXPECT_EQ(size_t(locked.Pitch), rowBytes);
            // Copies one row of blocks per iteration; the blocks vector lists them in the same
            // row-major block order that DecompressImage reads.
            for (size_t row = 0; row < 2; ++row)
                std::memcpy(static_cast<char*>(locked.pBits) + row * size_t(locked.Pitch),
                            blocks.data() + row * rowBytes, rowBytes);
            texture->UnlockRect(0);
            unsigned char rgba[8 * 8 * 4];
            squish::DecompressImage(rgba, 8, 8, blocks.data(), f.squishFlags);
            SampleTexture(texture);
            // Transparent black is cleared, so any pixel the quad misses fails the alpha check as
            // well as the colour checks.
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
            TexturedRect(0, 0, 8, 8);
            Pixels p = ReadTarget();
            for (unsigned y = 0; y < 8; ++y)
                for (unsigned x = 0; x < 8; ++x) {
                    const unsigned char* want = rgba + (y * 8 + x) * 4;
                    uint32_t got = p.At(x, y);
                    // Colour channels may differ by one from libsquish's rounding. DXT1 alpha is
                    // only 0 or 255 in libsquish's output, so it must match exactly.
                    EXPECT_NEAR(Red(got), want[0], 1) << x << "," << y;
                    EXPECT_NEAR(Green(got), want[1], 1) << x << "," << y;
                    EXPECT_NEAR(Blue(got), want[2], 1) << x << "," << y;
                    EXPECT_NEAR(Alpha(got), want[3], f.format == D3DFMT_DXT1 ? 0 : 1) << x << "," << y;
                }
            device->SetTexture(0, nullptr);
            texture->Release();
        }
}

// A level handed over with its pixels decoded already holds, in GL, what a lock and unlock of the same
// blocks leaves there (the layer decoding them), and its own copy holds the blocks; textures not kept
// decoded, missing and locked levels are refused and left as they were.
TEST_F(TextureTest, DecodedLevelsHandedOverMatchTheLayersOwnDecoding) {
    // Saves the storage mode and puts it back on every exit, as in the test above.
    struct Restore {
        const bool atStart = D3D9::TextureImage::DecodesCompressed();
        ~Restore() { D3D9::TextureImage::DecodeCompressed(atStart); }
    } restore;
    D3D9::TextureImage::DecodeCompressed(true);
    EXPECT_TRUE(D3D9::StoresBlocksDecoded());
    // With 0 levels requested, a 16 x 16 texture gets the full chain 16, 8, 4, 2, 1, which is five
    // levels.
    constexpr unsigned Side = 16, Levels = 5;
    IDirect3DTexture9 *handed = nullptr, *locked = nullptr;
    ASSERT_EQ(device->CreateTexture(Side, Side, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &handed, nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateTexture(Side, Side, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &locked, nullptr),
              D3D_OK);
    ASSERT_EQ(handed->GetLevelCount(), Levels);
    // Reads one mip level of the texture's GL image back as RGBA bytes; the side halves each level
    // and never drops below 1.
    const auto texels = [](IDirect3DTexture9* texture, unsigned level) {
        const unsigned side = std::max(Side >> level, 1u);
        std::vector<unsigned char> out(size_t(side) * side * 4);
        D3D9::BindScratch(GL_TEXTURE_2D, D3D9::BindingOf(texture)->image->Name());
        // Pack alignment 1 makes GL write rows with no padding, so out's layout matches rgba byte
        // for byte.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, GLint(level), GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    };
    for (unsigned level = 0; level < Levels; ++level) {
        SCOPED_TRACE(level);
        // Levels 3 and 4 (sides 2 and 1) still need one whole block, since side / 4 is 0 there;
        // level 0 needs 4 x 4 = 16 blocks.
        const unsigned side = std::max(Side >> level, 1u), blocksAcross = std::max(side / 4, 1u);
        // The level number is the seed, so each level gets different blocks.
        const std::vector<unsigned char> blocks =
            RandomBlocks(D3DFMT_DXT1, blocksAcross * blocksAcross, level);
        std::vector<unsigned char> rgba(size_t(side) * side * 4);
        ASSERT_TRUE(D3D9::DecodeBlocks(D3DFMT_DXT1, blocks.data(), side, side, rgba.data()));
        ASSERT_TRUE(D3D9::FillDecodedLevel(handed, level, blocks.data(), rgba.data()));
        D3DLOCKED_RECT rect{};
        // The second texture gets the same blocks through an ordinary lock and unlock, 8 bytes per
        // DXT1 block, each row at its Pitch offset; that is the decoding the handed-over pixels
        // are compared against.
        ASSERT_EQ(locked->LockRect(level, &rect, nullptr, 0), D3D_OK);
        for (unsigned row = 0; row < blocksAcross; ++row)
            std::memcpy(static_cast<unsigned char*>(rect.pBits) + row * size_t(rect.Pitch),
                        blocks.data() + row * size_t(blocksAcross) * 8, blocksAcross * 8);
        locked->UnlockRect(level);
        // The GL texels of both textures must agree, and the first must equal the rgba passed in.
        EXPECT_EQ(texels(handed, level), texels(locked, level));
        EXPECT_EQ(texels(handed, level), rgba);
        // A read-only lock of the handed-over level must show the original blocks, row by row.
        ASSERT_EQ(handed->LockRect(level, &rect, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (unsigned row = 0; row < blocksAcross; ++row)
            EXPECT_EQ(std::memcmp(static_cast<unsigned char*>(rect.pBits) + row * size_t(rect.Pitch),
                                  blocks.data() + row * size_t(blocksAcross) * 8, blocksAcross * 8),
                      0);
        // A locked level is refused, its texels kept.
        const std::vector<unsigned char> other(rgba.size(), 0x33), otherBlocks(blocks.size(), 0x44);
        // This call happens while the lock from just above is still held.
        EXPECT_FALSE(D3D9::FillDecodedLevel(handed, level, otherBlocks.data(), other.data()));
        handed->UnlockRect(level);
        EXPECT_EQ(texels(handed, level), rgba);
    }
    const unsigned char none[64] = {};
    // Level index Levels is one past the last level, so it must be refused.
    EXPECT_FALSE(D3D9::FillDecodedLevel(handed, Levels, none, none));
    handed->Release();
    locked->Release();
    // Textures whose blocks go to GL as they are, and textures of other formats.
    IDirect3DTexture9* plain = nullptr;
    // An uncompressed format is refused even though decoding is on.
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr), D3D_OK);
    EXPECT_FALSE(D3D9::FillDecodedLevel(plain, 0, none, none));
    plain->Release();
    // With decoding off, DXT1 blocks are kept as blocks in GL, so even a DXT1 texture is refused.
    D3D9::TextureImage::DecodeCompressed(false);
    EXPECT_FALSE(D3D9::StoresBlocksDecoded());
    IDirect3DTexture9* blocksInGl = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &blocksInGl, nullptr), D3D_OK);
    EXPECT_FALSE(D3D9::FillDecodedLevel(blocksInGl, 0, none, none));
    blocksInGl->Release();
}

// Renders into a texture, checks its pixels read directly, then draws it onto the back buffer to
// check its rows come out in the same top-to-bottom order.
TEST_F(TextureTest, RenderTargetTextureKeepsTopRowFirst) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    &target, nullptr),
              D3D_OK);
    IDirect3DSurface9 *surface = nullptr, *back = nullptr;
    target->GetSurfaceLevel(0, &surface);
    device->GetRenderTarget(0, &back);
    // Setting a render target resets the viewport to that surface's full size, which the 16-pixel
    // width check confirms.
    ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 16u);
    Unlit();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Red covers the top-left 8 x 4 pixels of the 16 x 16 target; the top-right corner stays
    // black.
    ScreenRect(0, 0, 8, 4, 0xFFFF0000);
    // Transformed and culled the same way as on the back buffer: a clockwise triangle in the bottom half.
    struct Vertex {
        float x, y, z;
        D3DCOLOR color;
    } cw[3] = {{-1, 0, 0.5f, 0xFF00FF00}, {1, 0, 0.5f, 0xFF00FF00}, {-1, -1, 0.5f, 0xFF00FF00}};
    // CULL_CCW discards counter-clockwise triangles, so the green triangle appears only if its
    // clockwise winding survives when drawing into a texture.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof cw[0]);
    Pixels direct = ReadTarget(surface);
    EXPECT_EQ(direct.At(1, 1), 0xFFFF0000u);
    // Pixel (1, 12) lies inside the triangle, which covers the bottom-left area of the target and
    // narrows toward the bottom.
    EXPECT_EQ(direct.At(1, 12), 0xFF00FF00u);
    EXPECT_EQ(direct.At(12, 1), 0xFF000000u);

    device->SetRenderTarget(0, back);
    SampleTexture(target);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    // The 16 x 16 texture is drawn one to one at (32, 32), so texel (x, y) lands on pixel (32 + x,
    // 32 + y); the three checks repeat the direct ones at that offset.
    TexturedRect(32, 32, 16, 16);
    Pixels p = ReadTarget();
    EXPECT_EQ(p.At(33, 33), 0xFFFF0000u);
    EXPECT_EQ(p.At(33, 44), 0xFF00FF00u);
    EXPECT_EQ(p.At(44, 33), 0xFF000000u);
    device->SetTexture(0, nullptr);
    surface->Release();
    back->Release();
    target->Release();
}

// StretchRect copies the top-left 8 x 8 of the back buffer into the whole 8 x 8 level, since a
// null destination rectangle means all of it. The yellow square drawn from (4, 4) therefore covers
// (5, 5), while (2, 2) keeps the grey clear colour.
TEST_F(TextureTest, StretchRectAndUpdateSurfaceCopyRectangles) {
    Unlit();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF101010, 1.0f, 0);
    ScreenRect(4, 4, 8, 8, 0xFFFFFF00);
    IDirect3DTexture9* copy = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &copy,
                                    nullptr),
              D3D_OK);
    IDirect3DSurface9 *back = nullptr, *level = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    copy->GetSurfaceLevel(0, &level);
    RECT from{0, 0, 8, 8};
    ASSERT_EQ(device->StretchRect(back, &from, level, nullptr, D3DTEXF_NONE), D3D_OK);
    Pixels p = ReadTarget(level);
    EXPECT_EQ(p.At(5, 5), 0xFFFFFF00u);
    EXPECT_EQ(p.At(2, 2), 0xFF101010u);

    IDirect3DSurface9* system = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    system->LockRect(&locked, nullptr, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint32_t*>(static_cast<char*>(locked.pBits) + y * locked.Pitch)[x] =
                0xFF00FF00u + x;
    system->UnlockRect();
    // Source texels (1, 1) to (2, 2), a 2 x 2 block since right and bottom are exclusive, go to
    // the level at (6, 0). Source (1, 1) lands on (6, 0) as 0xFF00FF01, and source (2, 2) lands on
    // (7, 1) as 0xFF00FF02.
    RECT part{1, 1, 3, 3};
    POINT at{6, 0};
    ASSERT_EQ(device->UpdateSurface(system, &part, level, &at), D3D_OK);
    p = ReadTarget(level);
    EXPECT_EQ(p.At(6, 0), 0xFF00FF01u);
    EXPECT_EQ(p.At(7, 1), 0xFF00FF02u);
    // Texels outside the copied block, such as the yellow at (5, 5), must be left as StretchRect
    // wrote them.
    EXPECT_EQ(p.At(5, 5), 0xFFFFFF00u);
    system->Release();
    level->Release();
    back->Release();
    copy->Release();
}

// Each face of a one-level cube texture gets its own colour, in D3DCUBEMAP_FACES order (+X, -X,
// +Y, -Y, +Z, -Z). Six 8 x 8 quads side by side each carry one direction whose largest component
// points at one face.
TEST_F(TextureTest, CubeFacesAreSampledByDirection) {
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<uint32_t*>(static_cast<char*>(locked.pBits) + y * locked.Pitch)[x] =
                    colours[face];
        cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    SampleTexture(cube);
    struct Vertex {
        float x, y, z, rhw;
        float u, v, w;
    };
    // Each direction's dominant component has magnitude 1 against 0.1 and 0.2, so the face chosen
    // is clear, e.g. (1, 0.1, 0.2) selects +X.
    const float directions[6][3] = {{1, 0.1f, 0.2f},  {-1, 0.1f, 0.2f}, {0.1f, 1, 0.2f},
                                    {0.1f, -1, 0.2f}, {0.1f, 0.2f, 1},  {0.1f, 0.2f, -1}};
    // TEXCOORDSIZE3 makes coordinate set 0 three floats, matching u, v, w in Vertex.
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    for (int face = 0; face < 6; ++face) {
        const float* d = directions[face];
        float l = float(face * 8), r = l + 8;
        Vertex v[4] = {{l, 0, 0.5f, 1, d[0], d[1], d[2]},
                       {r, 0, 0.5f, 1, d[0], d[1], d[2]},
                       {l, 8, 0.5f, 1, d[0], d[1], d[2]},
                       {r, 8, 0.5f, 1, d[0], d[1], d[2]}};
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
    }
    Pixels p = ReadTarget();
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(p.At(unsigned(face * 8 + 4), 4), colours[face]) << "face " << face;
    device->SetTexture(0, nullptr);
    cube->Release();
}

// With AUTOGENMIPMAP, Direct3D 9 reports one level, since only level 0 can be written; the smaller
// levels must still exist for sampling.
TEST_F(TextureTest, AutomaticMipmapsFollowLevelZero) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                    &texture, nullptr),
              D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    D3DLOCKED_RECT locked{};
    texture->LockRect(0, &locked, nullptr, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            reinterpret_cast<uint32_t*>(static_cast<char*>(locked.pBits) + y * locked.Pitch)[x] =
                (x + y) % 2 ? 0xFF0000FF : 0xFFFF0000;
    texture->UnlockRect(0);
    SampleTexture(texture);
    // Turns mip selection back on after SampleTexture set it to NONE, so the smallest level is
    // sampled.
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    // Sixteen texels onto one pixel samples the 1 x 1 level: the average of the checkerboard.
    TexturedRect(0, 0, 1, 1);
    Pixels p = ReadTarget();
    EXPECT_NEAR(Red(p.At(0, 0)), 0x80, 1);
    EXPECT_NEAR(Blue(p.At(0, 0)), 0x80, 1);
    device->SetTexture(0, nullptr);
    texture->Release();
}

// A dynamic vertex buffer holds two quads. It is rewritten between draws with DISCARD and
// NOOVERWRITE, and each draw must still show the vertices it had when it was issued. Each quad is
// 8 pixels wide at a different x, so four colours side by side prove four separate draws.
TEST_F(TextureTest, BufferLocksKeepQueuedDrawsAndContents) {
    Unlit();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    IDirect3DVertexBuffer9* vb = nullptr;
    // Bytes for one quad of four vertices; the buffer holds two, so the second quad starts at
    // vertex 4.
    const UINT quad = 4 * sizeof(ScreenVertex);
    ASSERT_EQ(device->CreateVertexBuffer(2 * quad, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, ScreenFvf,
                                         D3DPOOL_DEFAULT, &vb, nullptr),
              D3D_OK);
    auto write = [&](void* at, float left, D3DCOLOR color) {
        ScreenVertex v[4] = {{left, 0, 0.5f, 1, color},
                             {left + 8, 0, 0.5f, 1, color},
                             {left, 8, 0.5f, 1, color},
                             {left + 8, 8, 0.5f, 1, color}};
        std::memcpy(at, v, sizeof v);
    };
    device->SetFVF(ScreenFvf);
    device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, quad, &data, D3DLOCK_DISCARD), D3D_OK);
    write(data, 0, 0xFFFF0000);
    vb->Unlock();
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    // NOOVERWRITE writes only the second slot while the red draw from the first slot is still
    // pending.
    ASSERT_EQ(vb->Lock(quad, quad, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    write(data, 8, 0xFF00FF00);
    vb->Unlock();
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2);
    // Offset 0 and size 0 lock the whole buffer; this DISCARD replaces the first slot, which the
    // red draw above used, with a blue quad at x 16.
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    write(data, 16, 0xFF0000FF);
    vb->Unlock();
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);

    // Indexed, with a base vertex: indices 0..3 of the second quad.
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(
        device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
        D3D_OK);
    ib->Lock(0, 0, &data, 0);
    // The draw below starts at index 2, so the two 9s come first and must not be read; the drawn
    // indices 0..3 plus base vertex 4 pick vertices 4..7, the second slot.
    const uint16_t indices[6] = {9, 9, 0, 1, 2, 3};
    std::memcpy(data, indices, sizeof indices);
    ib->Unlock();
    // The second slot, used by the green draw above, is rewritten as a white quad at x 24 before
    // the indexed draw.
    ASSERT_EQ(vb->Lock(quad, quad, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    write(data, 24, 0xFFFFFFFF);
    vb->Unlock();
    device->SetIndices(ib);
    // DrawIndexedPrimitive arguments: base vertex 4, minimum index 0, 4 vertices, start index 2, 2
    // triangles.
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 4, 0, 4, 2, 2), D3D_OK);

    Pixels p = ReadTarget();
    // Red at x 4 and green at x 12 must survive even though their vertices were overwritten after
    // their draws were issued.
    EXPECT_EQ(p.At(4, 4), 0xFFFF0000u);
    EXPECT_EQ(p.At(12, 4), 0xFF00FF00u);
    EXPECT_EQ(p.At(20, 4), 0xFF0000FFu);
    EXPECT_EQ(p.At(28, 4), 0xFFFFFFFFu);

    // A plain lock hands back what was written.
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    ScreenVertex first{};
    std::memcpy(&first, data, sizeof first);
    vb->Unlock();
    // The first vertex is the blue one from the last DISCARD write to slot 0.
    EXPECT_EQ(first.x, 16.0f);
    EXPECT_EQ(first.color, 0xFF0000FFu);
    D3DVERTEXBUFFER_DESC desc{};
    vb->GetDesc(&desc);
    // The reported size is the size requested, two quads.
    EXPECT_EQ(desc.Size, 2 * quad);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    ib->Release();
    vb->Release();
}

// After SetIndices, the device holds its own reference on the index buffer, which the caller's
// Release cannot free. Reference counts are traced case by case below.
TEST_F(TextureTest, TheDeviceHoldsAReferenceToItsIndexBuffer) {
    Unlit();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(ScreenVertex), D3DUSAGE_WRITEONLY, ScreenFvf,
                                         D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    const ScreenVertex v[4] = {{0, 0, 0.5f, 1, 0xFF00FF00},
                               {8, 0, 0.5f, 1, 0xFF00FF00},
                               {0, 8, 0.5f, 1, 0xFF00FF00},
                               {8, 8, 0.5f, 1, 0xFF00FF00}};
    std::memcpy(data, v, sizeof v);
    vb->Unlock();
    // Each call creates a 4-index buffer (8 bytes, 16-bit) listing one strip over vertices 0..3;
    // it reuses the outer data pointer for the lock.
    auto makeIndices = [&] {
        IDirect3DIndexBuffer9* ib = nullptr;
        EXPECT_EQ(
            device->CreateIndexBuffer(8, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
            D3D_OK);
        ib->Lock(0, 0, &data, 0);
        const uint16_t indices[4] = {0, 1, 2, 3};
        std::memcpy(data, indices, sizeof indices);
        ib->Unlock();
        return ib;
    };
    IDirect3DIndexBuffer9* ib = makeIndices();
    device->SetFVF(ScreenFvf);
    device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    device->SetIndices(ib);
    // Count at creation is 1, SetIndices raises it to 2, so the caller's Release leaves 1.
    EXPECT_EQ(ib->Release(), 1u) << "the device's reference is left";
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(ReadTarget().At(4, 4), 0xFF00FF00u) << "drawn from the buffer the caller released";

    // Unset, or replaced by another, the device lets go of it: the caller's reference is then the last.
    ib->AddRef();
    device->SetIndices(nullptr);
    EXPECT_EQ(ib->Release(), 0u);
    ib = makeIndices();
    device->SetIndices(ib);
    // The new buffer has its creation reference, the device's and this AddRef, 3 in all. Replacing
    // it with other drops the device's, so the two Releases give 1 and then 0.
    ib->AddRef();
    IDirect3DIndexBuffer9* other = makeIndices();
    device->SetIndices(other);
    EXPECT_EQ(ib->Release(), 1u);
    EXPECT_EQ(ib->Release(), 0u);
    // other has its creation reference and the device's; unsetting leaves 1, which the Release
    // ends.
    device->SetIndices(nullptr);
    EXPECT_EQ(other->Release(), 0u);
    device->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
}

// A red texture is drawn and released, then a green one is created and set directly, keeping the
// stage and sampler state from SampleTexture. The second draw covers the same pixels, so (1, 1)
// must show the new texture's green, not the red left from the first draw.
TEST_F(TextureTest, ANewTextureThatReusesAReleasedOnesNameIsBound) {
    auto solid = [&](uint32_t colour) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        t->LockRect(0, &locked, nullptr, 0);
        std::memcpy(locked.pBits, &colour, 4);
        t->UnlockRect(0);
        return t;
    };
    IDirect3DTexture9* first = solid(0xFFFF0000);
    SampleTexture(first);
    TexturedRect(0, 0, 4, 4);
    device->SetTexture(0, nullptr);
    first->Release();
    IDirect3DTexture9* second = solid(0xFF00FF00);
    device->SetTexture(0, second);
    TexturedRect(0, 0, 4, 4);
    EXPECT_EQ(ReadTarget().At(1, 1), 0xFF00FF00u);
    device->SetTexture(0, nullptr);
    second->Release();
}

// One-texel cube faces in D3DCUBEMAP_FACES order. With identity world, view and projection, the
// vertices are already in clip space, so the first quad covers the left top quarter and the
// second, moved one unit right, covers the right top quarter.
TEST_F(TextureTest, CameraSpaceNormalsAndReflectionsAddressCubes) {
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked{};
        cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0);
        std::memcpy(locked.pBits, &colours[face], 4);
        cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    SampleTexture(cube);
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);
    // Without a local viewer, the view direction is the same for every vertex, so all four
    // vertices of a quad get the same reflection vector and one face colour fills it.
    device->SetRenderState(D3DRS_LOCALVIEWER, FALSE);
    // Normal (1, 0, -2) / sqrt 5: mostly -z; its reflection of the view direction (0, 0, 1) is (0.8, 0,
    // -0.6).
    const float n = 1.0f / std::sqrt(5.0f);
    struct Vertex {
        float x, y, z, nx, ny, nz;
    } quad[4] = {{-1, 1, 0.5f, n, 0, -2 * n},
                 {0, 1, 0.5f, n, 0, -2 * n},
                 {-1, 0, 0.5f, n, 0, -2 * n},
                 {0, 0, 0.5f, n, 0, -2 * n}};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    // The camera-space normal, about (0.447, 0, -0.894), has its largest component along -z, so
    // the first quad is expected to show the -Z face.
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
    for (auto& v : quad)
        v.x += 1.0f;
    // In the reflection (0.8, 0, -0.6), x is largest and positive, so the moved quad is expected
    // to show the +X face.
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
    Pixels p = ReadTarget();
    EXPECT_EQ(p.At(16, 16), colours[D3DCUBEMAP_FACE_NEGATIVE_Z]);
    EXPECT_EQ(p.At(48, 16), colours[D3DCUBEMAP_FACE_POSITIVE_X]);
    device->SetTexture(0, nullptr);
    cube->Release();
}

// Each address mode draws its own 4-pixel-high row, and one linear-filtered strip is drawn below
// them.
TEST_F(TextureTest, AddressModesAndFilters) {
    // Two texels, red then green; u runs from -1 to 3 across 32 pixels (8 pixels per texel).
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    texture->LockRect(0, &locked, nullptr, 0);
    const uint32_t texels[2] = {0xFFFF0000, 0xFF00FF00};
    std::memcpy(locked.pBits, texels, 8);
    texture->UnlockRect(0);
    SampleTexture(texture);
    const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF;
    // mode is the U address mode for one row; at holds the colour expected at x = 2, 6, 10 and so
    // on to 30.
    struct Case {
        DWORD mode;
        uint32_t at[8]; // every 4th pixel from 2
    } cases[] = {
        {D3DTADDRESS_WRAP, {R, G, R, G, R, G, R, G}},
        {D3DTADDRESS_MIRROR, {G, R, R, G, G, R, R, G}},
        {D3DTADDRESS_CLAMP, {R, R, R, G, G, G, G, G}},
        {D3DTADDRESS_BORDER, {B, B, R, G, B, B, B, B}},
    };
    // The border colour is blue, which no texel has, so samples outside 0..1 under BORDER are told
    // apart from clamped ones.
    device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, B);
    int row = 0;
    for (const Case& c : cases) {
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
        float t = float(row * 4);
        // Pixel centres 0..31 sample u = -1 + (x + 0.5) / 8, so the checked pixels sample u =
        // -0.6875, -0.1875, 0.3125, ... up to 2.8125. Worked example under MIRROR: -0.6875 mirrors
        // to 0.6875, which is green, and 1.3125 mirrors to 0.6875, also green.
        TexturedVertex v[4] = {{-0.5f, t, 0.5f, 1, 0xFFFFFFFF, -1, 0},
                               {31.5f, t, 0.5f, 1, 0xFFFFFFFF, 3, 0},
                               {-0.5f, t + 4, 0.5f, 1, 0xFFFFFFFF, -1, 1},
                               {31.5f, t + 4, 0.5f, 1, 0xFFFFFFFF, 3, 1}};
        device->SetFVF(TexturedFvf);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
        ++row;
    }
    // Linear filtering halfway between the texels (clamped at the ends).
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    // Four pixels with u from 0 to 1, on rows 20..23, below the four mode rows that end at row 15.
    TexturedVertex v[4] = {{-0.5f, 20, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                           {3.5f, 20, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                           {-0.5f, 24, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                           {3.5f, 24, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
    Pixels p = ReadTarget();
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(p.At(unsigned(2 + i * 4), unsigned(r * 4 + 1)), cases[r].at[i])
                << "mode " << cases[r].mode << " sample " << i;
    // Pixels sample u = 1/8, 3/8, 5/8, 7/8 across texel centres at 1/4 and 3/4.
    const int reds[4] = {255, 191, 64, 0};
    for (unsigned x = 0; x < 4; ++x) {
        EXPECT_NEAR(Red(p.At(x, 21)), reds[x], 1) << x;
        EXPECT_NEAR(Green(p.At(x, 21)), 255 - reds[x], 1) << x;
    }
    device->SetTexture(0, nullptr);
    texture->Release();
}

// Level 0 of an auto-mipmapped render target is drawn into, then the texture is sampled at its
// smallest level. That level must reflect the drawing: the top half red and the bottom half blue
// average to about 0x80 in both channels.
TEST_F(TextureTest, RenderTargetMipmapsFollowWhatIsDrawn) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 0, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9 *surface = nullptr, *back = nullptr;
    target->GetSurfaceLevel(0, &surface);
    device->GetRenderTarget(0, &back);
    device->SetRenderTarget(0, surface);
    Unlit();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    ScreenRect(0, 0, 8, 4, 0xFFFF0000); // top half red
    device->SetRenderTarget(0, back);
    SampleTexture(target);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    // One pixel covering 8 x 8 texels samples the 1 x 1 level of the 8, 4, 2, 1 chain.
    TexturedRect(0, 0, 1, 1); // the 1 x 1 level: half red, half blue
    uint32_t got = ReadTarget().At(0, 0);
    EXPECT_NEAR(Red(got), 0x80, 1);
    EXPECT_NEAR(Blue(got), 0x80, 1);
    device->SetTexture(0, nullptr);
    surface->Release();
    back->Release();
    target->Release();
}
