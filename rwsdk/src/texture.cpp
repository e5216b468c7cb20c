/*
 * Keeps the texture and texture-dictionary objects of one engine instance. Each object comes from
 * a free list in the instance's module data, carries the plugin space its registry describes, and
 * is zeroed and then plugin-initialised on creation. Opening the module makes both free lists and
 * an open dictionary, which also becomes current. Closing destroys that dictionary if it is still
 * listed, then the free lists. A texture sits in at most one dictionary through its lInDictionary
 * link, and dictionaries sit in the instance's texDictList, while the read, find and mipmap
 * callbacks are only stored here for other code to call.
 */
#include "rwsdk/src/texture.h"

#include "rwsdk/src/engine.h"
#include "rwsdk/src/plcore/error.h"
#include "rwsdk/src/plcore/rwstring.h"
#include "rwsdk/src/plcore/freelist.h"
#include "rwsdk/src/plcore/memory.h"
#include "rwsdk/src/texread.h"

#include <cstddef>
#include <cstring>

namespace {

// Records where this module's data sits inside each engine instance (globalsOffset) and how many
// instances have it open; TextureData() relies on it.
RwModuleInfo textureModule;
// sizeOfStruct is both the free lists' entry size, read once when the module opens, and the byte
// count zeroed on each create.
RwPluginRegistry textureTKList = {sizeof(RwTexture), sizeof(RwTexture), 0, nullptr, nullptr};
RwPluginRegistry texDictTKList = {sizeof(RwTextureDictionary), sizeof(RwTextureDictionary), 0, nullptr,
                                  nullptr};

// GLOBAL duration goes to the free lists' blocks, EVENT duration to each entry taken from them.
constexpr RwUInt32 textureListHint = rwMEMHINTDUR_GLOBAL | 0x6;
constexpr RwUInt32 textureHint = rwMEMHINTDUR_EVENT | 0x6;
constexpr RwUInt32 texDictListHint = rwMEMHINTDUR_GLOBAL | rwID_TEXTUREMODULE;
constexpr RwUInt32 texDictHint = rwMEMHINTDUR_EVENT | 0x16;

// The module data of the current engine instance, found through globalsOffset; it is only valid
// once RwTextureModuleOpen has set that offset.
RwTextureModuleData* TextureData() {
    return RWMODULEDATA(RwTextureModuleData, textureModule);
}

// Names and mask names go through _rwStringCopyName with the rwTEXTUREBASENAMELENGTH bound of the
// texture's fields.
void CopyName(RwChar* field, const RwChar* name) {
    _rwStringCopyName(field, rwTEXTUREBASENAMELENGTH, name);
}

// Equal ignoring the case of the ASCII letters a-z only.
bool SameName(const RwChar* a, const RwChar* b) {
    // Maps a-z to A-Z and leaves every other byte as it is: "Brick" and "BRICK" match, but a
    // non-ASCII letter never matches its other case.
    const auto fold = [](RwChar c) { return c >= 'a' && c <= 'z' ? RwChar(c - 'a' + 'A') : c; };
    // Names usually match byte for byte: only bytes that differ are folded.
    for (;; ++a, ++b) {
        if (*a == *b) {
            // Equal bytes that are zero mean both strings ended together. A string that ends early
            // meets a non-zero byte in the other string and fails the fold test, because fold
            // keeps zero as zero.
            if (!*a)
                return true;
        } else if (fold(*a) != fold(*b)) {
            return false;
        }
    }
}

// Recovers the texture from its lInDictionary link by that member's offset.
RwTexture* TextureOf(RwLLLink* link) {
    return rwLLLinkGetData(link, RwTexture, lInDictionary);
}

RwTextureDictionary* DictionaryOf(RwLLLink* link) {
    return rwLLLinkGetData(link, RwTextureDictionary, lInInstance);
}

// Linear walk of the instance's dictionaries. Close uses it to tell whether the open dictionary
// still exists before destroying it.
bool InDictionaryList(const RwTextureDictionary* dict) {
    RwLinkList* list = &TextureData()->texDictList;
    for (RwLLLink* link = rwLinkListGetFirstLLLink(list); link != rwLinkListGetTerminator(list);
         link = link->next)
        if (DictionaryOf(link) == dict)
            return true;
    return false;
}

} // namespace

// Registers the module's data block with the engine, so that open and close run for each instance;
// the result is whatever RwEngineRegisterPlugin returns.
RwInt32 _rwTextureModuleAttach() {
    return RwEngineRegisterPlugin(sizeof(RwTextureModuleData), rwID_TEXTUREMODULE, RwTextureModuleOpen,
                                  RwTextureModuleClose);
}

