/*
 * Keeps one texture's pixels, every face and level, both as a CPU copy that Direct3D-style locks
 * hand out and, unless the texture is CPU-only, as a GL texture. A write lock's Unlock uploads the
 * locked rectangle, or the whole level for block-compressed formats, and regenerates the lower
 * levels when level 0 changed with automatic mips on. Work on the GL side, such as mip generation,
 * sets `drawn_`, and the next Bytes call reads every level back before handing memory out.
 * Compressed formats either go to GL as they are or, with DecodeCompressed on, are decoded to
 * RGBA8 first.
 */
#include "platform/d3d9/TextureImage.h"

#include "platform/d3d9/Blocks.h"

#include <algorithm>
#include <cstring>

namespace D3D9 {
namespace {
// Read only when a texture is constructed, so turning it on or off leaves textures that already
// exist as they were made.
bool decodeCompressed = false;
} // namespace

void TextureImage::DecodeCompressed(bool on) {
    decodeCompressed = on;
}

bool TextureImage::DecodesCompressed() {
    return decodeCompressed;
}

// Binds on the texture unit numbered D3D9_STAGE_COUNT, so the binding on every other unit stays as
// it was; the active unit is left changed.
void BindScratch(GLenum target, GLuint name) {
    glActiveTexture(GL_TEXTURE0 + D3D9_STAGE_COUNT);
    glBindTexture(target, name);
}

// Levels down to 1x1 along the longer side: 256x64 gives 256, 128, 64, 32, 16, 8, 4, 2, 1, which
// is 9 levels; 1x1 gives 1.
unsigned TextureImage::FullChain(unsigned width, unsigned height) {
    unsigned levels = 1;
    for (unsigned side = std::max(width, height); side > 1; side >>= 1)
        ++levels;
    return levels;
}

TextureImage::TextureImage(const FormatInfo& format, unsigned width, unsigned height, unsigned levels,
                           unsigned faces, bool cpuOnly)
    : format_(format), width_(width), height_(height), levels_(levels), faces_(faces), cpuOnly_(cpuOnly),
      decoded_(format.compressed && decodeCompressed), slots_(size_t(faces) * levels) {
    if (cpuOnly_)
        return;
    glGenTextures(1, &name_);
    GLenum target = Target();
    BindScratch(target, name_);
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // Capping the chain at the levels made keeps a short chain complete for sampling.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(levels_) - 1);
    glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, format_.swizzle);
    for (unsigned face = 0; face < faces_; ++face)
        for (unsigned level = 0; level < levels_; ++level) {
            // Decoded textures are stored as RGBA8 whatever the compressed format, and every level
            // is allocated with no data.
            if (decoded_)
                glTexImage2D(FaceTarget(face), GLint(level), GL_RGBA8, GLsizei(Width(level)),
                             GLsizei(Height(level)), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            else if (format_.compressed)
                glCompressedTexImage2D(FaceTarget(face), GLint(level), format_.internal,
                                       GLsizei(Width(level)), GLsizei(Height(level)), 0,
                                       GLsizei(LevelBytes(level)), nullptr);
            else
                glTexImage2D(FaceTarget(face), GLint(level), GLint(format_.internal), GLsizei(Width(level)),
                             GLsizei(Height(level)), 0, format_.layout, format_.type, nullptr);
        }
}

TextureImage::~TextureImage() {
    if (name_)
        glDeleteTextures(1, &name_);
}

GLenum TextureImage::FaceTarget(unsigned face) const {
    // A face index of 0 to 5 is added to the +X target, in GL's cube face order.
    return faces_ == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
}

// Cleared first, so the early returns also count the CPU copy as current.
void TextureImage::readBack() {
    drawn_ = false;
    // In these cases GL holds expanded or decoded RGBA, or blocks, not the format's own bytes, so
    // the CPU copy is kept as it is.
    if (cpuOnly_ || format_.compressed || ExpanderOf(format_.format))
        return;
    // Rows are written with no padding, one after the other.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    BindScratch(Target(), name_);
    for (unsigned face = 0; face < faces_; ++face)
        for (unsigned level = 0; level < levels_; ++level) {
            makeStorage();
            glGetTexImage(FaceTarget(face), GLint(level), format_.layout, format_.type,
                          slot(face, level).bytes);
        }
}

unsigned char* TextureImage::Bytes(unsigned face, unsigned level) {
    if (drawn_)
        readBack();
    // Storage is allocated on first use only, since makeStorage returns at once when it exists.
    makeStorage();
    return slot(face, level).bytes;
}

void TextureImage::makeStorage() {
    if (storage_)
        return;
    size_t total = 0;
    for (unsigned level = 0; level < levels_; ++level)
        total += LevelBytes(level);
    // One block holds face 0's levels 0 to n, then face 1's, and so on, each level taking
    // LevelBytes(level).
    storage_ = std::make_unique<unsigned char[]>(total * faces_);
    unsigned char* next = storage_.get();
    for (unsigned face = 0; face < faces_; ++face)
        for (unsigned level = 0; level < levels_; ++level) {
            slot(face, level).bytes = next;
            next += LevelBytes(level);
        }
}

HRESULT TextureImage::Lock(unsigned face, unsigned level, D3DLOCKED_RECT* locked, const RECT* rect,
                           DWORD flags) {
    if (!locked || face >= faces_ || level >= levels_)
        return D3DERR_INVALIDCALL;
    Slot& s = slot(face, level);
    if (s.locked)
        return D3DERR_INVALIDCALL;
    RECT whole{0, 0, LONG(Width(level)), LONG(Height(level))};
    RECT r = rect ? *rect : whole;
    if (r.left < 0 || r.top < 0 || r.right > whole.right || r.bottom > whole.bottom || r.left >= r.right ||
        r.top >= r.bottom)
        return D3DERR_INVALIDCALL;
    // Compressed locks must start on a 4x4 block; the right and bottom edges may end inside one.
    if (format_.compressed && ((r.left | r.top) & 3))
        return D3DERR_INVALIDCALL;
    unsigned char* bytes = Bytes(face, level);
    size_t pitch = Pitch(level);
    // For compressed formats `bytes` is per block: with 8-byte blocks, left 8 and top 12 give x =
    // 2*8 = 16 bytes and y = 3 block rows.
    size_t x = format_.compressed ? size_t(r.left / 4) * format_.bytes : size_t(r.left) * format_.bytes;
    size_t y = format_.compressed ? size_t(r.top / 4) : size_t(r.top);
    locked->Pitch = INT(pitch);
    locked->pBits = bytes + y * pitch + x;
    s.locked = true;
    s.readOnly = (flags & D3DLOCK_READONLY) != 0;
    s.rect = r;
    return D3D_OK;
}

HRESULT TextureImage::Unlock(unsigned face, unsigned level) {
    if (face >= faces_ || level >= levels_)
        return D3DERR_INVALIDCALL;
    Slot& s = slot(face, level);
    if (!s.locked)
        return D3DERR_INVALIDCALL;
    s.locked = false;
    // A read-only lock, or one on a CPU-only texture, leaves GL untouched.
    if (s.readOnly || cpuOnly_)
        return D3D_OK;
    Upload(face, level, &s.rect);
    if (autoMips_ && level == 0)
        GenerateMips();
    return D3D_OK;
}

void TextureImage::Upload(unsigned face, unsigned level, const RECT* rect) {
    if (cpuOnly_)
        return;
    unsigned char* bytes = Bytes(face, level);
    BindScratch(Target(), name_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (decoded_) {
        // Whole levels, as below; one buffer kept for every decode (uploads come from the GL thread).
        static std::vector<unsigned char> rgba;
        rgba.resize(size_t(Width(level)) * Height(level) * 4);
        DecodeBlocks(format_.format, bytes, Width(level), Height(level), rgba.data());
        glTexSubImage2D(FaceTarget(face), GLint(level), 0, 0, GLsizei(Width(level)), GLsizei(Height(level)),
                        GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return;
    }
    if (format_.compressed) {
        // Whole levels: sub-rectangles of blocks would need the block-size unpack state of newer GL.
        glCompressedTexSubImage2D(FaceTarget(face), GLint(level), 0, 0, GLsizei(Width(level)),
                                  GLsizei(Height(level)), format_.internal, GLsizei(LevelBytes(level)),
                                  bytes);
        return;
    }
    RECT r = rect ? *rect : RECT{0, 0, LONG(Width(level)), LONG(Height(level))};
    // Expanded formats are converted row by row into a tight RGBA buffer of just the rectangle.
    if (Expander expand = ExpanderOf(format_.format)) {
        size_t w = size_t(r.right - r.left);
        std::vector<unsigned char> rgba(w * size_t(r.bottom - r.top) * 4);
        for (LONG y = r.top; y < r.bottom; ++y)
            expand(bytes + size_t(y) * Pitch(level) + size_t(r.left) * format_.bytes,
                   rgba.data() + size_t(y - r.top) * w * 4, w);
        glTexSubImage2D(FaceTarget(face), GLint(level), r.left, r.top, r.right - r.left, r.bottom - r.top,
                        GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return;
    }
    // GL steps from row to row by the level's full width while copying only the rectangle's
    // columns; this matches Pitch(level) only when the rows are packed tight.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(Width(level)));
    const unsigned char* first = bytes + size_t(r.top) * Pitch(level) + size_t(r.left) * format_.bytes;
    glTexSubImage2D(FaceTarget(face), GLint(level), r.left, r.top, r.right - r.left, r.bottom - r.top,
                    format_.layout, format_.type, first);
    // Reset so later uploads elsewhere read tightly packed rows again.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// For decoded textures, takes the caller's RGBA in place of DecodeBlocks and keeps the blocks as
// the CPU copy; false when not decoded, out of range or locked.
bool TextureImage::FillDecoded(unsigned face, unsigned level, const unsigned char* blocks,
                               const unsigned char* rgba) {
    if (!decoded_ || face >= faces_ || level >= levels_ || slot(face, level).locked)
        return false;
    std::memcpy(Bytes(face, level), blocks, LevelBytes(level));
    if (cpuOnly_)
        return true;
    BindScratch(Target(), name_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(FaceTarget(face), GLint(level), 0, 0, GLsizei(Width(level)), GLsizei(Height(level)),
                    GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return true;
}

void TextureImage::GenerateMips() {
    // Cleared even when nothing is generated, so compressed or single-level textures do not ask
    // again.
    mipsStale_ = false;
    if (cpuOnly_ || levels_ < 2 || format_.compressed)
        return;
    BindScratch(Target(), name_);
    glGenerateMipmap(Target());
    // The lower levels now differ from their CPU copies; the next lock reads them back.
    drawn_ = true;
}

} // namespace D3D9
