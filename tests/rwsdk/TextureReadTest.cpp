// Texture reading by name: finding loaded textures, image files along the search path, masks and one file
// per mip level.
#include "DriverFixture.h"
#include "rwsdk/src/texread.h"
#include "rwsdk/tool/bmp/rtbmp.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Hands back the error the engine holds, in a zero-initialised RwError. SetUp calls it and drops
// the result so each test starts with no error left over from setup; tests call it after a failing
// read to check the code.
RwError TakeError() {
    RwError error{};
    RwErrorGet(&error);
    return error;
}

// Each test runs in a fresh temporary directory that is the only entry on the image search path,
// with the BMP reader registered. The two mipmapping switches are module-wide, so they are saved
// before a test changes them and put back in TearDown, or they would carry into later tests.
class TextureReadTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test's name in the directory keep concurrent test processes, and
        // the separate tests of one run, from seeing each other's files.
        dir = std::filesystem::temp_directory_path() /
              ("corvane_texread_" + std::to_string(getpid()) + "_" + info->name());
        // Clearing first drops files that a crashed earlier run left, so a stale level file such
        // as treem3.bmp cannot make a read succeed or fail.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        gameDir = dir.string() + "/";
        // The search path is given with backslash separators and ends in a separator, the same
        // form the sample textures test builds, so WriteBmp can append a bare file name to it.
        std::replace(gameDir.begin(), gameDir.end(), '/', '\\');
        ASSERT_TRUE(RwImageRegisterImageFormat("bmp", RtBMPImageRead, RtBMPImageWrite));
        RwImageSetPath(gameDir.c_str());
        savedMip = RwTextureGetMipmapping();
        savedAuto = RwTextureGetAutoMipmapping();
        TakeError();
    }
    void TearDown() override {
        RwTextureSetMipmapping(savedMip);
        RwTextureSetAutoMipmapping(savedAuto);
        std::filesystem::remove_all(dir);
        DriverTest::TearDown();
    }

    // A 24-bit file of one colour.
    void WriteBmp(const std::string& name, RwInt32 width, RwInt32 height, RwUInt8 r, RwUInt8 g, RwUInt8 b) {
        // The image is 32-bit in memory with alpha forced to 255. The ASSERT at the end only
        // leaves this helper, not the calling test.
        RwImage* image = RwImageCreate(width, height, 32);
        RwImageAllocatePixels(image);
        for (RwInt32 y = 0; y < height; y++)
            for (RwInt32 x = 0; x < width; x++) {
                RwUInt8* p = image->pixels + y * image->stride + 4 * x;
                p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
            }
        ASSERT_NE(RtBMPImageWrite(image, (gameDir + name).c_str()), nullptr);
        RwImageDestroy(image);
    }

    // The texel at (x, y) of a raster level as red, green, blue, alpha.
    static std::vector<RwUInt8> Texel(RwRaster* raster, RwInt32 level, RwInt32 x, RwInt32 y) {
        // The image is created after the lock, sized from the raster while that level is locked,
        // so RwImageSetFromRaster copies the chosen level. EXPECT is used rather than ASSERT
        // because the helper returns a value.
        EXPECT_NE(RwRasterLock(raster, RwUInt8(level), rwRASTERLOCKREAD), nullptr);
        RwImage* image = RwImageCreate(raster->width, raster->height, 32);
        RwImageAllocatePixels(image);
        RwImageSetFromRaster(image, raster);
        RwRasterUnlock(raster);
        // Pixels are rows of stride bytes with four bytes per texel, so (3, 5) starts at 5 *
        // stride + 12.
        const RwUInt8* p = image->pixels + y * image->stride + 4 * x;
        std::vector<RwUInt8> texel(p, p + 4);
        RwImageDestroy(image);
        return texel;
    }

    std::filesystem::path dir;
    std::string gameDir;
    RwBool savedMip = FALSE, savedAuto = FALSE;
};

