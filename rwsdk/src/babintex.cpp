#include "rwsdk/src/babintex.h"

#include "rwsdk/src/plcore/chunk.h"
#include "rwsdk/src/plcore/error.h"
#include "rwsdk/src/plcore/rwstring.h"
#include "rwsdk/src/plcore/stream.h"
#include "rwsdk/src/texread.h"

#include <cstring>

namespace {

// Set when the raster's levels are stored or read level by level rather than generated.
constexpr RwUInt32 samplingLevelFiles = 0x10000;

RwUInt32 SamplingWord(const RwTexture* texture) {
    RwUInt32 word = texture->filterAddressing & 0xFFFF;
    if (texture->raster && !(RwRasterGetFormat(texture->raster) & rwRASTERFORMATAUTOMIPMAP))
        word |= samplingLevelFiles;
    return word;
}

RwUInt32 StringChunkSize(const RwChar* string) {
    return rwCHUNKHEADERSIZE + RwUInt32(RwStringStreamGetSize(string));
}

RwUInt32 LoadWord(const RwUInt8* bytes) {
    return RwUInt32(bytes[0]) | RwUInt32(bytes[1]) << 8 | RwUInt32(bytes[2]) << 16 | RwUInt32(bytes[3]) << 24;
}

// A reference as written (a 4-byte struct, then the name and the mask as 8-bit strings that fit their
// buffers whole) is read from memory in place, as the chunk-by-chunk reads below would read it: each name
// is copied with a fixed-size copy (so the bytes must reach a name's length past its start) and cut at its
// stored size. Any other shape leaves the stream where it was, for those reads.
bool TakeReferenceInPlace(RwStream* stream, RwUInt32* sampling, RwChar* name, RwChar* mask) {
    constexpr RwUInt32 nameLength = rwTEXTUREBASENAMELENGTH;
    constexpr RwUInt32 nameAt = 2 * rwCHUNKHEADERSIZE + 4;
    const RwUInt8* bytes = _rwStreamBytesInPlace(stream, nameAt + nameLength);
    if (!bytes || _rwChunkWord(bytes, 0) != rwID_STRUCT || _rwChunkWord(bytes, 1) != 4 ||
        !_rwLibraryStampAccepted(_rwChunkWord(bytes, 2)))
        return false;
    const RwUInt8* nameHeader = bytes + rwCHUNKHEADERSIZE + 4;
    const RwUInt32 nameSize = _rwChunkWord(nameHeader, 1);
    if (_rwChunkWord(nameHeader, 0) != rwID_STRING || nameSize >= nameLength ||
        !_rwLibraryStampAccepted(_rwChunkWord(nameHeader, 2)))
        return false;
    const RwUInt32 maskAt = nameAt + nameSize + rwCHUNKHEADERSIZE;
    if (!_rwStreamBytesInPlace(stream, maskAt + nameLength))
        return false;
    const RwUInt8* maskHeader = bytes + maskAt - rwCHUNKHEADERSIZE;
    const RwUInt32 maskSize = _rwChunkWord(maskHeader, 1);
    if (_rwChunkWord(maskHeader, 0) != rwID_STRING || maskSize >= nameLength ||
        !_rwLibraryStampAccepted(_rwChunkWord(maskHeader, 2)))
        return false;
    *sampling = LoadWord(bytes + rwCHUNKHEADERSIZE);
    std::memcpy(name, bytes + nameAt, nameLength);
    name[nameSize] = 0;
    std::memcpy(mask, bytes + maskAt, nameLength);
    mask[maskSize] = 0;
    _rwStreamStepInPlace(stream, maskAt + maskSize);
    return true;
}

} // namespace

RwUInt32 RwTextureStreamGetSize(const RwTexture* texture) {
    return rwCHUNKHEADERSIZE + 4 + StringChunkSize(texture->name) + StringChunkSize(texture->mask) +
           rwCHUNKHEADERSIZE + RwUInt32(RwPluginRegistryGetPluginStreamSize(RwTextureGetRegistry(), texture));
}

RwTexture* RwTextureStreamWrite(const RwTexture* texture, RwStream* stream) {
    const RwUInt32 sampling = SamplingWord(texture);
    const RwInt32 stored = RwInt32(sampling);
    if (!RwStreamWriteEngineChunkHeader(stream, rwID_TEXTURE, RwTextureStreamGetSize(texture)) ||
        !RwStreamWriteEngineChunkHeader(stream, rwID_STRUCT, 4) || !RwStreamWriteInt32(stream, &stored, 4) ||
        !RwStringStreamWrite(texture->name, stream) || !RwStringStreamWrite(texture->mask, stream) ||
        !RwPluginRegistryWriteDataChunks(RwTextureGetRegistry(), stream, texture))
        return nullptr;
    return const_cast<RwTexture*>(texture);
}

RwTexture* RwTextureStreamRead(RwStream* stream) {
    RwUInt32 sampling = 0;
    RwChar name[rwTEXTUREBASENAMELENGTH];
    RwChar mask[rwTEXTUREBASENAMELENGTH];
    if (!TakeReferenceInPlace(stream, &sampling, name, mask)) {
        RwUInt32 length = 0, version = 0;
        if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, &version))
            return nullptr;
        if (!RwChunkVersionAccepted(version)) {
            RwErrorSetCode(E_RW_BADVERSION);
            return nullptr;
        }
        // The first 4 bytes are the sampling word; anything longer is stepped over.
        RwUInt8 bytes[4];
        if (length < 4 || RwStreamRead(stream, bytes, 4) != 4 ||
            (length > 4 && !RwStreamSkip(stream, length - 4)))
            return nullptr;
        sampling = LoadWord(bytes);
        if (!RwStringStreamRead(name, stream, sizeof name) || !RwStringStreamRead(mask, stream, sizeof mask))
            return nullptr;
    }
    if (((sampling >> 12) & 0xF) == 0)
        sampling |= ((sampling >> 8) & 0xF) << 12;

    // The default find reads none of the mipmap settings below, so a texture it finds (a model's textures
    // are loaded before the model as a rule) is taken without setting them and putting them back.
    RwTexture* texture = nullptr;
    if (RwTextureGetFindCallBack() == RwTextureDefaultFind)
        if ((texture = RwTextureDefaultFind(name)) != nullptr)
            RwTextureAddRef(texture);
    if (!texture) {
        const RwBool savedMip = RwTextureGetMipmapping();
        const RwBool savedAuto = RwTextureGetAutoMipmapping();
        const RwUInt32 filter = sampling & 0xFF;
        if (filter >= rwFILTERMIPNEAREST && filter <= rwFILTERLINEARMIPLINEAR) {
            RwTextureSetMipmapping(TRUE);
            RwTextureSetAutoMipmapping((sampling & samplingLevelFiles) ? FALSE : TRUE);
        } else {
            RwTextureSetMipmapping(FALSE);
            RwTextureSetAutoMipmapping(FALSE);
        }
        texture = RwTextureRead(name, mask);
        RwTextureSetMipmapping(savedMip);
        RwTextureSetAutoMipmapping(savedAuto);
    }
    if (!texture) {
        RwPluginRegistrySkipDataChunks(stream);
        return nullptr;
    }
    if (texture->refCount == 1)
        texture->filterAddressing = sampling & 0xFFFF;
    if (!RwPluginRegistryReadDataChunks(RwTextureGetRegistry(), stream, texture)) {
        RwTextureDestroy(texture);
        return nullptr;
    }
    return texture;
}