void* RwTextureModuleOpen(void* instance, RwInt32 offset, RwInt32 /*size*/) {
    // Set first, because every later call, RwTexDictionaryCreate included, finds the data through
    // TextureData().
    textureModule.globalsOffset = offset;
    auto* data = RWPLUGINOFFSET(RwTextureModuleData, instance, offset);
    std::memset(static_cast<void*>(data), 0, sizeof(RwTextureModuleData));
    // 64 textures per block with 16-byte alignment; dictionaries below use blocks of 8.
    data->textureFreeList = RwFreeListCreate(textureTKList.sizeOfStruct, 64, 16, textureListHint);
    if (!data->textureFreeList)
        return nullptr;
    data->texDictFreeList = RwFreeListCreate(texDictTKList.sizeOfStruct, 8, 16, texDictListHint);
    // Each failure undoes exactly what succeeded before it, and returning null reports the open as
    // failed.
    if (!data->texDictFreeList) {
        RwFreeListDestroy(data->textureFreeList);
        data->textureFreeList = nullptr;
        return nullptr;
    }
    rwLinkListInitialize(&data->texDictList);
    // The instance counts as open from here on; the failure path below decrements the count again.
    ++textureModule.numInstances;
    data->openDictionary = RwTexDictionaryCreate();
    if (!data->openDictionary) {
        --textureModule.numInstances;
        RwFreeListDestroy(data->texDictFreeList);
        RwFreeListDestroy(data->textureFreeList);
        data->texDictFreeList = data->textureFreeList = nullptr;
        return nullptr;
    }
    // The open dictionary starts as the current one, so textures have a dictionary until the
    // caller picks another.
    data->currentTexDict = data->openDictionary;
    data->textureReadFunc = RwTextureDefaultRead;
    data->textureFindFunc = RwTextureDefaultFind;
    data->mipmapGenerationFunc = RwTextureGenerateMipLevels;
    data->mipmapNameFunc = RwTextureMipLevelName;
    return instance;
}

void* RwTextureModuleClose(void* instance, RwInt32 offset, RwInt32 /*size*/) {
    auto* data = RWPLUGINOFFSET(RwTextureModuleData, instance, offset);
    // The scratch memory is released and its size zeroed, so no stale size outlives the buffer.
    if (data->scratchMem) {
        RwFree(data->scratchMem);
        data->scratchMem = nullptr;
        data->scratchMemSize = 0;
    }
    // The caller may already have destroyed the open dictionary, so it is destroyed here only if
    // it is still linked in texDictList. Destroying it also drops one reference of each texture it
    // holds.
    if (data->openDictionary && InDictionaryList(data->openDictionary))
        RwTexDictionaryDestroy(data->openDictionary);
    data->openDictionary = nullptr;
    // The free lists go after the dictionary, because destroying the dictionary gives its entries
    // back to them.
    if (data->texDictFreeList)
        RwFreeListDestroy(data->texDictFreeList);
    if (data->textureFreeList)
        RwFreeListDestroy(data->textureFreeList);
    data->texDictFreeList = data->textureFreeList = nullptr;
    --textureModule.numInstances;
    return instance;
}

RwTexture* RwTextureCreate(RwRaster* raster) {
    // Taken through RwFreeListEntryAlloc, so that with free lists turned off the texture is a
    // separate allocation of the same size.
    auto* texture =
        static_cast<RwTexture*>(RwFreeListEntryAlloc(TextureData()->textureFreeList, textureHint));
    if (!texture) {
        RwErrorSetCode(E_RW_NOMEM);
        return nullptr;
    }
    // Zeroing the whole registered size also clears the plugin space before the plugin
    // constructors run.
    std::memset(static_cast<void*>(texture), 0, size_t(textureTKList.sizeOfStruct));
    texture->raster = raster;
    texture->dict = nullptr;
    rwLLLinkInitialize(&texture->lInDictionary);
    texture->refCount = 1;
    // Nearest filtering in the low bits, with wrap addressing placed at bits 8 and 12.
    texture->filterAddressing = rwFILTERNEAREST | (rwTEXTUREADDRESSWRAP << 8) | (rwTEXTUREADDRESSWRAP << 12);
    // When a plugin constructor fails, the entry goes back without any destructor being run.
    if (!RwPluginRegistryInitObject(&textureTKList, texture)) {
        RwFreeListEntryFree(TextureData()->textureFreeList, texture);
        return nullptr;
    }
    return texture;
}