// Level 0 and level 16 leave name and mask unchanged. Levels 1 to 15 append "m" and one lowercase
// hex digit to the name and to a non-empty mask: level 10 turns "rock" into "rockma" and "rmask"
// into "rmaskma", while an empty mask stays empty. Every case returns TRUE.
TEST_F(TextureReadTest, MipLevelNamesAppendAHexDigit) {
    struct Case {
        RwUInt8 level;
        const char* mask;
        const char* name;
        const char* maskOut;
    } cases[] = {
        {0, "", "rock", ""},    {1, "", "rockm1", ""},  {10, "rmask", "rockma", "rmaskma"},
        {15, "", "rockmf", ""}, {16, "k", "rock", "k"},
    };
    for (const Case& c : cases) {
        // The name is reset on each pass because the call edits both buffers in place.
        char name[256] = "rock", mask[256];
        std::strcpy(mask, c.mask);
        EXPECT_TRUE(RwTextureMipLevelName(name, mask, c.level, 0));
        EXPECT_STREQ(name, c.name) << int(c.level);
        EXPECT_STREQ(mask, c.maskOut) << int(c.level);
    }
}

// The file is Grass.bmp, but the texture takes the name it was asked for and an empty mask, starts
// with one reference and goes into the current dictionary. The texel at (3, 5) checks that the
// colour survives into the raster.
TEST_F(TextureReadTest, ReadsAFileIntoATextureWithItsNames) {
    WriteBmp("Grass.bmp", 16, 8, 40, 120, 30);
    // With mipmapping off the raster has a single level, so no level files are looked for.
    RwTextureSetMipmapping(FALSE);
    RwTexture* texture = RwTextureRead("grass", nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(RwTextureGetName(texture), "grass");
    EXPECT_STREQ(RwTextureGetMaskName(texture), "");
    EXPECT_EQ(texture->refCount, 1);
    EXPECT_EQ(RwTextureGetDictionary(texture), RwTexDictionaryGetCurrent());
    RwRaster* raster = RwTextureGetRaster(texture);
    EXPECT_EQ(RwRasterGetWidth(raster), 16);
    EXPECT_EQ(RwRasterGetHeight(raster), 8);
    EXPECT_EQ(Texel(raster, 0, 3, 5), (std::vector<RwUInt8>{40, 120, 30, 255}));
    RwTextureDestroy(texture);
}

// Counts calls through the read callback; CountingRead forwards each one to the default reader, so
// loading itself is unchanged.
RwInt32 readCalls = 0;
RwTexture* CountingRead(const RwChar* name, const RwChar* mask) {
    readCalls++;
    return RwTextureDefaultRead(name, mask);
}

TEST_F(TextureReadTest, ALoadedTextureIsFoundWithoutReadingAgain) {
    WriteBmp("sky.bmp", 8, 8, 90, 140, 220);
    RwTextureCallBackRead saved = RwTextureGetReadCallBack();
    RwTextureSetReadCallBack(CountingRead);
    readCalls = 0;
    RwTexture* first = RwTextureRead("sky", nullptr);
    ASSERT_NE(first, nullptr);
    // Found in the current dictionary, name case folded, whatever the mask.
    RwTexture* again = RwTextureRead("SKY", "other");
    EXPECT_EQ(again, first);
    // Finding the texture raises its references from 1 to 2, and the callback count stays at 1
    // because no file was read; the destroy below gives the extra reference back.
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(readCalls, 1);
    RwTextureDestroy(again);

    // Without a current dictionary every dictionary is searched.
    RwTextureDictionary* current = RwTexDictionaryGetCurrent();
    RwTextureDictionary* other = RwTexDictionaryCreate();
    // With no current dictionary the lookup finds first in the dictionary it was read into, adding
    // a reference that the next destroy returns.
    RwTexDictionarySetCurrent(nullptr);
    EXPECT_EQ(RwTextureRead("sky", nullptr), first);
    RwTextureDestroy(first);
    // A texture read while another dictionary is current goes into that one.
    RwTexDictionarySetCurrent(other);
    // first lives in the saved dictionary, not in other, so this read goes back to the file: the
    // result is a new texture and the callback count reaches 2.
    RwTexture* second = RwTextureRead("sky", nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(RwTextureGetDictionary(second), other);
    EXPECT_EQ(readCalls, 2);
    RwTexDictionarySetCurrent(current);
    RwTexDictionaryDestroy(other);
    RwTextureDestroy(first);
    // The callback is put back here because TearDown restores only the mipmapping switches.
    RwTextureSetReadCallBack(saved);
}

TEST_F(TextureReadTest, AMissingTextureReportsItsError) {
    // The test's fresh directory holds no nothing.bmp, so the read returns null and leaves the
    // error whose plugin and code the next lines pin. The same code comes back when one level file
    // of a mipmapped read is missing.
    EXPECT_EQ(RwTextureRead("nothing", nullptr), nullptr);
    const RwError error = TakeError();
    EXPECT_EQ(error.pluginID, 1);
    EXPECT_EQ(error.errorCode, 22);
}

TEST_F(TextureReadTest, AMaskGivesTheAlpha) {
    RwImage* mask = RwImageCreate(4, 4, 32);
    RwImageAllocatePixels(mask);
    for (RwInt32 y = 0; y < 4; y++)
        for (RwInt32 x = 0; x < 4; x++) {
            RwUInt8* p = mask->pixels + y * mask->stride + 4 * x;
            // Columns 0 and 1 are black and columns 2 and 3 white, so alpha is decided per column.
            // The mask is written directly because WriteBmp makes only one colour.
            p[0] = p[1] = p[2] = x < 2 ? 0 : 255, p[3] = 255;
        }
    ASSERT_NE(RtBMPImageWrite(mask, (gameDir + "leafm.bmp").c_str()), nullptr);
    RwImageDestroy(mask);
    WriteBmp("leaf.bmp", 4, 4, 30, 160, 40);
    RwTextureSetMipmapping(FALSE);
    RwTexture* texture = RwTextureRead("leaf", "leafm");
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(RwTextureGetMaskName(texture), "leafm");
    // A black mask texel gives alpha 0, while in a white column the texture's own colour comes
    // through with alpha 255.
    EXPECT_EQ(Texel(RwTextureGetRaster(texture), 0, 0, 1)[3], 0);
    EXPECT_EQ(Texel(RwTextureGetRaster(texture), 0, 3, 1), (std::vector<RwUInt8>{30, 160, 40, 255}));
    RwTextureDestroy(texture);
}

TEST_F(TextureReadTest, EachMipLevelComesFromItsOwnFile) {
    RwTextureSetMipmapping(TRUE);
    // Automatic mipmapping is off, so each level must come from its own file rather than be
    // generated.
    RwTextureSetAutoMipmapping(FALSE);
    // These are the suffixes RwTextureMipLevelName produces for levels 1 to 6. Sizes run 64, 32,
    // ..., 1 (64 >> 6), and each level gets its own colour, level 3 being (90, 140, 60), so a
    // texel shows which file it came from.
    const char* suffixes[] = {"", "m1", "m2", "m3", "m4", "m5", "m6"};
    for (int level = 0; level < 7; level++)
        WriteBmp(std::string("tree") + suffixes[level] + ".bmp", 64 >> level, 64 >> level,
                 RwUInt8(30 * level), RwUInt8(200 - 20 * level), 60);
    RwTexture* texture = RwTextureRead("tree", nullptr);
    ASSERT_NE(texture, nullptr);
    RwRaster* raster = RwTextureGetRaster(texture);
    // A 64 by 64 raster has 7 levels, one per size from 64 down to 1.
    ASSERT_EQ(RwRasterGetNumLevels(raster), 7);
    for (int level = 0; level < 7; level++)
        EXPECT_EQ(Texel(raster, level, 0, 0),
                  (std::vector<RwUInt8>{RwUInt8(30 * level), RwUInt8(200 - 20 * level), 60, 255}))
            << level;
    RwTextureDestroy(texture);

    // With one level file gone the whole read fails, with the same error code as a missing
    // texture.
    std::filesystem::remove(dir / "treem3.bmp");
    EXPECT_EQ(RwTextureRead("tree", nullptr), nullptr);
    EXPECT_EQ(TakeError().errorCode, 22);
}

TEST_F(TextureReadTest, ALevelFileOfAnotherSizeIsResampled) {
    RwTextureSetMipmapping(TRUE);
    RwTextureSetAutoMipmapping(FALSE);
    // The 4 by 4 texture needs a 2 by 2 level 1 and a 1 by 1 level 2. Each file is one colour, so
    // the resampled level 1 shows its file's colour at any texel, here (1, 1).
    WriteBmp("pad.bmp", 4, 4, 10, 20, 30);
    WriteBmp("padm1.bmp", 8, 8, 200, 100, 50); // twice the size the level needs
    WriteBmp("padm2.bmp", 1, 1, 7, 8, 9);
    RwTexture* texture = RwTextureRead("pad", nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Texel(RwTextureGetRaster(texture), 1, 1, 1), (std::vector<RwUInt8>{200, 100, 50, 255}));
    RwTextureDestroy(texture);
}

TEST_F(TextureReadTest, AutomaticMipmapsWriteOnlyLevelZero) {
    RwTextureSetMipmapping(TRUE);
    RwTextureSetAutoMipmapping(TRUE);
    WriteBmp("metal.bmp", 32, 32, 120, 124, 130); // no metalm1: the levels are generated
    RwTexture* texture = RwTextureRead("metal", nullptr);
    ASSERT_NE(texture, nullptr);
    RwRaster* raster = RwTextureGetRaster(texture);
    // Both the mipmap bit and the automatic-mipmap bit end up in the raster's format, and level 0
    // holds the file's colour.
    EXPECT_EQ(RwRasterGetFormat(raster) & (rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP),
              rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP);
    EXPECT_EQ(Texel(raster, 0, 5, 5), (std::vector<RwUInt8>{120, 124, 130, 255}));
    RwTextureDestroy(texture);
}

TEST_F(TextureReadTest, GeneratedLevelsAreResampledFromLevelZero) {
    RwRaster* raster =
        RwRasterCreate(8, 8, 0, RwInt32(rwRASTERTYPETEXTURE) | rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP);
    ASSERT_NE(raster, nullptr);
    // An 8 by 8 mipmapped raster has 4 levels: 8, 4, 2 and 1.
    ASSERT_EQ(RwRasterGetNumLevels(raster), 4);
    RwImage* image = RwImageCreate(8, 8, 32);
    RwImageAllocatePixels(image);
    for (RwInt32 y = 0; y < 8; y++)
        for (RwInt32 x = 0; x < 8; x++) {
            RwUInt8* p = image->pixels + y * image->stride + 4 * x;
            // The left half has red 0 and the right half red 200, so each level's red shows how it
            // was averaged.
            p[0] = x < 4 ? 0 : 200, p[1] = 100, p[2] = 40, p[3] = 255;
        }
    ASSERT_TRUE(RwTextureGenerateMipLevels(raster, image));
    EXPECT_EQ(Texel(raster, 0, 7, 0), (std::vector<RwUInt8>{200, 100, 40, 255}));
    // Level 1 texel (0, 0) covers only left-half texels and keeps red 0. The single texel of level
    // 3 covers the whole image and gets the mean, 100.
    EXPECT_EQ(Texel(raster, 1, 0, 0), (std::vector<RwUInt8>{0, 100, 40, 255}));
    EXPECT_EQ(Texel(raster, 3, 0, 0), (std::vector<RwUInt8>{100, 100, 40, 255}));
    // The raster was created without the automatic bit, and generating its levels by hand leaves
    // that bit clear.
    EXPECT_EQ(RwRasterGetFormat(raster) & rwRASTERFORMATAUTOMIPMAP, 0);
    RwImageDestroy(image);
    RwRasterDestroy(raster);
}

TEST_F(TextureReadTest, PalettiseSharesOnePaletteAcrossImages) {
    RwImage* images[2];
    for (int i = 0; i < 2; i++) {
        // Image 0 is 4 by 4 and image 1 is 2 by 2. Red runs 0, 60, 120, 180 across a row and green
        // is 0 or 200 by image, so image 1 holds colours image 0 lacks.
        images[i] = RwImageCreate(4 >> i, 4 >> i, 32);
        RwImageAllocatePixels(images[i]);
        for (RwInt32 y = 0; y < images[i]->height; y++)
            for (RwInt32 x = 0; x < images[i]->width; x++) {
                RwUInt8* p = images[i]->pixels + y * images[i]->stride + 4 * x;
                p[0] = RwUInt8(x * 60), p[1] = RwUInt8(i * 200), p[2] = 10, p[3] = 255;
            }
    }
    RwImage* keep = images[1];
    // A depth of 4 gives 16 entries of four bytes, hence 64 bytes, which both images point at
    // after the call.
    RwUInt8 palette[64] = {};
    ASSERT_TRUE(RwImagesPalettise(palette, keep, images, 2, 4));
    for (RwImage* image : images) {
        EXPECT_EQ(image->depth, 4);
        EXPECT_EQ(image->palette, palette);
    }
    // The test reads one index per byte: texel (1, 1) of image 1 has x = 1, so its entry must be
    // red 60, green 200, blue 10.
    const RwUInt8* entry = palette + 4 * images[1]->pixels[images[1]->stride + 1];
    EXPECT_EQ((std::vector<RwUInt8>(entry, entry + 3)), (std::vector<RwUInt8>{60, 200, 10}));
    for (RwImage* image : images)
        RwImageDestroy(image);
    RwImageDestroy(keep);
}

} // namespace

namespace {

TEST_F(TextureReadTest, APalettisedImageIsResampledAndQuantisedBack) {
    RwImage* image = RwImageCreate(8, 8, 8);
    RwImageAllocatePixels(image);
    // The rest of the 256-entry palette is zeroed so the file is written with defined entries
    // beyond the two colours used.
    std::memset(image->palette, 0, 256 * 4);
    const RwUInt8 colours[2][4] = {{200, 40, 40, 255}, {40, 40, 200, 255}};
    std::memcpy(image->palette, colours, sizeof colours);
    for (RwInt32 y = 0; y < 8; y++)
        for (RwInt32 x = 0; x < 8; x++)
            image->pixels[y * image->stride + x] = x < 4 ? 0 : 1;
    ASSERT_NE(RtBMPImageWrite(image, (gameDir + "flag.bmp").c_str()), nullptr);
    RwImageDestroy(image);

    // Width and height ask for a 4 by 2 image, while depth and format start at 0 and are passed by
    // address to the call.
    RwInt32 width = 4, height = 2, depth = 0, format = 0;
    RwImage* read =
        RwTextureReadImageForRaster("flag", nullptr, rwRASTERTYPETEXTURE, &width, &height, &depth, &format);
    ASSERT_NE(read, nullptr);
    // The image read is shrunk to 4 by 2 yet stays 8-bit with a palette; pixel 0 falls in the red
    // half and pixel 3 in the blue half.
    EXPECT_EQ(read->depth, 8);
    EXPECT_EQ(read->width, 4);
    EXPECT_EQ(read->height, 2);
    const RwUInt8* left = read->palette + 4 * read->pixels[0];
    const RwUInt8* right = read->palette + 4 * read->pixels[3];
    EXPECT_EQ((std::vector<RwUInt8>(left, left + 4)), (std::vector<RwUInt8>{200, 40, 40, 255}));
    EXPECT_EQ((std::vector<RwUInt8>(right, right + 4)), (std::vector<RwUInt8>{40, 40, 200, 255}));
    RwImageDestroy(read);
}

} // namespace

#include "rwsdk/src/babintex.h"
#include "rwsdk/src/plcore/chunk.h"
#include "rwsdk/src/plcore/memory.h"
#include "rwsdk/src/plcore/stream.h"

namespace {

// A texture chunk as written, built by hand: sampling word, name and mask (their stored bytes, padded with
// zeros to a multiple of 4 with room for an end), empty extension.
std::vector<RwUInt8> TextureChunk(RwUInt32 sampling, const std::string& name, RwUInt32 version = 0x36003,
                                  const std::string& mask = "") {
    std::vector<RwUInt8> out;
    // Words are written little-endian, low byte first.
    const auto put = [&](RwUInt32 v) {
        for (int i = 0; i < 4; i++)
            out.push_back(RwUInt8(v >> (8 * i)));
    };
    const auto putString = [&](const std::string& text) {
        // Each string's stored size leaves room for a terminating zero and rounds up to 4: "sky"
        // takes 4 bytes, "camo" 8, 27 letters 28 and 28 letters 32. An empty mask still takes 4
        // zero bytes.
        const size_t size = (text.size() + 4) & ~size_t(3);
        put(2), put(RwUInt32(size)), put(RwLibraryStampEncode(version, 0xFFFF));
        out.insert(out.end(), text.begin(), text.end());
        out.resize(out.size() + size - text.size(), 0);
    };
    const RwUInt32 stamp = RwLibraryStampEncode(version, 0xFFFF);
    const auto stored = [](const std::string& text) { return 12 + ((text.size() + 4) & ~size_t(3)); };
    // The outer size counts everything after its own 12-byte header: the sampling word's 12-byte
    // header and 4 bytes, both strings with their headers, and the 12-byte empty extension.
    put(6), put(RwUInt32(12 + 4 + stored(name) + stored(mask) + 12)), put(stamp);
    put(1), put(4), put(stamp), put(sampling);
    putString(name);
    putString(mask);
    put(3), put(0), put(stamp);
    return out;
}

// The chunk with that many bytes after it; where the stream stood after the read goes to position.
RwTexture* ReadChunk(std::vector<RwUInt8> bytes, size_t following = 0, RwUInt32* position = nullptr) {
    // The filler is 0xAB rather than zero, so a reader that ran past a name's stored bytes would
    // see non-zero data instead of a terminator.
    bytes.resize(bytes.size() + following, 0xAB);
    RwMemory memory = {bytes.data(), RwUInt32(bytes.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwTexture* texture = nullptr;
    // RwStreamFindChunk consumes the texture chunk's header, so RwTextureStreamRead starts at its
    // contents. The position is taken before closing to show where the read stopped.
    if (RwStreamFindChunk(stream, rwID_TEXTURE, nullptr, nullptr))
        texture = RwTextureStreamRead(stream);
    if (position)
        *position = stream->position;
    RwStreamClose(stream, nullptr);
    return texture;
}

TEST_F(TextureReadTest, ATextureChunkIsWrittenAndReadBack) {
    WriteBmp("camo.bmp", 8, 8, 96, 104, 62);
    RwTextureSetMipmapping(FALSE);
    RwTexture* texture = RwTextureRead("camo", nullptr);
    ASSERT_NE(texture, nullptr);
    RwTextureSetFilterMode(texture, rwFILTERLINEAR);
    RwTextureSetAddressingU(texture, rwTEXTUREADDRESSCLAMP);
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    ASSERT_NE(RwTextureStreamWrite(texture, stream), nullptr);
    RwMemory memory{};
    RwStreamClose(stream, &memory);
    const std::vector<RwUInt8> written(memory.start, memory.start + memory.length);
    RwFree(memory.start);
    // The written bytes are the 12-byte chunk header plus what RwTextureStreamGetSize reports.
    // They match a chunk built by hand that carries the texture's filter and U addressing in its
    // sampling word.
    EXPECT_EQ(written.size(), 12 + RwTextureStreamGetSize(texture));
    // No mip levels at all: the level-by-level bit is set.
    EXPECT_EQ(written, TextureChunk(0x11302, "camo"));
    RwTextureDestroy(texture);
}

TEST_F(TextureReadTest, TextureChunksFillInTheirSettingsOnce) {
    WriteBmp("sky.bmp", 8, 8, 90, 140, 220);
    RwTextureSetMipmapping(FALSE);
    RwTextureSetAutoMipmapping(FALSE);
    RwTexture* first = ReadChunk(TextureChunk(0x0102, "sky"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->filterAddressing, 0x1102u) << "v addressing takes u's when it is 0";
    // A second chunk naming a loaded texture returns that texture with one more reference and
    // leaves its settings as the first chunk set them, though this chunk's word differs.
    RwTexture* second = ReadChunk(TextureChunk(0x2201, "sky"));
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(first->filterAddressing, 0x1102u);
    RwTextureDestroy(second);
    RwTextureDestroy(first);

    // Filter 6 without the level-by-level bit reads with mipmapping and automatic mipmapping on, then
    // leaves the module's switches as they were.
    RwTexture* mipped = ReadChunk(TextureChunk(0x1106, "sky"));
    ASSERT_NE(mipped, nullptr);
    EXPECT_EQ(RwRasterGetFormat(RwTextureGetRaster(mipped)) & rwRASTERFORMATMIPMAP, rwRASTERFORMATMIPMAP);
    EXPECT_FALSE(RwTextureGetMipmapping());
    EXPECT_FALSE(RwTextureGetAutoMipmapping());
    RwTextureDestroy(mipped);

    // A chunk stamped with version 0x37000 is refused with a bad-version error, and a chunk naming
    // a file that does not exist gives null.
    EXPECT_EQ(ReadChunk(TextureChunk(0x1102, "sky", 0x37000)), nullptr);
    EXPECT_EQ(TakeError().errorCode, RwInt32(E_RW_BADVERSION));
    EXPECT_EQ(ReadChunk(TextureChunk(0x1102, "missing")), nullptr);
}

// A chunk reads the same whether more of a model follows it in memory or the data ends with it: the names
// end at their first zero or at their stored size, a loaded texture is found whatever the case of its name,
// a new one loads with its chunk's settings and the module's switches stay as they were, and the stream
// stands after the chunk.
TEST_F(TextureReadTest, TextureChunksReadTheSameWithMoreDataAfterThem) {
    const std::string longName = "abcdefghijklmnopqrstuvwxyza"; // 27 letters: the longest in 28 stored bytes
    WriteBmp("sky.bmp", 8, 8, 90, 140, 220);
    WriteBmp("sea.bmp", 8, 8, 20, 60, 120);
    WriteBmp(longName + ".bmp", 8, 8, 60, 60, 60);
    RwTextureSetMipmapping(FALSE);
    RwTextureSetAutoMipmapping(FALSE);
    RwUInt32 position = 0;
    // The first three reads load the textures with 64 filler bytes after each chunk, and the cases
    // below find these textures again.
    RwTexture* sky = ReadChunk(TextureChunk(0x0102, "sky"), 64, &position);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->filterAddressing, 0x1102u);
    // The mask string is "sea" too. Filter 6 without the level-by-level bit still gives a
    // mipmapped raster, while the module's switches read back off.
    RwTexture* sea = ReadChunk(TextureChunk(0x1106, "sea", 0x36003, "sea"), 64, &position);
    ASSERT_NE(sea, nullptr);
    EXPECT_EQ(sea->filterAddressing, 0x1106u);
    EXPECT_STREQ(sea->mask, "sea");
    EXPECT_EQ(RwRasterGetFormat(RwTextureGetRaster(sea)) & rwRASTERFORMATMIPMAP, rwRASTERFORMATMIPMAP);
    EXPECT_FALSE(RwTextureGetMipmapping());
    EXPECT_FALSE(RwTextureGetAutoMipmapping());
    RwTexture* longOne = ReadChunk(TextureChunk(0x0102, longName), 64, &position);
    ASSERT_NE(longOne, nullptr);

    struct Case {
        std::string name;
        RwTexture* expected;
    };
    // "sea", a zero and "zz" are stored and the name ends at its first zero, so it finds sea. The
    // 28-letter name is stored in 32 bytes and read whole, so it matches no loaded texture and no
    // file.
    const Case cases[] = {
        {"sky", sky},
        {"SKY", sky},
        {std::string("sea\0zz", 6), sea},
        {longName, longOne},
        {longName + "b", nullptr}, // stored in 32 bytes, read chunk by chunk: no such file
        {"missing", nullptr},
    };
    for (const Case& c : cases)
        for (size_t following : {size_t(0), size_t(8), size_t(64)}) {
            SCOPED_TRACE(c.name + ", " + std::to_string(following) + " bytes after");
            // The chunk carries 0x2201, which no loaded texture holds, so a texture that is found
            // must still show its own settings.
            const std::vector<RwUInt8> chunk = TextureChunk(0x2201, c.name);
            RwTexture* texture = ReadChunk(chunk, following, &position);
            EXPECT_EQ(texture, c.expected);
            // The stream must stand just past the chunk for 0, 8 and 64 trailing bytes alike, so a
            // chunk that follows would be read from the right place.
            EXPECT_EQ(position, chunk.size());
            if (texture) {
                // The texture holds the reference from its loading read plus this one; the destroy
                // drops it back to one.
                EXPECT_EQ(texture->refCount, 2);
                EXPECT_NE(texture->filterAddressing, 0x2201u)
                    << "a texture already loaded keeps its settings";
                RwTextureDestroy(texture);
            }
        }
    // After all the reads both switches are still off, as set at the start of the test.
    EXPECT_FALSE(RwTextureGetMipmapping());
    EXPECT_FALSE(RwTextureGetAutoMipmapping());
    RwTextureDestroy(longOne);
    RwTextureDestroy(sea);
    RwTextureDestroy(sky);
}

} // namespace
