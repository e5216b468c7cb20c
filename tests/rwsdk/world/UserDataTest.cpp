// The user-data plugin: arrays of each format on each object kind through the objects' extension chunks,
// the edge cases of its stream, and damaged data that must not cost the rest of the object.
#include "WorldFixture.h"

#include "rwsdk/src/camera.h"
#include "rwsdk/src/texture.h"

#include <sstream>
#include <string>

namespace {

// One object kind: how to make and destroy one, its registry and its user-data calls.
struct Kind {
    // Printed by SCOPED_TRACE so a failure shows which of the object kinds it came from.
    const char* name;
    // Returns the new object as void*. Every other member expects a pointer from this same Kind's
    // create, because it casts straight back to its own type.
    std::function<void*()> create;
    std::function<void(void*)> destroy;
    // The object kind's plugin registry. WriteExtension and ReadExtension walk its data chunks,
    // and the user-data chunk is one of them.
    std::function<const RwPluginRegistry*()> registry;
    // Returns the index of the new array. Callers pass that index to get, so an add and a get
    // always pair up on one object.
    std::function<RwInt32(void*, const char*, RpUserDataFormat, RwInt32)> add;
    std::function<RpUserDataArray*(void*, RwInt32)> get;
    std::function<RwInt32(void*)> count;
};

// Hides each kind's typed functions behind void* lambdas so one loop can drive geometry, frames,
// cameras, lights, materials and textures alike. Each lambda casts back to T*, or to const T* for
// count, before calling the function it captured.
template <class T>
Kind MakeKind(const char* name, T* (*create)(), RwBool (*destroy)(T*), const RwPluginRegistry* (*registry)(),
              RwInt32 (*add)(T*, const RwChar*, RpUserDataFormat, RwInt32),
              RpUserDataArray* (*get)(T*, RwInt32), RwInt32 (*count)(const T*)) {
    return {name,
            [create] { return static_cast<void*>(create()); },
            [destroy](void* o) { destroy(static_cast<T*>(o)); },
            registry,
            [add](void* o, const char* n, RpUserDataFormat f, RwInt32 e) {
                return add(static_cast<T*>(o), n, f, e);
            },
            [get](void* o, RwInt32 i) { return get(static_cast<T*>(o), i); },
            [count](void* o) { return count(static_cast<const T*>(o)); }};
}

// An adapter, because the geometry create function takes arguments and the Kind wants a create
// that takes none. This one asks for zero vertices, zero triangles and no flags.
RpGeometry* NewGeometry() {
    return RpGeometryCreate(0, 0, 0);
}
// A point light, chosen so that create needs no arguments.
RpLight* NewLight() {
    return RpLightCreate(rpLIGHTPOINT);
}
// A texture built over a null raster, so that create needs no arguments.
RwTexture* NewTexture() {
    return RwTextureCreate(nullptr);
}

// Later tests pick the frame as Kinds()[1], so the frame must stay second in this list.
std::vector<Kind> Kinds() {
    return {MakeKind<RpGeometry>("geometry", NewGeometry, RpGeometryDestroy, RpGeometryGetRegistry,
                                 RpUserDataGeometryAddArray, RpUserDataGeometryGetArray,
                                 RpUserDataGeometryGetArrayCount),
            MakeKind<RwFrame>("frame", RwFrameCreate, RwFrameDestroy, RwFrameGetRegistry,
                              RpUserDataFrameAddArray, RpUserDataFrameGetArray, RpUserDataFrameGetArrayCount),
            MakeKind<RwCamera>("camera", RwCameraCreate, RwCameraDestroy, RwCameraGetRegistry,
                               RpUserDataCameraAddArray, RpUserDataCameraGetArray,
                               RpUserDataCameraGetArrayCount),
            MakeKind<RpLight>("light", NewLight, RpLightDestroy, RpLightGetRegistry, RpUserDataLightAddArray,
                              RpUserDataLightGetArray, RpUserDataLightGetArrayCount),
            MakeKind<RpMaterial>("material", RpMaterialCreate, RpMaterialDestroy, RpMaterialGetRegistry,
                                 RpUserDataMaterialAddArray, RpUserDataMaterialGetArray,
                                 RpUserDataMaterialGetArrayCount),
            MakeKind<RwTexture>("texture", NewTexture, RwTextureDestroy, RwTextureGetRegistry,
                                RpUserDataTextureAddArray, RpUserDataTextureGetArray,
                                RpUserDataTextureGetArrayCount)};
}

// Writes every plugin data chunk of the object, and WriteBytes fails the test if the write returns
// null. The result starts with the extension chunk's own 12-byte header, which UserDataChunk
// skips.
Bytes WriteExtension(const Kind& kind, void* object) {
    return WriteBytes(
        [&](RwStream* s) { return RwPluginRegistryWriteDataChunks(kind.registry(), s, object) != nullptr; });
}

bool ReadExtension(const Kind& kind, const Bytes& bytes, void* object) {
    // RwMemory takes a non-const start, so the stream reads a local copy. The copy lives until the
    // stream is closed at the end of the function.
    Bytes copy = bytes;
    RwMemory memory = {copy.data(), RwUInt32(copy.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    // Success means only that the registry read returned non-null. Tests check the object's arrays
    // on their own.
    const bool ok = RwPluginRegistryReadDataChunks(kind.registry(), stream, object) != nullptr;
    RwStreamClose(stream, nullptr);
    return ok;
}

// The user-data sub-chunk of an extension, or empty when there is none.
Bytes UserDataChunk(const Bytes& extension) {
    // Starts at 12 to step over the extension's header of three 4-byte words: type, length and
    // version. Each sub-chunk also has a 12-byte header. For example, a 4-byte chunk of another
    // plugin at 12 moves the search to 12 + 12 + 4 = 28.
    for (size_t at = 12; at + 12 <= extension.size();) {
        RwUInt32 id, length;
        // memcpy reads the header words without an aligned load, in host byte order.
        std::memcpy(&id, &extension[at], 4);
        std::memcpy(&length, &extension[at + 4], 4);
        if (id == rwID_USERDATAPLUGIN)
            return Bytes(extension.begin() + long(at + 12), extension.begin() + long(at + 12 + length));
        at += 12 + length;
    }
    // An empty result says the write produced no user-data chunk at all, which is a different case
    // from a chunk holding a count of zero.
    return {};
}

TEST_F(WorldTest, ArraysOfEachFormatSurviveTheStreamOfEachObjectKind) {
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        void* object = kind.create();
        // add returns the new array's index, and get takes that index to reach the array that was
        // just added.
        RpUserDataArray* ints = kind.get(object, kind.add(object, "ints", rpINTUSERDATA, 2));
        RpUserDataArraySetInt(ints, 0, -5);
        // A value far beyond 16 bits, to show that all 32 bits of each integer survive.
        RpUserDataArraySetInt(ints, 1, 1 << 30);
        RpUserDataArray* reals = kind.get(object, kind.add(object, "reals", rpREALUSERDATA, 1));
        RpUserDataArraySetReal(reals, 0, 2.5f);
        // A null name, which must read back as null and not as an empty string.
        RpUserDataArray* strings = kind.get(object, kind.add(object, nullptr, rpSTRINGUSERDATA, 3));
        RpUserDataArraySetString(strings, 0, "3dsmax User Properties");
        // Element 1 is never set, so the stream must keep three different states apart: text, null
        // and empty.
        RpUserDataArraySetString(strings, 2, "");

        // A fresh object of the same kind, into which the written extension is read.
        void* copy = kind.create();
        ASSERT_TRUE(ReadExtension(kind, WriteExtension(kind, object), copy));
        ASSERT_EQ(kind.count(copy), 3);
        const RpUserDataArray* a = kind.get(copy, 0);
        EXPECT_STREQ(RpUserDataArrayGetName(a), "ints");
        EXPECT_EQ(RpUserDataArrayGetFormat(a), rpINTUSERDATA);
        EXPECT_EQ(RpUserDataArrayGetInt(a, 0), -5);
        EXPECT_EQ(RpUserDataArrayGetInt(a, 1), 1 << 30);
        EXPECT_EQ(RpUserDataArrayGetReal(kind.get(copy, 1), 0), 2.5f);
        const RpUserDataArray* s = kind.get(copy, 2);
        EXPECT_EQ(RpUserDataArrayGetName(s), nullptr);
        EXPECT_EQ(RpUserDataArrayGetElementCount(s), 3);
        EXPECT_STREQ(RpUserDataArrayGetString(s, 0), "3dsmax User Properties");
        EXPECT_EQ(RpUserDataArrayGetString(s, 1), nullptr); // a null string is stored as length 0
        EXPECT_STREQ(RpUserDataArrayGetString(s, 2), "");
        // The first index past the last array gives null.
        EXPECT_EQ(kind.get(copy, 3), nullptr);
        kind.destroy(copy);
        kind.destroy(object);
    }
}

// Arrays that came from a stream are edited like any others: strings replaced, arrays removed and added,
// the object cloned and destroyed (the sanitizer build checks what is freed).
TEST_F(WorldTest, ArraysReadFromAStreamCanBeEditedAndCloned) {
    // The frame kind, since this test also calls frame-only functions: RemoveArray and
    // CloneHierarchy.
    const Kind kind = Kinds()[1];
    void* object = kind.create();
    RpUserDataArray* name = kind.get(object, kind.add(object, "Name", rpSTRINGUSERDATA, 2));
    RpUserDataArraySetString(name, 0, "wing_l");
    RpUserDataArraySetString(name, 1, "flap");
    RpUserDataArraySetInt(kind.get(object, kind.add(object, "ints", rpINTUSERDATA, 3)), 2, 7);
    void* read = kind.create();
    ASSERT_TRUE(ReadExtension(kind, WriteExtension(kind, object), read));
    RpUserDataArray* strings = kind.get(read, 0);
    // Replaces a string that came from the stream. The next line then replaces the string just
    // set, so both kinds of old string are released.
    RpUserDataArraySetString(strings, 0, "wing_r");
    RpUserDataArraySetString(strings, 0, "wing_c");
    RpUserDataArraySetString(strings, 1, nullptr);
    // Removes the ints array. Its index stays taken, so the next add returns 2 while the count
    // rises only to 2.
    RpUserDataFrameRemoveArray(static_cast<RwFrame*>(read), 1);
    RpUserDataArraySetReal(kind.get(read, kind.add(read, "reals", rpREALUSERDATA, 1)), 0, 1.5f);
    ASSERT_EQ(kind.count(read), 2);
    EXPECT_STREQ(RpUserDataArrayGetName(kind.get(read, 0)), "Name");
    EXPECT_STREQ(RpUserDataArrayGetString(kind.get(read, 0), 0), "wing_c");
    EXPECT_EQ(RpUserDataArrayGetString(kind.get(read, 0), 1), nullptr);
    EXPECT_EQ(RpUserDataArrayGetReal(kind.get(read, 2), 0), 1.5f);
    // The clone must carry both the string edited after the read and the array added after the
    // removal.
    RwFrame* clone = RwFrameCloneHierarchy(static_cast<RwFrame*>(read));
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(RpUserDataArrayGetString(RpUserDataFrameGetArray(clone, 0), 0), "wing_c");
    EXPECT_EQ(RpUserDataArrayGetReal(RpUserDataFrameGetArray(clone, 2), 0), 1.5f);
    RwFrameDestroyHierarchy(clone);
    kind.destroy(read);
    kind.destroy(object);
}

// A frame keeps a short name read from a stream in room of its own and a long one in an allocation: either
// is edited, read over again, cloned and destroyed alike (the sanitizer build checks what is freed).
TEST_F(WorldTest, FrameNamesOfAnyLengthReadOverEditAndClone) {
    // A 4-character and a 200-character name, so that each of the two storage paths named above
    // runs.
    for (const std::string& text : {std::string("gear"), std::string(200, 'n')}) {
        SCOPED_TRACE(text.size());
        RwFrame* object = RwFrameCreate();
        RpUserDataArraySetString(
            RpUserDataFrameGetArray(object, RpUserDataFrameAddArray(object, "Name", rpSTRINGUSERDATA, 1)), 0,
            text.c_str());
        const Kind kind = Kinds()[1];
        const Bytes bytes = WriteExtension(kind, object);
        RwFrame* read = RwFrameCreate();
        ASSERT_TRUE(ReadExtension(kind, bytes, read));
        // A second read into the same frame must replace the first read's arrays. The count
        // checked just below stays 1.
        ASSERT_TRUE(ReadExtension(kind, bytes, read)); // over the first
        ASSERT_EQ(RpUserDataFrameGetArrayCount(read), 1);
        EXPECT_STREQ(RpUserDataArrayGetString(RpUserDataFrameGetArray(read, 0), 0), text.c_str());
        // The clone is taken before the edits, so the clone still holding the old text at the end
        // shows that it shares no storage with the frame.
        RwFrame* clone = RwFrameCloneHierarchy(read);
        ASSERT_NE(clone, nullptr);
        RpUserDataArraySetString(RpUserDataFrameGetArray(read, 0), 0, "tail");
        RpUserDataArraySetInt(
            RpUserDataFrameGetArray(read, RpUserDataFrameAddArray(read, "n", rpINTUSERDATA, 1)), 0, 3);
        EXPECT_STREQ(RpUserDataArrayGetName(RpUserDataFrameGetArray(read, 0)), "Name");
        EXPECT_STREQ(RpUserDataArrayGetString(RpUserDataFrameGetArray(read, 0), 0), "tail");
        EXPECT_EQ(RpUserDataArrayGetInt(RpUserDataFrameGetArray(read, 1), 0), 3);
        EXPECT_STREQ(RpUserDataArrayGetString(RpUserDataFrameGetArray(clone, 0), 0), text.c_str());
        RwFrameDestroyHierarchy(clone);
        RwFrameDestroy(read);
        RwFrameDestroy(object);
    }
}

// What a frame's arrays hold, as text: name, format and elements of each.
std::vector<std::string> Contents(RwFrame* frame) {
    std::vector<std::string> contents;
    // The walk stops at the first index for which get returns null. Records without elements are
    // still returned by get, so they appear in the list.
    for (RwInt32 i = 0; RpUserDataArray* array = RpUserDataFrameGetArray(frame, i); ++i) {
        const RwChar* name = RpUserDataArrayGetName(array);
        std::ostringstream entry;
        // The format is printed as its numeric value, and a null name becomes "(none)".
        entry << (name ? name : "(none)") << " " << RpUserDataArrayGetFormat(array) << ":";
        for (RwInt32 e = 0; e < RpUserDataArrayGetElementCount(array); ++e) {
            if (RpUserDataArrayGetFormat(array) == rpINTUSERDATA) {
                entry << " " << RpUserDataArrayGetInt(array, e);
            } else if (RpUserDataArrayGetFormat(array) == rpREALUSERDATA) {
                entry << " " << RpUserDataArrayGetReal(array, e);
            } else {
                const RwChar* text = RpUserDataArrayGetString(array, e);
                // Text is quoted, so a null string prints "(null)", an empty one prints '' and
                // neither can be mistaken for the other.
                entry << " " << (text ? "'" : "(null)") << (text ? text : "") << (text ? "'" : "");
            }
        }
        contents.push_back(entry.str());
    }
    return contents;
}

// A frame read from memory takes its arrays into its own room in one walk when they fit, and into an
// allocation when not: either way it holds what a stream of callbacks, read a piece at a time, gives, for
// arrays that fill the room to the byte, one byte more, and several of each format. Each frame's arrays are
// then edited and the frame destroyed (the sanitizer build checks what is freed).
TEST_F(WorldTest, FrameArraysFromMemoryAreThoseOfAStreamReadPieceByPiece) {
    struct Case {
        const char* name;
        std::function<void(RwFrame*)> fill;
    };
    // Makes a fill function that adds one string array called "Name", holding length copies of
    // 'x'.
    auto named = [](size_t length) {
        return [length](RwFrame* f) {
            RpUserDataArraySetString(
                RpUserDataFrameGetArray(f, RpUserDataFrameAddArray(f, "Name", rpSTRINGUSERDATA, 1)), 0,
                std::string(length, 'x').c_str());
        };
    };
    // The lengths 20, 26 and 27 sit on both sides of the room's limit, so one read runs the single
    // walk into the frame's room and another the allocation.
    const Case cases[] = {
        // 80 bytes of room: the array's record, the strings' bounds and pointer, "Name" and the text.
        {"name that leaves room", named(20)},
        {"name that fills the room", named(26)},
        {"name one byte over", named(27)},
        {"ints and reals",
         [](RwFrame* f) {
             RpUserDataArray* ints =
                 RpUserDataFrameGetArray(f, RpUserDataFrameAddArray(f, "i", rpINTUSERDATA, 3));
             RpUserDataArraySetInt(ints, 2, -7);
             RpUserDataArraySetReal(
                 RpUserDataFrameGetArray(f, RpUserDataFrameAddArray(f, nullptr, rpREALUSERDATA, 1)), 0, 0.5f);
         }},
        {"strings null and empty",
         [](RwFrame* f) {
             RpUserDataArray* s =
                 RpUserDataFrameGetArray(f, RpUserDataFrameAddArray(f, "", rpSTRINGUSERDATA, 3));
             RpUserDataArraySetString(s, 1, "");
             RpUserDataArraySetString(s, 2, "ab");
         }},
        {"an array without elements",
         [](RwFrame* f) { RpUserDataFrameAddArray(f, "none", rpINTUSERDATA, 0); }},
        {"more arrays than the room holds",
         [](RwFrame* f) {
             // Four one-element int arrays.
             for (const char* n : {"a", "b", "c", "d"})
                 RpUserDataArraySetInt(
                     RpUserDataFrameGetArray(f, RpUserDataFrameAddArray(f, n, rpINTUSERDATA, 1)), 0, 4);
         }},
    };
    const Kind kind = Kinds()[1];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RwFrame* written = RwFrameCreate();
        c.fill(written);
        // Every case writes one frame and reads it back twice: from memory, and through callbacks.
        const Bytes bytes = WriteExtension(kind, written);
        RwFrame* fromMemory = RwFrameCreate();
        ASSERT_TRUE(ReadExtension(kind, bytes, fromMemory));
        RwFrame* fromCallbacks = RwFrameCreate();
        // The callback source gives readers only copies of its bytes, so a reader that takes data
        // in place from a memory stream has to take another path here.
        CallbackSource source = {&bytes};
        RwStream* stream = OpenCallbackStream(&source);
        // Goes through the registry directly, because ReadExtension only opens memory streams.
        ASSERT_TRUE(RwPluginRegistryReadDataChunks(RwFrameGetRegistry(), stream, fromCallbacks));
        RwStreamClose(stream, nullptr);
        // Comparing with the written frame as well as with the callback read means that two reads
        // sharing a fault cannot pass.
        EXPECT_EQ(Contents(fromMemory), Contents(written));
        EXPECT_EQ(Contents(fromMemory), Contents(fromCallbacks));
        // Edits both read frames the same way: string element 0 is replaced, the first array is
        // removed, a new one is added, and then the frame is destroyed.
        for (RwFrame* read : {fromMemory, fromCallbacks}) {
            for (RwInt32 i = 0; RpUserDataArray* array = RpUserDataFrameGetArray(read, i); ++i)
                if (RpUserDataArrayGetFormat(array) == rpSTRINGUSERDATA)
                    RpUserDataArraySetString(array, 0, "edited");
            // In the case "an array without elements" this removes the only record, which is also
            // the one left untouched by the loop above.
            RpUserDataFrameRemoveArray(read, 0);
            RpUserDataFrameAddArray(read, "added", rpINTUSERDATA, 1);
            RwFrameDestroy(read);
        }
        RwFrameDestroy(written);
    }
}

TEST_F(WorldTest, UnusedRecordsWriteACountOfZeroAndNoRecordsWriteNothing) {
    const Kind kind = Kinds()[1];
    void* frame = kind.create();
    // A frame that was never given an array writes no user-data chunk at all.
    EXPECT_TRUE(UserDataChunk(WriteExtension(kind, frame)).empty());
    // After this add and the removal below, an unused record remains. It is written as a 4-byte
    // count of zero with no array after it.
    kind.add(frame, "gone", rpINTUSERDATA, 1);
    RwFrame* f = static_cast<RwFrame*>(frame);
    RpUserDataFrameRemoveArray(f, 0);
    EXPECT_EQ(UserDataChunk(WriteExtension(kind, frame)), (Bytes{0, 0, 0, 0}));
    kind.destroy(frame);
}

TEST_F(WorldTest, CountersSkipRecordsWithoutElementsWhileGetIndexesThemAll) {
    RwFrame* frame = RwFrameCreate();
    // A record of zero elements: the counter leaves it out, but get still reaches it at index 0.
    RpUserDataFrameAddArray(frame, "empty", rpINTUSERDATA, 0);
    RpUserDataFrameAddArray(frame, "one", rpREALUSERDATA, 1);
    EXPECT_EQ(RpUserDataFrameGetArrayCount(frame), 1);
    ASSERT_NE(RpUserDataFrameGetArray(frame, 0), nullptr);
    EXPECT_STREQ(RpUserDataArrayGetName(RpUserDataFrameGetArray(frame, 0)), "empty");
    EXPECT_STREQ(RpUserDataArrayGetName(RpUserDataFrameGetArray(frame, 1)), "one");
    EXPECT_EQ(RpUserDataFrameGetArray(frame, 2), nullptr);
    RwFrameDestroy(frame);
}

TEST_F(WorldTest, NameOfLengthZeroReadsAsNoName) {
    ByteWriter data;
    // Fields in stream order: 1 array, name length 0, the int format, 1 element and the value 12.
    data.I32(1).I32(0).I32(rpINTUSERDATA).I32(1).I32(12);
    RwFrame* frame = RwFrameCreate();
    // The payload is wrapped in a user-data chunk inside an extension chunk, matching the layout
    // that WriteExtension produces.
    ASSERT_TRUE(
        ReadExtension(Kinds()[1], Wrap(rwID_EXTENSION, Wrap(rwID_USERDATAPLUGIN, data.bytes)), frame));
    ASSERT_EQ(RpUserDataFrameGetArrayCount(frame), 1);
    EXPECT_EQ(RpUserDataArrayGetName(RpUserDataFrameGetArray(frame, 0)), nullptr);
    EXPECT_EQ(RpUserDataArrayGetInt(RpUserDataFrameGetArray(frame, 0), 0), 12);
    RwFrameDestroy(frame);
}

TEST_F(WorldTest, CloningCopiesTheArrays) {
    RpMaterial* material = RpMaterialCreate();
    RpUserDataArray* s =
        RpUserDataMaterialGetArray(material, RpUserDataMaterialAddArray(material, "n", rpSTRINGUSERDATA, 2));
    RpUserDataArraySetString(s, 1, "glass");
    // The original is destroyed before the clone is checked, so the clone's name and strings must
    // not depend on storage owned by the original.
    RpMaterial* clone = RpMaterialClone(material);
    RpMaterialDestroy(material);
    ASSERT_EQ(RpUserDataMaterialGetArrayCount(clone), 1);
    const RpUserDataArray* copied = RpUserDataMaterialGetArray(clone, 0);
    EXPECT_STREQ(RpUserDataArrayGetName(copied), "n");
    // Element 0 was never set, and the clone keeps it null.
    EXPECT_EQ(RpUserDataArrayGetString(copied, 0), nullptr);
    EXPECT_STREQ(RpUserDataArrayGetString(copied, 1), "glass");
    RpMaterialDestroy(clone);
}

// A frame plugin after the user data, to see that the stream stays in step past damaged user data.
class DamagedUserDataTest : public WorldTest {
protected:
    // Static, so that the captureless lambda below can write to it. A captureless lambda is needed
    // to convert the read callback to a function pointer.
    static inline RwInt32 seen = 0;
    void RegisterPlugins() override {
        WorldTest::RegisterPlugins();
        // Registers 4 bytes of frame plugin data with no constructor, destructor or copy callback.
        // Its chunk id is used in the stream built below.
        ASSERT_GE(RwFrameRegisterPlugin(4, 0x7004, nullptr, nullptr, nullptr), 0);
        ASSERT_GE(RwFrameRegisterPluginStream(
                      0x7004,
                      [](RwStream* stream, RwInt32, void*, RwInt32, RwInt32) {
                          // Reads the chunk's one integer into seen. If the stream had lost its
                          // place after the user data, seen would not be 1234.
                          return RwStreamReadInt32(stream, &seen, 4);
                      },
                      nullptr, nullptr),
                  0);
    }
};

TEST_F(DamagedUserDataTest, DamagedDataIsDroppedAndTheRestOfTheObjectStillReads) {
    struct Case {
        const char* name;
        ByteWriter data;
    };
    // Each payload disagrees with its own chunk: it has too many arrays, a string longer than the
    // chunk, format 7, a second array that declares 3 elements but holds 1, or a negative element
    // count.
    const Case cases[] = {
        {"more arrays than bytes", ByteWriter().I32(1000).I32(0).I32(1).I32(0)},
        {"string longer than the chunk",
         ByteWriter().I32(1).I32(0).I32(rpSTRINGUSERDATA).I32(1).I32(4000).U32(0x41414141)},
        {"unknown format", ByteWriter().I32(1).I32(0).I32(7).I32(1).I32(0)},
        {"second array cut short",
         ByteWriter().I32(2).I32(0).I32(rpINTUSERDATA).I32(1).I32(5).I32(0).I32(rpINTUSERDATA).I32(3).I32(1)},
        {"negative element count", ByteWriter().I32(1).I32(0).I32(rpINTUSERDATA).I32(-4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so a value of 1234 left by the previous case cannot pass this one.
        seen = 0;
        // The damaged user-data chunk comes first and is followed by the test plugin's chunk
        // holding 1234.
        const Bytes extension = Wrap(rwID_EXTENSION, ByteWriter()
                                                         .Append(Wrap(rwID_USERDATAPLUGIN, c.data.bytes))
                                                         .Append(Wrap(0x7004, ByteWriter().I32(1234).bytes))
                                                         .bytes);
        RwFrame* frame = RwFrameCreate();
        // The read still succeeds as a whole. Only the user data is dropped.
        EXPECT_TRUE(ReadExtension(Kinds()[1], extension, frame));
        // No array is kept at all, not even the complete first array of "second array cut short".
        EXPECT_EQ(RpUserDataFrameGetArrayCount(frame), 0);
        EXPECT_EQ(RpUserDataFrameGetArray(frame, 0), nullptr);
        // Shows that the reader skipped past the damaged chunk by its stated length and read the
        // next chunk intact.
        EXPECT_EQ(seen, 1234);
        RwFrameDestroy(frame);
    }
}

} // namespace
