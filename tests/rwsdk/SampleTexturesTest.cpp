// The generated sample textures load through the engine's texture read, DDS files first.
#include "DriverFixture.h"
#include "rwsdk/driver/d3d9/d3d9ddstex.h"
#include "rwsdk/src/texread.h"
#include "rwsdk/tool/bmp/rtbmp.h"
#include "rwsdk/tool/png/rtpng.h"
#include "rwsdk/tool/tiff/rttiff.h"

#include <string>

namespace {

RwTextureCallBackRead defaultRead = nullptr;

RwTexture* DdsFirst(const RwChar* name, const RwChar* mask) {
    if (RwTexture* texture = RwD3D9DDSTextureRead(name, nullptr))
        return texture;
    return defaultRead(name, mask);
}

class SampleTexturesTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        std::string data = std::string(CORVANE_BINARY_DIR) + "/data/Data/";
        std::replace(data.begin(), data.end(), '/', '\\');
        RwImageSetPath((data + "Textures\\;" + data + "Textures2\\").c_str());
        RwImageRegisterImageFormat("bmp", RtBMPImageRead, RtBMPImageWrite);
        RwImageRegisterImageFormat("tif", RtTIFFImageRead, nullptr);
        RwImageRegisterImageFormat("png", RtPNGImageRead, RtPNGImageWrite);
        savedMip = RwTextureGetMipmapping();
        savedAuto = RwTextureGetAutoMipmapping();
        RwTextureSetMipmapping(TRUE);
        RwTextureSetAutoMipmapping(TRUE);
        defaultRead = RwTextureGetReadCallBack();
        RwTextureSetReadCallBack(DdsFirst);
    }
    void TearDown() override {
        RwTextureSetReadCallBack(defaultRead);
        RwTextureSetMipmapping(savedMip);
        RwTextureSetAutoMipmapping(savedAuto);
        DriverTest::TearDown();
    }
    RwBool savedMip = FALSE, savedAuto = FALSE;
};

TEST_F(SampleTexturesTest, EveryTextureLoads) {
    struct Case {
        const char* name;
        RwInt32 size;
        D3DFORMAT format; // D3DFMT_UNKNOWN: read from an image file, format chosen by the engine
        RwInt32 levels;
    } cases[] = {
        {"sky", 256, D3DFORMAT(MAKEFOURCC('D', 'X', 'T', '1')), 9},
        {"ground", 256, D3DFORMAT(MAKEFOURCC('D', 'X', 'T', '1')), 9}, // also present as ground.bmp
        {"puff", 64, D3DFMT_A8R8G8B8, 7},
        {"Cloud", 128, D3DFMT_A8R8G8B8, 1}, // one level: no mip level chosen per pixel
        {"camo", 128, D3DFMT_UNKNOWN, 0},
        {"runway", 128, D3DFMT_UNKNOWN, 0},
        {"metal", 128, D3DFMT_UNKNOWN, 0},
        {"Autogen", 256, D3DFMT_UNKNOWN, 0},
        {"AutogenShadow", 64, D3DFMT_UNKNOWN, 0},
    };
    for (const Case& c : cases) {
        RwTexture* texture = RwTextureRead(c.name, nullptr);
        ASSERT_NE(texture, nullptr) << c.name;
        RwRaster* raster = RwTextureGetRaster(texture);
        EXPECT_EQ(RwRasterGetWidth(raster), c.size) << c.name;
        EXPECT_EQ(RwRasterGetHeight(raster), c.size) << c.name;
        EXPECT_EQ((RwRasterGetFormat(raster) & rwRASTERFORMATMIPMAP) != 0, c.levels != 1) << c.name;
        if (c.format != D3DFMT_UNKNOWN) {
            EXPECT_EQ(RwD3D9RasterExtension(raster)->d3dFormat, c.format) << c.name;
            EXPECT_EQ(RwRasterGetNumLevels(raster), c.levels) << c.name;
        }
        RwTextureDestroy(texture);
    }
}

// The cloud layer draws each particle with a quarter of the sheet: every quarter's outer ring of texels is
// clear, so that filtering at a particle's edge never takes in the neighbouring puff.
TEST_F(SampleTexturesTest, CloudQuartersHaveClearBorders) {
    RwTexture* texture = RwTextureRead("Cloud", nullptr);
    ASSERT_NE(texture, nullptr);
    RwRaster* raster = RwTextureGetRaster(texture);
    ASSERT_EQ(RwRasterGetWidth(raster), 128);
    const RwUInt8* pixels = RwRasterLock(raster, 0, rwRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    const auto alpha = [&](int x, int y) {
        return pixels[size_t(y) * size_t(raster->stride) + 4 * size_t(x) + 3];
    };
    int clear = 0, border = 0, covered[4] = {};
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const int u = x % 64, v = y % 64;
            if (u == 0 || u == 63 || v == 0 || v == 63) {
                ++border;
                clear += alpha(x, y) == 0;
            }
            covered[x / 64 + 2 * (y / 64)] += alpha(x, y) > 0;
        }
    RwRasterUnlock(raster);
    RwTextureDestroy(texture);
    EXPECT_EQ(clear, border);
    // A puff in every quarter, over about half of it.
    for (int quarter : covered)
        EXPECT_GT(quarter, 64 * 64 / 3);
}

} // namespace