// Each call drops one reference; only the last one plugin-deinitialises the texture, unlinks it
// from its dictionary, destroys its raster and returns the entry. The result is TRUE either way.
RwBool RwTextureDestroy(RwTexture* texture) {
    if (--texture->refCount > 0)
        return TRUE;
    RwPluginRegistryDeInitObject(&textureTKList, texture);
    RwTexDictionaryRemoveTexture(texture);
    if (texture->raster)
        RwRasterDestroy(texture->raster);
    RwFreeListEntryFree(TextureData()->textureFreeList, texture);
    return TRUE;
}

RwTexture* RwTextureAddRef(RwTexture* texture) {
    ++texture->refCount;
    return texture;
}

RwTexture* RwTextureSetName(RwTexture* texture, const RwChar* name) {
    CopyName(texture->name, name);
    return texture;
}

RwTexture* RwTextureSetMaskName(RwTexture* texture, const RwChar* maskName) {
    CopyName(texture->mask, maskName);
    return texture;
}

// Only the pointer is replaced; whatever raster is set here is the one RwTextureDestroy later
// destroys.
RwTexture* RwTextureSetRaster(RwTexture* texture, RwRaster* raster) {
    texture->raster = raster;
    return texture;
}

RwInt32 RwTextureRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    return RwPluginRegistryAddPlugin(&textureTKList, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwTextureRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                      RwPluginDataChunkWriteCallBack writeCB,
                                      RwPluginDataChunkGetSizeCallBack getSizeCB) {
    return RwPluginRegistryAddPluginStream(&textureTKList, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwTextureGetPluginOffset(RwUInt32 pluginID) {
    return RwPluginRegistryGetPluginOffset(&textureTKList, pluginID);
}

const RwPluginRegistry* RwTextureGetRegistry() {
    return &textureTKList;
}

// FALSE when no generation callback is installed; otherwise the callback's own answer.
RwBool RwTextureRasterGenerateMipmaps(RwRaster* raster, RwImage* image) {
    RwTextureCallBackMipmapGeneration generate = TextureData()->mipmapGenerationFunc;
    return generate && generate(raster, image) ? TRUE : FALSE;
}

RwTextureDictionary* RwTexDictionaryCreate() {
    RwTextureModuleData* data = TextureData();
    auto* dict = static_cast<RwTextureDictionary*>(RwFreeListEntryAlloc(data->texDictFreeList, texDictHint));
    if (!dict) {
        RwErrorSetCode(E_RW_NOMEM);
        return nullptr;
    }
    std::memset(static_cast<void*>(dict), 0, size_t(texDictTKList.sizeOfStruct));
    dict->object.type = rwTEXDICTIONARY;
    rwLinkListInitialize(&dict->texturesInDict);
    // The dictionary is linked into texDictList before plugin construction and unlinked again if
    // that fails, so the list never keeps a freed entry.
    rwLinkListAddLLLink(&data->texDictList, &dict->lInInstance);
    if (!RwPluginRegistryInitObject(&texDictTKList, dict)) {
        rwLLLinkRemove(&dict->lInInstance);
        RwFreeListEntryFree(data->texDictFreeList, dict);
        return nullptr;
    }
    return dict;
}

// currentTexDict is cleared first, so RwTexDictionaryGetCurrent never returns the freed
// dictionary. The textures are walked with next saved ahead of each step, because each one is
// unlinked inside the loop.
RwBool RwTexDictionaryDestroy(RwTextureDictionary* dict) {
    RwTextureModuleData* data = TextureData();
    if (data->currentTexDict == dict)
        data->currentTexDict = nullptr;
    RwLLLink* terminator = rwLinkListGetTerminator(&dict->texturesInDict);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&dict->texturesInDict); link != terminator;) {
        RwLLLink* next = link->next;
        RwTexture* texture = TextureOf(link);
        // The dictionary's reference goes; a texture that others still hold leaves the dictionary.
        RwTexDictionaryRemoveTexture(texture);
        RwTextureDestroy(texture);
        link = next;
    }
    RwPluginRegistryDeInitObject(&texDictTKList, dict);
    rwLLLinkRemove(&dict->lInInstance);
    // Clearing openDictionary here lets module close skip a dictionary that is already gone.
    if (data->openDictionary == dict)
        data->openDictionary = nullptr;
    RwFreeListEntryFree(data->texDictFreeList, dict);
    return TRUE;
}

// The texture first leaves any previous dictionary, so it is in at most one. No reference is
// added, yet the dictionary's destroy will drop one.
RwTexture* RwTexDictionaryAddTexture(RwTextureDictionary* dict, RwTexture* texture) {
    RwTexDictionaryRemoveTexture(texture);
    texture->dict = dict;
    // Linked at the head, so the newest texture is the first one found by name.
    rwLinkListAddLLLink(&dict->texturesInDict, &texture->lInDictionary);
    return texture;
}

RwTexture* RwTexDictionaryRemoveTexture(RwTexture* texture) {
    if (texture->dict) {
        rwLLLinkRemove(&texture->lInDictionary);
        // Re-initialised after removal, so the link never points into the old list.
        rwLLLinkInitialize(&texture->lInDictionary);
        texture->dict = nullptr;
    }
    return texture;
}

// Walks from head to tail and returns the first case-insensitive match. If two textures named wood
// were added in turn, the second one added is found; null when nothing matches.
RwTexture* RwTexDictionaryFindNamedTexture(RwTextureDictionary* dict, const RwChar* name) {
    RwLLLink* terminator = rwLinkListGetTerminator(&dict->texturesInDict);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&dict->texturesInDict); link != terminator;
         link = link->next) {
        RwTexture* texture = TextureOf(link);
        if (SameName(texture->name, name))
            return texture;
    }
    return nullptr;
}

const RwTextureDictionary* RwTexDictionaryForAllTextures(const RwTextureDictionary* dict,
                                                         RwTextureCallBack callBack, void* data) {
    auto* list = const_cast<RwLinkList*>(&dict->texturesInDict);
    RwLLLink* terminator = rwLinkListGetTerminator(list);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(list); link != terminator;) {
        // Saved before the callback, so the callback may remove or destroy the texture it is
        // given; a null return stops the walk.
        RwLLLink* next = link->next;
        if (!callBack(TextureOf(link), data))
            break;
        link = next;
    }
    return dict;
}

RwBool RwTexDictionaryForAllTexDictionaries(RwTexDictionaryCallBack callBack, void* data) {
    RwLinkList* list = &TextureData()->texDictList;
    RwLLLink* terminator = rwLinkListGetTerminator(list);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(list); link != terminator;) {
        RwLLLink* next = link->next;
        if (!callBack(DictionaryOf(link), data))
            break;
        link = next;
    }
    // TRUE whether or not a callback stopped the walk early.
    return TRUE;
}

RwTextureDictionary* RwTexDictionaryGetCurrent() {
    return TextureData()->currentTexDict;
}

RwTextureDictionary* RwTexDictionarySetCurrent(RwTextureDictionary* dict) {
    // Any pointer is stored, null included; destroying that dictionary later clears it again.
    TextureData()->currentTexDict = dict;
    return dict;
}

RwInt32 RwTexDictionaryRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                      RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    return RwPluginRegistryAddPlugin(&texDictTKList, size, pluginID, constructCB, destructCB, copyCB);
}

RwBool RwTextureSetReadCallBack(RwTextureCallBackRead callBack) {
    TextureData()->textureReadFunc = callBack;
    return TRUE;
}

RwTextureCallBackRead RwTextureGetReadCallBack() {
    return TextureData()->textureReadFunc;
}

RwBool RwTextureSetFindCallBack(RwTextureCallBackFind callBack) {
    TextureData()->textureFindFunc = callBack;
    return TRUE;
}

RwTextureCallBackFind RwTextureGetFindCallBack() {
    return TextureData()->textureFindFunc;
}

RwBool RwTextureSetMipmapGenerationCallBack(RwTextureCallBackMipmapGeneration callBack) {
    TextureData()->mipmapGenerationFunc = callBack;
    return TRUE;
}

RwTextureCallBackMipmapGeneration RwTextureGetMipmapGenerationCallBack() {
    return TextureData()->mipmapGenerationFunc;
}

RwBool RwTextureSetMipmapNameCallBack(RwTextureCallBackMipmapName callBack) {
    TextureData()->mipmapNameFunc = callBack;
    return TRUE;
}

RwTextureCallBackMipmapName RwTextureGetMipmapNameCallBack() {
    return TextureData()->mipmapNameFunc;
}

RwBool RwTextureSetMipmapping(RwBool enable) {
    // Only stored here; the code that reads this flag decides what it does.
    TextureData()->haveTexMipmaps = enable;
    return TRUE;
}

RwBool RwTextureGetMipmapping() {
    return TextureData()->haveTexMipmaps;
}

RwBool RwTextureSetAutoMipmapping(RwBool enable) {
    // Only stored here, like the mipmapping flag above.
    TextureData()->generateTexMipmaps = enable;
    return TRUE;
}

RwBool RwTextureGetAutoMipmapping() {
    return TextureData()->generateTexMipmaps;
}
